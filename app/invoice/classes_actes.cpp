/*
 * Decides whether act and service codes belong to a class, and builds the invoice's coverage
 * questions on that. Each class test goes through ClasseActes_Contient, where a table line can
 * overrule the fixed list. The maternity questions first pick a date, then fetch the beneficiary's
 * service code at that date and test it against kTablmat. The zone is only read; the invoice's own
 * date comes from the global ZoneFacture, not from the zone passed by the caller.
 */
#include "classes_actes.h"

#include "classes_actes_amc.h"

#include "beneficiaires.h"
#include "bloc_beneficiaire.h"
#include "chaines.h"
#include "couverture.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using namespace bloc_beneficiaire;
namespace zf = zone_facture;

namespace {

constexpr ClasseActes kTabcodig{"tabcodig", "FHV-FMV-FPB-FUB-IC-ICS-IG-IPD-IPE-IVE"};
constexpr ClasseActes kTablmat{"Tablmat", "0103-0107-0110-0203-0207-0405-1003-9003"};
constexpr ClasseActes kTablcomp{"Tablcomp", "ATD-ATL-FJA-FJR-FRL-PJC-FJC-SGS-DDT-DHT-DLT"};

// Answers 0 both for a code outside the class and when there is no date or no service code to
// test.
int32_t service_maternite(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date) {
  if (date == 0) return 0;
  const uint8_t* code = nullptr;
  uint64_t longueur = 0;
  if (!Beneficiaire_CodeService(rang, zone, utilise, date, &code, &longueur)) return 0;
  return EstCodeTablmat(reinterpret_cast<const char*>(code), longueur);
}

// The invoice's own date: the prescription date for a laboratory, else the invoice date.
uint32_t date_facture() {
  const Bloc f = Zone(ZoneFacture.donnees, ZoneFacture.utilise);
  const auto specialite = LireNombre(f.champ(zf::kPraticien, zf::champ::kPraticienSpecialite));
  if (specialite && EstSpecialiteLB(static_cast<int32_t>(*specialite))) {
    // The first filled date wins, in the order 1211, 1213, 1214. If that one is unreadable, the
    // later groups are not tried and the invoice date is used.
    Champ prescription = f.champ(zf::kPrescripteurLiberal, zf::champ::kPrescripteurLiberalDate);
    if (!prescription.rempli())
      prescription = f.champ(zf::kPrescripteurSalarie, zf::champ::kPrescripteurSalarieDate);
    if (!prescription.rempli())
      prescription = f.champ(zf::kPrescripteurBenevole, zf::champ::kPrescripteurSalarieDate);
    if (const uint32_t date = LireDate(prescription); date != 0) return date;
  }
  return LireDate(f.champ(zf::kIdentification, zf::champ::kIdentificationDate));
}

}  // namespace

// The table's column 1 for the code: "1" in the class, "0" out of it, anything else (or no line)
// leaves the fixed list's answer. The column is read into two bytes: its first character counts.
int32_t ClasseActes_Contient(const ClasseActes& classe, const char* code, uint64_t longueur) {
  if (code == nullptr) return 0;
  // Computed first because it is the answer for each case the table leaves open: with a line
  // "IC,0" the code IC is out, with "IC,N" or no line it stays in.
  const int32_t fixe = Liste_Contient(classe.liste, code, longueur) ? 1 : 0;
  char colonne[2] = {};
  if (Table_Lire(code, longueur, 1, classe.table, colonne, sizeof colonne) != 1) return fixe;
  if (colonne[0] == '1') return 1;
  if (colonne[0] == '0') return 0;
  return fixe;
}

int32_t EstCodeTabcodig(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTabcodig, code, longueur);
}

int32_t EstCodeTablmat(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTablmat, code, longueur);
}

int32_t EstActeComplement(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTablcomp, code, longueur);
}

// Counts all acts and those of the class, then compares. An act with an empty code counts only in
// the total, so IC beside an empty code is a mix and gives 0. Without acts both counts are 0 and
// the answer is 1.
int32_t Facture_ActesTabcodigTousOuAucun(const uint8_t* zone, uint64_t utilise) {
  int64_t actes = 0, tabcodig = 0;
  Facture_ParcourirActes(zone, utilise, [&](const LigneActe& acte) {
    ++actes;
    const Champ code = acte.champ(zf::Role::code);
    if (code.rempli() &&
        EstCodeTabcodig(reinterpret_cast<const char*>(code.donnees), code.longueur))
      ++tabcodig;
    return true;
  });
  return tabcodig == actes || tabcodig == 0 ? 1 : 0;
}

int32_t Couverture_EstMaterniteReference(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return service_maternite(rang, zone, utilise, DateReference());
}

// `zone` supplies the beneficiary's rights, while the date is read from ZoneFacture, which must
// therefore already hold the invoice.
int32_t Couverture_EstMaterniteALaDate(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return service_maternite(rang, zone, utilise, date_facture());
}
