// End to end, a host's complementary formula on the invoice's road: the formula of the host's
// [AMC] keys is checked with the tariff front's module assistance before the pricing, on the
// workstation of route_amc_test.h (the tariff front and its five modules on the test norm).
#include <gtest/gtest.h>

#include <string>

#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;

class PosteRouteAMCFormule : public PosteRouteAMCModules {};

// The host's formula for every act is checked with the company module's assistance before the
// pricing: the front passes the module's proposals (each with its two texts before its
// parameters' count) back to the workstation, which finds the host's formula 001 among them.
// The host is answered neither the front's parameter error nor the formula's refusal.
TEST_P(PosteRouteAMCFormule, the_hosts_formula_is_checked_by_the_modules_assistance) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + GetParam().amc);
  const std::string reponse = hote.demander("EXEC://A");
  EXPECT_EQ(reponse.find("Erreur de param\xE8tre d'entr\xE9" "e"), std::string::npos) << reponse;
  EXPECT_EQ(reponse.find("Formule AMC sp\xE9" "cifi\xE9" "e incorrecte"), std::string::npos) << reponse;
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  const std::size_t verification = sortie.find("ZUV_Assistance V\xE9rif. (MotifAppel P, iSelect 1) = 0 ");
  ASSERT_NE(verification, std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Ident. Structure = 3760, (longueur = 044)\nChamp 001, (001)  <1>\nChamp 002, (003)  <001>\n"
                        "Champ 003, (017)  <Ticket moderateur>\nChamp 004, (017)  <Formule de calcul>\n"
                        "Champ 005, (001)  <0>\n",
                        verification),
            std::string::npos)
      << sortie.substr(verification);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCFormule,
    ::testing::Values(CasRouteAMC{"company", carte_societe("4"), "4", "[AMC]\r\nFormule_0=001$0\r\n", ""}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace
