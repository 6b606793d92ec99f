// The built libpelv.dylib on the reader rig: pcsc-lite's daemon with vpcd's virtual reader, the
// card simulator holding a patient card of either generation, the platform's PC/SC shim as the
// system's framework and our PKCS#11 module stand-in, all under a temporary system root. The
// presence check follows the card taken out and put back; the signature fills the card record and
// writes the card's cryptogram within the data given, and refuses a bad identifier or size
// without a command to the card. Only one pcscd runs on a machine: the lock "pcscd", and the cases
// are skipped, saying why, where the daemon cannot run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banc_pcscd.h"
#include "essai_pelv.h"
#include "module_pkcs11_essai.h"
#include "presence_carte.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace thelvane::test::banc;
using pelv::essai::pelv;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string remplacer(std::string t, const std::string& avant, const std::string& apres) {
  const auto p = t.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) t.replace(p, avant.size(), apres);
  return t;
}

// The simulator's second-generation card with the ATR of a second-generation patient card (six
// historical bytes ending 09 EA 90 00), by which a PC/SC reader's listing tells its kind.
std::string orbile2_pcsc(std::string modele) {
  return remplacer(std::move(modele), "ATR 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A",
                   "ATR 3B 66 00 00 31 4B 09 EA 90 00");
}

