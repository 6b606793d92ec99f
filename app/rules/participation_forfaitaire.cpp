/*
 * Applies the closing adjustments by editing the groups zone in place. Each public operation wraps
 * the caller's buffer in a local ZoneGroupes, finds fields by group, occurrence and field number,
 * and returns how far the used length moved. Writes can shift what follows them, so offsets are
 * looked up again for each line instead of being kept across edits. Facture_AjusterMontantsFinaux
 * picks between the two ways of taking the participation, and MontantsFinaux_Installer hooks it
 * into invoice closing.
 */
#include "participation_forfaitaire.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "chemins.h"
#include "chaines.h"
#include "cloture_facture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "forcages.h"
#include "majoration_parcours.h"
#include "profils.h"
#include "ressources.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// In hundredths, so 18.00.
constexpr int64_t kParticipationDefaut = 1800;
constexpr int32_t kOptionSejour = 26;
constexpr int32_t kDrapeauxErreur = 8;
constexpr int32_t kGroupeSejour = 1700;
constexpr int32_t kChampEntete = 11;
constexpr char kLettreParticipation = '5';

// Field n of occurrence o of group g of the zone, searched from `debut`; nothing when absent.
bool lire(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n, std::string& v, uint64_t debut = 0) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // Testing debut against the used length first keeps the unsigned subtraction from wrapping. On
  // failure v keeps what it held, which valeur and Facture_AjusterSejour rely on to get an empty
  // string.
  if (z.donnees == nullptr || debut >= z.utilise ||
      KOB_Find_field(g, o, n, z.donnees + debut, z.utilise - debut, &d, &l) == 0)
    return false;
  v.assign(reinterpret_cast<const char*>(d), l);
  return true;
}
std::string valeur(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) {
  std::string v;
  lire(z, g, o, n, v);
  return v;
}
// The field read as a number (0 when it does not read).
bool nombre(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n, int64_t& v) {
  v = 0;
  return z.donnees != nullptr && KOB_Get_field_int(g, o, n, z.donnees, z.utilise, &v) != 0;
}
int64_t nombre_ou_0(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) {
  int64_t v = 0;
  nombre(z, g, o, n, v);
  return v;
}

uint64_t position(const ZoneGroupes& z, int32_t g, int32_t o) {
  return KOB_Find_struct(g, o, z.donnees, z.utilise);
}
// Offset of the first group g at or after occurrence o of act group a; the used length when none.
uint64_t premier_apres(const ZoneGroupes& z, int32_t g, int32_t a, int32_t o) {
  // The second search starts at the act line, so its occurrence 1 is the nearest group g from
  // there on; adding debut turns the relative offset back into one from the start of the zone.
  const uint64_t debut = position(z, a, o);
  if (debut >= z.utilise) return z.utilise;
  return debut + KOB_Find_struct(g, 1, z.donnees + debut, z.utilise - debut);
}
// Field n of the group at offset p (found by premier_apres); nothing when absent.
bool lire_a(const ZoneGroupes& z, uint64_t p, int32_t g, int32_t n, std::string& v) {
  return p < z.utilise && lire(z, g, 1, n, v, p);
}

int32_t nombre_lignes(const ZoneGroupes& z) {
  int32_t n = 0;
  while (KOB_Struct_exists(kDetailActe, n + 1, z.donnees, z.utilise) != 0) ++n;
  return n;
}
std::string code_ligne(const ZoneGroupes& z, int32_t n) { return valeur(z, kDetailActe, n, RoleDetail(kDetailActe, Role::code)); }

// The act's care-pathway case (first 1820 at or after line n, field 2) exempts the patient.
bool cas_exonerant(const ZoneGroupes& z, int32_t n) {
  std::string cas;
  if (!lire_a(z, premier_apres(z, kExoneration, kDetailActe, n), kExoneration, 2, cas) || cas.empty())
    return false;
  return cas[0] == '4' || cas[0] == '5' || cas[0] == '9';
}

// Needs both a service code on the beneficiary and a table row for the régime with a non-empty
// list; anything missing means no local scheme. Only the first two characters of the régime form
// the key.
bool alsace_moselle_par_table(const ZoneGroupes& z) {
  std::string service;
  if (!lire(z, kBeneficiaire, 1, champ::kBeneficiaireService, service) || service.empty()) return false;
  std::string regime = valeur(z, kCaisse, 1, 1);
  if (regime.size() > 2) regime.resize(2);
  char liste[1024] = {};
  if (Table_Lire(regime.c_str(), regime.size(), 1, "TablAlMo", liste, sizeof liste) == 0 || liste[0] == 0)
    return false;
  return Liste_Contient(liste, service.c_str(), service.size()) != 0;
}

bool alsace_moselle_par_fichier() {
  const std::string patient = Chemin_FichierInterfaceTexte("Patient.par");
  std::string v = Ini_LireCle("Assurance", "Alsace_Moselle", "N", patient.c_str(), 16);
  // Folds ASCII letters only, so "o" matches while a longer word such as "OUI" does not.
  for (char& c : v)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return v == "O";
}

// Subtracts the participation from the reduced reimbursed amount of line (g, o), never below 0;
// false when that amount does not read.
bool deduire(ZoneGroupes& z, int32_t g, int32_t o, int64_t participation) {
  // With a participation of 1800, an amount of 2500 becomes 700 and one of 1500 becomes 0. An
  // unreadable amount is left untouched, and the false result keeps Facture_AppliquerPAV from
  // marking the line as forced.
  int64_t montant = 0;
  if (!nombre(z, g, o, RoleDetail(g, Role::montant_amo), montant)) return false;
  EcrireNombre(z, g, o, RoleDetail(g, Role::montant_amo), std::max<int64_t>(montant - participation, 0));
  return true;
}

// The forcing letter on act line n, written by the invoice's forcing writer into this zone.
void noter_forcage(ZoneGroupes& z, int32_t n) {
  // The forcing writer works on the global ZoneFacture, so z takes its place for the call. The
  // length it leaves must be copied back into z before the global is restored, or later edits
  // would work with a stale length. The restored global keeps its former length; the caller learns
  // of the change from the operation's result.
  const ZoneGroupes facture = ZoneFacture;
  ZoneFacture = z;
  Acte_NoterForcage(kDetailActe, n, static_cast<int32_t>(nombre_ou_0(z, kDetailActe, n, 1)), kLettreParticipation);
  z.utilise = ZoneFacture.utilise;
  ZoneFacture = facture;
}

