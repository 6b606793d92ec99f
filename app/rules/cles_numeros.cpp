// Number keys and file identity. The key 97 is computed digit by digit modulo 97, so any length
// reads exactly (a 20-digit identifier does not fit a double, and a NIR of 13 digits plus a
// department pair must not depend on a floating rounding). Files are compared block by block
// through the file slots, never loaded whole.
#include "cles_numeros.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "calendrier.h"
#include "fichiers_memoire.h"

namespace {

constexpr int32_t kLongueurNIR = 13;
// Characters 6 and 7 (1-based) of a NIR: the department, "2A" / "2B" for Corsica.
constexpr std::size_t kDepartement = 5;
constexpr int32_t kModule = 97;
constexpr int64_t kBlocFichier = 8192;

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }
bool est_a(char c) { return c == 'A' || c == 'a'; }
bool est_b(char c) { return c == 'B' || c == 'b'; }

std::string_view vue(const char* texte, int32_t longueur) {
  if (texte == nullptr || longueur <= 0) return {};
  return {texte, static_cast<std::size_t>(longueur)};
}

// The digit that character i stands for once the department pair is read: "2A" is 19 and "2B"
// is 18, the pair keeping its two places; -1 for any other character that is not a digit.
int chiffre_nir(std::string_view s, std::size_t i) {
  if (s.size() > kDepartement + 1 && s[kDepartement] == '2') {
    const char suivant = s[kDepartement + 1];
    if (est_a(suivant) || est_b(suivant)) {
      if (i == kDepartement) return 1;
      if (i == kDepartement + 1) return est_a(suivant) ? 9 : 8;
    }
  }
  return est_chiffre(s[i]) ? s[i] - '0' : -1;
}

}  // namespace

int32_t NIR_FormatValide(const char* nir, int32_t longueur) {
  const std::string_view s = vue(nir, longueur);
  if (s.size() < static_cast<std::size_t>(kLongueurNIR)) return 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLongueurNIR); ++i) {
    if (est_chiffre(s[i])) continue;
    const bool corse = i == kDepartement + 1 && s[kDepartement] == '2' && (est_a(s[i]) || est_b(s[i]));
    if (!corse) return 0;
  }
  return 1;
}

int32_t Cle97_Calculer(const char* chiffres, int32_t longueur) {
  const std::string_view s = vue(chiffres, longueur);
  int32_t reste = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int chiffre = chiffre_nir(s, i);
    if (chiffre < 0) break;
    reste = (reste * 10 + chiffre) % kModule;
  }
  return kModule - reste;
}

int32_t CleNIR_Calculer(const char* nir, int32_t longueur) { return Cle97_Calculer(nir, longueur); }

int32_t CleNIR_Verifier(const char* nir, int32_t longueur, const char* cle, int32_t longueur_cle) {
  if (vue(nir, longueur).size() < static_cast<std::size_t>(kLongueurNIR)) return 0;
  const std::string_view texte = vue(cle, longueur_cle);
  // The key text's leading digits, as a number; past three digits it can no longer be a key.
  int32_t valeur = 0;
  std::size_t n = 0;
  while (n < texte.size() && est_chiffre(texte[n])) {
    valeur = valeur * 10 + (texte[n] - '0');
    if (valeur > kModule) return 0;
    ++n;
  }
  if (n == 0) return 0;
  return valeur == CleNIR_Calculer(nir, longueur) ? 1 : 0;
}

int32_t CleLuhn_Verifier(const char* chiffres, int32_t longueur, const char* cle,
                         int32_t longueur_cle) {
  const std::string_view s = vue(chiffres, longueur);
  if (s.find_first_not_of('0') == std::string_view::npos) return 0;  // all zeros, or empty
  const std::string_view texte = vue(cle, longueur_cle);
  if (texte.empty()) return 0;
  return texte[0] == CleLuhn_Calculer(s.data(), s.size()) ? 1 : 0;
}

int32_t Fichiers_Identiques(const char* chemin, const char* autre) {
  if (chemin == nullptr || autre == nullptr) return 0;
  const int32_t a = Fichier_Ouvrir(chemin, 1, 0);
  if (a < 0) return 0;
  const int32_t b = Fichier_Ouvrir(autre, 1, 0);
  if (b < 0) {
    Fichier_Fermer(a);
    return 0;
  }
  int32_t identiques = Fichier_Taille(a) == Fichier_Taille(b) ? 1 : 0;
  std::array<char, kBlocFichier> bloc_a{}, bloc_b{};
  while (identiques != 0) {
    const int64_t lu_a = Fichier_Lire(a, bloc_a.data(), kBlocFichier);
    if (lu_a <= 0) break;  // the first file has ended
    const int64_t lu_b = Fichier_Lire(b, bloc_b.data(), kBlocFichier);
    if (lu_a != lu_b || !std::equal(bloc_a.begin(), bloc_a.begin() + lu_a, bloc_b.begin()))
      identiques = 0;
  }
  Fichier_Fermer(b);
  Fichier_Fermer(a);
  return identiques;
}
