// KOB_EffacerTLA on the unloads' rig (banc_dechargement_essai.h): the request as the terminal
// received it, each answer's outcome, the sessions closed, the code never in a trace; the
// refusals before any exchange, and during a batch-signing series before the card is read.
#include "banc_dechargement_essai.h"

namespace {

using namespace kob::essai_dechargement;
using EffacementTLA = BancDechargement;

TEST_F(EffacementTLA, sends_the_request_with_the_kind_and_evaluates_each_answer) {
  ASSERT_TRUE(demarrer("efface_tla.txt"));
  kob::test::CaptureTraces traces;
  // The simulator answers in turn: 00 07, 01 22, status 02, 44 bytes.
  struct Cas {
    const char* type;
    uint16_t attendu;
  } const cas[] = {{"BENX", 0}, {"PDT", 0xF022}, {"TLA", 0xF0FF}, {"BEN", 0xF0FF}};
  // The card management keeps its own session on the card's reader: what stays open after the
  // first erasing stays the same after every later one.
  int ouvertes = -1;
  for (const Cas& c : cas) {
    EXPECT_EQ(KOB_EffacerTLA(CPS, LECTEUR, CODE, NUMFACT, c.type), c.attendu) << c.type;
    const int n = appels("OuvrirSession") - appels("FermerSession");
    if (ouvertes < 0) ouvertes = n;
    EXPECT_EQ(n, ouvertes) << "the terminal's session is closed after " << c.type;
  }

  const std::vector<Octets> m = simulateur_.messages();
  ASSERT_EQ(m.size(), 4u) << "one request each, no end of dialogue";
  const Octets& d = m[0];
  ASSERT_EQ(d.size(), 75u);
  EXPECT_EQ(Octets(d.begin(), d.begin() + 6), (Octets{0x01, 0x04, 0x00, 0x00, 0x06, 0x01}));
  EXPECT_EQ(d[7], 0x01);
  EXPECT_EQ(std::string(d.begin() + 51, d.begin() + 63), "1234        ");
  EXPECT_EQ(std::string(d.begin() + 63, d.begin() + 72), NUMFACT);
  EXPECT_EQ(std::string(d.begin() + 72, d.end()), "BEN") << "only three characters are sent";
  EXPECT_EQ(std::string(m[1].begin() + 72, m[1].end()), "PDT");
  EXPECT_EQ(appels("DebutExclu"), appels("FinExclu")) << "every exclusivity released";

  bool masque = false;
  for (const auto& l : traces.lignes()) {
    EXPECT_EQ(l.texte.find("[51] = 0x31"), std::string::npos) << l.texte;
    EXPECT_EQ(l.texte.find("[54] = 0x34"), std::string::npos) << l.texte;
    masque = masque || l.texte.find("[51] = **") != std::string::npos;
  }
  EXPECT_TRUE(masque) << "the request is dumped with its code masked";
}

TEST_F(EffacementTLA, refuses_before_any_exchange) {
  ASSERT_TRUE(demarrer("efface_tla.txt"));
  struct Cas {
    const char* numfact;
    const char* type;
    uint16_t attendu;
  } const cas[] = {{NUMFACT, "ben", 0xF802},  {NUMFACT, "XYZ", 0xF802},  {NUMFACT, nullptr, 0xF802},
                   {"23450000", "BEN", 0xF802}, {"2345000012", "BEN", 0xF802}, {nullptr, "BEN", 0xF802}};
  for (const Cas& c : cas)
    EXPECT_EQ(KOB_EffacerTLA(CPS, LECTEUR, CODE, c.numfact, c.type), c.attendu)
        << (c.numfact ? c.numfact : "null") << " " << (c.type ? c.type : "null");
  EXPECT_TRUE(simulateur_.messages().empty());

  // During a batch-signing series the card is not even read.
  banc_.trelm().oublier_commandes();
  kob::etat_kob().bSerieEnCours = 1;
  EXPECT_EQ(KOB_EffacerTLA(CPS, LECTEUR, CODE, NUMFACT, "BEN"), 0xFF00);
  EXPECT_TRUE(banc_.trelm().commandes().empty());
  EXPECT_TRUE(simulateur_.messages().empty());
}

}  // namespace
