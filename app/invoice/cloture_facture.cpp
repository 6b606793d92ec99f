// Invoice closing. The steps run in a fixed order over the current invoice zone; a step that
// refuses reports (or its rule reported) and closing stops, leaving what it changed before in
// the zone: the caller removes group 1910 so that the corrected invoice closes again.
//
// Acts: each group 1600 names its detail group (field 2: 1610, 1620 or 1630) and occurrence
// (field 3). The act's block runs from its detail group to the next group 1600 (or 1910, or the
// end); the groups 1700 to 2200 of an act live in its block. Every edit goes through the zone
// library with the zone's capacity, so nothing is written past the 64 KB zone.
#include "cloture_facture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acte_pour_fse.h"
#include "amc_actes.h"
#include "appels_kob.h"
#include "assistance_amo.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "controles_couverture.h"
#include "coquille.h"
#include "chargement_frameworks.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "factures_types.h"
#include "fichiers_memoire.h"
#include "flux_xml.h"
#include "fragments_amc.h"
#include "identifiant_patient.h"
#include "lecteurs_pcsc.h"
#include "medecin_traitant.h"
#include "parametres_facture.h"
#include "parcours_soins.h"
#include "parcours_soins_regles.h"
#include "praticiens.h"
#include "simulation.h"
#include "textes_actes.h"
#include "beneficiaires.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "resume_facture.h"
#include "saisie_actes.h"
#include "services_pont.h"
#include "services_installables.h"
#include "specialites.h"
#include "tables_tab.h"
#include "traces.h"
#include "zone_groupes.h"
#include "zones_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kSignalementAvertissement = 2;
// Bit of Mode_KOB that must be set before closing converts the XML act files, in addition to the
// FluxXML setting.
constexpr uint64_t kBitFlux = 0x40;

constexpr int32_t kEnTete = 1100, kNumero = 1110, kExecutant = 1120, kAssure = 1130;
constexpr int32_t kBeneficiaire = 1160, kMedecinTraitant = 1180, kPrescription = 1210;
constexpr int32_t kPrescripteur1211 = 1211, kPrescripteur1213 = 1213, kPrescripteur1214 = 1214;
constexpr int32_t kOrigine = 1230, kOrganisme = 1310, kAMC = 1321, kPaiementTiers = 1410, kPieceAMO = 1420;
constexpr int32_t kMaladie = 1511, kMaternite = 1512, kAccident = 1513, kSoinsGratuits = 1515;
constexpr int32_t kActe = 1600, k1610 = 1610, k1620 = 1620, k1630 = 1630;
constexpr int32_t kDetailAffine = 1710, kTranscodage = 1720, kDetailLPP = 1730;
constexpr int32_t kExoneration = 1820, kEntente = 1840, kDents = 1860, k1871 = 1871;
constexpr int32_t kTotaux = 1910, kBaseTheorique = 2020, kCCAM = 2100, kDentsCCAM = 2200;
// The detail groups that somme walks through. A type left out here would be missing from the act
// count and from the fee and reimbursement totals.
constexpr int32_t kDetails[] = {k1610, k1620, k1630};

constexpr const char* kErreurUtilisateur = "Erreur utilisateur";

// ---------------------------------------------------------------------------------------------
// Services not built yet: each names itself; an operation fails, a question answers "no".

int32_t depassement_atd_repli(int32_t, int32_t) {
  // The 0 means "no overrun", so finaliser does not go on to ask Acte_GenererATD, whose own 0
  // would stop the closing.
  Service_NonDisponible("ClotureFacture.Acte_DepassementATD");
  return 0;
}
int32_t generer_atd_repli(int64_t, int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_GenererATD");
  return 0;
}
int32_t depassement_attentat_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_DepassementAttentat");
  return 0;
}
int32_t generer_depassement_repli(int64_t, int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_GenererDepassement");
  return 0;
}
// Without the pricing rules the unit-price status is never valid: every invoice stops there.
void armer_repli() { Service_NonDisponible("ClotureFacture.PrixUnitaire_Armer"); }
void prix_repli(int64_t, int32_t) { Service_NonDisponible("ClotureFacture.Acte_CalculerPrixUnitaire"); }
void prix_autre_repli(int64_t, int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_CalculerPrixUnitaireAutre");
}
int32_t prix_valide_repli() {
  Service_NonDisponible("ClotureFacture.PrixUnitaire_Valide");
  return 0;
}
// From here to controler_1620_repli and taux100_repli a non-zero return is the refusal that
// tarifer stops on. The rule services further down use the opposite sense, where 0 refuses, so a
// replacement must keep the sense of the service it stands for.
int32_t exoneration_repli(int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                          const char*, const char*) {
  Service_NonDisponible("ClotureFacture.DeterminerExoneration");
  return 1;
}
int32_t couverture_saisie_repli(int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                                const char*, const char*, const char*) {
  Service_NonDisponible("ClotureFacture.DeterminerCouvertureSaisie");
  return 1;
}
int32_t acte_exoneration_repli(int64_t, int32_t, int32_t, uint64_t, const char*) {
  Service_NonDisponible("ClotureFacture.Acte_DeterminerExoneration");
  return 1;
}
void taux_non_remboursable_repli(int64_t, int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_AnnulerTauxNonRemboursable");
}
int32_t controler_1620_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_ControlerGroupe1620");
  return 1;
}
int32_t taux100_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_Taux100Nature");
  return 1;
}
// The return value is the change in the zone's used size, which the caller adds to utilise.
// Answering 0 therefore says that the zone was left as it was; the same holds for bases_repli and
// pav_repli.
int64_t exo_facture_repli(uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("ClotureFacture.AppliquerRegleCExoFacture");
  return 0;
}
int32_t mtm_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_AppliquerMTM");
  return 1;
}
// Here 0 is the refusal: outside a simulation, closing stops at the final rules until a real
// service is installed.
int32_t finales_repli(int64_t, const uint8_t*, uint64_t, const char*) {
  Service_NonDisponible("ClotureFacture.Regles_Finales");
  return 0;
}
int32_t finales_amc_repli(int64_t, const uint8_t*, uint64_t, const char*) {
  Service_NonDisponible("ClotureFacture.Regles_FinalesPostAMC");
  return 0;
}
int64_t bases_repli(uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("ClotureFacture.Facture_AnnulerBasesNonRemboursables");
  return 0;
}
int64_t pav_repli(uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("ClotureFacture.Facture_AppliquerPAV");
  return 0;
}
void dents_nuls_repli() { Service_NonDisponible("ClotureFacture.Facture_EffacerGroupesDentsNuls"); }
int32_t est_ccam_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_EstCCAM");
  return 0;
}
int32_t est_lpp_repli(int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.Acte_EstLPP");
  return 0;
}
int32_t formules_repli(int64_t, int32_t, int32_t, int32_t) {
  Service_NonDisponible("ClotureFacture.AMC_AppliquerFormules");
  return 1;
}
int32_t montants_amc_repli(int64_t) {
  Service_NonDisponible("ClotureFacture.AMC_CalculerMontants");
  return 1;
}
int32_t apias_repli() {
  Service_NonDisponible("ClotureFacture.EstNatureAPIAS");
  return 0;
}
// This 0 stops the closing, but it is asked for only when the invoice's nature is SMG. The same
// pairing holds for calcul_apias_repli, which runs only after EstNatureAPIAS has answered yes.
int32_t smg_repli() {
  Service_NonDisponible("ClotureFacture.CalculerSMG");
  return 0;
}
int32_t calcul_apias_repli() {
  Service_NonDisponible("ClotureFacture.CalculerAPIAS");
  return 0;
}
int32_t msorb_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("ClotureFacture.Facture_EstReglementMSORB");
  return 0;
}
// Here 0 means that no act was reported, so closing goes on; a non-zero answer stops it.
int32_t sans_prix_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("ClotureFacture.Actes_SignalerSansPrix");
  return 0;
}

using S = ServicesClotureFacture;
using thelvane::runtime::Service;

// The list fills the members of ServicesClotureFacture by position and must follow their declared
// order. Several fallbacks share one signature, for instance depassement_atd_repli and
// taux100_repli, so two swapped entries would still compile and answer under the wrong name.
constexpr S kReplis{depassement_atd_repli,  generer_atd_repli,      depassement_attentat_repli,
                    generer_depassement_repli, armer_repli,         prix_repli,
                    prix_autre_repli,       prix_valide_repli,      exoneration_repli,
                    couverture_saisie_repli, acte_exoneration_repli, taux_non_remboursable_repli,
                    controler_1620_repli,   taux100_repli,          exo_facture_repli,
                    mtm_repli,              finales_repli,          finales_amc_repli,
                    bases_repli,            pav_repli,              dents_nuls_repli,
                    est_ccam_repli,         est_lpp_repli,          formules_repli,
                    montants_amc_repli,     apias_repli,            smg_repli,
                    calcul_apias_repli,     msorb_repli,            sans_prix_repli};