// The date of a field whose first 8 characters are AAAAMMJJ; 0 when they do not read.
uint64_t date_de(const std::string& t) {
  // Only digits are checked, not the calendar; a time after the day is ignored, so "202601050000"
  // gives 20260105.
  if (t.size() < 8 || !std::all_of(t.begin(), t.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::strtoull(t.substr(0, 8).c_str(), nullptr, 10);
}

int64_t changement(const ZoneGroupes& z, uint64_t avant) {
  // Both lengths are made signed before subtracting, so a zone that shrank gives a negative
  // change.
  return static_cast<int64_t>(z.utilise) - static_cast<int64_t>(avant);
}

}  // namespace

int64_t Participation_Montant() {
  char c[256] = {};
  int64_t montant = kParticipationDefaut;
  if (Table_Lire("PAV", 3, 1, "Tarifs", c, sizeof c) != 0) {
    char* fin = nullptr;
    montant = std::strtoll(c, &fin, 10);
    // The whole cell must be a number: "18,00" stops at the comma and an empty cell converts
    // nothing, so both give 0. The result is then only the default for the profile setting.
    if (fin == c || *fin != 0) montant = 0;
  }
  return GetPrivateProfileInt("Tarifs", "PAV", static_cast<int32_t>(montant), Chemin_ProfilPrincipal());
}

int64_t Facture_AnnulerBaseCCAMNonRemboursable(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  ZoneGroupes z{zone, capacite, utilise, 0};
  for (int32_t o = 1; KOB_Struct_exists(kDetailActe, o, z.donnees, z.utilise) != 0; ++o) {
    const std::string qualificatif = valeur(z, kDetailActe, o, RoleDetail(kDetailActe, Role::qualificatif));
    if (qualificatif.empty() || qualificatif[0] != 'N' ||
        Acte_EstCCAMZone(kDetailActe, o, z.donnees, z.utilise) == 0)
      continue;
    const uint64_t p = premier_apres(z, kComplementActe, kDetailActe, o);
    if (p >= z.utilise) continue;
    // A sub-zone starting at the group found makes it occurrence 1 for the writer. Its capacity is
    // reduced by the same offset so the write stays inside the real buffer, and p is added back to
    // obtain the full used length.
    ZoneGroupes suite{z.donnees + p, z.capacite - p, z.utilise - p, 0};
    EcrireTexte(suite, kComplementActe, 1, 2, "0");
    z.utilise = p + suite.utilise;
  }
  return changement(z, utilise);
}

int64_t Facture_AppliquerPAV(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  ZoneGroupes z{zone, capacite, utilise, 0};
  const int32_t lignes = nombre_lignes(z);
  // Done before the exits below, so the PAV lines get a zero rate even when no participation is
  // taken.
  for (int32_t n = 1; n <= lignes; ++n)
    if (code_ligne(z, n) == "PAV") EcrireNombre(z, kDetailActe, n, RoleDetail(kDetailActe, Role::taux), 0);
  if (alsace_moselle_par_table(z) || alsace_moselle_par_fichier()) return changement(z, utilise);

  // A separate pass before any deduction: one exempting case, on a PAV line or the line before it,
  // drops the participation for the whole invoice, and no amount must have been reduced by then.
  for (int32_t n = 1; n <= lignes; ++n) {
    if (code_ligne(z, n) != "PAV") continue;
    if ((n >= 2 && cas_exonerant(z, n - 1)) || cas_exonerant(z, n)) {
      const char* message = "Participation assurée PAV non prise en compte"_w1252.c_str();
      const char* titre = "Patient exonéré par ailleurs"_w1252.c_str();
      KOB_Err_Message(0, message, titre, kDrapeauxErreur);
      return changement(z, utilise);
    }
  }
  const int64_t participation = Participation_Montant();
  // Starts at 2 because a PAV in first position has no line before it to reduce.
  for (int32_t n = 2; n <= lignes; ++n)
    if (code_ligne(z, n) == "PAV" && deduire(z, kDetailActe, n - 1, participation)) noter_forcage(z, n - 1);
  return changement(z, utilise);
}

int64_t Facture_AjusterSejour(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  ZoneGroupes z{zone, capacite, utilise, 0};
  const int32_t lignes = nombre_lignes(z);
  for (int32_t n = 2; n <= lignes; ++n) {
    if (code_ligne(z, n) != "FJA" || code_ligne(z, n - 1) != "GHS") continue;
    const int32_t ghs = n - 1;
    const int64_t journalier = nombre_ou_0(z, kDetailActe, n, RoleDetail(kDetailActe, Role::base));
    const int64_t taux = nombre_ou_0(z, kDetailActe, ghs, RoleDetail(kDetailActe, Role::taux));
    const int64_t base = nombre_ou_0(z, kDetailActe, ghs, RoleDetail(kDetailActe, Role::base));
    const uint64_t debut_acte = date_de(valeur(z, kDetailActe, ghs, RoleDetail(kDetailActe, Role::date)));
    // The GHS line's group 1700 lies in its block, before the next act header.
    const uint64_t p = premier_apres(z, kGroupeSejour, kDetailActe, ghs);
    const uint64_t entete = premier_apres(z, kActe, kDetailActe, ghs);
    std::string numero, fin_sejour;
    // Without a later header, entete is the used length, and so is p when no group 1700 exists;
    // the strict comparison therefore rejects both a missing group and one belonging to a later
    // act.
    if (p < entete) {
      lire_a(z, p, kGroupeSejour, 4, numero);
      lire_a(z, p, kGroupeSejour, 2, fin_sejour);
    }
    if (numero.empty()) numero = "0";
    const uint64_t fin = date_de(fin_sejour);
    int64_t jours = 0;
    // Minutes since 1997 make the difference right across month ends; 1440 is the minutes in a
    // day. From 20260130 to 20260202 gives 3 days, the last day not being counted. An unreadable
    // date leaves 0 days.
    if (fin != 0 && debut_acte != 0)
      jours = (static_cast<int64_t>(DateMinutesDepuis(fin, 0, 1997)) -
               static_cast<int64_t>(DateMinutesDepuis(debut_acte, 0, 1997))) / 1440;
    const int64_t montant = jours * journalier;
    // With 3 days at 2000 and a GHS base of 150000, the reimbursed amount becomes 150000 - 6000 =
    // 144000. At another rate, or when the daily total reaches the base, the amount stays as it
    // was.
    if (taux == 100 && montant < base)
      EcrireNombre(z, kDetailActe, ghs, RoleDetail(kDetailActe, Role::montant_amo), base - montant);
    const uint64_t q = premier_apres(z, kGroupeSejour, kDetailActe, n);
    if (q < z.utilise) {
      ZoneGroupes suite{z.donnees + q, z.capacite - q, z.utilise - q, 0};
      // Copies the GHS stay's field 4 to the first group 1700 from the FJA line on, or "0" when
      // the GHS has none.
      EcrireTexte(suite, kGroupeSejour, 1, 4, numero.c_str());
      z.utilise = q + suite.utilise;
    }
  }
  return changement(z, utilise);
}

int64_t Facture_DeduirePAVParEntete(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  ZoneGroupes z{zone, capacite, utilise, 0};
  const int64_t participation = Participation_Montant();
  for (int32_t e = 1; KOB_Struct_exists(kActe, e, z.donnees, z.utilise) != 0; ++e) {
    std::string marque;
    if (!lire(z, kActe, e, kChampEntete, marque) || marque.empty() || marque[0] != 'A') continue;
    // The header names its own detail group and occurrence, so the line to reduce is the previous
    // occurrence of that same group. Occurrence 1 has none, and a group for which RoleDetail gives
    // 0 as the amount field is passed over.
    const auto groupe = static_cast<int32_t>(nombre_ou_0(z, kActe, e, champ::kActeDetail));
    const auto occurrence = static_cast<int32_t>(nombre_ou_0(z, kActe, e, champ::kActeOccurrence));
    if (occurrence >= 2 && RoleDetail(groupe, Role::montant_amo) != 0)
      deduire(z, groupe, occurrence - 1, participation);
  }
  return changement(z, utilise);
}

int64_t Facture_AjusterMontantsFinaux(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  if (Ressource_Existe(kOptionSejour) == 0) return Facture_AppliquerPAV(zone, capacite, utilise);
  const int64_t sejour = Facture_AjusterSejour(zone, capacite, utilise);
  // The second step must receive the length left by the first, otherwise it would miss the end of
  // a grown zone or read past a shortened one. The two changes add up to the total for the caller.
  return sejour + Facture_DeduirePAVParEntete(zone, capacite, utilise + static_cast<uint64_t>(sejour));
}

void MontantsFinaux_Installer() {
  // The services others installed stay in place.
  ServicesClotureFacture s = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  // Setting an empty table above is how the current one is obtained, so closing has no services
  // until the completed table is set again below.
  s.Acte_AppliquerMTM = Acte_AppliquerMTM;
  s.Facture_AnnulerBasesNonRemboursables = Facture_AnnulerBaseCCAMNonRemboursable;
  s.Facture_AppliquerPAV = Facture_AjusterMontantsFinaux;
  ClotureFacture_DefinirServices(s);
}
