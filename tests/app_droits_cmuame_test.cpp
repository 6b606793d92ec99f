// End to end: the CMU and AME rights a host program asks of the card read (the function '§U' of
// command 12) over the TCP command server. The headless application with the built kobosx reads
// the CPS card and the insured person's card from their recorded cases; each case is a card of
// its own: an ordinary one, covered by the statutory insurer alone, C2S cards (the coordinated
// third-party number of C2S managed by a complementary organism, and the referenced C2S number
// with its management by the statutory insurer) and cards of State medical aid (the AME
// organism, basic and complementary). The host asks, for the day of the care and for a day after
// the complementary rights end, the five rights types, and reads one answer per pair.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The covered card (one insured person, statutory rights through 2026) made a test card, with
// the complementary groups `complement` (the text form of fixtures/cartes) added.
std::string carte_avec(const std::string& complement) {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + complement;
}

// State medical aid: the AME organism as the complementary insurer (group 107), its rights through
// 2026 (group 108); the complementary form is told by the indicator 112.6 "C".
std::string carte_ame(bool complementaire) {
  return carte_avec("107|75500017|O|02|||\n108|20260101|20261231\n" +
                    std::string(complementaire ? "112||||||C|\n" : ""));
}

// The referenced C2S number, its C2S managed by the statutory insurer (112.3 "2").
std::string carte_c2s_geree_ro() { return carte_avec("107|88888888|O|02|||\n108|20260101|20261231\n112|||2|||\n"); }

struct CasDroits {
  const char* nom;
  std::string carte;
  std::string reponse;  // the host's answer
};

class DroitsCMUAME : public thelvane::test::PosteFactureReelle, public ::testing::WithParamInterface<CasDroits> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_kobosx_assure_couvert();
    r.zone_patient_texte = GetParam().carte;
    return r;
  }
};

// Both cards read, then the five rights types on 12 June 2026 (the complementary rights open),
// and the C2S and AME questions again on 12 June 2027, after them: an answer "O" or "N" per pair,
// in the order asked.
TEST_P(DroitsCMUAME, the_host_is_told_the_rights_of_the_card_read) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  EXPECT_EQ(hote.demander("EXEC://\xA7UCMU\\12/06/26\\SCMU\\12/06/26\\AMEB\\12/06/26\\AMEC\\12/06/26\\AME\\12/06/26"
                          "\\CMU\\12/06/27\\AME\\12/06/27"),
            "OK/C" + GetParam().reponse + kFin);
}

INSTANTIATE_TEST_SUITE_P(
    Cartes, DroitsCMUAME,
    ::testing::Values(CasDroits{"ordinaire", carte_avec(""), "N\\N\\N\\N\\N\\N\\N"},
                      CasDroits{"c2s", thelvane::test::amc::carte_c2s(), "O\\N\\N\\N\\N\\N\\N"},
                      CasDroits{"c2s_geree_ro", carte_c2s_geree_ro(), "O\\O\\N\\N\\N\\N\\N"},
                      CasDroits{"ame", carte_ame(false), "N\\N\\O\\N\\O\\N\\N"},
                      CasDroits{"ame_complementaire", carte_ame(true), "N\\N\\N\\O\\O\\N\\N"}),
    [](const ::testing::TestParamInfo<CasDroits>& i) { return std::string(i.param.nom); });

}  // namespace