// The static inside the function is built on the first call, so the family is ready for whichever
// code asks first, whatever the order in which the program's globals are initialised.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "ClotureFacture",
      kReplis,
      Service{"Acte_DepassementATD", &S::Acte_DepassementATD},
      Service{"Acte_GenererATD", &S::Acte_GenererATD},
      Service{"Acte_DepassementAttentat", &S::Acte_DepassementAttentat},
      Service{"Acte_GenererDepassement", &S::Acte_GenererDepassement},
      Service{"PrixUnitaire_Armer", &S::PrixUnitaire_Armer},
      Service{"Acte_CalculerPrixUnitaire", &S::Acte_CalculerPrixUnitaire},
      Service{"Acte_CalculerPrixUnitaireAutre", &S::Acte_CalculerPrixUnitaireAutre},
      Service{"PrixUnitaire_Valide", &S::PrixUnitaire_Valide},
      Service{"DeterminerExoneration", &S::DeterminerExoneration},
      Service{"DeterminerCouvertureSaisie", &S::DeterminerCouvertureSaisie},
      Service{"Acte_DeterminerExoneration", &S::Acte_DeterminerExoneration},
      Service{"Acte_AnnulerTauxNonRemboursable", &S::Acte_AnnulerTauxNonRemboursable},
      Service{"Acte_ControlerGroupe1620", &S::Acte_ControlerGroupe1620},
      Service{"Acte_Taux100Nature", &S::Acte_Taux100Nature},
      Service{"AppliquerRegleCExoFacture", &S::AppliquerRegleCExoFacture},
      Service{"Acte_AppliquerMTM", &S::Acte_AppliquerMTM},
      Service{"Regles_Finales", &S::Regles_Finales},
      Service{"Regles_FinalesPostAMC", &S::Regles_FinalesPostAMC},
      Service{"Facture_AnnulerBasesNonRemboursables", &S::Facture_AnnulerBasesNonRemboursables},
      Service{"Facture_AppliquerPAV", &S::Facture_AppliquerPAV},
      Service{"Facture_EffacerGroupesDentsNuls", &S::Facture_EffacerGroupesDentsNuls},
      Service{"Acte_EstCCAM", &S::Acte_EstCCAM},
      Service{"Acte_EstLPP", &S::Acte_EstLPP},
      Service{"AMC_AppliquerFormules", &S::AMC_AppliquerFormules},
      Service{"AMC_CalculerMontants", &S::AMC_CalculerMontants},
      Service{"EstNatureAPIAS", &S::EstNatureAPIAS},
      Service{"CalculerSMG", &S::CalculerSMG},
      Service{"CalculerAPIAS", &S::CalculerAPIAS},
      Service{"Facture_EstReglementMSORB", &S::Facture_EstReglementMSORB},
      Service{"Actes_SignalerSansPrix", &S::Actes_SignalerSansPrix}};
  return f;
}
// The comma expression calls famille() while the globals are initialised, so the family exists
// from program start and not only from the first closing. The variable itself is not read.
[[maybe_unused]] const bool inscrite = (famille(), true);
const S& regles() { return famille().en_place(); }

// ---------------------------------------------------------------------------------------------
// The invoice zone.

ZoneGroupes& z() { return ZoneFacture; }
// The null test comes first, so with no invoice open the answer is "absent" and loops such as the
// one in actes() end at once.
bool existe(int32_t g, int32_t o = 1) {
  return z().donnees != nullptr && KOB_Struct_exists(g, o, z().donnees, z().utilise) != 0;
}
// Field n of occurrence o of group g as text (empty when absent), at most `max` bytes.
std::string champ(int32_t g, int32_t o, int32_t n, std::size_t max = 4096) {
  // KOB_Find_field hands back a pointer into the zone itself. The bytes are copied into the
  // returned string, so the text stays valid when a later edit moves the groups behind it.
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (z().donnees == nullptr || KOB_Find_field(g, o, n, z().donnees, z().utilise, &d, &l) == 0)
    return {};
  return std::string(reinterpret_cast<const char*>(d), l < max ? l : max);
}
// The field read as a number: false when absent or not a number.
bool nombre(int32_t g, int32_t o, int32_t n, int64_t& v) {
  // Up to 64 characters are read although 11 are accepted, so an overlong field is refused instead
  // of being cut to a wrong number. "00000012550" gives 12550; twelve digits, "-5" or "12.5" give
  // false and leave v untouched.
  const std::string t = champ(g, o, n, 64);
  if (t.empty() || t.size() > 11) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  v = std::strtoll(t.c_str(), nullptr, 10);
  return true;
}
int64_t nombre_ou(int32_t g, int32_t o, int32_t n, int64_t defaut) {
  int64_t v = defaut;
  return nombre(g, o, n, v) ? v : defaut;
}
// The library returns the signed change in size, and adding it to utilise keeps the used length
// true. Whatever lies behind the field may move, so an offset found before this call must be
// looked up again.
void remplacer(int32_t g, int32_t o, int32_t n, const std::string& valeur) {
  z().utilise += KOB_Replace_field(g, o, n, z().donnees, z().capacite, z().utilise, valeur.data(),
                                   valeur.size());
}
// Works on occurrence 1 only, which suits the groups it is used for, 1100 and 1910.
void remplacer_nombre(int32_t g, int32_t n, int64_t v) {
  z().utilise += KOB_Replace_field_int(g, 1, n, z().donnees, z().capacite, z().utilise, v);
}
void supprimer(int32_t g, int32_t o = 1) {
  z().utilise += KOB_Delete_struct(g, o, z().donnees, z().utilise);
}
// Deletes occurrence 1 again and again, because the next occurrence takes that number once the
// first is gone.
void supprimer_tous(int32_t g) {
  while (existe(g)) supprimer(g);
}

// One act: its detail group, occurrence and act number, and its rank among the 1600 groups.
struct Acte {
  // Position among the groups 1600, counted from 1. bloc() looks for the group 1600 at rang + 1 to
  // find where this act ends.
  int32_t rang = 0;
  int32_t detail = 0;
  int32_t occurrence = 0;
};
// The list is a snapshot. After an act has been inserted or removed, the ranks and occurrences may
// no longer fit and the list has to be read again, as the overrun loops do. A group 1600 whose
// field 2 or 3 is not a number is passed over while the rank goes on counting, so rang can differ
// from the index in the list plus one.
std::vector<Acte> actes() {
  std::vector<Acte> a;
  for (int32_t k = 1; existe(kActe, k); ++k) {
    int64_t d = 0, o = 0;
    if (nombre(kActe, k, 2, d) && nombre(kActe, k, 3, o)) a.push_back({k, static_cast<int32_t>(d), static_cast<int32_t>(o)});
  }
  return a;
}
std::string item(const Acte& a, RoleActe r, std::size_t max = 4096) {
  // DetailActe_Champ answers 0 when this type of detail group has no field for the role. The text
  // is then empty, the same answer as for a field that is absent.
  const int32_t n = DetailActe_Champ(a.detail, r);
  return n == 0 ? std::string() : champ(a.detail, a.occurrence, n, max);
}
// A missing role, an absent field and a text that is not a number all give 0, so a caller cannot
// tell them from a real zero.
int64_t item_nombre(const Acte& a, RoleActe r) {
  const int32_t n = DetailActe_Champ(a.detail, r);
  return n == 0 ? 0 : nombre_ou(a.detail, a.occurrence, n, 0);
}
// The act's block [debut, fin) in the zone.
void bloc(const Acte& a, uint64_t& debut, uint64_t& fin) {
  // KOB_Find_struct returns the used size when it finds nothing. For the last act the search for
  // the next 1600 ends that way, and the totals group 1910 is tried instead; without it the block
  // runs to the end of the zone. The final clamp makes the block empty when fin would lie before
  // debut, since fin - debut is unsigned and would wrap to a huge length.
  debut = KOB_Find_struct(a.detail, a.occurrence, z().donnees, z().utilise);
  fin = KOB_Find_struct(kActe, a.rang + 1, z().donnees, z().utilise);
  if (fin == z().utilise) fin = KOB_Find_struct(kTotaux, 1, z().donnees, z().utilise);
  if (fin < debut) fin = debut;
}
// Field n of occurrence o of group g inside the act's block.
std::string champ_bloc(const Acte& a, int32_t g, int32_t o, int32_t n) {
  // Occurrences are counted from the start of the block. Occurrence 1 of group 2100 in the block
  // of act 3 is that act's own group, even if two others stand earlier in the zone.
  uint64_t debut = 0, fin = 0;
  bloc(a, debut, fin);
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, z().donnees + debut, fin - debut, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}
bool existe_bloc(const Acte& a, int32_t g, int32_t o = 1) {
  uint64_t debut = 0, fin = 0;
  bloc(a, debut, fin);
  return KOB_Struct_exists(g, o, z().donnees + debut, fin - debut) != 0;
}

// Sum of one role over the occurrences of each detail group, up to the first occurrence whose
// field is missing or not a number.
int64_t somme(RoleActe r, int64_t* compte = nullptr) {
  int64_t total = 0;
  // Occurrences run separately for each detail type. Fees of 2500 and 1200 in two groups 1610 and
  // 800 in one group 1620 add up to 4500, and compte rises by 3. A type without the role is
  // skipped.
  for (int32_t d : kDetails) {
    const int32_t n = DetailActe_Champ(d, r);
    if (n == 0) continue;
    for (int32_t o = 1;; ++o) {
      int64_t v = 0;
      if (!nombre(d, o, n, v)) break;
      total += v;
      if (compte != nullptr) ++*compte;
    }
  }
  return total;
}

