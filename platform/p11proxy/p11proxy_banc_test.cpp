// The stand-in module on the reader rig: pcsc-lite's daemon with one virtual reader of
// vsmartcard's vpcd, the card simulator holding a CPS card in it, the module installed by
// tools/jeton_cps with "lecteurs = pcsc". Only one pcscd runs on a machine: these tests share
// the rig's lock and are skipped, saying why, where the daemon cannot run.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "banc_pcscd.h"
#include "p11proxy_commun_test.h"

namespace p11proxy {
namespace {

using namespace thelvane::test::banc;

class BancP11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/pkcs11-tool", X_OK) != 0) GTEST_SKIP() << "opensc is not installed (setup.sh)";
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 7u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/cps.modele")) << banc_.erreur();
  }
  // The token set up and the module installed as the tool does it for a system root; the
  // module's path.
  std::string installer() {
    const std::string racine = dossier_ / "racine";
    std::string sortie;
    EXPECT_TRUE(essai::creer_jeton(dossier_ / "jeton", &sortie,
                                   "--installer " + essai::entre_apostrophes(racine) + " " P11PROXY_MODULE +
                                       " --conf 'lecteurs = pcsc' --conf 'atr = 3B 3D 11 00 80'"))
        << sortie;
    return racine + "/usr/local/lib/libcps3_pkcs11_osx.dylib";
  }
  void TearDown() override { banc_.arreter(); }

  thelvane::test::DossierTemporaire dossier_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancP11, Pkcs11ToolVoitLeLecteurSimuleEtPlusDeJetonApresLeRetrait) {
  const std::string module = installer();
  ASSERT_FALSE(HasFailure());
  std::string sortie;
  ASSERT_EQ(essai::pkcs11_tool(module, "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + NOM_LECTEUR), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("token label        : CPS"), std::string::npos) << sortie;

  ::kill(banc_.cardsim(), SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  ASSERT_EQ(essai::pkcs11_tool(module, "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + NOM_LECTEUR), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("token label"), std::string::npos) << sortie;

  // The card back: the token again, and the holder's code opens it.
  ::kill(banc_.cardsim(), SIGUSR2);
  ASSERT_TRUE(attendre([] { return carte_vue(true); }));
  ASSERT_EQ(essai::pkcs11_tool(module, "--login --pin 1234 -O", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find("Certificat de Signature CPS"), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("CPS_PRIV_SIG"), std::string::npos) << sortie;
}

// The card in the simulated reader keeps its count of wrong codes when it is taken out and put
// back: the third wrong code, each in a program of its own, blocks it.
TEST_F(BancP11, LaCarteRetireeEtRemiseGardeSesMauvaisCodes) {
  const std::string module = installer();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(essai::presenter_code(module, "0000"), "CKR_PIN_INCORRECT");
  EXPECT_EQ(essai::presenter_code(module, "0000"), "CKR_PIN_INCORRECT");
  ::kill(banc_.cardsim(), SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  ::kill(banc_.cardsim(), SIGUSR2);
  ASSERT_TRUE(attendre([] { return carte_vue(true); }));
  EXPECT_EQ(essai::presenter_code(module, "0000"), "CKR_PIN_LOCKED");
  EXPECT_EQ(essai::presenter_code(module, "1234"), "CKR_PIN_LOCKED");
}

}  // namespace
}  // namespace p11proxy
