/*
 * Converts between the character bytes of a field and typed values: a flag, an integer, and
 * decimals whose point is implied by a number of decimals. The constructors from bytes do not
 * check their input, so estValide has to be asked first where the bytes may be wrong. The
 * lireBytes methods go the other way and return a new buffer with its length. Coefficient and
 * Montant reuse the conversion of Flottant with 3 and 2 decimals. Comparisons of decimals allow
 * for a small tolerance, which differs between the operators and the free functions.
 */
#include "scalaires.h"

#include <cmath>
#include <cstring>
#include <string>

#include "trace.h"

namespace {

constexpr double TOLERANCE_OPERATEURS = 0.00001;  // strict bounds
constexpr double TOLERANCE_FONCTIONS = 0.0001;    // inclusive bounds

bool chiffresSeulement(const unsigned char* octets, unsigned long longueur) {
  // Accepts 1 to 9 digits, so an accepted number is at most 999999999. Null or empty input is
  // refused.
  if (longueur < 1 || longueur > 9 || octets == nullptr) return false;
  for (unsigned long i = 0; i < longueur; ++i)
    if (octets[i] < '0' || octets[i] > '9') return false;
  return true;
}

// Zero or negative decimals give 1, so rounding then works on whole units.
double puissanceDix(int decimales) { return decimales > 0 ? std::pow(10.0, decimales) : 1.0; }

}  // namespace

namespace vod {
// Copies exactly n bytes with no terminator, so the caller, who owns the buffer, must keep the
// length with it.
std::unique_ptr<uint8_t[]> copieOctets(const char* texte, std::size_t n) {
  auto p = std::make_unique<uint8_t[]>(n);
  std::memcpy(p.get(), texte, n);
  return p;
}
}  // namespace vod

// Wider than the operators of Flottant: 0.00005 is zero here, yet estRenseigne reports it as set.
bool doubleIsZero(double x) { return -TOLERANCE_FONCTIONS <= x && x <= TOLERANCE_FONCTIONS; }

bool doubleIsEgal(double a, double b) { return doubleIsZero(a - b); }

// ---- Booleen ----

Booleen::Booleen(char c) : valeur(c == 'O') {}

// Only the first byte counts. Null, empty or any byte other than O gives false.
Booleen::Booleen(const unsigned char* octets, unsigned long longueur)
    : valeur(octets != nullptr && longueur > 0 && octets[0] == 'O') {}

void Booleen::afficher(std::FILE* flux) const { std::fputs(valeur ? "vrai" : "faux", flux); }

void Booleen::dump(uint16_t module) const {
  Trace::ecrire(module, "  booleen = %s", valeur ? "vrai" : "faux");
}

std::unique_ptr<uint8_t[]> Booleen::lireBytes(uint64_t& longueur) const {
  longueur = 1;
  return vod::copieOctets(valeur ? "O" : "N", 1);
}

// ---- Nombre ----

Nombre::Nombre(const unsigned char* octets, unsigned long longueur) {
  // Unchecked bytes may run past the range: the sum wraps rather than overflowing.
  uint64_t v = 0;
  // A byte below '0' counts as negative: "1 " gives 10 - 16 = -6. Null or empty input gives 0.
  for (unsigned long i = 0; octets != nullptr && i < longueur; ++i)
    v = v * 10 + static_cast<uint64_t>(static_cast<int64_t>(octets[i]) - '0');
  valeur = static_cast<int64_t>(v);
}

bool Nombre::estValide(const unsigned char* octets, unsigned long longueur) {
  return chiffresSeulement(octets, longueur);
}

void Nombre::afficher(std::FILE* flux) const { std::fprintf(flux, "%ld", static_cast<long>(valeur)); }

void Nombre::dump(uint16_t module) const {
  Trace::ecrire(module, "  nombre = %ld", static_cast<long>(valeur));
}

std::unique_ptr<uint8_t[]> Nombre::lireBytes(uint64_t& longueur) const {
  char texte[24];
  const int n = std::snprintf(texte, sizeof texte, "%ld", static_cast<long>(valeur));
  longueur = static_cast<uint64_t>(n);
  return vod::copieOctets(texte, longueur);
}

// ---- Flottant ----

Flottant::Flottant(const unsigned char* octets, unsigned long longueur, unsigned long decimales) {
  double v = 0.0;
  for (unsigned long i = 0; octets != nullptr && i < longueur; ++i)
    v = v * 10 + (static_cast<int>(octets[i]) - '0');
  // One division at the end places the point: "12345" with 2 decimals gives 123.45.
  valeur = v / std::pow(10.0, static_cast<double>(decimales));
}

bool Flottant::estValide(const unsigned char* octets, unsigned long longueur) {
  return chiffresSeulement(octets, longueur);
}

bool Flottant::operator==(const Flottant& autre) const {
  return std::fabs(valeur - autre.valeur) < TOLERANCE_OPERATEURS;
}

// Values within the tolerance are not less than one another: 1.0 < 1.000005 is false, in line with
// operator==.
bool Flottant::operator<(const Flottant& autre) const {
  return valeur < autre.valeur - TOLERANCE_OPERATEURS;
}

bool Flottant::operator<=(const Flottant& autre) const {
  return valeur <= autre.valeur + TOLERANCE_OPERATEURS;
}

bool Flottant::estRenseigne() const { return std::fabs(valeur) > TOLERANCE_OPERATEURS; }

void Flottant::arrondir(int decimales) {
  const double p = puissanceDix(decimales);
  const double bas = std::floor(valeur * p) / p;
  const double haut = std::ceil(valeur * p) / p;
  // Distances within the tolerance count as a half, which goes away from zero.
  if (valeur >= 0)
    valeur = (haut - valeur) > (valeur - bas) + TOLERANCE_OPERATEURS ? bas : haut;
  else
    valeur = (haut - valeur) + TOLERANCE_OPERATEURS >= (valeur - bas) ? bas : haut;
}

// Cuts towards zero for both signs: with 2 decimals, 2.349 gives 2.34 and -2.349 gives -2.34.
void Flottant::tronquer(int decimales) {
  const double p = puissanceDix(decimales);
  valeur = valeur >= 0 ? std::floor(valeur * p) / p : std::ceil(valeur * p) / p;
}

void Flottant::afficher(std::FILE* flux) const { std::fprintf(flux, "%f", valeur); }

void Flottant::dump(uint16_t module) const { Trace::ecrire(module, "  flottant = %f", valeur); }

std::unique_ptr<uint8_t[]> Flottant::lireBytes(uint64_t& longueur, unsigned long decimales) const {
  const double x = valeur * std::pow(10.0, static_cast<double>(decimales));
  // A binary value just under the next unit of the last decimal (0.29 * 100) still reaches it.
  const double n = valeur >= 0 ? std::floor(x + TOLERANCE_OPERATEURS)
                               : std::ceil(x - TOLERANCE_OPERATEURS);
  // The first call only measures, because a large double can need hundreds of digits.
  const int taille = std::snprintf(nullptr, 0, "%.0f", n);
  std::string texte(static_cast<std::size_t>(taille) + 1, '\0');
  std::snprintf(texte.data(), texte.size(), "%.0f", n);
  texte.pop_back();
  // Keeps at least one digit before the implied point: 0.05 with 2 decimals is "5", padded to
  // "005".
  if (texte.size() < decimales + 1) texte.insert(0, decimales + 1 - texte.size(), '0');
  longueur = texte.size();
  return vod::copieOctets(texte.data(), texte.size());
}

// ---- Coefficient, Montant ----

void Coefficient::afficher(std::FILE* flux) const { std::fprintf(flux, "%f", valeur); }

void Coefficient::dump(uint16_t module) const {
  Trace::ecrire(module, "  coefficient = %f", valeur);
}

std::unique_ptr<uint8_t[]> Coefficient::lireBytes(uint64_t& longueur) const {
  return Flottant::lireBytes(longueur, 3);
}

bool Montant::isOverFlow() const {
  uint64_t longueur = 0;
  Flottant::lireBytes(longueur, 2);
  return longueur > 7;
}

void Montant::afficher(std::FILE* flux) const { std::fprintf(flux, "%#.2fE", valeur); }

void Montant::dump(uint16_t module) const { Trace::ecrire(module, "  montant = %#.2fE", valeur); }

std::unique_ptr<uint8_t[]> Montant::lireBytes(uint64_t& longueur) const {
  return Flottant::lireBytes(longueur, 2);
}

// ---- TypeComplexe ----

void TypeComplexe::afficher(std::FILE* flux) const { std::fputs("(type complexe)", flux); }

void TypeComplexe::dump(uint16_t module) const { Trace::ecrire(module, "  (type complexe)"); }