// Amounts stay whole numbers of cents in the zone and become a decimal only here, for text: 12550
// is handed on as 125.5 with two decimals asked for.
std::string montant(int64_t centimes) {
  char t[64];
  ReelVersTexte(t, sizeof t, 2, static_cast<double>(centimes) / 100.0);
  return t;
}
std::string date_longue(const std::string& aaaammjj) {
  // Only the first eight characters count, so a date followed by a time, such as 202506150000, is
  // read as 20250615. Anything shorter gives an empty text, and Resume::cle then writes no key.
  if (aaaammjj.size() < 8) return {};
  char t[16] = {};
  DateAAAAMMJJVersJJMMAAAA(aaaammjj.substr(0, 8).c_str(), t);
  return t;
}
std::string date_courte(const std::string& aaaammjj) {
  if (aaaammjj.size() < 8) return {};
  char t[16] = {};
  DateAAAAMMJJVersJJMMAA(aaaammjj.substr(0, 8).c_str(), t);
  return t;
}
std::string majuscules(std::string s) {
  // The cast to unsigned char is needed because accented Windows-1252 letters are negative where
  // char is signed, and toupper is undefined for such values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------------------------
// The summary file.

struct Resume {
  std::string fichier;
  // Handed to Resume_EcrireCle with each act value, where it decides between one list per key and
  // one numbered section per act. Taken from the Flux_transpose setting.
  int transpose = 0;

  // An invoice-level key; an empty value writes nothing.
  void cle(const char* section, const char* nom, const std::string& valeur) const {
    if (!valeur.empty()) WritePrivateProfileString(section, nom, valeur.c_str(), fichier.c_str());
  }
  // An act's value: appended to the key's list, or in the act's own numbered section.
  void acte(int32_t n, const char* section, const char* nom, const std::string& valeur) const {
    Resume_EcrireCle(transpose, n, section, section, nom, valeur.empty() ? nullptr : valeur.c_str(),
                     fichier.c_str());
  }
  // The act values of a key written again: the old ones deleted first.
  void reecrire(const std::vector<Acte>& a, const char* section, const char* nom,
                const std::vector<std::string>& valeurs) const {
    // Two passes are needed: acte() appends in the list form, so deleting and writing act by act
    // could remove values that had just been written. valeurs must hold one text per act in the
    // order of the list, and act numbers start at 1.
    for (std::size_t i = 0; i < a.size(); ++i)
      Resume_EcrireCle(transpose, static_cast<int32_t>(i + 1), section, section, nom, nullptr,
                       fichier.c_str());
    for (std::size_t i = 0; i < a.size(); ++i) acte(static_cast<int32_t>(i + 1), section, nom, valeurs[i]);
  }
};

void stop_message(int64_t fenetre, const std::string& message, const std::string& titre) {
  KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
}

// The summary keys of the whole invoice (beneficiary, insured, prescription, insurance, payment).
void ecrire_cles_facture(const Resume& r) {
  // Reads groups 1100, 1210 and the prescriber groups as they stand, so it has to run before
  // epurer deletes or shortens them.
  char t[512] = {};
  if (ZonePS.utilise != 0 && TextePS(ZonePS.donnees, ZonePS.utilise, t, 64) > 0)
    r.cle("Facture", "Cle_praticien", t);
  t[0] = '\0';
  // The beneficiary's text of the card summary: the patient key the host got from the card read
  // and the patient's base file is found by (the rights zone holds no such text).
  if (ZoneCartePatient.utilise != 0 &&
      TexteBeneficiaire(ZoneCartePatient.donnees, ZoneCartePatient.utilise, 0, t, 128) > 0)
    r.cle("Facture", "Cle_patient", t);
  t[0] = '\0';
  if (IdentifiantPatient(t, 21) > 0) r.cle("Facture", "Cle_patient_INSC", t);
  // The online-rights codes of the patient flux, when the invoice's own code is that one.
  const std::string patient = Chemin_FichierInterfaceTexte("Patient.par");
  // The section name is tried without accents first, then with them in Windows-1252. The code goes
  // into the summary only if the invoice holds exactly one character and the host's file gives the
  // same one.
  auto adr = [&](const char* nom, const std::string& code) {
    std::string v = Ini_LireCle("Beneficiaire", nom, "", patient.c_str(), 64);
    if (v.empty()) v = Ini_LireCle("Bénéficiaire"_w1252.c_str(), nom, "", patient.c_str(), 64);
    if (code.size() == 1 && v == code) r.cle("Beneficiaire", nom, v);
  };
  adr("ADR_AMO", champ(kPieceAMO, 1, 1));
  adr("ADR_AMC", champ(kAMC, 1, 5).substr(0, 1));
  r.cle("Facture", "Date", date_longue(champ(kNumero, 1, 3)));
  r.cle("Facture", "Numero", champ(kNumero, 1, 1));
  r.cle("Beneficiaire", "Numero_individuel", champ(kBeneficiaire, 1, 1));
  r.cle("Beneficiaire", "Cle_individuel", champ(kBeneficiaire, 1, 2));
  r.cle("Assure", "Numero", champ(kAssure, 1, 2));
  r.cle("Assure", "Cle", champ(kAssure, 1, 3));
  r.cle("Beneficiaire", "Date_de_naissance", date_longue(champ(kAssure, 1, 4)));
  r.cle("Beneficiaire", "Rang_gemellaire", champ(kAssure, 1, 5));
  // One prescriber group is used, 1211 before 1213 before 1214. Their layouts differ: 1211 has its
  // date in field 3 and leaves the speciality to group 1210, while the other two have the date in
  // field 4 and the speciality in field 3.
  int32_t prescripteur = 0;
  if (existe(kPrescripteur1211)) {
    prescripteur = kPrescripteur1211;
    r.cle("Prescription", "Date", date_longue(champ(kPrescripteur1211, 1, 3)));
    r.cle("Prescription", "Numero", champ(kPrescripteur1211, 1, 1));
    r.cle("Prescription", "Cle", champ(kPrescripteur1211, 1, 2));
    r.cle("Prescription", "Code_specialite", champ(kPrescription, 1, 1));
  } else if (existe(kPrescripteur1213) || existe(kPrescripteur1214)) {
    prescripteur = existe(kPrescripteur1213) ? kPrescripteur1213 : kPrescripteur1214;
    r.cle("Prescription", "Date", date_longue(champ(prescripteur, 1, 4)));
    r.cle("Prescription", "Numero", champ(prescripteur, 1, 1));
    r.cle("Prescription", "Cle", champ(prescripteur, 1, 2));
    r.cle("Prescription", "Code_specialite", champ(prescripteur, 1, 3));
  }
  if (prescripteur != 0) r.cle("Prescription", "Origine", champ(kOrigine, 1, 1));
  // The first group found decides the nature, so the order of this table is the priority when
  // several are present.
  const struct {
    int32_t groupe;
    const char* nature;
  } natures[] = {{kMaladie, "10"}, {kMaternite, "30"}, {kAccident, "41"}, {kSoinsGratuits, "22"}};
  for (const auto& n : natures)
    if (existe(n.groupe)) {
      r.cle("Assurance", "Nature", n.nature);
      break;
    }
  for (int32_t g : {kMaladie, kMaternite, kAccident})
    if (existe(g)) {
      r.cle("Assurance", "Date", date_longue(champ(g, 1, 1)));
      break;
    }
  r.cle("Assurance", "Numero", champ(kAccident, 1, 2));
  r.cle("Assurance", "Cle", champ(kAccident, 1, 3));
  // The three parts are cut to 2, 3 and 4 characters and joined, nine characters at most.
  if (existe(kOrganisme))
    r.cle("Assurance", "Organisme",
          champ(kOrganisme, 1, 1, 2) + champ(kOrganisme, 1, 2, 3) + champ(kOrganisme, 1, 3, 4));
  int64_t tiers = 0;
  // A value of 2 gives O for the statutory part alone, 3 gives O for both, 4 gives O for the
  // complementary part alone, and other numbers give N twice. When the field is not a number
  // neither key is written.
  if (nombre(kEnTete, 1, 4, tiers)) {
    const char* amo = tiers == 2 || tiers == 3 ? "O" : "N";
    const char* amc = tiers == 3 || tiers == 4 ? "O" : "N";
    r.cle("Remboursement", "Tiers_payant_partie_obligatoire", amo);
    r.cle("Remboursement", "Tiers_payant_partie_complementaire", amc);
  }
  // Written while the group is present; finaliser deletes this key again if pricing takes group
  // 1321 out later.
  if (existe(kAMC)) r.cle("Remboursement", "AMC", "O");
  r.cle("AMC", "Numero", champ(kAMC, 1, 2));
  r.cle("Remboursement", "CaracDRE", champ(kEnTete, 1, 10));
  if ((nombre_ou(kEnTete, 1, 2, 0) & 0x4) != 0) r.cle("Remboursement", "Victimes_attentat", "O");
}

// The coefficient in hundredths, with as few decimals as it needs; "1" when absent or 1.
std::string coefficient(const std::string& texte) {
  if (texte.empty()) return "1";
  // In hundredths, 300 becomes "3", 250 becomes "2.5", 125 becomes "1.25" and 105 becomes "1.05".
  // The two-digit form in the last branch keeps the zero of 105, which would otherwise read as
  // 1.5.
  const int64_t c = std::strtoll(texte.c_str(), nullptr, 10);
  if (c == 100) return "1";
  char t[64];
  if (c % 100 == 0)
    std::snprintf(t, sizeof t, "%lld", static_cast<long long>(c / 100));
  else if (c % 10 == 0)
    std::snprintf(t, sizeof t, "%lld.%lld", static_cast<long long>(c / 100),
                  static_cast<long long>((c % 100) / 10));
  else
    std::snprintf(t, sizeof t, "%lld.%02lld", static_cast<long long>(c / 100),
                  static_cast<long long>(c % 100));
  return t;
}
std::string sans_zeros(const std::string& s) {
  // The last character is kept even if it is a zero: "007" gives "7", "000" gives "0", and an
  // empty text stays empty.
  std::size_t i = 0;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  return s.substr(i);
}

// The per-act summary keys of [Prestation], in act order.
void ecrire_cles_actes(const Resume& r, const std::vector<Acte>& liste) {
  // Absent values mostly get a fixed text such as "Néant", "0" or "N", so that each act has its
  // own entry when the values of a key form one list and are matched to the acts by position.
  const S& s = regles();
  const std::string neant = "Néant"_w1252.c_str();
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const Acte& a = liste[i];
    const int32_t n = static_cast<int32_t>(i + 1);
    const bool ccam = s.Acte_EstCCAM(a.detail, a.occurrence) != 0;
    auto cle = [&](const char* nom, const std::string& v) { r.acte(n, "Prestation", nom, v); };
    cle("Date", date_courte(item(a, RoleActe::date)));
    std::string quantite = item(a, RoleActe::quantite);
    // An LPP act takes its quantity from its groups 1730: field 8 is added up over as many of them
    // as the act announces. Two lines with 2 and 3 give 5, whatever the quantity field of the
    // detail group says.
    if (a.detail == k1610 && s.Acte_EstLPP(a.detail, a.occurrence) != 0) {
      int64_t q = 0;
      const int64_t nb = item_nombre(a, RoleActe::denombrement);
      for (int32_t k = 1; k <= nb; ++k)
        q += std::strtoll(champ_bloc(a, kDetailLPP, k, 8).c_str(), nullptr, 10);
      quantite = std::to_string(q);
    }
    cle("Quantite", quantite);
    cle("Code", ccam ? std::string("CCAM") : item(a, RoleActe::code));
    cle("Coefficient", coefficient(item(a, RoleActe::coefficient)));
    if (ccam) {
      auto ou = [](const std::string& v, const char* d) { return v.empty() ? std::string(d) : v; };
      cle("Code_CCAM", champ_bloc(a, kCCAM, 1, 2));
      // Without values of its own a CCAM act gets "1" and "0", which makes the same "10" as the
      // fixed text written for other acts.
      cle("Code_compl_CCAM", ou(champ_bloc(a, kCCAM, 1, 4), "1") + ou(champ_bloc(a, kCCAM, 1, 5), "0"));
      std::string m;
      // Four modifier places, each filled with "_" when empty, so the position of a modifier can
      // still be read: a single "A" in the first place gives "A___".
      for (int32_t f = 6; f <= 9; ++f) m += ou(champ_bloc(a, kCCAM, 1, f), "_");
      cle("Modificateurs_CCAM", m);
      cle("Code_suppl_CCAM", ou(champ_bloc(a, kCCAM, 1, 10), "_") +
                                 (champ_bloc(a, kCCAM, 1, 11).empty() ? "_" : "O") +
                                 (champ_bloc(a, kCCAM, 1, 12).empty() ? "_" : "O"));
    } else {
      cle("Code_CCAM", neant);
      cle("Code_compl_CCAM", "10");
      cle("Modificateurs_CCAM", neant);
      cle("Code_suppl_CCAM", neant);
    }
    std::string affine;
    const int64_t nb = item_nombre(a, RoleActe::denombrement);
    // The groups 1710 come first, joined by dashes without their leading zeros: "0012" and "0007"
    // give "12-7". If there are none, the original code that transcoder kept in group 1720 is
    // used, so transcoder has to run before this function.
    for (int32_t k = 1; k <= nb && existe_bloc(a, kDetailAffine, k); ++k)
      affine += (affine.empty() ? "" : "-") + sans_zeros(champ_bloc(a, kDetailAffine, k, 2));
    if (affine.empty() && existe_bloc(a, kTranscodage)) affine = champ_bloc(a, kTranscodage, 1, 2);
    for (int32_t k = 1; affine.empty() && k <= nb && existe_bloc(a, kDetailLPP, k); ++k)
      affine += (k > 1 ? "-" : "") + sans_zeros(champ_bloc(a, kDetailLPP, k, 2));
    cle("Code_affine", affine.empty() ? "0" : affine);
    cle("Montant_honoraires", montant(item_nombre(a, RoleActe::honoraires)));
    const std::string qualificatif = item(a, RoleActe::qualificatif);
    cle("Qualificatif_depense", qualificatif.empty() ? neant : qualificatif);
    cle("Domicile", item(a, RoleActe::domicile) == "1" ? "O" : "N");
    // One field carries all three marks, so at most one of the keys D_JF, Nuit and Urgence is "O"
    // for an act.
    const std::string moment = item(a, RoleActe::jour_nuit_urgence);
    cle("D_JF", moment == "F" ? "O" : "N");
    cle("Nuit", moment == "N" ? "O" : "N");
    cle("Urgence", moment == "U" ? "O" : "N");
    // Codes 3 and 7 appear under Exoneration, code 4 appears as ALD, and another code leaves
    // "Néant" and "N" here. The Tarification section further down writes the raw code for an
    // illness.
    const std::string exo = champ_bloc(a, kExoneration, 1, 2);
    cle("Exoneration", exo == "3" || exo == "7" ? exo : neant);
    cle("ALD", exo == "4" ? "O" : "N");
    // Group 1860 wins when it is present. Otherwise a CCAM act lists the fields of group 2200 from
    // field 2 up to the first empty one, so "11" and "12" give "11-12". Without a tooth the value
    // is "0".
    std::string dents = "0";
    if (a.detail == k1610 && existe_bloc(a, kDents)) {
      dents = champ_bloc(a, kDents, 1, 2);
    } else if (a.detail == k1610 && ccam && existe_bloc(a, kDentsCCAM)) {
      dents.clear();
      for (int32_t f = 2;; ++f) {
        const std::string d = champ_bloc(a, kDentsCCAM, 1, f);
        if (d.empty()) break;
        dents += (dents.empty() ? "" : "-") + d;
      }
      if (dents.empty()) dents = "0";
    }
    cle("Numero_dent", dents);
    if (a.detail == k1610 && existe_bloc(a, kEntente)) {
      cle("DEP", "O");
      cle("Code_accord_DEP", champ_bloc(a, kEntente, 1, 2));
      cle("Date_DEP", date_longue(champ_bloc(a, kEntente, 1, 3)));
    } else {
      cle("DEP", "N");
      cle("Code_accord_DEP", "0");
      cle("Date_DEP", "01/01/00");
    }
  }
  // A second pass for the Tarification section. Its AMO amounts are provisional: finaliser writes
  // them again once TarificationAMO_Assister has run.
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const Acte& a = liste[i];
    const int32_t n = static_cast<int32_t>(i + 1);
    auto cle = [&](const char* nom, const std::string& v) { r.acte(n, "Tarification", nom, v); };
    cle("Taux", item(a, RoleActe::taux));
    if (existe(kMaladie)) cle("Exoneration", champ_bloc(a, kExoneration, 1, 2));
    cle("Montant_honoraires", montant(item_nombre(a, RoleActe::honoraires)));
    cle("Base_remboursement_theorique", champ_bloc(a, kBaseTheorique, 1, 2));
    cle("Base_remboursement", montant(item_nombre(a, RoleActe::base)));
    cle("Montant_remboursable_AMO", montant(item_nombre(a, RoleActe::montant_amo)));
  }
}

