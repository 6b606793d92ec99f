// End to end, the patient card's complementary coverage zone (group 111) on the invoice's road:
// the workstation of route_amc_test.h (the tariff front and its modules on the test norm) bills a
// card whose complementary insurer is a company, a provident institution or a professional
// family's mutual, the card carrying its coverage zone. The application sends the zone with the
// invoice, the front hands it to the module, and the module prices the act from it (automatic
// processing, or the families' card logic) or refuses the zone. The amount, or the refusal, is
// read in the front's answer, in the summary Facture.par, in the act record 4A of the stored
// invoice and in the error report Erreurs.par the host is shown.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "route_amc_test.h"
#include "route_amc_traces_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;

// The same workstation with the tariff front's traces on (korum.ini's [commun]
// activationtraceslog4c and RepertoireConfigTrace): the log4crc.xml of "traces" routes the
// category "ZUV" of the front and its modules to "traces/ZUV.log".
class PosteZoneAMCCarte : public PosteRouteAMCTraces {
 protected:
  void avant_demarrage() override {
    PosteRouteAMCTraces::avant_demarrage();
    if (HasFatalFailure()) return;
    // The agricultural regime's funds, for a card of the MSA: each to itself.
    const std::string organismes = dossier_.chemin("Tables/An3_421.tab");
    thelvane::test::ecrire_fichier(organismes, lire_fichier(organismes) + "02+xxx+Tous+MSA+xxx\r");
    // The family mutual's conventions for the MSA's funds 751 (MSA) and 752 (its GAMEX branch),
    // routed as the general regime's.
    const std::string conventions = dossier_.chemin("Tables/Convention.tab");
    std::string texte = lire_fichier(conventions);
    const auto p_fin = texte.find("#FIN\r\n");
    if (p_fin != std::string::npos && !GetParam().aiguillage.empty())
      for (const char* caisse : {"751", "752"})
        texte.insert(p_fin, std::string("00005678,MUTUELLE FAMILLE,0,RO,02") + caisse + "1234,T,N\xE9" "ant,X,0," +
                                GetParam().aiguillage + ",1,0,X,900000001,RT,7,domaine-amc.fr\r\n");
    thelvane::test::ecrire_fichier(conventions, texte);
  }
};

// The lines of the module's trace that show how a case's invoice was routed: the MSA by its
// identifier to the card logic of the TC its regime line names, the GAMEX branch to the
// semi-manual mode.
const std::vector<std::pair<std::string, std::string>> kRoutageTrace{
    {"family_card_msa", "NomT5=T5MMSA"},
    {"family_card_msa", "Nom TC=TCM01"},
    {"family_card_msa", "Logique tarification carte"},
    {"family_card_gamex", "DEBUT Traitement specifique SEMI MANUEL"},
};

// The host reads both cards, drops one consultation C of 25.00 (responsibility tariff 25.00,
// 17.50 statutory, so 7.50 left; the treating doctor's pathway, 1180.1 "T") without any
// complementary amount or formula, and formats the invoice. The front hands the module every
// group it reads (its trace drops none of them), the card's zone among them: the answer, the
// summary, the act record 4A (its AMC amount) and the host's report carry the amount the zone
// gives, or the module's refusal of the zone, the invoice being then made with its complementary
// part dropped. The act record's ciphered part, deciphered as the receiver does, holds the act.
TEST_P(PosteZoneAMCCarte, the_cards_coverage_zone_prices_or_refuses_the_act) {
  const CasRouteAMC& c = GetParam();
  const std::string reponse = facturer(c.amc);
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("ZUV_Tarification = 0 "), std::string::npos);
  EXPECT_EQ(reponse + montants_lus() + diagnostics_lus() + rapport_lu(), c.montants);
  EXPECT_EQ(actes_dechiffres_b2(), "C 2500\n");
  const std::string trace = thelvane::test::contenu_ou_vide(dossier_.chemin("traces/ZUV.log"));
  ASSERT_NE(trace.find("Verification TCHPZIN en cours"), std::string::npos);
  for (const int groupe : {104, 111, 1130, 1180, 1910, 3500})
    EXPECT_EQ(trace.find("Ce groupe " + std::to_string(groupe) + " n est pas dans la table TCHPZIN"),
              std::string::npos)
        << groupe;
  // The routing decisions the module traces for the cases that show them.
  for (const auto& [nom, ligne] : kRoutageTrace)
    if (nom == c.nom) {
      EXPECT_NE(trace.find(ligne), std::string::npos) << ligne;
    }
}

