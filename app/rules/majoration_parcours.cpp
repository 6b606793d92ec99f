/*
 * Prices the surcharge of one act line and takes it off the reimbursed amount. Acte_AppliquerMTM
 * reads the line's amounts, asks Acte_TauxMTM for the rate, hands that rate to Acte_PlafondMTM for
 * the ceiling, then writes both results back into ZoneFacture. A rate of 0 is how an exemption
 * travels: it makes the surcharge 0 and skips the ceiling lookups. Besides the zone, the functions
 * share the invoice's forcing letter, noted when an override changes the rate or the ceiling
 * codes, and the tariff-known flag, which the ceiling restores.
 */
#include "majoration_parcours.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "convention_caisse.h"
#include "coquille.h"
#include "cp1252.h"
#include "forcages.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "rapport_regles.h"
#include "reglages_tiers_payant.h"
#include "ressources.h"
#include "specialite_executant.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// Dates are compared as YYYYMMDD integers, so the -1 of date_travail for an unreadable date falls
// below this and means no surcharge.
constexpr int64_t kDebutMajoration = 20060101;
constexpr int32_t kTauxDefaut = 20;
// Rights flags that spare a tiers-payant invoice the surcharge (complementary health aid).
constexpr uint32_t kDroitsAidesComplementaires = 0x1000 | 0x2000 | 0x4000 | 0x8000;
constexpr int32_t kParcoursMedecinTraitant = 10;
constexpr int32_t kBoiteAvertissementOK = 3;
constexpr char kLettreForcage = 'T';

// Returns a reference, not a copy, so each read sees the zone currently installed in ZoneFacture.
const ZoneGroupes& z() { return ZoneFacture; }

// Field n of occurrence o of group g; nothing when absent (an empty field is present).
bool lire(int32_t g, int32_t o, int32_t n, std::string& v) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (z().donnees == nullptr || KOB_Find_field(g, o, n, z().donnees, z().utilise, &d, &l) == 0)
    return false;
  v.assign(reinterpret_cast<const char*>(d), l);
  return true;
}
// An absent field and an empty one both give "" here; callers that must tell them apart use lire.
std::string valeur(int32_t g, int32_t o, int32_t n) {
  std::string v;
  lire(g, o, n, v);
  return v;
}
int64_t nombre(int32_t g, int32_t o, int32_t n) {
  int64_t v = 0;
  if (z().donnees == nullptr || KOB_Get_field_int(g, o, n, z().donnees, z().utilise, &v) == 0)
    return 0;
  return v;
}
int64_t role(int32_t g, int32_t o, Role r) { return nombre(g, o, RoleDetail(g, r)); }

// Field 2 of the first group 1820 at or after the act line.
std::string cas_parcours_acte(int32_t g, int32_t o) {
  // The zone is searched again from the act line's own offset, so that occurrence 1 of the group
  // is counted from there and an earlier act's group is not picked up.
  const uint64_t debut = KOB_Find_struct(g, o, z().donnees, z().utilise);
  if (debut >= z().utilise) return {};
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(kExoneration, 1, 2, z().donnees + debut, z().utilise - debut, &d, &l) == 0)
    return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}

// The treating-doctor indicator (1180/2) allows the surcharge only when present and empty or 'N'.
bool medecin_traitant_non_declare() {
  // An absent group and a value such as 'O' both answer false, which exempts the act in both
  // branches of Acte_TauxMTM.
  std::string top;
  if (!lire(kMedecinTraitant, 1, 2, top)) return false;
  return top.empty() || top[0] == 'N';
}

bool commence_par(const std::string& t, char c) { return !t.empty() && t[0] == c; }

int64_t date_travail() {
  const std::string d = thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aucun_jour);
  return d.empty() ? -1 : std::atoll(d.c_str());
}

