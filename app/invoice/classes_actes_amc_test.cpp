#include "classes_actes_amc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"

namespace {

namespace fs = std::filesystem;

// An application folder with an empty tables directory; `installer_tables` lays the three class
// tables of fixtures/tab into it.
class ClassesActesAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    tables_ = dossier_ / "Tables";
    fs::create_directory(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    Table_DefinirFichier("");
    FichiersMemoire_ReinitialiserPourTests();
  }
  void TearDown() override {
    Table_DefinirFichier("");
    RepertoireCharge_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }
  void installer_tables() {
    for (const char* nom : {"actpresc.tab", "actprete.tab", "actpreco.tab"})
      fs::copy_file(thelvane::test::dossier_sources() + "/fixtures/tab/" + nom,
                    tables_ + "/" + nom);
  }
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_;
};

struct Classes {
  int32_t presc, prete, preco;
  bool operator==(const Classes&) const = default;
};

Classes classes(const char* code) {
  const uint64_t n = std::strlen(code);
  return {Acte_EstActpresc(code, n), Acte_EstActprete(code, n), Acte_EstActpreco(code, n)};
}

std::ostream& operator<<(std::ostream& o, const Classes& c) {
  return o << c.presc << c.prete << c.preco;
}

TEST_F(ClassesActesAMC, each_class_is_its_fixed_list_overridden_code_by_code_by_its_table) {
  const struct {
    const char* code;
    Classes sans_tables, avec_tables;
  } cas[] = {
      {"TE1", {1, 1, 0}, {1, 1, 0}},
      {"TE2", {1, 1, 0}, {1, 0, 0}},  // actprete "TE2,0": out of actprete only
      {"TDT", {1, 0, 0}, {0, 0, 0}},  // actpresc "TDT,0"
      {"TLE", {1, 0, 0}, {1, 0, 0}},  // actpresc "TLE,N": the fixed list decides
      {"TLS", {0, 0, 1}, {0, 0, 1}},  // actpreco "TL?,X": the fixed list decides
      {"TLC", {0, 0, 0}, {0, 0, 1}},  // actpreco "TLC,1": put in
      {"TLA", {0, 0, 0}, {0, 0, 0}},  // "TL?,X" never puts a code in
      {"TE", {0, 0, 0}, {0, 0, 0}},   // a whole item, not a prefix
      {"te1", {0, 0, 0}, {0, 0, 0}},
      {"", {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cas) EXPECT_EQ(classes(c.code), c.sans_tables) << c.code;
  installer_tables();
  for (const auto& c : cas) EXPECT_EQ(classes(c.code), c.avec_tables) << c.code;
  // Counted codes: the first three characters of "TE1X" are a class code.
  EXPECT_EQ(Acte_EstActprete("TE1X", 3), 1);
  EXPECT_EQ(Acte_EstActprete("TE1X", 4), 0);
  EXPECT_EQ(Acte_EstActpresc(nullptr, 0), 0);
}

// An invoice zone of act lines (group 1600 naming its detail group and occurrence, the detail
// group with the code in its code field: 4 in 1610, 3 in 1620 and 1630).
thelvane::test::Octets facture(const std::string& actes) {
  return thelvane::test::depuis_texte("1110|000000001||202406150000\n" + actes +
                                      "1910||1000\n");
}

TEST_F(ClassesActesAMC, an_invoice_holds_a_class_when_one_act_line_has_a_code_of_it) {
  installer_tables();
  const struct {
    const char* actes;
    Classes attendu;
  } cas[] = {
      {"", {0, 0, 0}},
      {"1600|1|1610|1\n1610|1|20240615|0|C\n", {0, 0, 0}},
      // The code of a 1610 is field 4; of a 1620 or 1630 field 3.
      {"1600|1|1610|1\n1610|1|20240615|0|C\n1600|2|1610|2\n1610|2|20240615|0|TE1\n", {1, 1, 0}},
      {"1600|1|1620|1\n1620|1|20240615|TLS\n", {0, 0, 1}},
      {"1600|1|1630|1\n1630|1|20240615|TLC\n", {0, 0, 1}},
      {"1600|1|1620|1\n1620|1|20240615|0|TE1\n", {0, 0, 0}},
      // The act line names its detail group's occurrence.
      {"1600|1|1610|2\n1610|1|20240615|0|TE1\n1610|2|20240615|0|C\n", {0, 0, 0}},
      // An empty or missing code, an unknown detail group, an occurrence that is not there.
      {"1600|1|1610|1\n1610|1|20240615|0|\n1600|2|1630|1\n1600|3|1710|1\n1710|TE1|TE1|TE1\n"
       "1600|4|1620|9\n",
       {0, 0, 0}},
      // The walk ends at the first group 1600 without field 1.
      {"1600|1|1610|1\n1610|1|20240615|0|C\n1600\n1600|3|1610|2\n1610|2|20240615|0|TE2\n",
       {0, 0, 0}},
  };
  for (const auto& c : cas) {
    const auto z = facture(c.actes);
    const Classes obtenu{Facture_ContientActpresc(z.data(), z.size()),
                         Facture_ContientActprete(z.data(), z.size()),
                         Facture_ContientActpreco(z.data(), z.size())};
    EXPECT_EQ(obtenu, c.attendu) << c.actes;
  }
  EXPECT_EQ(Facture_ContientActpresc(nullptr, 0), 0);
}

TEST_F(ClassesActesAMC, the_walk_gives_each_act_line_its_detail_group_and_block) {
  const auto z = facture(
      "1600|1|1610|1\n1610|1|20240615|0|C\n1870||12345678|9\n"
      "1600|2|1620|1\n1620|1|20240616|PH4\n");
  std::vector<std::string> vus;
  Facture_ParcourirActes(z.data(), z.size(), [&](const LigneActe& a) {
    vus.push_back(std::to_string(a.ligne) + ":" + std::to_string(a.groupe) + ":" +
                  std::string(a.champ(zone_facture::Role::date).texte()) + ":" +
                  std::string(a.bloc.champ(1870, 2).texte()));
    return true;
  });
  // The last act's block runs to the end of the zone: it holds no 1870.
  EXPECT_EQ(vus, (std::vector<std::string>{"1:1610:20240615:12345678", "2:1620:20240616:"}));
  int32_t appels = 0;
  Facture_ParcourirActes(z.data(), z.size(), [&](const LigneActe&) { return ++appels < 1; });
  EXPECT_EQ(appels, 1);
}

}  // namespace
