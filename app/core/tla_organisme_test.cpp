// The portable terminal's destination bodies, as installed at start-up: table An3_421 of the
// tables directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chemins.h"
#include "commande_essai_test.h"
#include "tla.h"
#include "tla_interne.h"

namespace {

// Empties the services and keeps the previous set, so the lookup under test is the one
// TLA_Installer provides, reading a Tables directory private to the test.
class TlaOrganisme : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    avant_ = TLA_DefinirServices(ServicesTLA{});
    thelvane::test::creer_dossiers(dossier_ / "Tables");
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    TLA_Installer();
  }
  void TearDown() override {
    TLA_DefinirServices(avant_);
    RepertoireCharge_Definir("Tables", "");
    CommandeEssai::TearDown();
  }
  ServicesTLA avant_;
};

TEST_F(TlaOrganisme, the_destination_caisse_comes_from_table_an3_421) {
  thelvane::test::ecrire_fichier(dossier_ / "Tables/An3_421.tab",
                                 "01+751+0751+CPAM DE PARIS+752+751\r\n01+xx1+Tous+CPAM EN 1+xx1\r\n");
  struct Cas {
    const char *regime, *caisse, *centre;
    int32_t trouve;
    const char* code;
  };
  // 751 meets the first row and yields its last column, 752. 921 ends in 1, fits xx1 and comes
  // back unchanged. 752 fits neither row, and regime "1" does not match "01".
  for (const Cas& c : {Cas{"01", "751", "0751", 1, "752"}, Cas{"01", "921", "0001", 1, "921"},
                       Cas{"01", "752", "0752", 0, ""}, Cas{"1", "751", "0751", 0, ""}}) {
    char code[4] = "???";
    EXPECT_EQ(tla_services().chercher_organisme(c.regime, c.caisse, c.centre, code) != 0,
              c.trouve != 0)
        << c.caisse;
    EXPECT_STREQ(code, c.code) << c.caisse;
  }
}

}  // namespace