// The acts in the invoice trace: quantity (when not 1), code, coefficient, rate and the nature
// mark of maternity, work accident or free medical care.
void tracer_actes(const std::vector<Acte>& liste) {
  // Maternity is tested before accident, and SMG last. An act AMI with quantity 2, coefficient 150
  // and rate 60 in an illness invoice is traced as "2 AMI 1.5 60% ;".
  const char* nature = existe(kMaternite) ? "(MA);" : existe(kAccident) ? "(AT);"
                       : EstNatureSMG(nombre_ou(kEnTete, 1, 2, 0)) != 0 ? "(SMG);" : ";";
  std::string ligne;
  for (const Acte& a : liste) {
    const std::string quantite = item(a, RoleActe::quantite);
    if (!quantite.empty() && quantite != "1") ligne += quantite + " ";
    ligne += item(a, RoleActe::code) + " " + coefficient(item(a, RoleActe::coefficient)) + " " +
             item(a, RoleActe::taux) + "% " + nature;
  }
  Trace_Ecrire(ligne.c_str());
}

// Gives one text per act in the order of the list, the shape that Resume::reecrire expects for its
// values.
std::vector<std::string> par_acte(const std::vector<Acte>& liste, RoleActe role) {
  std::vector<std::string> v;
  for (const Acte& a : liste) v.push_back(montant(item_nombre(a, role)));
  return v;
}

// What the invoice panel shows of a closed invoice: each act's rate and, for an illness, its
// exoneration code, then the total billed, the AMO amount and the insured's part. The receipt,
// the care sheet, the index's information line, the workspace image, the lot summaries and the
// scanned prescription's amounts are all read from these fields.
struct MontantsAffiches {
  // Kept from before epurer runs: it deletes the groups 1600, after which actes() would return an
  // empty list. The detail groups remain, so item() still finds the rates through type and
  // occurrence.
  std::vector<Acte> actes;
  std::string total, amo, assure;
};

// Shown once the closing has succeeded, so that a closing stopped then run again never lists an
// act's rate twice.
void afficher_montants(int64_t fenetre, const MontantsAffiches& m) {
  const bool maladie = existe(kMaladie);
  for (const Acte& a : m.actes) {
    AfficherChampPanneau(fenetre, 94, item(a, RoleActe::taux).c_str());
    if (maladie) AfficherChampPanneau(fenetre, 95, champ_bloc(a, kExoneration, 1, 2).c_str());
  }
  AfficherChampPanneau(fenetre, 112, m.total.c_str());
  AfficherChampPanneau(fenetre, 113, m.amo.c_str());
  AfficherChampPanneau(fenetre, 114, m.assure.c_str());
}

// ---------------------------------------------------------------------------------------------
// The steps.

// Kind "2" without a reimbursable act becomes "D"; kind "D" on a terminal that cannot handle
// DRE is refused. False: stop.
bool controler_nature(int64_t fenetre, const char* profil, char lettre) {
  // A change from "2" to "D" is written back to the profile and not just held here, because
  // Facture_PreparerFormatage reads the type again after the closing to choose the nature it
  // returns.
  std::string nature = majuscules(Ini_LireCle("Facture", "Type", "", profil, 8));
  if (nature == "2" && Facture_ActePourFSE() == 0) {
    WritePrivateProfileString("Facture", "Type", "D", profil);
    std::string c = champ(kAMC, 1, 5);
    if (c.size() >= 4) {
      // Only the fourth character of the field changes; a shorter text is left alone, since it has
      // no such position.
      c[3] = '6';
      remplacer(kAMC, 1, 5, c);
    }
    nature = "D";
  }
  if ((nature == "D" || nature == "2") && lettre == 'T') {
    // The added plus signs let a version match as a whole entry, also at both ends of the list:
    // "131+140" becomes "+131+140+", while "1310" does not contain "+131+".
    const std::string versions = "+" + Ini_LireCle("TLA", "Versions", "", profil, 64) + "+";
    const bool v131 = versions.find("+131+") != std::string::npos;
    const bool v140 = versions.find("+140+") != std::string::npos;
    // Version 131 alone is refused. With 140 also in the list at least one terminal can do the
    // work, so the user gets a warning and closing goes on.
    if (v131 && !v140) {
      stop_message(fenetre, "Type de TLA installé non capable du traitement des DRE"_w1252.c_str(),
                   kErreurUtilisateur);
      return false;
    }
    if (v131)
      CapturerSignalement(fenetre, "Il existe sur le poste des TLA non capables du traitement des DRE",
                          "Avertissement", kSignalementAvertissement, 1);
  }
  return true;
}

// Pricing and exoneration of every act. False: stop.
bool tarifer(int64_t fenetre, const std::vector<Acte>& liste, bool differe) {
  const S& s = regles();
  // For each act the price comes first, then its exoneration, because the coverage services work
  // on an act that is already priced. The price status is armed anew each time so that one act's
  // result cannot pass for that of the next.
  for (const Acte& a : liste) {
    s.PrixUnitaire_Armer();
    if (a.detail == k1610)
      s.Acte_CalculerPrixUnitaire(fenetre, a.occurrence);
    else
      s.Acte_CalculerPrixUnitaireAutre(fenetre, a.detail, a.occurrence);
    if (s.PrixUnitaire_Valide() == 0) return false;
    // Fields 4 to 8 of the group 1600 are read into copies before the services run. Of field 7 the
    // last character is kept, so "05" and "5" both give the code "5".
    const std::string f4 = champ(kActe, a.rang, 4), f5 = champ(kActe, a.rang, 5),
                      f6 = champ(kActe, a.rang, 6);
    std::string code_exo = champ(kActe, a.rang, 7, 2);
    if (!code_exo.empty()) code_exo = code_exo.substr(code_exo.size() - 1);
    std::string mentions = champ(kActe, a.rang, 8, 5);
    if (existe(kMaladie)) {
      // The offset of group 1820 is looked up after pricing, which can move bytes. The search
      // inside the block gives an offset relative to debut, so debut is added to obtain a position
      // in the zone; if the act has no such group, the result is the end of its block.
      uint64_t debut = 0, fin = 0;
      bloc(a, debut, fin);
      const uint64_t p1820 = debut + KOB_Find_struct(kExoneration, 1, z().donnees + debut, fin - debut);
      if (!differe) {
        if (s.DeterminerExoneration(fenetre, a.detail, a.occurrence, p1820, f4.c_str(), f5.c_str(),
                                    f6.c_str(), mentions.c_str()) != 0)
          return false;
      } else {
        // When online rights are present they take precedence: an exoneration code 5 or 9 and the
        // special mentions typed by the user are dropped with a warning, and pricing goes on
        // without them.
        if (CommandesFacture_Services().ADR_Present() != 0) {
          const char* titre = "Définition utilisateur abandonnée"_w1252.c_str();
          if (code_exo == "5" || code_exo == "9") {
            CapturerSignalement(fenetre,
                                "Définition d'exonérations patient impossible en contexte ADRi - "
                                "cette dernière est ignorée"_w1252.c_str(),
                                titre, kSignalementAvertissement, 1);
            code_exo.clear();
          }
          if (!mentions.empty()) {
            CapturerSignalement(fenetre,
                                "Définition de mentions particulières impossible en contexte ADRi "
                                "- cette dernière est ignorée"_w1252.c_str(),
                                titre, kSignalementAvertissement, 1);
            mentions.clear();
          }
          // The default -1 keeps an absent or non-numeric field 7 from being taken for the 0 that
          // triggers this refusal.
          if (f4 == "1" && nombre_ou(kAssure, 1, 7, -1) == 0) {
            stop_message(fenetre,
                         "Les droits issus de ADRi sont forcés : ils ne peuvent être utilisés en "
                         "facturation.\nRelire la carte Orbile ou redéfinir le patient pour "
                         "retrouver le support original."_w1252.c_str(),
                         kErreurUtilisateur);
            // This refusal also releases the card copy and ends the invoice. A caller must
            // therefore test the zone again before using it, as Facture_PreparerFormatage does.
            LibererCopieZoneCarte();
            TerminerFacture();
            return false;
          }
        }
        if (s.DeterminerCouvertureSaisie(fenetre, a.detail, a.occurrence, p1820, code_exo.c_str(),
                                         mentions.c_str(), f4.c_str(), f5.c_str(), f6.c_str()) != 0)
          return false;
      }
      if (s.Acte_DeterminerExoneration(fenetre, a.detail, a.occurrence, p1820, code_exo.c_str()) != 0)
        return false;
      s.Acte_AnnulerTauxNonRemboursable(fenetre, a.detail, a.occurrence);
      if (a.detail == k1620 && s.Acte_ControlerGroupe1620(a.detail, a.occurrence) != 0) return false;
    }
    if (existe(kMaternite) || existe(kAccident) || existe(kSoinsGratuits)) {
      // User codes and mentions belong to the illness branch, so these natures pass empty texts
      // and 0 for the offset of group 1820.
      if (differe) s.DeterminerCouvertureSaisie(fenetre, a.detail, a.occurrence, 0, "", "", "", "", "");
      if (s.Acte_Taux100Nature(a.detail, a.occurrence) != 0) return false;
      s.Acte_AnnulerTauxNonRemboursable(fenetre, a.detail, a.occurrence);
    }
  }
  return true;
}

// The treating doctor, for a practitioner of class PR; then its summary keys. False: stop.
bool medecin_traitant(int64_t fenetre, const Resume& r, const char* profil) {
  // An absent or unreadable speciality gives -1, which skips the dialogue and goes straight to the
  // summary keys.
  const int64_t specialite = nombre_ou(kExecutant, 1, 6, -1);
  if (specialite >= 0 && EstSpecialitePR(static_cast<int32_t>(specialite)) != 0) {
    // One ground for exclusion is enough, and the tests stop at the first that applies. The
    // dialogue opens only when none does.
    const bool exclu = PdS_ExcluParDate() != 0 || PdS_ExcluParPS(z().donnees, z().utilise) != 0 ||
                       PdS_ExcluParPatient(z().donnees, z().utilise) != 0 ||
                       PdS_ExcluParActes(z().donnees, z().utilise) != 0 ||
                       PdS_ExcluParTable15_4(z().donnees, z().utilise) != 0;
    if (!exclu) {
      const int32_t rang = static_cast<int32_t>(
          GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil));
      // The declared doctor is looked up in the rights zone before the dialogue opens, for the
      // beneficiary rank of the profile, which is 1 when not set.
      Beneficiaire_MedecinTraitantDeclare(rang, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
      if (DialogueParcoursSoins(fenetre) == 0) {
        stop_message(fenetre, "Médecin traitant non défini"_w1252.c_str(),
                     "Définition des actes interrompue");
        return false;
      }
      if (Facture_DefinirMedecinTraitant() == 0) return false;
    }
  }
  // The summary keys, and the care-pathway panel that the receipt and the care sheet print from.
  const std::string code = champ(kEnTete, 1, 7, 2);
  // Read after Facture_DefinirMedecinTraitant so that the keys show what was just decided, and
  // before epurer, which deletes group 1100 and may delete group 1180.
  r.cle("MT", "Code_PdS", code);
  AfficherChampPanneau(fenetre, 103, code.c_str());
  if (existe(kMedecinTraitant)) {
    // Anything but "O", an empty field included, is shown as "N".
    const std::string top = champ(kMedecinTraitant, 1, 2, 1) == "O" ? "O" : "N";
    const std::string nom = champ(kMedecinTraitant, 1, 5, 63);
    const std::string prenom = champ(kMedecinTraitant, 1, 6, 63);
    r.cle("MT", "Top_MT", top);
    AfficherChampPanneau(fenetre, 102, top.c_str());
    if (champ(kMedecinTraitant, 1, 7, 1) == "O") r.cle("MT", "Option_coordination", "O");
    r.cle("MT", "Nom", nom);
    r.cle("MT", "Prenom", prenom);
    AfficherChampPanneau(fenetre, 104, nom.c_str());
    AfficherChampPanneau(fenetre, 105, prenom.c_str());
  }
  return true;
}

// Act codes transcoded by table Table1t at the act date: the original code kept in a group
// 1720 at the end of the act's block.
void transcoder(const std::vector<Acte>& liste) {
  for (const Acte& a : liste) {
    const std::string code = item(a, RoleActe::code);
    const std::string date = item(a, RoleActe::date);
    if (code.empty() || date.size() < 8) continue;
    char nouveau[16] = {};
    // The table is read for the day of the act, not for today. An act whose date is shorter than
    // eight characters was skipped above, since it has no period to look in.
    const uint64_t jour = std::strtoull(date.substr(0, 8).c_str(), nullptr, 10);
    if (Table_LirePeriode(code.c_str(), code.size(), 1, "Table1t", nouveau, 9, 2, jour) == 0 ||
        nouveau[0] == '\0')
      continue;
    uint64_t debut = 0, fin = 0;
    bloc(a, debut, fin);
    // Inserting at the end of the block leaves the act's own groups where they are and moves only
    // what follows. A return of 0 means nothing was inserted, and the act then keeps its code.
    const int64_t ajout = KOB_Insert_struct_at(fin, z().donnees, z().capacite, z().utilise, kTranscodage, 2);
    if (ajout == 0) continue;
    z().utilise += ajout;
    // The new group is the first one from `fin`: its fields are filled there.
    const std::string numero = item(a, RoleActe::numero);
    // The zone is presented as if it began at fin, with capacity and used size reduced by as much.
    // With fin at 5000, 8000 bytes used and a capacity of 65536, the call sees 3000 used bytes out
    // of 60536. Searched from the start of the zone, occurrence 1 could be the group of an earlier
    // act.
    z().utilise += KOB_Replace_field(kTranscodage, 1, 1, z().donnees + fin, z().capacite - fin,
                                     z().utilise - fin, numero.data(), numero.size());
    z().utilise += KOB_Replace_field(kTranscodage, 1, 2, z().donnees + fin, z().capacite - fin,
                                     z().utilise - fin, code.data(), code.size());
    // The new code goes in last, once group 1720 holds the original, so a code is not replaced
    // without its former value being kept.
    remplacer(a.detail, a.occurrence, DetailActe_Champ(a.detail, RoleActe::code), nouveau);
  }
}

