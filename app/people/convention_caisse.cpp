/*
 * Finds the numbers the act-coding rules need by matching criteria against the lines of tab
 * tables, and works out which fund applies to an act. The invoice variants read their criteria
 * from the zone and hand them to the plain variants, which trace them and pass them to one common
 * search. The fund lookup instead combines the profile with the act's own block. The current fund
 * is a separate stored value that none of the lookups here read or change.
 */
#include "convention_caisse.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "reglages_tiers_payant.h"
#include "tables_tab.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t kGroupeFacture = 1100;
constexpr int32_t kGroupePraticien = 1120;
constexpr int32_t kGroupeActe = 1600;
constexpr int32_t kGroupeExecutant = 1871;
// Seven characters plus a terminator are kept for the group, so a longer one such as SPECIALISTE
// can match a line by its beginning, as with the mask SPEC*.
constexpr std::size_t kSpecialiteMax = 7;
constexpr std::size_t kResultatMax = 31;

struct Etat {
  int32_t caisse_courante = 0;
};
// Built on first use and shared by the setter and the getter, so the value lasts until it is set
// again.
Etat& etat() {
  static Etat e;
  return e;
}

void tracer(std::string_view texte) { Fen_AjouterChaine(Fen_Trace(), std::string(texte).c_str()); }

// The n-th item of a NUL-separated column list ended by an empty item, "" past its end.
std::string colonne(const char* liste, int32_t n, std::size_t taille) {
  const char* p = liste;
  const char* fin = liste + taille;
  // Each turn skips one item and its NUL. A line "3", "N", "GENE" asked for column 3 skips three
  // items, lands on the closing empty one and gives "". An item that reaches the end of the buffer
  // without a NUL also ends the walk.
  for (int32_t i = 0; i < n; ++i) {
    const std::size_t l = strnlen(p, static_cast<std::size_t>(fin - p));
    if (l == 0 || p + l >= fin) return {};
    p += l + 1;
  }
  return std::string(p, strnlen(p, static_cast<std::size_t>(fin - p)));
}

// A short integer read from the text, 0 when it is not a number.
int16_t nombre_court(const std::string& texte) {
  int v = 0;
  // Digits are read up to the first other character, so "12X" gives 12, while "X12" gives 0. 40000
  // is a number but exceeds 32767, so it gives 0 as well.
  const auto [p, e] = std::from_chars(texte.data(), texte.data() + texte.size(), v);
  if (e != std::errc{} || v < INT16_MIN || v > INT16_MAX) return 0;
  return static_cast<int16_t>(v);
}

// `valeurs` and `colonnes` run in parallel, ended by a null pointer and by -1. The result is
// traced once it is known to be non-empty, so a search that finds nothing shows its criteria
// without a "=>" line.
int16_t chercher(const char* table, const char* const* valeurs, const int32_t* colonnes,
                 int32_t colonne_resultat) {
  char liste[1024] = {};
  if (Table_ChercherCriteres(valeurs, colonnes, table, liste, sizeof liste) == 0) return 0;
  const std::string resultat =
      colonne(liste, colonne_resultat, sizeof liste).substr(0, kResultatMax);
  if (resultat.empty()) return 0;
  tracer("\n=>" + resultat);
  return nombre_court(resultat);
}

std::string groupe_specialite(int32_t specialite) {
  char t[kSpecialiteMax + 1] = {};
  // "NEANT" is searched like any other group, so a table line can give a grid to unknown
  // specialities.
  if (Table_LireCode(specialite, 2, "Special", t, sizeof t) == 0 || t[0] == '\0') return "NEANT";
  return t;
}

const char* lettre_contrat() {
  switch (LireContratAccesSoins()) {
    case 1:
      return "O";
    case 2:
      return "C";
    default:
      return "N";
  }
}

