// The simulated cards as clients nobody here wrote see them: pyscard and OpenSC's opensc-tool,
// driven by clients_iso.py, send each card a table of commands through pcsc-lite's daemon and
// vsmartcard's virtual reader, and compare its answers with those of a card that speaks ISO
// 7816-4 (the CPS card with its own). Each case has a fresh card, so that a code blocked by one
// client is not the next one's. Only one pcscd runs on a machine: these tests share the rig's
// lock and are skipped, saying why, where the daemon or a client cannot run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "banc_pcscd.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::banc;

constexpr const char* PYTHON = "/usr/bin/python3";  // Debian's, which python3-pyscard serves

struct Cas {
  const char* carte;   // the model (<carte>.modele) and the script's table
  const char* client;  // pyscard or opensc
};

class ClientsIso : public ::testing::TestWithParam<Cas> {
 protected:
  void SetUp() override {
    std::string sortie;
    if (std::string(GetParam().client) == "pyscard" &&
        thelvane::test::executer_commande(std::string(PYTHON) + " -c 'import smartcard'", &sortie) != 0)
      GTEST_SKIP() << "python3-pyscard is not installed (setup.sh installs it)";
    if (std::string(GetParam().client) == "opensc" && ::access("/usr/bin/opensc-tool", X_OK) != 0)
      GTEST_SKIP() << "opensc is not installed (setup.sh installs it)";
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 13u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/" + GetParam().carte + ".modele",
                              dossier_ / "commandes.log"))
        << banc_.erreur();
  }
  void TearDown() override { banc_.arreter(); }

  thelvane::test::DossierTemporaire dossier_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_P(ClientsIso, LaCarteRepondCommeUneCarteReelle) {
  std::string sortie;
  const int etat = thelvane::test::executer_commande(
      "timeout 120 " + std::string(PYTHON) + " " + CLIENTS_ISO + " " + GetParam().client + " " + GetParam().carte +
          " " + thelvane::test::entre_apostrophes(NOM_LECTEUR),
      &sortie);
  EXPECT_EQ(etat, 0) << sortie << "\nwhat the card received:\n"
                     << thelvane::test::lire_fichier(dossier_ / "commandes.log");
  EXPECT_NE(sortie.find(" 0 ecarts"), std::string::npos) << sortie;
}

INSTANTIATE_TEST_SUITE_P(Cartes, ClientsIso,
                         ::testing::Values(Cas{"essai", "pyscard"}, Cas{"essai", "opensc"}, Cas{"orbile2", "pyscard"},
                                           Cas{"orbile2", "opensc"}, Cas{"cps", "pyscard"}),
                         [](const ::testing::TestParamInfo<Cas>& i) {
                           return std::string(i.param.carte) + "_" + i.param.client;
                         });

}  // namespace