// The families' contract of the card: class 1 by formula 004 (its cap and DR percentage valued
// by the card: 6.00 and 30 %), class 2 by formula 002 (10 % of the responsibility tariff, fixed).
const std::string kContratFamille = "A1B4C600C3000A2B2E0";

// The family card of carte_famille_zone() whose beneficiary's regime is the MSA (101.10 "02"),
// managed by the fund `caisse` (101.11, centre 1234 kept), his coverage situation 0200 of the
// agricultural regime's table (106.4; no exoneration outside a private-life accident).
std::string carte_famille_msa(const std::string& caisse) {
  std::string carte = carte_famille_zone(zone_commune(kContratFamille));
  const auto p = carte.find("|01|751|1234|");
  if (p != std::string::npos) carte.replace(p, 13, "|02|" + caisse + "|1234|");
  const auto c = carte.find("|0|0100");
  if (c != std::string::npos) carte.replace(c, 7, "|0|0200");
  return carte;
}

INSTANTIATE_TEST_SUITE_P(
    Zones, PosteZoneAMCCarte,
    ::testing::Values(
        // Mapping version 1, one rule: DPC 1 (the consultation C), display 3 (computed),
        // condition 2 (third-party payment) met, formula 123 whose ceiling comes from the rate
        // table (reference "A": rate 1, 5.00) and whose TR percentage from the zone's own value
        // (" /H": 1000, 10 %). First term: DR - MRO = 7.50 capped at 5.00; second: 10 % of 25.00
        // = 2.50; the lesser, 2.50 (remark 0503, computed with no amount given).
        CasRouteAMC{"company_rule_version_1", carte_zone_amc("4", "1! !3(  ![\"A ! /H"), "4", "",
                    "OK/A_000000001\r\n.\r\nanswer=250/250 summary=2.50/2.50/5.00\n4A 00000250\n"
                    "diagnostics=140503\nreport=1/ remarque 140503 : Montant AMC calcule [1]\n"},
        // Mapping version 0, the same rule by formula 050 (20 % of the expense: 5.00, below 7.50).
        CasRouteAMC{"company_rule_version_0", carte_zone_amc("4", "0! !3( R"), "4", "",
                    "OK/A_000000001\r\n.\r\nanswer=500/500 summary=5.00/5.00/2.50\n4A 00000500\n"
                    "diagnostics=140503\nreport=1/ remarque 140503 : Montant AMC calcule [1]\n"},
        // Version 0 contract type 0 ("_Q"): CT0's line, formula 123 with a ceiling of 20.00 and
        // 50 % of the responsibility tariff: 12.50, held to the 7.50 left.
        CasRouteAMC{"company_contract_type_0", carte_zone_amc("4", "0!_Q"), "4", "",
                    "OK/A_000000001\r\n.\r\nanswer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"
                    "diagnostics=140503\nreport=1/ remarque 140503 : Montant AMC calcule [1]\n"},
        // Version 1 contract type 3 (codes 0x5C 0x5B): CT3's three lines (DPC 1, 2, 3, formula
        // 001); DPC 1 and 2 apply to the act, DPC 1 wins on its definition priority: 100 % of the
        // expense, held to the 7.50 left.
        CasRouteAMC{"company_contract_type_3", carte_zone_amc("4", "1!\\["), "4", "",
                    "OK/A_000000001\r\n.\r\nanswer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"
                    "diagnostics=140503\nreport=1/ remarque 140503 : Montant AMC calcule [1]\n"},
        // 22 entries announced ("6"): the zone is unreadable (0505, blocking), no amount.
        CasRouteAMC{"company_unreadable_zone", carte_zone_amc("4", "06"), "4", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=240505\nreport=1/ avertissement 240505 : Zone de couverture complementaire illisible\n"},
        // Organisation 1234 with guarantees on the card (services type 7, table version 2 level
        // 5 packed in "10"); the zone: a responsible contract (option A), one percentage block
        // TR 15 % for guarantee 1, the guarantee the consultation C falls under. No ceiling on
        // the card: the ceiling is the 7.50 left; 15 % of 25.00 = 3.75 (0309: card and table at
        // the same level).
        CasRouteAMC{"provident_guarantee", carte_zone_amc("8", "00 #  \\!", "1234", "7", "10"), "8", "",
                    "OK/A_000000001\r\n.\r\nanswer=375/375 summary=3.75/3.75/3.75\n4A 00000375\n"
                    "diagnostics=180309\nreport=1/ remarque 180309 : Niveau carte egal au niveau des tables\n"},
        // The same block with the percentage type code 1, which is none: 0318, no amount.
        CasRouteAMC{"provident_invalid_zone", carte_zone_amc("8", "00 !  \\!", "1234", "7", "10"), "8", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=280318\nreport=1/ avertissement 280318 : Donnees de garanties en carte illisibles\n"},
        // Card logic (regime 01's TC at a known version, the zone present): the beneficiary is 51
        // on the act's day, class 0001 of the TC (a C at 18 to 65) is the card's class 1:
        // formula 004, 30 % of 25.00 = 7.50, the remainder capped at 6.00: 6.00.
        CasRouteAMC{"family_card_adult", carte_famille_zone(zone_commune(kContratFamille)), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=600/600 summary=6.00/6.00/1.50\n4A 00000600\n"
                    "diagnostics=\nreport=none\n"},
        // Born in 2015 (11): class 0002 (under 18), the card's class 2, formula 002: 2.50.
        CasRouteAMC{"family_card_child", carte_famille_zone(zone_commune(kContratFamille), "20150601"), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=250/250 summary=2.50/2.50/5.00\n4A 00000250\n"
                    "diagnostics=\nreport=none\n"},
        // Born in 1956 (70): no class of the TC holds, the card has no generic formula: 0216.
        CasRouteAMC{"family_card_no_class", carte_famille_zone(zone_commune(kContratFamille), "19560101"), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=2R0216\nreport=1/ avertissement 2R0216 : Refus 0216 [1]\n"},
        // The zone's CRC does not match its content: 0213, the zone is not decoded.
        CasRouteAMC{"family_zone_crc", carte_famille_zone(zone_commune(kContratFamille, true)), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=2R0213\nreport=1/ avertissement 2R0213 : Zone commune alteree\n"},
        // A sound CRC over a contract whose class has the treatment code 4, which the grammar
        // refuses: 0214.
        CasRouteAMC{"family_zone_syntax", carte_famille_zone(zone_commune("A1C4E0")), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=2R0214\nreport=1/ avertissement 2R0214 : Zone commune illisible\n"},
        // The MSA (regime 02, fund 751): known by its identifier, not by its regime code; its
        // line in the family's regimes names the TC by the suffix "01", the general regime's: the
        // card logic gives the adult's class 1 as for the general regime, 6.00.
        CasRouteAMC{"family_card_msa", carte_famille_msa("751"), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=600/600 summary=6.00/6.00/1.50\n4A 00000600\n"
                    "diagnostics=\nreport=none\n"},
        // The MSA's GAMEX branch (a fund whose last character is 2): the family's regimes have no
        // GAMEX line, the invoice stays semi-manual and, with no amount and no formula given, is at
        // its first pass: 0200, no amount.
        CasRouteAMC{"family_card_gamex", carte_famille_msa("752"), "R", "",
                    "OK/A_000000001\r\n.\r\nanswer=None/None summary=0.00/0.00/7.50\n4A 00000000\n"
                    "diagnostics=2R0200\nreport=1/ avertissement 2R0200 : Premier passage semi manuel\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace
