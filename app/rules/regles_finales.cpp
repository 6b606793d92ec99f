/*
 * Checks a finished invoice, held as a byte zone of numbered groups, against the last rules
 * applied before closing, and reports what fails. Regles_Finales wraps the zone in an Execution
 * and runs the CCAM control first, then the whole-invoice rules, the act-by-act rules, the
 * security mode and the card checks. A failed rule goes through an Execution report method, which
 * records the result, re-reads the zone length and says whether to stop; without a stop, the later
 * rules still run. Regles_FinalesPostAMC does the same for the sale price limit.
 * ReglesFinales_Installer hands both entry points to the invoice closing, and teleservice
 * questions pass through a replaceable set of functions with fallbacks.
 */
#include "regles_finales.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "beneficiaires.h"
#include "anonymisation.h"
#include "chaines.h"
#include "chemins.h"
#include "classes_actes.h"
#include "cloture_facture.h"
#include "codes_lpp.h"
#include "complements_facture.h"
#include "configuration_demarrage.h"
#include "controle_ccam.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "parcours_soins_regles.h"
#include "predicats_regles.h"
#include "profils.h"
#include "rapport_regles.h"
#include "ressources.h"
#include "services_installables.h"
#include "simulation.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kOptionSejour = 26;  // built-in option: installation outside the practice
// The count must stay strictly below this value: 999 records pass, 1000 fail.
constexpr int64_t kMaximumRecordsB2 = 1000;
constexpr int32_t kCodesAffinesParRecord = 5;
constexpr uint32_t kMinutesParJour = 1440;
// Written as year, month, day. It stands in for a missing or unreadable installation date, so such
// a practice counts as installed since the first day of 1997 and fails the recent-installation
// test once the allowed days have run out.
constexpr uint64_t kInstallationDefaut = 19970101;

const char* const kTitreTarification = "Erreur de tarification";

// -- fallbacks of the teleservices' places
int32_t adri_repli() {
  // Answering 1 means "in error", so without a real ADRi service the check in finales behaves as
  // if the call had failed and shows its warning. The other three fallbacks answer 0, which skips
  // the rules that depend on them.
  Service_NonDisponible("ReglesFinales.ADRi_EnErreur");
  return 1;
}
int32_t actpreco_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("ReglesFinales.Facture_ContientActpreco");
  return 0;
}
int32_t actprete_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("ReglesFinales.Facture_ContientActprete");
  return 0;
}
int32_t actpresc_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("ReglesFinales.Facture_ContientActpresc");
  return 0;
}

// The fallbacks are given by position and three of them have the same signature, so the compiler
// would not notice two being swapped: their order must follow the members of
// ServicesReglesFinales.
thelvane::runtime::ServicesInstallables famille(
    "ReglesFinales",
    ServicesReglesFinales{adri_repli, actpreco_repli, actprete_repli, actpresc_repli},
    thelvane::runtime::Service{"ADRi_EnErreur", &ServicesReglesFinales::ADRi_EnErreur},
    thelvane::runtime::Service{"Facture_ContientActpreco",
                               &ServicesReglesFinales::Facture_ContientActpreco},
    thelvane::runtime::Service{"Facture_ContientActprete",
                               &ServicesReglesFinales::Facture_ContientActprete},
    thelvane::runtime::Service{"Facture_ContientActpresc",
                               &ServicesReglesFinales::Facture_ContientActpresc});

