/*
 * Checks the folder command from end to end: invoices are recorded in a real index in a temporary
 * directory, the command is run as a host program, and the answer is read back. The fixture must
 * point the profile at that directory before a command runs, since the command finds the index
 * through it.
 */
#include "commande_dossier.h"

#include <gtest/gtest.h>

#include <string>

#include "commande_essai_test.h"
#include "liste_dossiers.h"
#include "retour.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;

class CommandeDossier : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    thelvane::test::creer_dossiers(dossier_ / "FSE");
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", (dossier_ / "FSE").c_str(),
                              Chemin_ProfilPrincipal());
    CommandeDossier_Installer();
  }
  std::string hote(const char* parametre) {
    // Mode and parameter are set for each call, as the dispatcher clears the mode at the end of a
    // command.
    Mode_KOB = kModeCommandeHote | 0x40000000;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    KOB_Command(0, 123);
    return Retour_DernierResultat();
  }
};

TEST_F(CommandeDossier, answers_the_first_invoice_of_the_folder) {
  const std::string fse = dossier_ / "FSE";
  ASSERT_EQ(ListeDossiers_Ajouter(fse.c_str(), "000000012", "DOSS-42"), 0);
  ASSERT_EQ(ListeDossiers_Ajouter(fse.c_str(), "000000013", "DOSS-43"), 0);
  // A second invoice for DOSS-42: the expected answer stays 000000012, the first one recorded.
  ASSERT_EQ(ListeDossiers_Ajouter(fse.c_str(), "000000014", "DOSS-42"), 0);
  const std::string incorrect = "EValeur de numéro de dossier incorrecte"_w1252.c_str();
  struct Cas {
    const char* parametre;
    std::string resultat;
  };
  const Cas cas[] = {
      {"GDOSS-42", "%000000012"}, {"GDOSS-43", "%000000013"},
      // A dossier is compared literally: "?" is a character of the number, not a pattern.
      {"GDOSS-4?", incorrect},    {"GDOSS-44", incorrect},    {"G", incorrect},
      {"", incorrect},            {"GDOSS,42", incorrect},    {"G1234567890123456", incorrect},
  };
  for (const Cas& c : cas) EXPECT_EQ(hote(c.parametre), c.resultat) << c.parametre;
  // The loop ends on a refused row, so the last box is the one that refusal opened.
  ASSERT_FALSE(g.boites.empty());
  EXPECT_EQ(g.boites.back(), std::string("Sélection de numéro de dossier|"
                                         "Valeur de numéro de dossier incorrecte"_w1252.c_str()));
}

}  // namespace