class BancPelv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_NE(pelv().handle, nullptr) << ::dlerror();
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 13u)) << banc_.erreur();
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    fs::create_directory_symlink(std::string(BANC_SORTIES) + "/pcsc/PCSC.framework", frameworks + "/PCSC.framework");
    thelvane::test::installer_module_pkcs11(racine_.chemin());
  }
  void TearDown() override {
    if (pelv().handle != nullptr) pelv().terminer();
    banc_.arreter();
  }
  // Another card: the rig started again with it, as a new reader session of the daemon.
  void changer_de_carte(const std::string& modele) {
    ASSERT_TRUE(banc_.redemarrer()) << banc_.erreur();
    inserer(modele);
  }
  void inserer(const std::string& modele) { ASSERT_TRUE(banc_.inserer(modele, journal())) << banc_.erreur(); }
  // Started with the traces of every category in files of the test's folder, shown on a failure.
  uint16_t demarrer() {
    thelvane::test::creer_dossiers(dossier_ / "traces");
    ecrire_fichier(dossier_ / "traces/log4crc.xml", pelv::essai::configuration_traces(dossier_ / "traces"));
    const pelv::essai::ListeEssai liste({{"log4c_config", dossier_ / "traces"}});
    return pelv().init(liste.get());
  }
  std::string traces() const {
    std::string t;
    for (const char* c : {"PELV", "MGC", "TORVAL", "TORPCSC"}) {
      const std::string f = dossier_ / (std::string("traces/journaux/") + c + ".log");
      if (thelvane::test::existe(f)) t += lire_fichier(f);
    }
    return t;
  }
  std::string journal() const { return dossier_ / "commandes.log"; }
  std::size_t commandes() const {
    std::ifstream f(journal());
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(f), {}, '>'));
  }
  struct Presence {
    uint16_t statut;
    uint8_t etat;
    std::string serie;
  };
  Presence presence(const std::string& serie = "") {
    char n[32] = {};
    serie.copy(n, 20);
    uint8_t etat = 0x55;
    const uint16_t s = pelv().presence(NOM_LECTEUR, n, &etat);
    return {s, etat, n};
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancPelv, the_presence_check_follows_the_card_of_either_generation) {
  struct Cas {
    const char* modele;
    const char* serie;
  };
  ecrire_fichier(dossier_ / "orbile2.modele",
                 orbile2_pcsc(lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele")));
  for (const Cas& c : {Cas{"orbile2.modele", "00000123456789ABCDEF"}, Cas{"scot300.modele", "00000000000042539563"}}) {
    SCOPED_TRACE(c.modele);
    changer_de_carte(std::string(c.modele) == "orbile2.modele" ? dossier_ / c.modele
                                                                : std::string(CARTES_SIMULEES) + "/" + c.modele);
    ASSERT_EQ(demarrer(), 0) << traces();
    // A card just put in the virtual reader may answer mute for a moment after its power-on.
    attendre([&] { return presence().statut == 0; }, std::chrono::seconds(5));
    Presence p = presence();
    EXPECT_EQ(p.statut, 0) << traces();
    EXPECT_EQ(p.etat, carte::PRESENCE_NUMSERIE_RENSEIGNE);
    EXPECT_EQ(p.serie, c.serie);
    EXPECT_EQ(presence(c.serie).etat, carte::PRESENCE_CARTE_IDENTIQUE);

    ::kill(banc_.cardsim(), SIGUSR1);
    ASSERT_TRUE(attendre([] { return carte_vue(false); }));
    p = presence(c.serie);
    EXPECT_EQ(p.statut, 0xA007);
    EXPECT_EQ(p.etat, carte::PRESENCE_CARTE_ABSENTE);

    ::kill(banc_.cardsim(), SIGUSR2);
    ASSERT_TRUE(attendre([] { return carte_vue(true); }));
    p = presence(c.serie);
    EXPECT_EQ(p.statut, 0);
    EXPECT_EQ(p.etat, carte::PRESENCE_CARTE_IDENTIQUE);
    EXPECT_EQ(pelv().terminer(), 0);
  }
}

TEST_F(BancPelv, the_signature_fills_the_card_record_and_writes_the_cryptogram_within_the_data) {
  // The second-generation card whose second security object is "SIG-AMO" and whose mother key's
  // name reads "K10ABC". Its information file carries the layout version FF: the card layer keeps
  // the information file of each layout version it has read in the user's folder, and reads a
  // card of version FF whole every time, so this card's own file is the one read.
  std::string m = orbile2_pcsc(lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele"));
  m = remplacer(m, "FICHIER 2001 DONNEES E0 60 A0 30 80 02 01 01", "FICHIER 2001 DONNEES E0 60 A0 30 80 02 FF 01");
  m = remplacer(m, "43 4C 45 2D 53 49 47 4E", "53 49 47 2D 41 4D 4F 20");
  m = remplacer(m, "OBJET 0006 70 0E 00 00 00 00 00 06 AA BB CC DD EE FF",
                "OBJET 0006 70 0E 00 00 00 00 00 06 4B 31 30 41 42 43");
  ecrire_fichier(dossier_ / "sig_amo.modele", m);
  inserer(dossier_ / "sig_amo.modele");
  ASSERT_EQ(demarrer(), 0) << traces();

  // Without data, the record alone.
  InfosCartePelv infos{};
  ASSERT_EQ(pelv().signature(NOM_LECTEUR, 1, 0, nullptr, &infos), 0) << traces();
  EXPECT_EQ(infos.usTypeCarte, 3);
  const std::vector<uint8_t> atr{0x3B, 0x66, 0x00, 0x00, 0x31, 0x4B, 0x09, 0xEA, 0x90, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(infos.aucAtr, infos.aucAtr + infos.usLgAtr), atr);
  EXPECT_EQ(std::string(infos.acNomCleMere, 6), "K10ABC");
  EXPECT_NE(infos.acNumSerie[0], '\0');

  // Sixteen bytes on the heap, exactly: the 8-byte cryptogram over their start, the rest kept.
  const std::vector<uint8_t> origine{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> donnees(origine);
  InfosCartePelv apres{};
  ASSERT_EQ(pelv().signature(NOM_LECTEUR, 1, 16, donnees.data(), &apres), 0);
  EXPECT_NE(std::vector<uint8_t>(donnees.begin(), donnees.begin() + 8), std::vector<uint8_t>(origine.begin(), origine.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(donnees.begin() + 8, donnees.end()), std::vector<uint8_t>(origine.begin() + 8, origine.end()));
  EXPECT_EQ(std::string(apres.acNomCleMere, 6), "K10ABC");
  std::vector<uint8_t> encore(origine);
  ASSERT_EQ(pelv().signature(NOM_LECTEUR, 1, 16, encore.data(), &apres), 0);
  EXPECT_EQ(encore, donnees) << "the same data give the same cryptogram";

  // A bad identifier or size: refused before any command reaches the card.
  const std::size_t avant = commandes();
  std::vector<uint8_t> grandes(257, 0x11);
  EXPECT_EQ(pelv().signature(NOM_LECTEUR, 3, 16, donnees.data(), &apres), 0xA109);
  EXPECT_EQ(pelv().signature(NOM_LECTEUR, 1, 257, grandes.data(), &apres), 0xA10A);
  EXPECT_EQ(commandes(), avant);
  EXPECT_EQ(grandes, std::vector<uint8_t>(257, 0x11));
}

}  // namespace