// Groups the formatting service must not receive, and the prescriber number cut to 8.
void epurer() {
  // Once the groups 1100, 1210 and 1600 are gone, actes() is empty and the flags, the payment mode
  // and the prescriber's speciality can no longer be read. Whatever needs them must have run
  // before.
  supprimer(kEnTete);
  supprimer(kPrescription);
  supprimer_tous(kActe);
  supprimer_tous(kTranscodage);
  supprimer_tous(k1871);
  for (int32_t g : {kPrescripteur1211, kPrescripteur1213, kPrescripteur1214}) {
    if (!existe(g)) continue;
    std::string n = champ(g, 1, 1);
    // After the cut, a letter in second place becomes a digit: "2A1234567" gives "21123456" and
    // "2B1234567" gives "22123456".
    if (n.size() > 8) n.resize(8);
    if (n.size() >= 2 && (n[1] == 'A' || n[1] == 'B')) n[1] = n[1] == 'A' ? '1' : '2';
    remplacer(g, 1, 1, n);
    // Only the first prescriber group present is corrected, in the same priority 1211, 1213, 1214
    // that the summary uses.
    break;
  }
  // The group goes only when fields 1 and 2 are both empty; one of them is enough to keep it.
  if (existe(kMedecinTraitant) && champ(kMedecinTraitant, 1, 1).empty() &&
      champ(kMedecinTraitant, 1, 2).empty())
    supprimer(kMedecinTraitant);
  Couverture_EffacerCodesFacture(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  if (existe(kDents) || existe(kDentsCCAM)) regles().Facture_EffacerGroupesDentsNuls();
}

// The host's reference of the act flux copied into the summary file; the flux file deleted.
void copier_reference(const Resume& r) {
  // Both names are handled in turn. If both files exist, the non-empty values of the second
  // replace those of the first in the summary.
  for (const char* nom : {"Actes.par", "OBActes.par"}) {
    if (!Chemin_InterfaceExiste(nom)) continue;
    const std::string flux = Chemin_FichierInterfaceTexte(nom);
    for (const char* cle : {"Type", "En_cours", "Dossier"})
      r.cle("Reference", cle, Ini_LireCle("Reference", cle, "", flux.c_str(), 128));
    Ini_ViderSiModifie(flux.c_str());
    char t[1024];
    Chemin_SupprimerFichierInterface(nom, t, sizeof t);
  }
}

// Returns 0 when the invoice is closed and 1 when a step refused. The order carries the data:
// added acts come before pricing, pricing before the rules and amounts, transcoding before the act
// keys, the totals after everything that changes an act, and the clean-up last, since it deletes
// groups that the earlier steps read.
int32_t finaliser(int64_t fenetre, const char* profil) {
  const S& s = regles();
  const char* parametres = Ini_SectionParametres();
  if ((Mode_KOB & kBitFlux) != 0 && majuscules(Ini_LireCle(parametres, "FluxXML", "N", profil, 8)) == "O") {
    for (const char* nom : {"Actes.xml", "OBActes.xml"}) {
      const std::string xml = Chemin_FichierInterfaceTexte(nom);
      // The XML file is removed only if its conversion succeeded, so a failed one stays on disk.
      if (FichierExiste(xml.c_str()) && ConvertirXMLEnPar(xml.c_str()) != 0) ::remove(xml.c_str());
    }
  }
  // At least one group 1610 is required: an invoice made up of 1620 or 1630 acts alone is refused
  // here too.
  if (!existe(k1610)) {
    stop_message(fenetre, "Aucun acte enregistré"_w1252.c_str(), kErreurUtilisateur);
    return 1;
  }
  // A totals group means the invoice is already closed, and the call succeeds without repeating a
  // step. This is why the group must be removed after a refusal, or the next attempt would stop
  // here as a success.
  if (existe(kTotaux)) return 0;

  Resume r;
  r.fichier = Chemin_FichierInterfaceTexte("Facture.par");
  // The earlier summary must be kept before its file is removed two lines below. With false, a
  // copy already held is left alone.
  Facture_GarderResume(false);
  Ini_ViderSiModifie(r.fichier.c_str());
  ::remove(r.fichier.c_str());
  r.transpose = majuscules(Ini_LireCle(parametres, "Flux_transpose", "N", profil, 8)) == "O";
  // The added "S" makes index 0 valid for an empty setting too, which then counts as type S.
  const char lettre = majuscules(Ini_LireCle("FSE", "Type", "S", profil, 8) + "S")[0];
  // These letters send tarifer to DeterminerCouvertureSaisie instead of DeterminerExoneration for
  // an illness.
  const bool differe = lettre == 'G' || lettre == 'I' || lettre == 'M' || lettre == 'T';

  if (!controler_nature(fenetre, profil, lettre)) return 1;
  // Dental and terror-victim overruns. Each generated act is inserted behind its support and
  // shifts the later acts: the acts are read again at each step, so that every act is examined
  // once where it now stands (the generated acts themselves are never eligible).
  for (std::size_t i = 0;; ++i) {
    const std::vector<Acte> liste = actes();
    if (i >= liste.size()) break;
    const Acte& a = liste[i];
    if (s.Acte_DepassementATD(a.detail, a.occurrence) != 0 &&
        s.Acte_GenererATD(fenetre, a.detail, a.occurrence) == 0) {
      stop_message(fenetre, "Impossible de générer un acte ATD pour ce type d'acte support"_w1252.c_str(),
                   kErreurUtilisateur);
      return 1;
    }
  }
  for (std::size_t i = 0;; ++i) {
    const std::vector<Acte> liste = actes();
    if (i >= liste.size()) break;
    const Acte& a = liste[i];
    // An overrun act the full invoice cannot take was refused and reported: closing stops
    // rather than send the invoice with its fee lowered and no overrun act.
    if (s.Acte_DepassementAttentat(a.detail, a.occurrence) != 0 &&
        s.Acte_GenererDepassement(fenetre, a.detail, a.occurrence) == 0)
      return 1;
  }
  // Prior agreements that were only asked for ("9") are not sent.
  bool retire = false;
  // The index moves on only when nothing was deleted, because the following agreement takes the
  // number of the deleted one. With the codes 9, 1, 9 the first is removed, the second is passed
  // at position 1, and the third is removed at position 2.
  for (int32_t o = 1; existe(kEntente, o);) {
    if (champ(kEntente, o, 2) == "9") {
      supprimer(kEntente, o);
      retire = true;
    } else {
      ++o;
    }
  }
  if (retire && existe(kAMC)) {
    std::string c = champ(kAMC, 1, 5);
    if (c.size() >= 2) {
      c[1] = 'D';
      remplacer(kAMC, 1, 5, c);
    }
  }
  // The flags are brought up to date before pricing and the summary, as later steps read this
  // field for the attack-victim mark and the SMG nature.
  const int32_t drapeaux = Facture_DrapeauxDroitsBeneficiaire(
      static_cast<int32_t>(nombre_ou(kEnTete, 1, 2, 0)), ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  remplacer_nombre(kEnTete, 2, drapeaux);
  if (KOB_Actes_OB_AMC(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) == 0) return 1;
  if (!tarifer(fenetre, actes(), differe)) return 1;

  ecrire_cles_facture(r);
  // Shortened only now, because tarifer reads field 7 as a whole number when it tests for forced
  // rights.
  std::string c7 = champ(kAssure, 1, 7), c8 = champ(kAssure, 1, 8);
  if (c7.size() > 1) remplacer(kAssure, 1, 7, c7.substr(0, 1));
  if (c8.size() > 4) remplacer(kAssure, 1, 8, c8.substr(0, 4));
  if (existe(kMaladie)) z().utilise += s.AppliquerRegleCExoFacture(z().donnees, z().capacite, z().utilise);
  if (!medecin_traitant(fenetre, r, profil)) return 1;
  // Kept in a variable for the rest of the closing, where the formulas, the summary and the
  // insured's share all depend on the payment mode of this moment.
  const int64_t tiers = nombre_ou(kEnTete, 1, 4, 0);
  for (const Acte& a : actes()) {
    s.Acte_AppliquerMTM(a.detail, a.occurrence);
    if (tiers > 2 && s.AMC_AppliquerFormules(fenetre, a.detail, a.occurrence,
                                             static_cast<int32_t>(item_nombre(a, RoleActe::numero))) != 0)
      return 1;
  }
  if ((EstNatureSMG(nombre_ou(kEnTete, 1, 2, 0)) != 0 && s.CalculerSMG() == 0) ||
      (s.EstNatureAPIAS() != 0 && s.CalculerAPIAS() == 0))
    return 1;
  // The null value deletes the key, so the MSORB mark of an earlier invoice does not stay in the
  // profile for one that is settled otherwise.
  if (s.Facture_EstReglementMSORB(z().donnees, z().utilise) != 0)
    WritePrivateProfileString("FSE", "TypeRegl", "MSORB", profil);
  else
    WritePrivateProfileString("FSE", "TypeRegl", nullptr, profil);
  // In a simulation the final rules are left out, here and after the complementary amounts;
  // pricing and totals run as usual. Facture_PreparerFormatage sets the case before closing.
  const bool simulation = LireCasSimulation() != 0;
  if (!simulation && s.Regles_Finales(fenetre, z().donnees, z().utilise, profil) == 0) return 1;
  if (s.Actes_SignalerSansPrix(fenetre, z().donnees, z().utilise) != 0) return 1;
  // From here the code field holds the transcoded code and group 1720 the original, and the act
  // keys below show both, the latter under Code_affine.
  transcoder(actes());
  const std::vector<Acte> liste = actes();
  ecrire_cles_actes(r, liste);
  if (Trace_Active() > 2) tracer_actes(liste);

  // Totals.
  int64_t nombre_actes = 0;
  // Called for its count only: each readable act number adds one to nombre_actes, and the sum of
  // the numbers has no meaning.
  somme(RoleActe::numero, &nombre_actes);
  // The totals go to the very end of the zone, behind the last act, where bloc() takes them as its
  // end. A return of 0 means that the group could not be inserted, and closing stops.
  const int64_t ajout = KOB_Insert_struct_at(z().utilise, z().donnees, z().capacite, z().utilise, kTotaux, 6);
  z().utilise += ajout;
  if (ajout == 0) return 1;
  remplacer_nombre(kTotaux, 1, nombre_actes);
  if (nombre_actes == 0) {
    stop_message(fenetre, "Aucune prestation enregistrée"_w1252.c_str(), "Fermeture FSE impossible");
    return 1;
  }
  const int64_t honoraires = somme(RoleActe::honoraires);
  remplacer_nombre(kTotaux, 2, honoraires);
  r.cle("Tarification", "Total_honoraires", montant(honoraires));
  remplacer_nombre(kTotaux, 3, somme(RoleActe::montant_amo));
  z().utilise += s.Facture_AnnulerBasesNonRemboursables(z().donnees, z().capacite, z().utilise);
  z().utilise += s.Facture_AppliquerPAV(z().donnees, z().capacite, z().utilise);
  // The calls just above return a change in size and not a verdict, so an error retained up to
  // this point has to be tested separately.
  if (ErreurRetenue.presente != 0) return 1;
  if (TarificationAMO_Assister(fenetre) == 0) return 1;
  // The assistance step may have changed amounts, so the act values written earlier are replaced,
  // and the total is read back from group 1910 instead of reusing the sum made before.
  r.reecrire(liste, "Tarification", "Montant_remboursable_AMO", par_acte(liste, RoleActe::montant_amo));
  const int64_t amo = nombre_ou(kTotaux, 1, 3, 0);
  r.cle("Tarification", "Total_AMO", montant(amo));
  // Field 4 is what the statutory part leaves open: fees of 2500 and an AMO amount of 1750 give
  // 750.
  remplacer_nombre(kTotaux, 4, honoraires - amo);
  const bool complementaire = existe(kAMC);
  if (complementaire) {
    // The sum of the act amounts is stored before AMC_CalculerMontants runs; the total shown in
    // the summary is then read from field 6.
    remplacer_nombre(kTotaux, 5, somme(RoleActe::montant_amc));
    if (s.AMC_CalculerMontants(fenetre) != 0) return 1;
    if (!simulation && s.Regles_FinalesPostAMC(fenetre, z().donnees, z().utilise, profil) == 0) return 1;
    r.reecrire(liste, "Tarification", "Montant_remboursable_AMC", par_acte(liste, RoleActe::montant_amc));
    r.cle("Tarification", "Total_AMC", montant(nombre_ou(kTotaux, 1, 6, 0)));
  }
  // A complementary part the tariff dropped (it covers nothing: no AMC total) leaves the statutory
  // part alone in third-party payment (1410 field 1 no longer 3 or 4): the summary says the
  // payment decided.
  if ((tiers == 3 || tiers == 4) && nombre_ou(kTotaux, 1, 6, 0) == 0) {
    const int64_t paiement = nombre_ou(kPaiementTiers, 1, 1, tiers);
    if (paiement != 3 && paiement != 4) r.cle("Remboursement", "Tiers_payant_partie_complementaire", "N");
  }
  // A dropped complementary part takes the complementary insurer's group out of the invoice: the
  // summary's complementary mark, written while the group was there, no longer holds.
  if (complementaire && !existe(kAMC)) WritePrivateProfileString("Remboursement", "AMC", nullptr, r.fichier.c_str());
  // Starts from the full fees and takes off what others pay directly. With fees 2500, AMO 1750 and
  // AMC 750, mode 3 leaves 0; mode 2 without a complementary group leaves 750; mode 1 without one
  // leaves 2500. The complementary part depends on the presence of group 1321, not on the mode,
  // and a negative rest is shown as 0.
  int64_t assure = honoraires;
  if (tiers == 2 || tiers == 3) assure -= nombre_ou(kTotaux, 1, 3, 0);
  if (existe(kAMC)) assure -= nombre_ou(kTotaux, 1, 6, 0);
  r.cle("Tarification", "Total_assure", montant(assure < 0 ? 0 : assure));
  // The amounts are turned into text now and shown only at the very end, when no refusal can
  // follow.
  const MontantsAffiches affiches{liste, montant(honoraires), montant(amo),
                                  montant(assure < 0 ? 0 : assure)};

  Ini_ViderSiModifie(r.fichier.c_str());
  if (majuscules(Ini_LireCle(parametres, "FluxXML", "N", profil, 8)) == "O")
    ConvertirParEnXML(r.fichier.c_str());
  EcrireOrgAMO();
  EcrireOrgAMC();
  EcrireResumeFacture();
  epurer();
  copier_reference(r);
  // The two prevention settings are deleted once the invoice has got this far, so they do not
  // carry over to the next one.
  WritePrivateProfileString("Prestation", "Top_prevention_commune", nullptr, profil);
  WritePrivateProfileString("Prestation", "Qualifiant_prevention_commune", nullptr, profil);
  Ini_ViderSiModifie(r.fichier.c_str());
  // This test compares the finished summary file with the previous invoice, so it has to come
  // after the last summary key. It is on unless Verif_FSE says otherwise.
  if (majuscules(Ini_LireCle(parametres, "Verif_FSE", "O", profil, 8)) == "O" &&
      Facture_DetecterDoubleSaisie(z().donnees, z().utilise) != 0) {
    stop_message(fenetre, "Double saisie détectée pour le même patient et les mêmes actes"_w1252.c_str(),
                 "Facture non inscrite");
    return 1;
  }
  Trace_Fermer();
  afficher_montants(fenetre, affiches);
  return 0;
}

}  // namespace

// Returns what installer() returns, which ClotureFacture_Installer uses as the set that was in
// place, to change single members and install it again.
ServicesClotureFacture ClotureFacture_DefinirServices(const ServicesClotureFacture& s) {
  return famille().installer(s);
}

// Wraps the closing so that each refusal inside it puts the earlier summary back. Without a zone
// it returns 1 before anything has been kept or removed. The edits made to the zone itself are not
// undone.
int32_t Facture_Finaliser(int64_t fenetre, const char* profil) {
  if (z().donnees == nullptr) {
    stop_message(fenetre, "Aucun acte enregistré"_w1252.c_str(), kErreurUtilisateur);
    return 1;
  }
  const int32_t r = finaliser(fenetre, profil);
  if (r != 0) Facture_RendreResume();
  return r;
}

namespace {
// The summary before the invoice: absent when nothing is kept; holding no text when the file
// did not exist.
std::optional<std::optional<std::string>>& resume_garde() {
  // Lives as long as the program, so the copy outlasts a single closing and remains until it is
  // replaced or given back.
  static std::optional<std::optional<std::string>> garde;
  return garde;
}
}  // namespace

void Facture_GarderResume(bool remplacer) {
  // Without remplacer the older copy wins, so a repeated attempt does not overwrite it with a
  // half-written summary.
  if (resume_garde().has_value() && !remplacer) return;
  const std::string fichier = Chemin_FichierInterfaceTexte("Facture.par");
  // Keys still cached are part of the file as the host knows it.
  Ini_EcrireModifications();
  Ini_ViderSiModifie(fichier.c_str());
  // Binary mode keeps line ends and accented bytes exactly as they are, so the file can be put
  // back byte for byte.
  std::ifstream f(fichier, std::ios::binary);
  if (!f) {
    resume_garde() = std::optional<std::string>();
    return;
  }
  std::ostringstream texte;
  texte << f.rdbuf();
  resume_garde() = texte.str();
}

void Facture_RendreResume() {
  if (!resume_garde().has_value()) return;
  // The copy is taken out and the holder emptied before any file is touched. Whatever happens
  // below, a second call finds nothing and leaves the file alone.
  const std::optional<std::string> avant = std::move(*resume_garde());
  resume_garde().reset();
  const std::string fichier = Chemin_FichierInterfaceTexte("Facture.par");
  // The refused invoice's keys still cached are written first, never later over the summary put back.
  Ini_EcrireModifications();
  Ini_ViderSiModifie(fichier.c_str());
  // There was no file before the invoice, so putting things back means removing the one the
  // closing wrote.
  if (!avant.has_value()) {
    ::remove(fichier.c_str());
    return;
  }
  // Through a temporary file renamed over the refused summary: the host never reads half a file.
  const std::string temporaire = fichier + ".tmp";
  {
    std::ofstream f(temporaire, std::ios::binary | std::ios::trunc);
    f.write(avant->data(), static_cast<std::streamsize>(avant->size()));
    // The flush brings out write errors before the rename. On failure the temporary file is
    // removed and the summary in place is not touched.
    if (!f.flush()) {
      f.close();
      ::remove(temporaire.c_str());
      return;
    }
  }
  if (std::rename(temporaire.c_str(), fichier.c_str()) != 0) ::remove(temporaire.c_str());
}

// Returns 1 only if the patient key and each compared act list equal those of the invoice just
// before. The lists are compared as text, so the same acts entered in another order do not count
// as a repeat.
int32_t Facture_DetecterDoubleSaisie(const uint8_t* zone, uint64_t utilise) {
  char numero[16] = {};
  if (CommandesFacture_Services().Facture_LireNumero(zone, utilise, numero) == 0) return 0;
  const long long n = std::strtoll(numero, nullptr, 10);
  if (n <= 0) return 0;
  char dossier[1024] = {};
  Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
  char nom[32];
  // The index files carry the number in nine digits: for invoice 124 the name is
  // File000000123.hif. Only this direct predecessor is looked at, and if its file is missing there
  // is no double.
  std::snprintf(nom, sizeof nom, "File%09lld.hif", n - 1);
  const std::string index = std::string(dossier) + "/" + nom;
  if (!FichierExiste(index.c_str())) return 0;
  const std::string resume = Chemin_FichierInterfaceTexte("Facture.par");
  auto lire = [](const char* section, const char* cle, const std::string& f) {
    return Ini_LireCle(section, cle, "", f.c_str(), 4096);
  };
  // These two keys are read with Ini_LireBrouille from both files, so both sides of the comparison
  // pass through the same reading.
  auto brouille = [](const char* cle, const std::string& f) {
    char t[4096] = {};
    Ini_LireBrouille("Prestation", cle, "", t, sizeof t, f.c_str());
    return std::string(t);
  };
  if (lire("Facture", "Cle_patient_INSC", index) != lire("Facture", "Cle_patient_INSC", resume))
    return 0;
  for (const char* cle : {"Date", "Code", "Quantite", "Coefficient", "Numero_dent"})
    if (lire("Prestation", cle, index) != lire("Prestation", cle, resume)) return 0;
  for (const char* cle : {"Code_CCAM", "Code_affine"})
    if (brouille(cle, index) != brouille(cle, resume)) return 0;
  return 1;
}

int32_t Facture_PreparerFormatage(int32_t cas, int64_t fenetre, char* ressource_ps,
                                  char* ressource_lecteur, char* nature, char* mode,
                                  uint8_t** entree, uint64_t* taille) {
  const char* profil = Chemin_ProfilPrincipal();
  // Set before the closing, because finaliser reads the simulation case to decide whether the
  // final rules run.
  DefinirCasSimulation(cas);
  const int32_t r = Facture_Finaliser(fenetre, profil);
  // A refusal after the totals were inserted would leave a group 1910, which the next closing
  // would take for a finished invoice. The pointer is tested because a refusal can also have ended
  // the invoice.
  if (r != 0 && z().donnees != nullptr) supprimer(kTotaux);
  LireRessourcePS(ressource_ps, 64, profil);
  LireRessourceLecteur(ressource_lecteur, 64, profil);
  // The added "S" guards against an empty setting, as in finaliser. S and unknown letters end in
  // the default '3'.
  switch (majuscules(Ini_LireCle("FSE", "Type", "S", profil, 8) + "S")[0]) {
    case 'M': *mode = '1'; break;
    case 'I': *mode = '0'; break;
    case 'T': *mode = '2'; break;
    case 'D': *mode = '4'; break;
    case 'G': *mode = '5'; break;
    default: *mode = '3'; break;
  }
  // Read after the closing, since controler_nature may have turned "2" into "D" in the profile.
  // The result is then '2' and not '3'.
  const std::string type = majuscules(Ini_LireCle("Facture", "Type", "", profil, 8));
  *nature = type == "F" ? '1' : type == "D" ? '2' : type == "2" ? '3' : 'X';
  // The caller releases the zone it is given: a copy of the closed invoice.
  *entree = nullptr;
  *taille = 0;
  void* copie = nullptr;
  // The copy is made only for a closed invoice. If the allocation fails, entree stays null and
  // taille 0 while the return value is still 0, so a caller has to look at the pointer as well.
  if (r == 0 && z().utilise != 0 && Appel_KOB_AllouerZoneMem(&copie, z().utilise) == 0 && copie != nullptr) {
    std::memcpy(copie, z().donnees, z().utilise);
    *entree = static_cast<uint8_t*>(copie);
    *taille = z().utilise;
  }
  // Only the low 16 bits are returned; the results 0 and 1 of the closing pass unchanged.
  return r & 0xFFFF;
}

void ClotureFacture_Installer() {
  // Whether an act is CCAM is the act texts' own answer; the pricing and rules services stay on
  // their places until their owners install them.
  ServicesClotureFacture c = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  // The empty set passed just above serves to get the current one back. Only the named members are
  // changed before it is installed again, so services installed earlier by others keep their
  // place. The two other families below are handled the same way.
  c.Acte_EstCCAM = Acte_EstCCAM;
  c.Facture_EstReglementMSORB = Facture_ReglementMSORB;  // the "MSORB" settlement test
  ClotureFacture_DefinirServices(c);
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.Facture_PreparerFormatage = Facture_PreparerFormatage;
  CommandesFacture_DefinirServices(s);
  ServicesFacturesTypes t = FacturesTypes_DefinirServices(ServicesFacturesTypes{});
  t.Facture_Finaliser = Facture_Finaliser;
  FacturesTypes_DefinirServices(t);
}
