/*
 * Keeps the card layer's settings in one object private to this file and gives the rest of the
 * program functions to read, replace and reset them. Readers get references or spans into that
 * object, so a later change shows through a view obtained earlier. Values arriving as text are
 * parsed into local storage first and reach the settings only once their form has been accepted.
 */
#include "reglages_carte.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cryptographie.h"

namespace carte {

namespace {

// The project's default fixed keys of key type 5.
constexpr std::array<uint8_t, TAILLE_CLE_FIXE_MASQUE_14> CLE_FIXE_MASQUE_14_DEFAUT = {0x5A, 0x3C, 0x96, 0x0F};
constexpr std::array<uint8_t, TAILLE_CLE_FIXE> CLE_FIXE_DEFAUT = {0x5A, 0x3C, 0x96, 0x0F, 0xA5, 0xC3, 0x69, 0xF0};

struct Reglages {
  std::array<Ancre, NOMBRE_ANCRES> ancres{};
  bool mode_essai = false;
  std::array<uint8_t, TAILLE_CLE_FIXE_MASQUE_14> cle_masque_14 = CLE_FIXE_MASQUE_14_DEFAUT;
  std::array<uint8_t, TAILLE_CLE_FIXE> cle = CLE_FIXE_DEFAUT;
};
// Built on the first call, so the defaults are in place whichever function is used first.
Reglages& reglages() {
  static Reglages r;
  return r;
}

int chiffre(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two digits per byte, which also keeps both indexes within the text. On a bad digit
// the bytes before it are already written, so callers must discard the output on false.
bool hexa(std::string_view mot, uint8_t* sortie, std::size_t taille) {
  if (mot.size() != 2 * taille) return false;
  for (std::size_t i = 0; i < taille; ++i) {
    const int h = chiffre(mot[2 * i]);
    const int l = chiffre(mot[2 * i + 1]);
    if (h < 0 || l < 0) return false;
    // "3F" gives h = 3 and l = 15, hence 3 << 4 | 15 = 63.
    sortie[i] = static_cast<uint8_t>(h << 4 | l);
  }
  return true;
}

bool role(std::string_view nom, RoleAncre* r) {
  static constexpr std::pair<std::string_view, RoleAncre> roles[] = {
      {"CarteValid", RoleAncre::carte_valid},       {"CarteReelle", RoleAncre::carte_reelle},
      {"CarteTest", RoleAncre::carte_test},         {"CarteAESReelle", RoleAncre::carte_aes_reelle},
      {"CarteAESTest", RoleAncre::carte_aes_test}};
  for (const auto& [n, valeur] : roles)
    if (n == nom) {
      *r = valeur;
      return true;
    }
  return false;
}

// The words of a line, up to a "#".
std::size_t mots(std::string_view ligne, std::string_view* sortie, std::size_t max) {
  if (const auto diese = ligne.find('#'); diese != std::string_view::npos) ligne = ligne.substr(0, diese);
  std::size_t n = 0;
  std::size_t p = 0;
  while (p < ligne.size()) {
    while (p < ligne.size() && (ligne[p] == ' ' || ligne[p] == '\t' || ligne[p] == '\r')) ++p;
    if (p >= ligne.size()) break;
    std::size_t f = p;
    while (f < ligne.size() && ligne[f] != ' ' && ligne[f] != '\t' && ligne[f] != '\r') ++f;
    // One more than max tells the caller there are too many words, without writing past its array.
    if (n == max) return max + 1;
    sortie[n++] = ligne.substr(p, f - p);
    p = f;
  }
  return n;
}

}  // namespace

// The role's value is the index, so a new role needs NOMBRE_ANCRES raised too. An anchor never set
// is still returned, with definie false.
const Ancre& ancre(RoleAncre r) { return reglages().ancres[static_cast<std::size_t>(r)]; }

void definir_ancre(RoleAncre r, std::span<const uint8_t, TAILLE_REFERENCE_AC> reference,
                   std::span<const uint8_t, TAILLE_MODULE_ANCRE> module) {
  Ancre& a = reglages().ancres[static_cast<std::size_t>(r)];
  std::copy(reference.begin(), reference.end(), a.reference);
  std::copy(module.begin(), module.end(), a.module);
  a.definie = true;
}

void oublier_ancres() { reglages().ancres = {}; }

bool ChargerAncres(std::string_view texte) {
  // Work on a copy: a bad line can then return false with the settings untouched, and roles the
  // text does not name keep their present anchor.
  std::array<Ancre, NOMBRE_ANCRES> lues = reglages().ancres;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view m[3];
    const std::size_t n = mots(texte.substr(debut, fin - debut), m, 3);
    debut = fin + 1;
    // Blank and comment-only lines are skipped, so an empty text succeeds and changes nothing.
    if (n == 0) continue;
    RoleAncre r{};
    Ancre a;
    if (n != 3 || !role(m[0], &r) || !hexa(m[1], a.reference, TAILLE_REFERENCE_AC) ||
        !hexa(m[2], a.module, TAILLE_MODULE_ANCRE))
      return false;
    a.definie = true;
    // When a role appears twice, the later line wins.
    lues[static_cast<std::size_t>(r)] = a;
  }
  reglages().ancres = lues;
  return true;
}

bool mode_essai_authentification() { return reglages().mode_essai; }
void definir_mode_essai_authentification(bool actif) { reglages().mode_essai = actif; }

std::span<const uint8_t> cle_fixe_v1(uint16_t usVersionMasque) {
  if (usVersionMasque == 14) return reglages().cle_masque_14;
  return reglages().cle;
}

bool definir_cle_fixe_v1(bool masque_14, std::span<const uint8_t> valeur) {
  if (masque_14) {
    if (valeur.size() != TAILLE_CLE_FIXE_MASQUE_14) return false;
    std::copy(valeur.begin(), valeur.end(), reglages().cle_masque_14.begin());
  } else {
    if (valeur.size() != TAILLE_CLE_FIXE) return false;
    std::copy(valeur.begin(), valeur.end(), reglages().cle.begin());
  }
  return true;
}

bool definir_cle_fixe_v1_hexa(bool masque_14, std::string_view chiffres) {
  // Sized for the longer key; a mask-14 key fills only the first 4 of the 8 bytes.
  std::array<uint8_t, TAILLE_CLE_FIXE> valeur{};
  const std::size_t taille = masque_14 ? TAILLE_CLE_FIXE_MASQUE_14 : TAILLE_CLE_FIXE;
  const bool lue = hexa(chiffres, valeur.data(), taille) && definir_cle_fixe_v1(masque_14, {valeur.data(), taille});
  // Wiped on failure as well, since a rejected text may have left part of a key here.
  thelvane::cryptographie::effacer(valeur.data(), valeur.size());
  return lue;
}

void retablir_reglages_carte() {
  Reglages& r = reglages();
  // The old keys are wiped before the assignment; wiping afterwards would erase the defaults just
  // restored.
  thelvane::cryptographie::effacer(r.cle.data(), r.cle.size());
  thelvane::cryptographie::effacer(r.cle_masque_14.data(), r.cle_masque_14.size());
  r = Reglages{};
}

}  // namespace carte