// The set in place is asked for at each use, not kept, so services installed later are taken into
// account.
const ServicesReglesFinales& services() { return famille.en_place(); }

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// A decimal text as a number; nullopt when empty or not a number.
std::optional<int64_t> nombre(const std::string& t) {
  // Eighteen digits always fit in an int64_t, so the loop cannot overflow. Signs, spaces and
  // separators are refused: "007" gives 7, while "-5" and "12 " give nullopt.
  if (t.empty() || t.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}
int64_t nombre_ou(const std::string& t, int64_t defaut) { return nombre(t).value_or(defaut); }

// Tells an absent field (nullopt) from one that is present but empty (""), a difference
// Regle_ExclusionParcours depends on. The text is copied out of the zone, so it stays valid if the
// zone changes.
std::optional<std::string> champ_present(const uint8_t* zone, uint64_t utilise, int32_t g,
                                         int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// Reads from the first occurrence of the group, for groups that describe the invoice as a whole.
std::string tete(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t n) {
  return Regles_Champ(zone, utilise, g, 1, n);
}

// Gives 0 when the speciality is absent or not a number.
int32_t specialite_facture(const uint8_t* zone, uint64_t utilise) {
  return static_cast<int32_t>(nombre_ou(tete(zone, utilise, kPraticien, champ::kPraticienSpecialite), 0));
}

// The field holds a bit mask written in decimal, so "12" means bits 4 and 8. An absent or
// unreadable field gives 0, hence no right at all.
int64_t drapeaux(const uint8_t* zone, uint64_t utilise) {
  return nombre_ou(tete(zone, utilise, kDrapeaux, champ::kDrapeauxDroits), 0);
}

// The care-pathway situation code (1100/7); nullopt when absent or empty.
std::optional<int64_t> situation(const uint8_t* zone, uint64_t utilise) {
  const std::string t = tete(zone, utilise, kDrapeaux, champ::kDrapeauxParcours);
  if (t.empty()) return std::nullopt;
  // A text that is not a number becomes -1, which matches none of the situations tested by value
  // but still counts as a situation in Regle_UrgenceParcours.
  return nombre(t).value_or(-1);
}

// Only the first letter of the profile's entry counts, in upper case, and 'S' is the default. The
// cast to unsigned char is needed because toupper is undefined for negative char values.
char type_facture(const char* profil) {
  const std::string t = Ini_LireCle("FSE", "Type", "S", profil, 8);
  return t.empty() ? 'S' : static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
}

// The groups of the zone in order: id and offset.
struct GroupeZone {
  int32_t id;
  uint64_t debut;
};
// The walk's callback is a lambda without captures, so it reaches the list being filled and the
// zone's start through these two pointers. They are per thread, and groupes puts the former values
// back when the walk ends.
thread_local std::vector<GroupeZone>* g_groupes = nullptr;
thread_local const uint8_t* g_origine = nullptr;

// Lists the groups in zone order with offsets from the zone's start. The offsets describe the zone
// at the time of the call: after a letter or a mark has been written, the list must be built
// again.
std::vector<GroupeZone> groupes(const uint8_t* zone, uint64_t utilise) {
  std::vector<GroupeZone> v;
  if (zone == nullptr) return v;
  auto* avant = std::exchange(g_groupes, &v);
  const uint8_t* origine = std::exchange(g_origine, zone);
  KOB_For_each_struct(zone, utilise, [](int32_t id, const uint8_t* g, uint64_t) -> int64_t {
    g_groupes->push_back({id, static_cast<uint64_t>(g - g_origine)});
    return 0;
  });
  g_groupes = avant;
  g_origine = origine;
  return v;
}

// The block of an act: from its act group to the next 1600 (or the end of the zone).
struct Bloc {
  std::vector<int32_t> ids;
  uint64_t debut = 0, fin = 0;
  bool trouve = false;
  int32_t nombre(int32_t id) const {
    int32_t n = 0;
    for (const int32_t i : ids) n += i == id;
    return n;
  }
};

// For the groups 1600, 1610, A, B, 1600, 1610, occurrence 1 of 1610 gives the ids 1610, A, B and
// ends at the second 1600. Occurrences count from 1.
Bloc bloc(const std::vector<GroupeZone>& gz, uint64_t utilise, int32_t groupe, int32_t occurrence) {
  Bloc b;
  int32_t vus = 0;
  for (std::size_t i = 0; i < gz.size(); ++i) {
    if (!b.trouve) {
      // The && order matters: `vus` goes up only on groups of the wanted id.
      if (gz[i].id == groupe && ++vus == occurrence) {
        b.trouve = true;
        b.debut = gz[i].debut;
        b.ids.push_back(gz[i].id);
        // Provisional end, right for the last act; the next 1600, if there is one, replaces it.
        b.fin = utilise;
      }
      continue;
    }
    if (gz[i].id == kActe) {
      b.fin = gz[i].debut;
      break;
    }
    b.ids.push_back(gz[i].id);
  }
  return b;
}

// Counts up to the first missing occurrence of the act group, starting at 1.
int32_t nombre_entrees(const uint8_t* zone, uint64_t utilise) {
  int32_t n = 0;
  while (KOB_Struct_exists(kActe, n + 1, zone, utilise) != 0) ++n;
  return n;
}

// A field of act `occurrence` of group 1610 by its role; empty when absent.
std::string acte1610(const uint8_t* zone, uint64_t utilise, int32_t occurrence, Role role) {
  return Regles_Champ(zone, utilise, kDetailActe, occurrence, RoleDetail(kDetailActe, role));
}

// Column 1 of table Table12 for the act code: the codes of its support acts ('-' between).
std::string actes_lies(const std::string& code) {
  if (code.empty()) return {};
  char liste[1024] = {};
  if (Table_Lire(code.c_str(), code.size(), 1, "Table12", liste, sizeof liste) != 1) return {};
  return liste;
}

// The nearest act of group 1610 before entry `index` whose code is in `liste`.
std::optional<ActeRegles> support_avant(const std::vector<ActeRegles>& actes, std::size_t index,
                                        const std::string& liste, const uint8_t* zone,
                                        uint64_t utilise) {
  // The test happens before the decrement, so the unsigned index does not wrap and index 0 gives
  // no support. Going backwards makes the closest preceding act win when several codes match.
  for (std::size_t i = index; i-- > 0;) {
    if (actes[i].groupe != kDetailActe) continue;
    const std::string code = actes[i].champ(zone, utilise, Role::code);
    if (!code.empty() && Liste_Contient(liste.c_str(), code.c_str(), code.size()) != 0)
      return actes[i];
  }
  return std::nullopt;
}

}  // namespace

ServicesReglesFinales ReglesFinales_DefinirServices(const ServicesReglesFinales& s) {
  return famille.installer(s);
}

// ---------------------------------------------------------------------------------------------
// Whole-invoice rules.

int32_t Regle_NombreActesB2(const uint8_t* zone, uint64_t utilise, int64_t* sortie) {
  int64_t n = 3LL * nombre_entrees(zone, utilise);
  const std::vector<GroupeZone> gz = groupes(zone, utilise);
  for (int32_t o = 1; KOB_Struct_exists(kDetailActe, o, zone, utilise) != 0; ++o) {
    const Bloc b = bloc(gz, utilise, kDetailActe, o);
    // Division rounded up: 0 codes give 0 records, 5 give (5 + 4) / 5 = 1, and 6 give 2.
    n += (b.nombre(kCodeAffine) + kCodesAffinesParRecord - 1) / kCodesAffinesParRecord;
    n += b.nombre(kLPP);
    n += b.nombre(kDents) > 0;
    n += b.nombre(kDetailCCAM) > 0;
  }
  tracer("\n\nNb. type 4 KOB : " + std::to_string(n));
  if (sortie != nullptr) *sortie = n;
  return n < kMaximumRecordsB2;
}

// Within a run of consecutive acts of the same date, no CCAM act may cost more than the run's
// first CCAM act. On one day, 50 then 60 fails, while 60, 30, 40 passes because only the first
// price is compared. Equal prices pass, and a change of date starts afresh.
int32_t Regle_OrdrePrixUnitaire(const uint8_t* zone, uint64_t utilise) {
  std::string date_run;
  std::optional<int64_t> premier_ccam;  // the first CCAM act's unit price of the run
  for (int32_t o = 1; KOB_Struct_exists(kDetailActe, o, zone, utilise) != 0; ++o) {
    const auto prix = nombre(acte1610(zone, utilise, o, Role::role11));
    // The first act without a numeric unit price ends the check, and what was read so far counts
    // as correct.
    if (!prix) break;
    const std::string date = acte1610(zone, utilise, o, Role::date);
    if (o == 1 || date != date_run) {
      date_run = date;
      premier_ccam.reset();
    }
    if (Acte_EstCCAMZone(kDetailActe, o, zone, utilise) == 0) continue;
    if (!premier_ccam)
      premier_ccam = *prix;
    else if (*premier_ccam < *prix)
      return 0;
  }
  return 1;
}

// Fees below the base held in the act's complement group fail, unless the qualifier is "G".
// Missing or unreadable amounts count as 0, and the first act without a qualifier ends the check
// with success.
int32_t Regle_HonorairesBase(const uint8_t* zone, uint64_t utilise) {
  for (const ActeRegles& a : Regles_Actes(zone, utilise)) {
    if (a.groupe != kDetailActe) continue;
    const std::string qualificatif = a.champ(zone, utilise, Role::qualificatif);
    if (qualificatif.empty()) break;
    const int64_t honoraires = nombre_ou(a.champ(zone, utilise, Role::honoraires), 0);
    const int64_t base = nombre_ou(a.champ_bloc(zone, utilise, kComplementActe, 2), 0);
    if (honoraires < base && qualificatif != "G") return 0;
  }
  return 1;
}

// Applies only when the terrorism victim right is set. It judges one group, the first exoneration
// after the first act detail, and fails when its code begins with '0'. An empty code, or no
// exoneration there, passes.
int32_t Regle_ExonerationAttentat(const uint8_t* zone, uint64_t utilise) {
  if ((drapeaux(zone, utilise) & kDroitVictimeTerrorisme) == 0) return 1;
  const std::vector<GroupeZone> gz = groupes(zone, utilise);
  bool apres_acte = false;
  int32_t exonerations = 0;
  for (const GroupeZone& g : gz) {
    // Exonerations are counted from the start of the zone, even before the first act, because
    // Regles_Champ wants the occurrence number over the whole zone.
    if (g.id == kExoneration) ++exonerations;
    if (!apres_acte) {
      apres_acte = g.id == kDetailActe;
      continue;
    }
    if (g.id != kExoneration) continue;
    const std::string code = Regles_Champ(zone, utilise, kExoneration, exonerations, 2);
    return code.empty() || code[0] != '0';
  }
  return 1;
}

// Passes at once when a treating-doctor group exists, unless its first two fields are both present
// and empty. Otherwise some PdS_ check must justify the exclusion without raising a split warning.
// The checks stop at the first that answers yes, so the later ones may not run.
int32_t Regle_ExclusionParcours(const uint8_t* zone, uint64_t utilise) {
  if (Regles_Groupe(zone, utilise, kMedecinTraitant) != 0) {
    const auto c1 = champ_present(zone, utilise, kMedecinTraitant, 1, 1);
    const auto c2 = champ_present(zone, utilise, kMedecinTraitant, 1, 2);
    if (!(c1 && c2 && c1->empty() && c2->empty())) return 1;
  }
  int32_t& etat = EtatRegles();
  const int32_t fractions =
      kEtatReglesFractionPatient | kEtatReglesFractionPS | kEtatReglesFractionActes;
  // Only a split warning given by this check counts against it.
  etat = (etat & ~fractions) | kEtatReglesControle;
  const bool exclu = PdS_ExcluParDate() != 0 || PdS_ExcluParPS(zone, utilise) != 0 ||
                     PdS_ExcluParPatient(zone, utilise) != 0 ||
                     PdS_ExcluParActes(zone, utilise) != 0 ||
                     PdS_ExcluParTable15_4(zone, utilise) != 0;
  const bool resultat = exclu && (etat & fractions) == 0;
  etat &= ~(kEtatReglesControle | fractions);
  return resultat;
}

// No situation, 0 and 2 pass without a further test; with another code, PdS_Urgence must answer 0.
int32_t Regle_UrgenceParcours(const uint8_t* zone, uint64_t utilise) {
  const auto code = situation(zone, utilise);
  if (!code || *code == 0 || *code == 2) return 1;
  return PdS_Urgence(zone, utilise) == 0;
}

namespace {

// Days allowed since the installation: PdSInst's column 1 for `cle`, replaced by the [Installation]
// `duree` of the main profile and the act flux when above 0 and different (invoice letter 'T').
// `note` turns false when the invoice could not take the override's letter (traced): the rule
// then fails rather than pass on an override the invoice does not show.
int64_t jours_installation(const std::string& cle, const std::string& duree, bool& note) {
  char colonne[64] = {};
  int64_t jours = 0;
  if (Table_Lire(cle.c_str(), cle.size(), 1, "PdSInst", colonne, sizeof colonne) == 1)
    jours = nombre_ou(colonne, 0);
  const int64_t flux = nombre_ou(FluxActes_Lire("Installation", duree.c_str(), 80), 0);
  // With 730 days in the table and 365 in the flux, 365 is kept and the letter 'T' is written. A
  // flux of 0 or of 730 changes nothing and writes no letter.
  if (flux > 0 && flux != jours) {
    jours = flux;
    // Writing the letter can change the invoice's length, so callers refresh their Execution
    // before reading the zone again.
    if (Facture_NoterForcage('T') == 0) {
      // The literals are cut after the hex escapes because a hex escape takes in every hex digit
      // that follows: without the cut, the 'a' of "age" and the 'c' of "crite" would become part
      // of the character code.
      tracer("\nZone facture pleine : lettre de for\xE7""age T non \xE9""crite");
      note = false;
    }
  }
  return jours;
}

// The length of the text chooses the format: 10 characters for a four-digit year, 8 for a
// two-digit one. Another length, or a result that is not a valid date, gives `defaut`.
uint64_t date_profil(const char* profil, const char* section, const char* cle, uint64_t defaut) {
  const std::string t = Ini_LireCle(section, cle, "", profil, 16);
  if (t.size() != 8 && t.size() != 10) return defaut;
  char sortie[16] = {};
  if (t.size() == 10)
    DateJJMMAAAAVersAAAAMMJJ(t.c_str(), sortie);
  else
    DateJJMMAAVersAAAAMMJJ(t.c_str(), sortie);
  // The buffer starts zeroed, so a conversion that fills fewer than 8 places leaves null
  // characters, which nombre refuses.
  const auto d = nombre(std::string(sortie, 8));
  return d && DateNumeriqueValide(static_cast<uint64_t>(*d)) ? static_cast<uint64_t>(*d) : defaut;
}

// The installation lies at most `jours` days before the working date.
bool installation_recente(const char* profil, int64_t jours) {
  const uint64_t installation = date_profil(profil, "PS", "Date_installation", kInstallationDefaut);
  const uint64_t courante = DateTravail();
  const uint64_t a = DateMinutesDepuis(installation, 0, 1997) / kMinutesParJour;
  const uint64_t b = DateMinutesDepuis(courante, 0, 1997) / kMinutesParJour;
  // The first test also protects the unsigned subtraction: an installation date later than the
  // working date counts as recent instead of wrapping to a huge number.
  return b <= a || static_cast<int64_t>(b - a) <= jours;
}

// Situation 9 (PdS16_1) or 10 (PdS16_2): the speciality's line, "Néant" or an age interval.
bool acces_direct(const uint8_t* zone, uint64_t utilise, const char* table) {
  char cle[8];
  // The table key is two digits wide, so speciality 7 is looked up as "07"; the remainder keeps a
  // larger number within two digits.
  std::snprintf(cle, sizeof cle, "%02d", specialite_facture(zone, utilise) % 100);
  char colonne[256] = {};
  if (Table_Lire(cle, 2, 1, table, colonne, sizeof colonne) != 1) return false;
  const std::string neant = "Néant"_w1252.c_str();
  // "Néant" grants access without an age test. Otherwise the age must lie in the interval, bounds
  // included, and a missing line or an unreadable interval refuses access.
  if (std::strstr(colonne, neant.c_str()) != nullptr) return true;
  int64_t a = 0, b = 0;
  if (IntervalleVersEntiers(colonne, std::strlen(colonne), &a, &b) != 0) return false;
  const int64_t age = Beneficiaire_AgeAns(zone, utilise);
  return a <= age && age <= b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sale price limit.

int32_t Regle_PrixLimiteVente(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                              uint64_t utilise) {
  if (groupe != kDetailActe || EstSpecialiteFR(specialite_facture(zone, utilise)) == 0) return 1;
  PrixLimiteVente p;
  if (Acte_LirePrixLimiteVente(groupe, occurrence, zone, utilise, &p) == 0) return 1;
  const auto role = [&](Role r) { return acte1610(zone, utilise, occurrence, r); };
  const int64_t amo = nombre_ou(role(Role::montant_amo), 0);
  const int64_t amc = nombre_ou(role(Role::montant_amc), 0);
  std::string trace = "\nEvaluation montants sur code : " + p.code +
                      "\nNombre d'unités : "_w1252.c_str() + std::to_string(p.unites) +
                      "\nMontant honoraires : " + role(Role::honoraires) +
                      "\nMontant remboursable AMO : " + std::to_string(amo) +
                      "\nMontant remboursable AMC : " + std::to_string(amc);
  if (p.limite != 0) trace += "\nPrix Limite de Vente : " + std::to_string(p.limite);
  // Traced before the zero test, so the amounts are logged even when a limit of 0 means there is
  // nothing to compare.
  tracer(trace);
  if (p.limite == 0) return 1;
  return p.limite * p.unites >= amo + amc;
}

// ---------------------------------------------------------------------------------------------
// The groups.

namespace {

// One run of the final rules: the zone (kept up to date with ZoneFacture's length when it is the
// invoice being built), the result, and whether a dialog asked to stop.
struct Execution {
  int64_t fenetre;
  const uint8_t* zone;
  uint64_t utilise;
  int32_t resultat = 1;
  bool arret = false;

  // A report or a mark may lengthen the invoice being built, and an old length would hide the
  // added groups. A zone other than ZoneFacture keeps the length given by the caller.
  void rafraichir() {
    if (zone != nullptr && zone == ZoneFacture.donnees) utilise = ZoneFacture.utilise;
  }
  // Takes a report's result; true when the rules must stop.
  bool rapport(int32_t r) {
    rafraichir();
    if (r == 0) resultat = 0;
    arret = Regles_Arret() != 0;
    return arret;
  }
  bool erreur(const std::string& texte, const std::string& titre = kTitreTarification) {
    return rapport(Regle_Erreur(fenetre, texte, titre));
  }
  bool erreur_code(uint16_t code, const std::string& texte) {
    return rapport(Regle_ErreurCode(fenetre, code, texte, kTitreTarification));
  }
  // The 'T' given here is the letter that goes with a forced error of this kind.
  bool forcable(uint16_t code, const std::string& texte) {
    LettreForcage ou;
    ou.lettre = 'T';
    return rapport(Regle_ErreurForcable(fenetre, code, texte, kTitreTarification, ou));
  }
  bool signalement(const std::string& texte, const std::string& titre) {
    return rapport(Regle_Signalement(fenetre, texte, titre));
  }
};

// Care baskets of a speciality of class FR: a mix of baskets on the last device act marks the
// acts of another basket with 'C' and warns.
bool paniers_soins(Execution& x) {
  if (EstSpecialiteFR(specialite_facture(x.zone, x.utilise)) == 0) return false;
  const int32_t n = nombre_entrees(x.zone, x.utilise);
  if (n <= 0 || KOB_Struct_exists(kDetailActe, n, x.zone, x.utilise) == 0) return false;
  const std::vector<GroupeZone> gz = groupes(x.zone, x.utilise);
  if (bloc(gz, x.utilise, kDetailActe, n).nombre(kLPP) == 0) return false;
  // One place more than the acts, so that occurrences counted from 1 serve directly as indexes.
  std::vector<int32_t> classes(static_cast<std::size_t>(n) + 1, 0);
  int64_t somme = 0, actes = 0;
  for (int32_t o = 1; o <= n; ++o) {
    const std::string code = acte1610(x.zone, x.utilise, o, Role::code);
    const int32_t c = code.empty() ? 0 : EstCodeTabcodrc(code.c_str(), code.size());
    classes[static_cast<std::size_t>(o)] = c > 0 ? c : 0;
    if (c > 0) {
      somme += c;
      ++actes;
    }
  }
  // A mix is recognised by arithmetic: an odd sum of at least 3 over an even number of classed
  // acts. Classes 1 and 2 give 3 over 2 acts and go on; 1 and 1 give 2 and stop here; 1, 2 and 2
  // give 5 over 3 acts and stop too.
  if (somme % 2 == 0 || somme < 3 || actes % 2 != 0) return false;
  const int32_t derniere = classes[static_cast<std::size_t>(n)];
  for (int32_t o = 1; o <= n; ++o) {
    const int32_t c = classes[static_cast<std::size_t>(o)];
    // The last act is marked in any case, the others only when they have a class different from
    // its own. With classes 1, 0, 2, acts 1 and 3 are marked.
    if (o != n && (c <= 0 || c == derniere)) continue;
    const int32_t numero = static_cast<int32_t>(nombre_ou(acte1610(x.zone, x.utilise, o, Role::numero), 0));
    if (Acte_NoterForcage(kDetailActe, o, numero, 'C') == 0) {
      // The mark could not be written: the invoice must not go on as if it carried it.
      tracer("\nZone facture pleine : acte " + std::to_string(numero) + " non marqu\xE9");
      x.resultat = 0;
    }
    x.rafraichir();
  }
  return x.signalement("Incohérence des paniers de soins (panachage des paniers de soins)."_w1252.c_str(),
                       "Avertissement");
}

// The per-act rules of the final group.
bool regles_acte(Execution& x, const std::vector<ActeRegles>& actes, std::size_t i) {
  const ActeRegles& a = actes[i];
  const uint8_t* z = x.zone;
  // Good only until the first report, which may change the length; the rules after it read
  // `x.zone` and `x.utilise` again.
  const uint64_t u = x.utilise;
  const std::string code = a.champ(z, u, Role::code);
  const auto texte = [&](const char* t) { return Regle_TexteActe(t, a.numero); };

  if (code == "MCC" || code == "MCG" || code == "MCS") {
    if (PdS_MajorationCoordination(code.c_str(), code.size(), z, u) == 0 &&
        x.forcable(0x2156, texte("Majoration de coordination non autorisée"_w1252.c_str())))
      return true;
  }
  if (code == "MPC" && PdS_MajorationCoordination(code.c_str(), code.size(), x.zone, x.utilise) == 0 &&
      x.erreur(texte("Majoration MPC non autorisée"_w1252.c_str())))
    return true;
  if ((code == "MCE" || code == "MTA") && situation(x.zone, x.utilise).value_or(-1) == 13 &&
      x.erreur(texte("Majoration non autorisée"_w1252.c_str())))
    return true;

  if (a.groupe == kDetailActe) {
    const std::string qualificatif = a.champ(x.zone, x.utilise, Role::qualificatif);
    // Qualifiers A and B are accepted when the treating-doctor declaration begins with 'S', the
    // performer is not a generalist and the C2S right is absent. If one of the three is missing, a
    // warning is given.
    if (qualificatif == "A" || qualificatif == "B") {
      const std::string declaration = tete(x.zone, x.utilise, kMedecinTraitant, 1);
      const int32_t executant = SpecialiteExecutant(a.groupe, a.occurrence, x.zone, x.utilise);
      const bool passe = !declaration.empty() && declaration[0] == 'S' &&
                         EstSpecialiteGeneraliste(executant) == 0 &&
                         (drapeaux(x.zone, x.utilise) & kDroitC2S) == 0;
      if (!passe &&
          x.signalement(texte("Qualificatif de la dépense peut-être incorrect dans le parcours de soins"_w1252.c_str()),
                        "Avertissement"))
        return true;
    }
    // A prior agreement code of "0" clashes with an invoice that carries a non-empty nature of
    // free care.
    if (a.champ_bloc(x.zone, x.utilise, kEntentePrealable, 2) == "0" &&
        Regles_Groupe(x.zone, x.utilise, kNatureSoinsGratuits) != 0 &&
        !tete(x.zone, x.utilise, kNatureSoinsGratuits, 1).empty() &&
        x.erreur(texte("Code accord D.E.P. incompatible avec la nature d'assurance SMG")))
      return true;
  }

  const std::string liste = actes_lies(code);
  if (!liste.empty()) {
    const auto support = support_avant(actes, i, liste, x.zone, x.utilise);
    if (code == "ATL" && support) {
      const int64_t prix = nombre_ou(support->champ(x.zone, x.utilise, Role::role11), 0);
      const int64_t honoraires = nombre_ou(a.champ(x.zone, x.utilise, Role::honoraires), 0);
      // The fees of an ATL act may reach half the unit price of its support: with 2500 on the
      // support, 1250 passes and 1251 is an error.
      if (ArrondiEntier(static_cast<double>(prix) * 0.5) < honoraires &&
          x.erreur(texte("Montant affecté à l'acte ATL au delà du plafond autorisé"_w1252.c_str())))
        return true;
    }
    if (support) {
      // Listed here rather than once per invoice, since an earlier report may have changed the
      // zone and moved the offsets.
      const std::vector<GroupeZone> gz = groupes(x.zone, x.utilise);
      const Bloc bs = bloc(gz, x.utilise, support->groupe, support->occurrence);
      const Bloc ba = bloc(gz, x.utilise, a.groupe, a.occurrence);
      tracer("\n\nActe support (" + std::to_string(support->numero) + ") :");
      KOB_Trace_zone(Fen_Trace(), x.zone + bs.debut, bs.fin - bs.debut);
      tracer("\n\nActe secondaire : ");
      KOB_Trace_zone(Fen_Trace(), x.zone + ba.debut, ba.fin - ba.debut);
      const std::string cs = support->champ_bloc(x.zone, x.utilise, kExoneration, 2);
      const std::string ca = a.champ_bloc(x.zone, x.utilise, kExoneration, 2);
      if (!cs.empty() && !ca.empty()) {
        // The exoneration codes must be equal, unless the support has "3" or "C" or the secondary
        // act has "3". Support "1" with secondary "0" fails; support "0" with secondary "3"
        // passes. An empty code on either side skips the comparison.
        const bool passe = cs == "3" || cs == "C" || ca == "3" || ca == cs;
        if (!passe &&
            x.erreur(texte("Actes inhomogènes entre eux - l'acte secondaire ne porte pas les mêmes attributs que son acte support"_w1252.c_str())))
          return true;
      }
    }
  }

  if (a.groupe == kDetailActe) {
    // `index` is the occurrence of the act's 1600 entry, while `occurrence` counts within its own
    // detail group; the two must not be exchanged.
    const std::string ald = Regles_Champ(x.zone, x.utilise, kActe, a.index, 4);
    // A missing or unreadable coverage counts as 0, so an ALD request on such an invoice also
    // gives the warning.
    const auto couverture = nombre(tete(x.zone, x.utilise, kBeneficiaire, champ::kBeneficiaireCouverture));
    if (!ald.empty() && ald != "0" && couverture.value_or(0) == 0 &&
        x.signalement(texte("Droit à l'ALD pour cet acte non conforme à la couverture patient à cette date : l'ALD demandée n'a pas été pris en compte"_w1252.c_str()),
                      "Avertissement"))
      return true;
  }
  return false;
}

// Checks the invoice letter against the contents. 'I' always passes; 'G' is refused for an LB
// speciality, a derogation act or a fictitious NIR; 'M' needs an MSORB settlement, a fictitious
// NIR or the active EOB mode. Other letters, 'S' included, fail only when a derogation act is
// present and the Tabcodig acts are mixed with others.
bool mode_securisation(Execution& x, char type) {
  const int32_t specialite = specialite_facture(x.zone, x.utilise);
  const bool derogation = Facture_ContientActeActderog(x.zone, x.utilise) != 0;
  const bool fictif = EstNIRFictif(x.zone, x.utilise) != 0;
  bool passe = true;
  std::string texte;
  switch (type) {
    case 'G':
    case 'I':
      passe = type == 'I' || !(EstSpecialiteLB(specialite) != 0 || derogation || fictif);
      texte = "Mode dégradé interdit dans ce cas"_w1252.c_str();
      break;
    case 'M':
      passe = Facture_ReglementMSORB(x.zone, x.utilise) != 0 || fictif || EOB_ModeActif() != 0;
      texte = "Mode Korum sans Orbile interdit dans ce cas";
      break;
    default:
      passe = !derogation || Facture_ActesTabcodigTousOuAucun(x.zone, x.utilise) != 0;
      texte = type == 'S' ? "Mode sécurisé Korum Orbile interdit dans ce cas"_w1252.c_str()
                          : "Mode de sécurisation sélectionné interdit dans ce cas"_w1252.c_str();
  }
  return !passe && x.erreur(texte, "Erreur de définition"_w1252.c_str());
}

// The actprete case is tried first, and when it applies the actpresc rule is not looked at. Both
// accept the three specialities listed as `dentaire`. Failing that, actpresc accepts any
// prescriber number, while actprete needs one different from the practitioner's own, or a
// practitioner number whose third character is '0'.
bool prescription_telemedecine(Execution& x) {
  const int32_t specialite = specialite_facture(x.zone, x.utilise);
  const bool dentaire = specialite == 18 || specialite == 19 || specialite == 36;
  const std::string ps = tete(x.zone, x.utilise, kPraticien, champ::kPraticienNumero);
  const int32_t prescripteurs[] = {kPrescripteurLiberal, kPrescripteurSalarie, kPrescripteurBenevole};
  bool passe = true;
  if (services().Facture_ContientActprete(x.zone, x.utilise) != 0) {
    passe = dentaire || (ps.size() >= 3 && ps[2] == '0');
    for (std::size_t i = 0; !passe && i < 3; ++i) {
      const std::string p = tete(x.zone, x.utilise, prescripteurs[i], 1);
      if (!p.empty() && p != ps) passe = true;
    }
  } else if (services().Facture_ContientActpresc(x.zone, x.utilise) != 0) {
    passe = dentaire;
    for (std::size_t i = 0; !passe && i < 3; ++i)
      passe = !tete(x.zone, x.utilise, prescripteurs[i], 1).empty();
  }
  return !passe &&
         x.erreur_code(0x2157, "Prescription pour la définition du PS participant à un acte de télémédecine requise dans ce contexte"_w1252.c_str());
}

// Returns 0 at once when a report asks to stop, otherwise the result gathered over all the rules.
// Each step reads the zone through `x`, so it sees what earlier steps wrote.
int32_t finales(Execution& x, const char* profil) {
  tracer("\n\nRègles finales"_w1252.c_str());
  if (Ini_LireCle(Ini_SectionParametres(), "CCAM_auto", "N", profil, 8).substr(0, 1) == "O") {
    // Done before the CCAM control, so that the control sees the invoice without the single
    // association code.
    Facture_EffacerAssociationCCAMUnique();
    x.rafraichir();
  }
  // This assigns the result rather than combining it, so it must come before the other rules: a
  // failure recorded earlier would be lost.
  x.resultat = ControleCompletCCAM(x.fenetre, x.zone, x.utilise);
  x.rafraichir();
  if (Regles_Arret()) {
    x.arret = true;
    return 0;
  }

  if (Regle_NombreActesB2(x.zone, x.utilise) == 0 &&
      x.erreur("Nombre d'actes trop important", "Erreur de norme B2"))
    return 0;
  if ((EtatRegles() & 0x01) != 0 &&
      x.erreur("Qualificatif de la dépense incorrect pour un acte en CMU"_w1252.c_str()))
    return 0;
  const std::string risque = "Attention : risque important de facture mal tarifiée"_w1252.c_str();
  if (Regle_OrdrePrixUnitaire(x.zone, x.utilise) == 0 &&
      x.signalement("L'acte de Prix Unitaire le plus élevé n'est pas en première position"_w1252.c_str(), risque))
    return 0;
  // The fee check is skipped when the option for installation outside the practice exists.
  if (Ressource_Existe(kOptionSejour) == 0 && Regle_HonorairesBase(x.zone, x.utilise) == 0 &&
      x.signalement("Honoraires spécifiés inférieurs à la base de remboursement théorique AMO"_w1252.c_str(),
                    "Attention"))
    return 0;
  if (Regle_ExonerationAttentat(x.zone, x.utilise) == 0 &&
      x.signalement("Aucune exonération patient identifiée dans une situation de Victimes d'attentat"_w1252.c_str(), risque))
    return 0;
  if (Regle_ExclusionParcours(x.zone, x.utilise) == 0 &&
      x.forcable(0x2150, "Exclusion du parcours de soins non justifiée"_w1252.c_str()))
    return 0;
  if (Regle_UrgenceParcours(x.zone, x.utilise) == 0 &&
      x.forcable(0x2151, "Situation Urgence du parcours de soins non justifiée"_w1252.c_str()))
    return 0;

  // An absent situation and an unreadable one both give -1, so none of the branches below applies.
  const int64_t code = situation(x.zone, x.utilise).value_or(-1);
  if (code == 6) {
    bool note = true;
    // Called before the other conditions are tested, so the letter 'T' may be written even if the
    // speciality or the date then makes the rule fail.
    const int64_t jours = jours_installation("G\xE9n\xE9raliste_nouvellement_install\xE9",
                                             "Dur\xE9" "e_g\xE9n\xE9raliste_nouvellement_install\xE9", note);
    x.rafraichir();
    const bool passe =
        note && specialite_facture(x.zone, x.utilise) == 1 && installation_recente(profil, jours);
    const std::string contexte = "Contexte g\xE9n\xE9raliste r\xE9" "cemment install\xE9 incorrect";
    if (!passe && x.forcable(0x2152, contexte.c_str()))
      return 0;
  } else if (code == 7) {
    bool note = true;
    const int64_t jours = jours_installation("M\xE9" "decin_install\xE9_en_zone_sous_m\xE9" "dicalis\xE9" "e",
                                             "Dur\xE9" "e_m\xE9" "decin_install\xE9_en_zone_sous_m\xE9" "dicalis\xE9" "e", note);
    x.rafraichir();
    // Situation 7 asks for a non-empty Zone entry in the profile instead of the speciality
    // required by situation 6.
    const bool passe = note && !Ini_LireCle("PS", "Zone", "", profil, 80).empty() &&
                       installation_recente(profil, jours);
    if (!passe && x.forcable(0x2153, "Contexte médecin installé en zone sous médicalisée incorrect"_w1252.c_str()))
      return 0;
  } else if (code == 9) {
    if (!acces_direct(x.zone, x.utilise, "PdS16_1") &&
        x.erreur_code(0x2154, "Situation Accès Direct Spécifique du parcours de soins non justifiée"_w1252.c_str()))
      return 0;
  } else if (code == 10) {
    if (!acces_direct(x.zone, x.utilise, "PdS16_2") &&
        x.erreur_code(0x2155, "Situation Hors Accès Direct Spécifique du parcours de soins non justifiée"_w1252.c_str()))
      return 0;
  }

  // Must come before the act list is read, because it may write marks into the zone.
  if (paniers_soins(x)) return 0;

  const std::vector<ActeRegles> actes = Regles_Actes(x.zone, x.utilise);
  for (std::size_t i = 0; i < actes.size(); ++i)
    if (regles_acte(x, actes, i)) return 0;

  const char type = type_facture(profil);
  if (mode_securisation(x, type)) return 0;
  // Only letter 'M' invoices need this check; the && keeps the services from being called for the
  // others.
  if (type == 'M' && prescription_telemedecine(x)) return 0;
  if (services().Facture_ContientActpreco(x.zone, x.utilise) != 0 &&
      x.signalement("Le numéro de prescripteur saisi doit correspondre à celui du PS téléconsultant\n"
                    "et de ce fait la présence d'autres prestations sur cette même facture n'est possible que pour des prestations prescrites par le même PS.\n"
                    "(sinon il faut fractionner la facture)"_w1252.c_str(),
                    "Attention : à vérifier"_w1252.c_str()))
    return 0;
  // Applied whatever the letter, unlike the similar test in mode_securisation, which also needs a
  // derogation act.
  if (Facture_ActesTabcodigTousOuAucun(x.zone, x.utilise) == 0 &&
      x.erreur_code(0x2158, "Panachage d'actes non autorisé dans le contexte IVG"_w1252.c_str()))
    return 0;
  if (type == 'M' && Facture_ContientActeActderog(x.zone, x.utilise) != 0 &&
      !(ADR_Present() != 0 && services().ADRi_EnErreur() == 0) &&
      x.signalement("Appel au service ADRi non effectué au préalable :\n"
                    "en cas d'absence de carte Orbile, et sans le secours du service ADRi, les droits AMO ne peuvent être estimés."_w1252.c_str(),
                    "Attention : l'utilisation de ADRi est préférable dans ce contexte"_w1252.c_str()))
    return 0;

  const std::string titre_eob = "Erreur de tarification dans le contexte Application Carte Orbile";
  if (EOB_ModeActif() != 0) {
    const auto numero = champ_present(x.zone, x.utilise, kPraticien, 1, champ::kPraticienNumero);
    if (numero) {
      // Despite its name, `attendu` is the card type that clashes with the practitioner number: a
      // number starting with "00" or "99" is refused with a Type_carte beginning with 'R', any
      // other with 'T'. An empty Type_carte is not checked.
      const char attendu = numero->rfind("00", 0) == 0 || numero->rfind("99", 0) == 0 ? 'R' : 'T';
      const std::string carte =
          Ini_LireCle("Médico_administratif"_w1252.c_str(), "Type_carte", "", profil, 80);
      if (!carte.empty() && carte[0] == attendu &&
          x.erreur("Types de cartes incompatibles (entre CPS/CPE et apOB)", titre_eob))
        return 0;
    }
    if (EOB_SessionValide() == 0 &&
        x.erreur("Authentification patient expirée (une nouvelle authentification apOB doit être réalisée - utiliser Application Carte Orbile en mode rattrapage sur erreur en facturation)"_w1252.c_str(),
                 titre_eob))
      return 0;
  }
  return x.resultat;
}

}  // namespace

// A null profile is replaced by the main one. After a stop the answer is 0 directly; otherwise
// Regles_Resultat turns the gathered result into the final answer for the profile.
int32_t Regles_Finales(int64_t fenetre, const uint8_t* zone, uint64_t utilise, const char* profil) {
  if (profil == nullptr) profil = Chemin_ProfilPrincipal();
  Execution x{fenetre, zone, utilise};
  const int32_t r = finales(x, profil);
  return x.arret ? 0 : Regles_Resultat(r, profil);
}

// Goes through all the acts and reports each one over its price limit, until a report asks to
// stop. It starts its own Execution, so results of Regles_Finales do not carry over.
int32_t Regles_FinalesPostAMC(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                              const char* profil) {
  if (profil == nullptr) profil = Chemin_ProfilPrincipal();
  Execution x{fenetre, zone, utilise};
  tracer("\n\nRègles finales post AMC"_w1252.c_str());
  for (const ActeRegles& a : Regles_Actes(zone, utilise)) {
    if (Regle_PrixLimiteVente(a.groupe, a.occurrence, x.zone, x.utilise) != 0) continue;
    if (x.erreur(Regle_TexteActe("Le montant remboursable AMO n'est pas cohérent avec le prix limite de vente."_w1252.c_str(),
                                 a.numero)))
      return 0;
  }
  return Regles_Resultat(x.resultat, profil);
}

void ReglesFinales_Installer() {
  // Each set is installed in two steps: an empty set goes in, the set returned by that call
  // receives the new entries, and the second call installs it. Its other entries are thus carried
  // over unchanged, and leaving out the second call would leave the empty set in place.
  ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  cloture.Regles_Finales = Regles_Finales;
  cloture.Regles_FinalesPostAMC = Regles_FinalesPostAMC;
  ClotureFacture_DefinirServices(cloture);
  ServicesSimulation simulation = Simulation_DefinirServices(ServicesSimulation{});
  simulation.contient_acte_derogation = Facture_ContientActeActderog;
  Simulation_DefinirServices(simulation);
}
