/*
 * Checks how act codes are sorted into the classes tabcodig, Tablmat and complement, and what
 * follows from those classes for a whole invoice and for maternity coverage. The fixture builds a
 * fresh application folder, main profile and empty tables folder, so a class first answers from
 * its fixed list and then, once a test has written a .tab file, from that table. Invoice and
 * rights zones are built in memory from lists of groups and handed over as bytes. One test also
 * points the global ZoneFacture at such bytes, which is why the fixture clears it together with
 * the in-memory files and settings.
 */
#include "classes_actes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using thelvane::test::GroupeEssai;
using thelvane::test::zone_essai;
namespace zf = zone_facture;

namespace {

using Octets = std::vector<uint8_t>;

// An application folder with its tables folder, the reference date 15/06/24 and the working
// date 15/06/26.
class ClassesActes : public ::testing::Test {
 protected:
  // The order matters: the application folder is set first because the path of the main profile is
  // asked for on the next lines, and the tables folder must exist before it is registered under
  // the name "Tables".
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // The text goes through _w1252 because the section and key names carry accents, and the file
    // must hold them as single Windows-1252 bytes.
    thelvane::test::ecrire_fichier(
        Chemin_ProfilPrincipal(),
        "[Paramètres]\nDate_du_jour=15/06/26\n[Bénéficiaire]\nDate_référence=15/06/24\n"_w1252.c_str());
    tables_ = dossier_ / "Tables";
    std::filesystem::create_directory(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    Table_DefinirFichier("");
    FichiersMemoire_ReinitialiserPourTests();
  }
  void TearDown() override {
    ZoneFacture = {};
    Table_DefinirFichier("");
    RepertoireCharge_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  // A table file of the given data lines.
  void table(const std::string& nom, const std::vector<std::string>& lignes) {
    // Three header lines, then the data lines between #DEBUT and #FIN, each ended by CR LF. The
    // name is used twice, inside the header and as the file name.
    std::string texte = "Table " + nom + "\r\nVersion: 1\r\n#DEBUT\r\n";
    for (const auto& l : lignes) texte += l + "\r\n";
    thelvane::test::ecrire_fichier(tables_ + "/" + nom + ".tab", texte + "#FIN\r\n");
  }
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_;
};

int32_t tabcodig(const std::string& code) { return EstCodeTabcodig(code.data(), code.size()); }

TEST_F(ClassesActes, a_class_table_overrides_the_fixed_list_code_by_code) {
  // The same codes are asked twice, before and after the table is written, with no reset in
  // between. An answer given while the table was missing must therefore not stick.
  const struct {
    const char* code;
    int32_t sans_table, avec_table;
  } cas[] = {
      {"IC", 1, 0},    // taken out by "IC,0"
      {"AMI", 0, 1},   // put in by "AMI,1"
      {"IG", 1, 1},    // "IG,x": any other value keeps the fixed answer
      {"IPE", 1, 1},   // no line
      {"C", 0, 1},     // "C+10": only the column's first character counts
      {"ICS", 1, 1},
      {"FHV", 1, 0},   // "F?V,0": a '?' of the key matches any character
      {"FMV", 1, 0},
      {"IVE", 1, 1},
      {"", 0, 0},
      {"I", 0, 0},
      {"ic", 0, 0},
  };
  for (const auto& c : cas) EXPECT_EQ(tabcodig(c.code), c.sans_table) << c.code;
  table("tabcodig", {"IC,0", "AMI,1", "IG,x", "C+10", "F?V,0", "V"});
  for (const auto& c : cas) EXPECT_EQ(tabcodig(c.code), c.avec_table) << c.code;
  // A counted code: the first two characters of "ICS" are "IC".
  EXPECT_EQ(EstCodeTabcodig("ICS", 2), 0);
  // With all three characters counted, "ICS" meets no line of the table, so the fixed answer 1
  // stands. With two counted, the code is "IC" and the line "IC,0" takes it out.
  EXPECT_EQ(EstCodeTabcodig("ICS", 3), 1);
  EXPECT_EQ(EstCodeTabcodig(nullptr, 0), 0);
}

TEST_F(ClassesActes, maternity_and_complement_classes_keep_their_own_lists_and_tables) {
  const struct {
    int32_t (*predicat)(const char*, uint64_t);
    const char* code;
    int32_t attendu;
  } sans_table[] = {
      {EstCodeTablmat, "0103", 1},    {EstCodeTablmat, "9003", 1},   {EstCodeTablmat, "0104", 0},
      {EstCodeTablmat, "103", 0},     {EstCodeTablmat, "IC", 0},     {EstActeComplement, "ATD", 1},
      {EstActeComplement, "DLT", 1},  {EstActeComplement, "FJC", 1}, {EstActeComplement, "IC", 0},
      {EstActeComplement, "0103", 0},
  };
  for (const auto& c : sans_table)
    EXPECT_EQ(c.predicat(c.code, std::strlen(c.code)), c.attendu) << c.code;
  // The lines change one fixed code and add one new code per table. "9003" has no line in Tablmat
  // and keeps its fixed answer 1.
  table("Tablmat", {"0103,0", "0104,1"});
  table("Tablcomp", {"ATD,0", "XYZ,1"});
  EXPECT_EQ(EstCodeTablmat("0103", 4), 0);
  EXPECT_EQ(EstCodeTablmat("0104", 4), 1);
  EXPECT_EQ(EstCodeTablmat("9003", 4), 1);
  EXPECT_EQ(EstActeComplement("ATD", 3), 0);
  EXPECT_EQ(EstActeComplement("XYZ", 3), 1);
  // Each class reads its own table only.
  EXPECT_EQ(EstCodeTabcodig("XYZ", 3), 0);
}

TEST_F(ClassesActes, the_test_norm_tables_decide_as_their_description_says) {
  thelvane::test::installer_norme_tab(tables_, {"tabcodig", "Tablmat", "Tablcomp"});
  const struct {
    int32_t (*predicat)(const char*, uint64_t);
    const char* code;
    int32_t attendu;
  } cas[] = {
      {EstCodeTabcodig, "IPE", 0},    {EstCodeTabcodig, "AMI", 1},    {EstCodeTabcodig, "IVE", 1},
      {EstCodeTabcodig, "C", 0},      {EstCodeTabcodig, "IC", 1},     {EstCodeTablmat, "0110", 0},
      {EstCodeTablmat, "0111", 1},    {EstCodeTablmat, "0599", 1},    {EstCodeTablmat, "9003", 1},
      {EstCodeTablmat, "0103", 1},    {EstCodeTablmat, "0600", 0},    {EstActeComplement, "SGS", 0},
      {EstActeComplement, "MCG", 1},  {EstActeComplement, "FJX", 1},  {EstActeComplement, "ATD", 1},
      {EstActeComplement, "FJXX", 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(c.predicat(c.code, std::strlen(c.code)), c.attendu) << c.code;
}

// An act: its group 1600 naming its detail group, the detail group with the code in its code
// field, and its complement 2020.
std::vector<GroupeEssai> acte(int numero, int detail, int occurrence, const std::string& code) {
  // The detail type kDetailActe gets 16 fields and the other types get 12, so the code field given
  // by RoleDetail has to fall inside that size.
  std::vector<std::string> entete(13), details(detail == zf::kDetailActe ? 16 : 12);
  entete[0] = std::to_string(numero);
  entete[1] = std::to_string(detail);
  entete[2] = std::to_string(occurrence);
  details[0] = std::to_string(numero);
  details[1] = "202506150000";
  // RoleDetail counts fields from 1 while the vector counts from 0, hence the minus one.
  details[zf::RoleDetail(detail, zf::Role::code) - 1] = code;
  return {{1600, entete}, {static_cast<uint16_t>(detail), details}, {2020, {entete[0], ""}}};
}

Octets facture(std::initializer_list<std::vector<GroupeEssai>> actes,
               std::vector<GroupeEssai> queue = {}) {
  // Two groups that are not acts come first, so the function under test has to find the first 1600
  // by itself.
  Octets z = zone_essai({{1100, std::vector<std::string>(10)}, {1440, {"", "", ""}}});
  auto ajouter = [&z](const GroupeEssai& g) {
    const Octets o = zone_essai({g});
    z.insert(z.end(), o.begin(), o.end());
  };
  for (const auto& a : actes)
    for (const auto& g : a) ajouter(g);
  // The extra groups go behind the acts, which lets a case place an unfinished 1600 or the totals
  // group there.
  for (const auto& g : queue) ajouter(g);
  return z;
}

TEST_F(ClassesActes, an_invoice_has_all_or_none_of_its_acts_of_class_tabcodig) {
  const struct {
    // Mixed acts give 0, and acts all inside or all outside the class give 1. An invoice with no
    // act counts as "none" and gives 1 as well.
    const char* cas;
    Octets zone;
    int32_t attendu;
  } cas[] = {
      {"no act", facture({}), 1},
      {"IC and C", facture({acte(1, 1610, 1, "IC"), acte(2, 1610, 2, "C")}), 0},
      {"IC and IG", facture({acte(1, 1610, 1, "IC"), acte(2, 1610, 2, "IG")}), 1},
      {"C and V", facture({acte(1, 1610, 1, "C"), acte(2, 1610, 2, "V")}), 1},
      {"an empty code is not tabcodig", facture({acte(1, 1610, 1, "IC"), acte(2, 1610, 2, "")}), 0},
      {"the code field of 1620 and 1630",
       facture({acte(1, 1620, 1, "IC"), acte(2, 1630, 1, "IK"), acte(3, 1610, 1, "IG")}), 0},
      {"1620 acts alone", facture({acte(1, 1620, 1, "IPD"), acte(2, 1620, 2, "IVE")}), 1},
      {"a 1600 without field 1 ends the acts",
       facture({acte(1, 1610, 1, "IC")}, {{1600, {}}, {1610, {"2", "", "", "C"}}}), 1},
      {"totals behind the acts", facture({acte(1, 1610, 1, "IC")}, {{1910, {"1", "", "", "", "", ""}}}), 1},
  };
  for (const auto& c : cas)
    EXPECT_EQ(Facture_ActesTabcodigTousOuAucun(c.zone.data(), c.zone.size()), c.attendu) << c.cas;
  // The class table counts too: C put in makes "IC and C" all of the class.
  table("tabcodig", {"C,1"});
  // cas[1] is the "IC and C" case, so new cases must not be put before it. It gave 0 from the
  // fixed list; with "C,1" both acts are in the class and the answer turns to 1.
  EXPECT_EQ(Facture_ActesTabcodigTousOuAucun(cas[1].zone.data(), cas[1].zone.size()), 1);
}

// A rights zone with one beneficiary whose coverage periods carry service codes: 0103 in 2024,
// 0200 in the first half of 2025, 9003 from 01/07/2025.
Octets droits() {
  // Each group 106 holds a start date, an end date, an empty field and the service code. The last
  // period has no end date and stays open.
  return zone_essai({{101, std::vector<std::string>(14)},
                     {104, {"", "", "ANNE"}},
                     {106, {"20240101", "20241231", "", "0103"}},
                     {106, {"20250101", "20250630", "", "0200"}},
                     {106, {"20250701", "", "", "9003"}}});
}

TEST_F(ClassesActes, maternity_at_the_reference_date_and_at_the_invoice_date) {
  const Octets d = droits();
  // The profile's reference date 15/06/24 lies in the period 20240101 to 20241231, whose code 0103
  // is a maternity code. Beneficiary 2 is not in the zone, which gives 0.
  EXPECT_EQ(Couverture_EstMaterniteReference(1, d.data(), d.size()), 1);  // 15/06/24: 0103
  EXPECT_EQ(Couverture_EstMaterniteReference(2, d.data(), d.size()), 0);

  // The invoice date, or a laboratory's prescription date.
  const struct {
    const char* specialite;
    // The prescription date counts for the specialities 30 and 39 and is ignored for 01. In the
    // case "2025O615" a letter O stands where a zero belongs, so that text is no date and the
    // invoice date 15/07/2025 decides, which falls in the 9003 period and gives 1.
    std::vector<GroupeEssai> prescription;
    const char* date_facture;
    int32_t attendu;
  } cas[] = {
      {"01", {}, "202506150000", 0},                                    // 0200
      {"01", {{1211, {"", "", "202407010000"}}}, "202506150000", 0},    // not LB: invoice date
      {"30", {{1211, {"", "", "202407010000"}}}, "202506150000", 1},    // LB: prescription 2024
      {"30", {{1211, {"", "", ""}}, {1213, {"", "", "", "202508010000"}}}, "202506150000", 1},
      {"30", {{1214, {"", "", "", "2025O615"}}}, "202507150000", 1},    // no date: invoice date
      {"39", {}, "202507150000", 1},                                    // 9003, open end
      {"30", {}, "", 0},                                                // no date at all
      {"30", {}, "000000000000", 0},
  };
  for (const auto& c : cas) {
    std::vector<std::string> praticien(17);
    // Index 5 is field 6 of group 1120, the practitioner's speciality.
    praticien[5] = c.specialite;
    Octets f = zone_essai({{1110, {"000000001", "1", c.date_facture}}, {1120, praticien}});
    for (const auto& g : c.prescription) {
      const Octets o = zone_essai({g});
      f.insert(f.end(), o.begin(), o.end());
    }
    // The global zone borrows the bytes of f, which live for this pass of the loop only. Capacity
    // equals the used size, so there is no room for an insertion.
    ZoneFacture = {f.data(), f.size(), f.size()};
    EXPECT_EQ(Couverture_EstMaterniteALaDate(1, d.data(), d.size()), c.attendu)
        << c.specialite << " " << c.date_facture;
  }
}

}  // namespace
