// End to end, the complementary tariff modules as the traces show them: the headless application
// on the invoice's road with the tariff front and its modules switched on and the traces of the
// category "ZUV" routed by korum.ini's [commun] activationtraceslog4c and RepertoireConfigTrace to
// "traces/ZUV.log".
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "application_test.h"
#include "route_amc_test.h"
#include "route_amc_traces_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

// The tariff front's traces on, as its modules write them to "traces/ZUV.log".
class PosteTarifTrace : public PosteRouteAMCTraces {};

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
