/*
 * Stores single-byte strings for texts and codes, compares nothing by locale, and folds letters
 * through two 256-entry maps. The string pointer refers either to the shared empty string or to an
 * array owned by one object alone. Constructors start from the shared string and then fill the
 * object; later changes of size build the new array first and hand it to `adopter`, which releases
 * the old one. Lengths are not stored but measured up to the first zero byte.
 */
#include "texte.h"

#include <array>
#include <cstring>

#include "liste.h"
#include "scalaires.h"
#include "trace.h"

namespace {

// The one string every empty text points to; never written to nor released.
char chaineVide[1] = {'\0'};

// The source needs no terminator, since exactly `longueur` bytes are copied and a zero is added.
// The caller owns the array and must release it with `delete[]`.
char* nouvelleChaine(const char* source, std::size_t longueur) {
  char* p = new char[longueur + 1];
  std::memcpy(p, source, longueur);
  p[longueur] = '\0';
  return p;
}

// Letters and digits fold to capitals without accents (ISO 8859-1); every other byte maps to
// `autre` (0: dropped in the keyword form; a space in the display form).
constexpr std::array<unsigned char, 256> tableCanonique(unsigned char autre) {
  // One byte always gives one byte, so folding never lengthens a text: 0xE9 (e acute) becomes 'E'
  // and 0xC6 (the AE ligature) just 'A'. The signs 0xD7 and 0xF7 lie among the accented letters
  // but are left out of the ranges, so they become `autre`.
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char v = autre;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) v = static_cast<unsigned char>(c);
    else if (c >= 'a' && c <= 'z') v = static_cast<unsigned char>(c - 'a' + 'A');
    else if ((c >= 0xC0 && c <= 0xC6) || (c >= 0xE0 && c <= 0xE6)) v = 'A';
    else if (c == 0xC7 || c == 0xE7) v = 'C';
    else if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) v = 'E';
    else if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) v = 'I';
    else if (c == 0xD0 || c == 0xF0) v = 'D';
    else if (c == 0xD1 || c == 0xF1) v = 'N';
    else if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) v = 'O';
    else if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) v = 'U';
    else if (c == 0xDD || c == 0xFD || c == 0xFF) v = 'Y';
    else if (c == 0xDF) v = 'B';
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}

bool estChiffreOuCapitale(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

}  // namespace

const std::array<unsigned char, 256> Texte::tableauConvertionMotCleCanonique = tableCanonique(0);
const std::array<unsigned char, 256> Texte::tableauConvertionCanonique = tableCanonique(' ');

// ---- Texte ----

Texte::Texte() : valeur(chaineVide) {}

// The pointer must be valid before `copier` runs, because that method measures the current string
// and may release it.
Texte::Texte(const Texte& autre) : valeur(chaineVide) { copier(autre.valeur); }

Texte::Texte(const char* texte) : valeur(chaineVide) { copier(texte); }

Texte::Texte(const unsigned char* octets, unsigned long longueur) : valeur(chaineVide) {
  if (octets != nullptr && longueur > 0)
    valeur = nouvelleChaine(reinterpret_cast<const char*>(octets), longueur);
}

Texte::~Texte() { liberer(); }

Texte& Texte::operator=(const Texte& autre) {
  if (this != &autre) copier(autre.valeur);
  return *this;
}

// The old string dies here, so anything still needed from it must already have been copied into
// `chaine`.
void Texte::adopter(char* chaine) {
  liberer();
  valeur = chaine;
}

void Texte::liberer() {
  // The shared string is not from the heap and must not be deleted. Pointing back to it makes a
  // second call harmless.
  if (valeur != chaineVide) delete[] valeur;
  valeur = chaineVide;
}

Texte& Texte::copier(const char* texte) {
  if (texte == nullptr || texte[0] == '\0') {
    liberer();
    return *this;
  }
  if (texte == valeur) return *this;
  const std::size_t longueur = std::strlen(texte);
  // The current length stands for the room available: over "ABCD", "AB" is written in place and
  // "ABCDE" gets a new array. The shared string has length 0 and `texte` is not empty here, so it
  // takes the allocating branch and is not written to.
  if (std::strlen(valeur) < longueur) {
    adopter(nouvelleChaine(texte, longueur));
  } else {
    // `memmove` because `texte` may point into this very string, for instance at its tail.
    std::memmove(valeur, texte, longueur + 1);
  }
  return *this;
}

Texte Texte::operator+(const Texte& autre) const {
  Texte somme(*this);
  somme += autre;
  return somme;
}

Texte& Texte::operator+=(const Texte& autre) {
  const std::size_t a = std::strlen(valeur);
  const std::size_t b = std::strlen(autre.valeur);
  if (a + b == 0) return *this;  // stays on the shared empty string
  // Both parts are copied before `adopter` frees the old string, so adding a text to itself works.
  char* p = new char[a + b + 1];
  std::memcpy(p, valeur, a);
  std::memcpy(p + a, autre.valeur, b + 1);
  adopter(p);
  return *this;
}

bool Texte::estRenseigne() const {
  for (const char* p = valeur; *p != '\0'; ++p)
    if (*p != ' ' && *p != '\t') return true;
  return false;
}

// "AB-1 c2" gives "AB", "1" and "2", as a small letter separates too. A failed append does not
// stop the loop; later runs are still tried and the first error is returned.
uint16_t Texte::decouperListeTextes(TypeListe<Texte>& liste) const {
  liste.vider();
  uint16_t statut = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(valeur);
  while (*p != '\0') {
    if (!estChiffreOuCapitale(*p)) {
      ++p;
      continue;
    }
    const unsigned char* debut = p;
    while (estChiffreOuCapitale(*p)) ++p;
    const uint16_t s = liste.ajouterElement(Texte(debut, static_cast<unsigned long>(p - debut)));
    if (statut == 0) statut = s;
  }
  return statut;
}

void Texte::transformerFormeCanonique(bool motCle) {
  auto* p = reinterpret_cast<unsigned char*>(valeur);
  if (!motCle) {
    // Same length, in place (the shared empty string holds no byte to change).
    for (; *p != '\0'; ++p) *p = tableauConvertionCanonique[*p];
    return;
  }
  // Kept bytes are counted first to size the new array exactly: "A-1" keeps 2 of 3 and becomes
  // "A1". With none kept the text is left alone, which also covers the empty one; with all kept it
  // is folded in place.
  const std::size_t longueur = std::strlen(valeur);
  std::size_t gardes = 0;
  for (std::size_t i = 0; i < longueur; ++i)
    if (tableauConvertionMotCleCanonique[p[i]] != 0) ++gardes;
  if (gardes == 0 || gardes == longueur) {
    if (gardes == longueur)
      for (std::size_t i = 0; i < longueur; ++i) p[i] = tableauConvertionMotCleCanonique[p[i]];
    return;
  }
  char* forme = new char[gardes + 1];
  std::size_t k = 0;
  for (std::size_t i = 0; i < longueur; ++i)
    if (const unsigned char c = tableauConvertionMotCleCanonique[p[i]]; c != 0)
      forme[k++] = static_cast<char>(c);
  forme[k] = '\0';
  adopter(forme);
}

void Texte::afficher(std::FILE* flux) const { std::fputs(valeur, flux); }

void Texte::dump(uint16_t module) const { Trace::ecrire(module, "  texte = %s", valeur); }

std::unique_ptr<uint8_t[]> Texte::lireBytes(uint64_t& longueur) const {
  longueur = std::strlen(valeur);
  return vod::copieOctets(valeur, longueur);
}

// ---- Code ----

Code::Code(char c) {
  if (c != '\0') adopter(nouvelleChaine(&c, 1));
}

Code::Code(const char* caracteres, unsigned long longueur) {
  if (caracteres == nullptr) return;
  while (longueur > 0 && caracteres[longueur - 1] == ' ') --longueur;
  if (longueur > 0) adopter(nouvelleChaine(caracteres, longueur));
}

Code& Code::operator=(const Code& autre) {
  Texte::operator=(autre);
  return *this;
}

// A zero byte makes an empty string here, so the code becomes empty.
Code& Code::operator=(unsigned char c) {
  const char texte[2] = {static_cast<char>(c), '\0'};
  copier(texte);
  return *this;
}

bool Code::estValide(const unsigned char* octets, unsigned long longueur) {
  for (unsigned long i = 0; i < longueur; ++i)
    if (!estChiffreOuCapitale(octets[i])) return false;
  return true;
}

Code Code::extrairePartie(unsigned long position, unsigned long nombre) const {
  const std::size_t longueur = std::strlen(valeur);
  // Rejecting 0 and starts past the end also keeps the unsigned subtraction below from wrapping.
  // For "AAFA001", position 5 and 10 characters, n is min(10, 3) and the result is "001".
  if (position < 1 || position > longueur) return Code();
  const std::size_t n = std::min<std::size_t>(nombre, longueur - position + 1);
  return Code(reinterpret_cast<const unsigned char*>(valeur + position - 1), n);
}

void Code::dump(uint16_t module) const { Trace::ecrire(module, "  code = %s", valeur); }
