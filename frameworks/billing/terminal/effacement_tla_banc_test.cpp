// KOB_EffacerTLA on the CPS rig (signature/banc_cps.h): the CPS card (tools/cardsim) on coupler 1
// of the reader terminal LECT1 of the reader-access manager's stand-in, its patient-card resource
// VIT0 on coupler 2 of the same channel, the PKCS#11 module stand-in over the test token, and the
// portable-terminal simulator (tools/terminalsim) answering the terminal's messages of LECT1. The
// framework starts on a whole installation of the test norm; the terminal's journal, the card's
// commands and the manager's call journal are read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banc_cps.h"
#include "banc_lecteur.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "essai_kob.h"
#include "initialisation_kob.h"
#include "services_attendus.h"

namespace {

using kob::essai_terminal::Octets;
constexpr const char* CPS = "LECT1";
constexpr const char* LECTEUR = "VIT0";
constexpr const char* CODE = "1234";
constexpr const char* NUMFACT = "234500001";

class EffacementTLA : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const ::testing::AssertionResult monte = banc_.monter();
    if (!monte) GTEST_SKIP() << monte.message();
    thelvane::test::ecrire_fichier(
        racine() / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    ASSERT_TRUE(simulateur_.demarrer(racine() / "Library/Application Support/trelm/LECT1.terminal", "efface_tla.txt",
                                     maison_ / "terminal.journal"));
    installation_ = std::make_unique<kob::test::InstallationKob>(maison_.chemin());
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  void TearDown() override {
    kob::etat_kob().bSerieEnCours = 0;
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    kob::activer_trace(false);
    KOB_getStatuslibrairieExtern();
    simulateur_.arreter();
    banc_.demonter();
  }
  const thelvane::test::RacineTemporaire& racine() { return banc_.trelm().racine(); }
  int appels(const std::string& debut) {
    return kob::essai_terminal::appels_gestionnaire(racine() / "Library/Application Support/trelm", debut);
  }

  kob::test::Lie lie_;
  kob::test::BancCPS banc_;
  thelvane::test::DossierTemporaire maison_;
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
  std::unique_ptr<kob::test::InstallationKob> installation_;
};

TEST_F(EffacementTLA, sends_the_request_with_the_kind_and_evaluates_each_answer) {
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