// The rate before any exemption: table Tarifs, then [Tarifs] of the main profile.
int32_t taux_general() {
  // Each source is the default of the next: 20, replaced by a table row of 30, replaced in turn by
  // a profile key of 10, gives 10.
  char c[256] = {};
  int32_t taux = kTauxDefaut;
  if (Table_Lire("Taux_UNCAM", 10, 1, "Tarifs", c, sizeof c) != 0) taux = std::atoi(c);
  return static_cast<int32_t>(GetPrivateProfileInt("Tarifs", "Taux_UNCAM", taux, Chemin_ProfilPrincipal()));
}

// [Taux_UNCAM] "00" then the régime's key, in the main profile then in the act flux, each read
// with the one before as its default.
int32_t taux_force() {
  std::string regime = valeur(kCaisse, 1, 1);
  if (regime.size() > 2) regime.resize(2);
  // "0" stands for no override. With "00" = 40 and "01" = 10 in the main profile, régime 01 gets
  // 10; a "00" in the act flux would still replace that 10, because the flux is read last.
  std::string v = "0";
  const std::string flux = Chemin_FluxActes();
  for (const std::string& fichier : {std::string(Chemin_ProfilPrincipal()), flux}) {
    v = Ini_LireCle("Taux_UNCAM", "00", v.c_str(), fichier.c_str(), 64);
    if (!regime.empty()) v = Ini_LireCle("Taux_UNCAM", regime.c_str(), v.c_str(), fichier.c_str(), 64);
  }
  return std::atoi(v.c_str());
}

std::string majuscules(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

}  // namespace

int32_t Acte_TauxMTM(int32_t groupe, int32_t occurrence) {
  const int64_t date = date_travail();
  if (date < kDebutMajoration) return 0;
  int32_t taux = taux_general();

  const int64_t tiers = nombre(kDrapeaux, 1, champ::kDrapeauxTiersPayant);
  const bool tiers_payant = tiers == 2 || tiers == 3;
  if (KOB_Struct_exists(kNatureMaladie, 1, z().donnees, z().utilise) == 0) return 0;
  // The flags are tested as bits: 8192 is 0x2000, which exempts with tiers-payant code 2 or 3 but
  // has no effect with code 1.
  const auto droits = static_cast<uint64_t>(nombre(kDrapeaux, 1, champ::kDrapeauxDroits));
  if (tiers_payant && (droits & kDroitsAidesComplementaires) != 0) return 0;
  if (!commence_par(valeur(kDrapeaux, 1, champ::kDrapeauxParcoursH), 'H')) return 0;

  std::string code;
  if (!lire(groupe, occurrence, RoleDetail(groupe, Role::code), code)) return 0;
  char exempt[256] = {};
  if (Table_Lire(code.c_str(), code.size(), 1, "Tabl14_1", exempt, sizeof exempt) != 0 && exempt[0] == '1')
    return 0;

  // The act's own case '4' replaces the invoice-level tests of the other branch: the tiers-payant
  // date and the care-pathway code are then not looked at.
  if (commence_par(cas_parcours_acte(groupe, occurrence), '4')) {
    if (DateDuJourApresJuillet2016() != 0 || !medecin_traitant_non_declare()) return 0;
  } else {
    const bool tpg = DateTPGAtteinte() != 0;
    const bool migrant = (droits & kDroitMigrant) != 0;
    if (tpg && tiers_payant && !migrant) return 0;
    std::string parcours;
    // Stays -1 for an empty or non-numeric code, so that text such as "10X" is not taken for 10 by
    // atoll.
    int64_t code_parcours = -1;
    if (lire(kDrapeaux, 1, champ::kDrapeauxParcours, parcours) && !parcours.empty() &&
        std::all_of(parcours.begin(), parcours.end(), [](char c) { return c >= '0' && c <= '9'; }))
      code_parcours = std::atoll(parcours.c_str());
    if (code_parcours == kParcoursMedecinTraitant && !medecin_traitant_non_declare()) return 0;
  }

  // Read after every exemption, so an exempt act never records the forcing letter. An override of
  // 0 cannot cancel the rate.
  const int32_t force = taux_force();
  if (force != 0 && force != taux) {
    taux = force;
    Facture_NoterForcage(kLettreForcage);
  }
  return taux;
}

