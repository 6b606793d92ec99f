// The PC/SC transport under the reader functions, as its receivers see it: the reader rig's pcscd
// and vpcd with the card simulator holding a second-generation patient card, the card layer
// through its exported reader functions, the simulator's journal of the commands the card
// received (the probe of the card-state test) and the layer's trace lines.
// Only one pcscd can run on a machine: the test shares the rig's lock and is skipped, saying
// why, where the daemon cannot run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api_lecteurs.h"
#include "banc_pcscd.h"
#include "configuration_torval.h"
#include "essai_carte.h"
#include "support_test.h"

namespace carte {
namespace {

namespace fs = std::filesystem;
using namespace thelvane::test::banc;

class SondeCarte : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 7u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/orbile2.modele", journal())) << banc_.erreur();
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    fs::create_directory_symlink(std::string(BANC_SORTIES) + "/pcsc/PCSC.framework", frameworks + "/PCSC.framework");
  }
  void TearDown() override {
    FinTORVAL();
    banc_.arreter();
  }

  // The layer started without a configuration file, the rig's reader initialised as reader *n and
  // its card powered on. A cold reset through a direct connection can leave vpcd's card mute for
  // a moment: the layer answers 0x44, as it must, and a caller powers on again.
  void demarrer_et_mettre_sous_tension(uint16_t* n) {
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init(NOM_LECTEUR, 0, 10, 3, n), TOR_OK);
    uint8_t atr[64];
    uint16_t lg_atr = 0;
    Statut s = TOR_CARTE_MUETTE;
    for (int essai = 0; essai < 3 && s == TOR_CARTE_MUETTE; ++essai) {
      if (essai > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s = L_On(*n, atr, &lg_atr);
    }
    ASSERT_EQ(s, TOR_OK);
  }

  std::string journal() const { return dossier_ / "commandes.log"; }
  // The commands the card received, in order ("> " lines of the journal, without the marker).
  std::vector<std::string> commandes() const {
    std::ifstream f(journal());
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);)
      if (l.rfind("> ", 0) == 0) r.push_back(l.substr(2));
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

// The reader's presence test between a selection answered 61 0A and its GET RESPONSE: the card
// receives the probe 42 30 42 30 30 (the first characters of "B0B0000001"), never a command of
// its own class, and the file control information it holds is still there for the GET RESPONSE.
TEST_F(SondeCarte, the_presence_test_probes_with_B0B00_and_leaves_the_card_s_pending_answer) {
  uint16_t n = 0;
  ASSERT_NO_FATAL_FAILURE(demarrer_et_mettre_sous_tension(&n));

  const uint8_t selection[] = {0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00};
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  ASSERT_EQ(L_Entrant(n, selection, sizeof selection, sw, &lg_sw), TOR_OK);
  ASSERT_EQ(lg_sw, 2);
  ASSERT_EQ(sw[0], 0x61);
  const std::size_t avant = commandes().size();
  uint8_t etat = 0;
  ASSERT_EQ(L_Etat(n, &etat), TOR_OK);
  EXPECT_EQ(etat, 3);
  const std::vector<std::string> apres = commandes();
  ASSERT_GT(apres.size(), avant) << "the presence test sent the card no probe";
  for (std::size_t i = avant; i < apres.size(); ++i) EXPECT_EQ(apres[i], "42 30 42 30 30");

  const uint8_t reponse[] = {0x00, 0xC0, 0x00, 0x00, sw[1]};
  uint8_t fci[300] = {};
  uint16_t lg = 0;
  ASSERT_EQ(L_Sortant(n, reponse, fci, &lg), TOR_OK);
  ASSERT_EQ(lg, sw[1] + 2);
  EXPECT_EQ(fci[0], 0x62) << "the file control information";
  EXPECT_EQ(fci[lg - 2], 0x90);
  EXPECT_EQ(fci[lg - 1], 0x00);
}

// A card command with data on a PC/SC reader: within "API = L_Entrant" and its closing line, the
// transport's part is framed by "L_Entrant PCSC", as a reader of the trace tells the PC/SC
// reader's exchange from a manager reader's ("L_Entrant TRELM").
TEST_F(SondeCarte, a_card_command_of_a_pcsc_reader_is_framed_by_L_Entrant_PCSC_in_the_trace) {
  uint16_t n = 0;
  ASSERT_NO_FATAL_FAILURE(demarrer_et_mettre_sous_tension(&n));
  const std::size_t debut = traces_.lignes().size();
  const uint8_t selection[] = {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x2F, 0x00};
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  ASSERT_EQ(L_Entrant(n, selection, sizeof selection, sw, &lg_sw), TOR_OK);

  // The API's and the transport's call lines, in order, as "genre|text".
  std::vector<std::string> cadre;
  const auto& l = traces_.lignes();
  for (std::size_t i = debut; i < l.size(); ++i)
    if (l[i].categorie == "TORVAL" && (l[i].genre == "debut" || l[i].genre == "fin")) cadre.push_back(l[i].genre + "|" + l[i].texte);
  const std::string lecteur = "\t" + std::string(n < 10 ? " " : "") + std::to_string(n) + "\t";
  EXPECT_EQ(cadre, (std::vector<std::string>{"debut|" + lecteur + "API = L_Entrant", "debut|" + lecteur + "L_Entrant PCSC",
                                             "fin|" + lecteur + "L_Entrant PCSC (ret = 0x0000)",
                                             "fin|" + lecteur + "L_Entrant (ret = 0x0000)"}));
}

}  // namespace
}  // namespace carte
