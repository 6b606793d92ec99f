// The application's card side on the reader rig: pcsc-lite's daemon with vpcd's virtual reader,
// the card simulator holding a CPS card, the PKCS#11 module stand-in following that card
// ("lecteurs = pcsc"), and the platform's PC/SC shim as the system's framework. Only one pcscd
// runs on a machine: these cases share the lock "pcscd" and are skipped, saying why, where the
// daemon cannot run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "banc_pcscd.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cps_pkcs11.h"
#include "kobosx_essai_test.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::banc;
using thelvane::test::ecrire_fichier;

class BancCarte : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 11u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/cps.modele")) << banc_.erreur();

    // The module with a copy of the build's token, following the rig's card; the shim as the
    // system's PC/SC framework.
    namespace fs = std::filesystem;
    std::error_code erreur;
    fs::copy(thelvane::test::dossier_fixtures() + "/jeton_cps/jetons", dossier_ / "jetons",
             fs::copy_options::recursive, erreur);
    ASSERT_FALSE(erreur) << erreur.message();
    ecrire_fichier(dossier_ / "softhsm2.conf", "directories.tokendir = " + (dossier_ / "jetons") +
                                                   "\nobjectstore.backend = file\nlog.level = ERROR\n");
    const std::string lib = racine_ / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    fs::copy_file(P11PROXY_MODULE, lib + "/libcps3_pkcs11_osx.dylib");
    ecrire_fichier(lib + "/p11proxy.conf",
                   "softhsm_conf = " + (dossier_ / "softhsm2.conf") + "\njeton = CPS\nlecteurs = pcsc\n");
    thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks");
    fs::create_directory_symlink(PCSC_SHIM, racine_ / "System/Library/Frameworks/PCSC.framework");
  }
  void TearDown() override {
    Cps_ReinitialiserPourTests();
    banc_.arreter();
  }

  std::string profil(const char* section, const char* cle) {
    char v[256] = {};
    GetPrivateProfileString(section, cle, "", v, sizeof v, Chemin_ProfilPrincipal());
    return v;
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  thelvane::test::KobosxEssai essai_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancCarte, LeLecteurDeLaCPSEstListeChoisiEtSuiviParLaSurveillanceDeLaCarte) {
  char noms[kLecteursPcscMax][kTailleNomLecteur];
  // vpcd shows its two slots; the card sits in the first.
  ASSERT_EQ(Pcsc_ListerLecteurs(noms, kLecteursPcscMax), 2);
  EXPECT_STREQ(noms[0], NOM_LECTEUR);

  // The automatic choice needs the billing framework loaded.
  EXPECT_EQ(Cps_ChoisirRessource(0), 0);
  essai_.korum(true);
  ASSERT_EQ(Charger_KOB(), 1);
  ASSERT_EQ(Cps_ChoisirRessource(0), 1);
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), NOM_LECTEUR);

  // The card taken out and put back, as the card watch sees it.
  ASSERT_EQ(Cps_LireEtatCarte(NOM_LECTEUR, nullptr), 1);
  SessionCps* s = nullptr;
  ASSERT_EQ(Cps_OuvrirSession(NOM_LECTEUR, &s), 0);
  EXPECT_EQ(Cps_PresenterCode(s, "0000"), 0xB0A0);
  ASSERT_EQ(Cps_PresenterCode(s, "1234"), 0);
  uint16_t lg = 0;
  const uint8_t* c = nullptr;
  EXPECT_EQ(Cps_LireCertificat(s, kCpsCertificatSignature, &lg, &c), 0);
  EXPECT_GT(lg, 500);
  ::kill(banc_.cardsim(), SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  EXPECT_EQ(Cps_LireEtatCarte(NOM_LECTEUR, nullptr), 0);
  EXPECT_EQ(Cps_EtatSession(s), kCpsSessionInvalide);
  EXPECT_EQ(Cps_ChoisirRessource(0), 0);
  ::kill(banc_.cardsim(), SIGUSR2);
  ASSERT_TRUE(attendre([] { return carte_vue(true); }));
  EXPECT_EQ(Cps_LireEtatCarte(NOM_LECTEUR, nullptr), 1);
  SessionCps* t = nullptr;
  ASSERT_EQ(Cps_OuvrirSession(NOM_LECTEUR, &t), 0);
  EXPECT_EQ(Cps_PresenterCode(t, "1234"), 0);
}

}  // namespace