int64_t Acte_PlafondMTM(int32_t taux) {
  // Leaves before any lookup, so an exempt act shows no warning and records no forcing letter.
  if (taux == 0) return 0;
  char c[64] = {};
  if (Table_Lire("Codes_plafond", 13, 1, "PdSMTM", c, sizeof c) == 0) {
    const char* texte = "Données introuvables dans la table PdSMTM pour le calcul du plafond ETM"_w1252.c_str();
    BoiteMessage(0, texte, "Avertissement", kBoiteAvertissementOK);
    return 0;
  }
  // Both lists are upper-cased before they are compared as text: "c&mcg" equals "C&MCG", but
  // another separator or order counts as a forcing.
  std::string liste = majuscules(c);
  const std::string force = majuscules(FluxActes_Lire("MTM", "Codes_plafond", 64));
  if (!force.empty() && force != liste) {
    liste = force;
    Facture_NoterForcage(kLettreForcage);
  }

  // The -1 of an unreadable date becomes 0 instead of wrapping to a huge unsigned date.
  const auto date = static_cast<uint32_t>(std::max<int64_t>(date_travail(), 0));
  const int32_t specialite = SpecialiteExecutant(0, 0, z().donnees, z().utilise);
  const int32_t caisse = CaisseExecutant(0, 0, z().donnees, z().utilise);
  // A ceiling code without tariff adds nothing; its failed lookup must not leave the act being
  // priced without a known tariff, which would stop the closing with no message.
  const int32_t connu = Tarif_EstConnu();
  int64_t somme = 0;
  std::size_t debut = 0;
  // For "C+MCG" the items are [0,1) and [2,5), then debut is 6 and the loop ends; empty items
  // between separators are skipped. Tariffs of 2500 and 500 at rate 20 give a ceiling of 600.
  while (debut <= liste.size()) {
    const std::size_t fin = std::min(liste.find_first_of("+,&", debut), liste.size());
    if (fin > debut)
      somme += Tarif_Conventionnel(liste.c_str() + debut, fin - debut, date, specialite, caisse,
                                   kTarifActe, 0);
    debut = fin + 1;
  }
  Tarif_RetablirConnu(connu);
  return ArrondiEntier(static_cast<double>(somme) * taux / 100.0);
}

int32_t Acte_AppliquerMTM(int32_t groupe, int32_t occurrence) {
  const int64_t base = role(groupe, occurrence, Role::base);
  const int64_t taux_base = role(groupe, occurrence, Role::taux);
  const int64_t honoraires = role(groupe, occurrence, Role::honoraires);
  const int32_t taux = Acte_TauxMTM(groupe, occurrence);

  // A base of 2500 at 70 % gives 1750, limited to the fee. The surcharge below is taken on the
  // whole base, not on this amount: 20 % gives 500.
  const int64_t rembourse = std::min(ArrondiEntier(static_cast<double>(taux_base) * base / 100.0), honoraires);
  int64_t majoration = ArrondiEntier(static_cast<double>(taux) * base / 100.0);
  const int64_t plafond = Acte_PlafondMTM(taux);
  // With a base of 3500 the surcharge of 700 is cut to a ceiling of 600; a ceiling of 0 leaves it
  // whole.
  if (plafond != 0 && plafond < majoration) majoration = plafond;
  // The surcharge never takes more than what is reimbursed: the reduced amount stays 0 or more.
  majoration = std::min(majoration, std::max<int64_t>(rembourse, 0));

  // Both fields are written even when the surcharge is 0, which replaces the result of an earlier
  // pricing. The amounts read above are other fields, so a second run does not deduct twice.
  EcrireNombre(ZoneFacture, groupe, occurrence, RoleDetail(groupe, Role::montant_amo), rembourse - majoration);
  EcrireNombre(ZoneFacture, groupe, occurrence, RoleDetail(groupe, Role::role16), majoration);
  return 0;
}
