// End to end, the complementary tariff modules as the traces show them: the headless application
// on the invoice's road with the tariff front and its modules switched on and the traces of the
// category "ZUV" routed by korum.ini's [commun] activationtraceslog4c and RepertoireConfigTrace to
// "traces/ZUV.log".
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "application_test.h"
#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

class PosteTarifTrace : public PosteRouteAMCModules {
 protected:
  void avant_demarrage() override {
    PosteRouteAMCModules::avant_demarrage();
    if (HasFatalFailure()) return;
    const std::string traces = dossier_.chemin("traces");
    thelvane::test::creer_dossiers(traces);
    thelvane::test::ecrire_fichier(traces + "/log4crc.xml",
                                   "<?xml version=\"1.0\"?>\n<log4c>\n  <category name=\"ZUV\" priority=\"DEBUG\" appender=\"" +
                                       traces + "/ZUV.log\"/>\n  <appender name=\"" + traces +
                                       "/ZUV.log\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
    const std::string korum = dossier_.chemin("korum.ini");
    std::string cles = lire_fichier(korum);
    const auto p = cles.find("[commun]");
    ASSERT_NE(p, std::string::npos);
    const auto fin = cles.find('\n', p);
    ASSERT_NE(fin, std::string::npos);
    cles.insert(fin + 1, "activationtraceslog4c=1\r\nRepertoireConfigTrace=" + traces + "\r\n");
    thelvane::test::ecrire_fichier(korum, cles);
  }
};

// The lines of the mutual-insurer module (trace module 3) whose text begins with `debut`, read by
// python3 from traces/ZUV.log after its level and category columns.
const char* const kLignesModule3 = R"(import re, sys
for l in open(sys.argv[1], 'rb').read().decode('cp1252').splitlines():
    m = re.search(r'ZUV \[Module 3\] (.*)$', l)
    if m and m.group(1).startswith(sys.argv[2]):
        print(m.group(1))
)";

// The invoice of a mutual's member: the front routes it to the mutual-insurer module, whose entry
// trace gives the call's reason, the input zone and its length, the output pointers and the
// module's allocation counters, each in its own field; the request it receives is the one the
// front hands on (a non-empty zone) and its answer prices the act.
TEST_P(PosteTarifTrace, the_mutual_insurers_entry_trace_gives_every_argument_of_the_request) {
  EXPECT_EQ(facturer(GetParam().amc), "OK/A_000000001" + kFin);
  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kLignesModule3) + " " +
                                  entre_apostrophes(dossier_.chemin("traces/ZUV.log")) +
                                  " 'usSTSM_Tarification '",
                              &lu),
            0)
      << lu;
  const std::regex entree(
      "usSTSM_Tarification >> IN cMotifAppel=0x50 pvZDonneesEntree=0x[0-9A-F]{8} "
      "iTailleDonneesEntree=0x0000(0[1-9A-F]|[1-9A-F][0-9A-F])[0-9A-F]{2} ppvZDonneesSortie=0x[0-9A-F]{8} "
      "piTailleDonneesSortie=0x[0-9A-F]{8} ulGMNbAlloc=[0-9]+ ulGMNbAllocErr=0\n"
      "usSTSM_Tarification << OUT : usCr=0x0000\n");
  EXPECT_TRUE(std::regex_match(lu, entree)) << lu;
  EXPECT_EQ(montants_lus(), GetParam().montants);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteTarifTrace,
    ::testing::Values(CasRouteAMC{"mutual", carte_routee("M"), "M", "",
                                  "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace
