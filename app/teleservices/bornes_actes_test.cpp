// The commitment request's act date bounds, as the complementary-insurer service installs them:
// the tariff rules' bounds over the invoice's act lines, so that a commitment ending before the
// last act asks whether to go on.
#include <gtest/gtest.h>

#include <string>

#include "cp1252.h"
#include "requete_idb.h"
#include "requete_idb_essai_test.h"

using thelvane::cp1252::operator""_w1252;
using namespace thelvane::test;

namespace {

// An act line of group 1610 (16 fields): its number and its execution date AAAAMMJJ0000.
std::string acte(int numero, const char* date) {
  return "1610|" + std::to_string(numero) + "|" + date + "0000" + std::string(14, '|') + "\n";
}

class BornesActes : public EssaiServiceAMC {
 protected:
  void SetUp() override {
    EssaiServiceAMC::SetUp();
    // The fixture's doubles, with the bounds that the service's own installer puts in place.
    const ServicesServiceAMC doubles = ServiceAMC_DefinirServices(ServicesServiceAMC{});
    ServiceAMC_Installer();
    ServicesServiceAMC s = doubles;
    s.bornes_dates = ServiceAMC_DefinirServices(ServicesServiceAMC{}).bornes_dates;
    ServiceAMC_DefinirServices(s);
    bornes_ = s.bornes_dates;
  }
  int32_t (*bornes_)(const uint8_t*, uint64_t, uint32_t*, uint32_t*) = nullptr;
};

TEST_F(BornesActes, the_bounds_are_the_first_and_last_dates_of_the_act_lines) {
  facture_.poser(ZoneFacture, "1100|||3\n" + acte(1, "20260612") + acte(2, "20260601") +
                                  acte(3, "20260615"), 256);
  uint32_t debut = 0, fin = 0;
  ASSERT_EQ(bornes_(ZoneFacture.donnees, ZoneFacture.utilise, &debut, &fin), 1);
  EXPECT_EQ(debut, 20260601u);
  EXPECT_EQ(fin, 20260615u);
  // No act line: nothing known, the bounds left as they were.
  facture_.poser(ZoneFacture, "1100|||3\n", 256);
  debut = fin = 7;
  EXPECT_EQ(bornes_(ZoneFacture.donnees, ZoneFacture.utilise, &debut, &fin), 0);
  EXPECT_EQ(debut + fin, 14u);
}

TEST_F(BornesActes, a_commitment_ending_before_the_last_act_line_asks_whether_to_go_on) {
  facture_.poser(ZoneFacture, "1100|||3\n1110|000000001||20260615\n" + acte(1, "20260605") +
                                  acte(2, "20260612") +
                                  "1321|89|12345678|ADH00001|                |T1H1||||||||\n",
                 256);
  scenario_amc().reponses = {"Réponse : \nId demande : 42\n\n[IDB]\nId=REP-1\nIddemande=_42\n"
                             "AMC=12345678\nAdh=ADH123456\nDate1=01/01/2026\nDate2=31/12/2026\n"
                             "Service=090\nEngagement=ENG1234567\nDate_fin_engagement=10/06/2026\n"_w1252
                                 .c_str()};
  coquille_.ajouter_reponse(2);
  EXPECT_EQ(repondre("", [] {
              const int32_t r = IDB_Requete(0);
              IDB_Terminer(0);
              return r;
            }),
            1);
  EXPECT_NE(lire_fichier(interface_amc("Erreurs.par"))
                .find("Voulez-vous sinon continuer en neutralisant les montants AMC"),
            std::string::npos);
}

}  // namespace