std::string champ(int32_t g, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // A null zone, a missing field and an empty field give the same empty string.
  if (zone == nullptr || KOB_Find_field(g, 1, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}

int32_t caisse_profil(const char* section, int32_t defaut) {
  return static_cast<int32_t>(
      GetPrivateProfileInt(section, "Caisse", defaut, Chemin_ProfilPrincipal()));
}

}  // namespace

const char* MotRegime(int64_t drapeaux) {
  // The order matters when several bits are set: 0x81 gives "CMU", not "AME".
  if ((drapeaux & 0x1) != 0) return "CMU";
  if ((drapeaux & 0x80) != 0) return "AME";
  if ((drapeaux & (0x2000 | 0x4000 | 0x8000)) != 0) return "ACS";
  return "AUCUNE";
}

int16_t ChercherTable41(int32_t specialite, const char* convention) {
  tracer("\n\nRecherche en table 41 (conv, contrat tarif., spec) : ");
  if (convention == nullptr || *convention == '\0') return 0;
  const std::string contrat = lettre_contrat();
  const std::string groupe = groupe_specialite(specialite);
  tracer(std::string("\n->") + convention + "\n->" + contrat + "\n->" + groupe);
  const char* const valeurs[] = {convention, contrat.c_str(), groupe.c_str(), nullptr};
  const int32_t colonnes[] = {0, 1, 2, -1};
  return chercher("Table41", valeurs, colonnes, 3);
}

int16_t ChercherTable41Facture(const uint8_t* zone, uint64_t utilise) {
  const std::string convention = champ(kGroupePraticien, 5, zone, utilise).substr(0, 1);
  int64_t specialite = 0;
  if (zone != nullptr) KOB_Get_field_int(kGroupePraticien, 1, 6, zone, utilise, &specialite);
  // The last two digits are kept, so 101 is searched as speciality 1.
  return ChercherTable41(static_cast<int32_t>(specialite % 100), convention.c_str());
}

int16_t ChercherTable42(int64_t drapeaux) {
  tracer("\n\nRecherche en table 42 (CMU-C, ACS, ...) : ");
  const char* mot = MotRegime(drapeaux);
  tracer(std::string("\n->") + mot);
  const char* const valeurs[] = {mot, nullptr};
  const int32_t colonnes[] = {0, -1};
  return chercher("Table42", valeurs, colonnes, 1);
}

int16_t ChercherTable42Facture(const uint8_t* zone, uint64_t utilise) {
  int64_t drapeaux = 0;
  if (zone != nullptr) KOB_Get_field_int(kGroupeFacture, 1, 2, zone, utilise, &drapeaux);
  return ChercherTable42(drapeaux);
}

int32_t CaisseExecutant(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise) {
  const int32_t caisse = caisse_profil("PS", 0);
  // The [PS] fund serves as the default here, so it is returned when the subcontractor's section
  // has no value.
  if (groupe == 0 || occurrence == 0) return caisse_profil("PS_sous_traitant", caisse);
  if (zone == nullptr) return caisse;
  const uint64_t debut = KOB_Find_struct(groupe, occurrence, zone, utilise);
  // An offset at or past the used length means that the act does not exist.
  if (debut >= utilise) return caisse;
  const uint8_t* bloc = zone + debut;
  const uint64_t reste = utilise - debut;
  // The act's block runs from its group to the next act head (or the end of the zone).
  const uint64_t fin = KOB_Find_struct(kGroupeActe, 1, bloc, reste);
  int64_t caisse_acte = 0;
  // The search is bounded by `fin`, so a 1871 belonging to a later act is not taken for this one.
  if (KOB_Get_field_int(kGroupeExecutant, 1, 2, bloc, fin, &caisse_acte) == 1)
    return static_cast<int32_t>(caisse_acte);
  return caisse;
}

void DefinirCaisseCourante(int32_t caisse) { etat().caisse_courante = caisse; }

int32_t CaisseCourante() { return etat().caisse_courante; }
