// End to end, a host's complementary formula on the invoice's road: the formula of the host's
// [AMC] keys is checked with the tariff front's module assistance before the pricing, on the
// workstation of route_amc_test.h (the tariff front and its five modules on the test norm), then
// given to the module's pricing with the act.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;

// The refusal of a formula the module does not propose for the act, as the host reads it.
const std::string kFormuleRefusee =
    "OK/EFormule AMC sp\xE9" "cifi\xE9" "e incorrecte, inutile ou non reconnue parmi les formules autoris\xE9" "es\n"
    "Cette formule est effac\xE9" "e. Utiliser l'Assistance AMC pour analyser la situation et \xE9" "ventuellement "
    "s\xE9" "lectionner une autre formule [1]";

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

class PosteRouteAMCFormulePrix : public PosteRouteAMCModules {};

// The host reads both cards, drops one consultation of 25.00 (17.50 statutory) with its formula
// for every act, and formats the invoice. The formula is first put to the assistance of the
// module the card's insurer is routed to (the front answers the module's proposals, status 0).
// A formula the module proposes goes with the act to the module's pricing: the invoice is
// formatted, ciphered and signed, its summary Facture.par and its act record 4A carrying the
// amount the module gave by that formula. A formula the module does not propose (none proposed
// at all, or others) is refused with the check's own message: no invoice is made.
TEST_P(PosteRouteAMCFormulePrix, the_hosts_formula_reaches_the_modules_pricing_or_is_refused) {
  const CasRouteAMC& c = GetParam();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + c.amc);
  const std::string reponse = hote.demander("EXEC://A");
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  // The module's assistance answered the check, whatever it proposed.
  EXPECT_NE(sortie.find("ZUV_Assistance V\xE9rif. (MotifAppel P, iSelect 1) = 0 "), std::string::npos) << sortie;
  if (c.montants.rfind("OK/E", 0) == 0) {
    EXPECT_EQ(reponse, c.montants + kFin);
    EXPECT_EQ(sortie.find("ZUV_Tarification"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("FSE/File000000001.fse")));
    // The refused formula is gone with the whole [AMC] section of the profile.
    EXPECT_EQ(lire_fichier(dossier_.chemin("ThelvaneOSX.ini")).find("Formule_0="), std::string::npos);
    return;
  }
  EXPECT_EQ(reponse, "OK/A_000000001" + kFin);
  for (const std::string etape : {"ZUV_Tarification = 0 ", "Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  // The formula went with the act to the pricing: the request's group 3710 (act 1, the code).
  const std::size_t tarification = sortie.rfind("ZUV_Tarification = 0 ");
  ASSERT_NE(tarification, std::string::npos);
  const std::size_t formule = sortie.rfind("Ident. Structure = 3710, ", tarification);
  ASSERT_NE(formule, std::string::npos);
  const std::string code = c.amc.substr(c.amc.find("Formule_0=") + 10, 3);
  EXPECT_NE(sortie.find("Champ 001, (001)  <1>\nChamp 002, (003)  <" + code + ">\n", formule), std::string::npos)
      << sortie.substr(formule, 160);
  EXPECT_EQ(montants_lus(), c.montants);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCFormulePrix,
    ::testing::Values(
        // The company proposes 001 and 010 to a general practitioner: 001 is 100 % of the
        // patient's part.
        CasRouteAMC{"company", carte_societe("4"), "4", "[AMC]\r\nFormule_0=001$0\r\n",
                    "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"},
        // 040 is one of the company's formulas, but not one it proposes to that speciality.
        CasRouteAMC{"company_formula_not_proposed", carte_societe("4"), "4", "[AMC]\r\nFormule_0=040$0\r\n",
                    kFormuleRefusee},
        // The provident institution reads its guarantees from the card, which has none: it
        // proposes no formula.
        CasRouteAMC{"provident_guarantees_on_the_card", carte_societe("8"), "8", "[AMC]\r\nFormule_0=001$0\r\n",
                    kFormuleRefusee},
        // With the complementary attestation presented, the provident institution prices by
        // the formulas of its table: 003 takes 15 % of the expense and the lump sum the host
        // gives (2.00).
        CasRouteAMC{"provident_attestation_presented", carte_societe("8") + "112|2|||||\n", "8",
                    "[AMC]\r\nFormule_0=003$1$7$200\r\n", "answer=575/575 summary=5.75/5.75/1.75\n4A 00000575\n"},
        // The family's module prices by the regime's tables (automatic mode): it proposes no
        // formula to a workstation's check.
        CasRouteAMC{"family_automatic", carte_routee("R"), "R", "[AMC]\r\nFormule_0=001$0\r\n", kFormuleRefusee},
        // The mutual proposes 001 and 002, not 040.
        CasRouteAMC{"mutual_formula_not_proposed", carte_routee("M"), "M", "[AMC]\r\nFormule_0=040$0\r\n",
                    kFormuleRefusee},
        // The mutual proposes 001 and 002; 002 gives half the patient's part.
        CasRouteAMC{"mutual", carte_routee("M"), "M", "[AMC]\r\nFormule_0=002$0\r\n",
                    "answer=375/375 summary=3.75/3.75/3.75\n4A 00000375\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace
