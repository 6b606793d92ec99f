/*
 * Checks the server address dialog and the root certificate installation against real files in a
 * temporary folder. The dialog tests queue answers by title, run the dialog on a worker thread,
 * then read Host and Port back from the main profile. The certificate tests place a source file
 * and an old root, call the installation directly and compare the root's content afterwards. The
 * fixture resets the process-wide profile and dialog state around each test, so the order of the
 * tests does not matter.
 */
#include "reglages_serveur_distant.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

class ReglagesServeurDistant : public ::testing::Test {
 protected:
  // The application folder comes first, since the main profile and the root beside it are located
  // from it.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier_.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  // The earlier shell is reinstalled while coquille_ still exists, so no pointer to a destroyed
  // shell stays installed.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  // Returns "-" for an absent key, which lets a test tell "nothing written" from "written empty".
  std::string lire(const char* section, const char* cle) {
    char t[128];
    GetPrivateProfileString(section, cle, "-", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  void repondre(ReponseDialogue r) {
    coquille_.ajouter_reponse_dialogue(kTitre, std::move(r));
  }
  // The two files compared by cmp(1): true when they hold the same bytes.
  static bool memes_octets(const std::string& a, const std::string& b) {
    std::string sortie;
    return executer_commande("cmp " + entre_apostrophes(a) + " " + entre_apostrophes(b),
                             &sortie) == 0;
  }

  // Must equal the title passed to Dlg_Executer, or the queued answers would not be matched to
  // this dialog.
  const std::string kTitre = "Paramétrer l'adresse du serveur distant"_w1252.c_str();
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ReglagesServeurDistant, a_first_use_offers_port_4443_and_records_host_and_port) {
  std::string hote = "?";
  int32_t port = 0;
  repondre(confirmer({{500, "serveur.exemple"}, {700, "8443"}}));
  // The callback looks at the model before the answer is applied, so it sees what a first use
  // offers: no host and the default port.
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgAdresseServeurDistant(0, "RozArude"); },
                            [&] {
                              char t[80];
                              Dlg_LireSaisie(0, t, sizeof t);
                              hote = t;
                              Dlg_LireEntier(0, &port);
                            }),
            1);
  EXPECT_EQ(hote, "");
  EXPECT_EQ(port, 4443);
  EXPECT_EQ(lire("RozArude", "Host"), "serveur.exemple");
  EXPECT_EQ(lire("RozArude", "Port"), "8443");
}

TEST_F(ReglagesServeurDistant, an_empty_host_records_nothing) {
  // The port is valid on purpose: it must stay unrecorded too, because validation returns on the
  // empty host before it writes either key.
  repondre(confirmer({{500, ""}, {700, "9000"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgAdresseServeurDistant(0, "Srv"); }), 1);
  EXPECT_EQ(lire("Srv", "Host"), "-");
  EXPECT_EQ(lire("Srv", "Port"), "-");
}

// Cut to 16 bits, 65536 would become 0 and 123456 would become 57920, which could pass for a real
// port. Each refusal shows the dialog again and takes the next queued answer, hence three showings
// for a single call.
TEST_F(ReglagesServeurDistant, a_port_over_65535_is_refused_not_cut) {
  repondre(confirmer({{500, "h"}, {700, "65536"}}));
  repondre(confirmer({{500, "h"}, {700, "123456"}}));
  repondre(confirmer({{500, "h"}, {700, "65535"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgAdresseServeurDistant(0, "Srv"); }), 1);
  EXPECT_EQ(coquille_.dialogues_montres().size(), 3u);
  EXPECT_EQ(lire("Srv", "Port"), "65535");
}

TEST_F(ReglagesServeurDistant, installing_a_certificate_replaces_the_root_byte_for_byte) {
  const std::string certificats = dossier_ / "Certificats";
  thelvane::test::creer_dossiers(certificats);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // Makes a body of about 22 KB, much longer than the old root yet well under the size limit of 1
  // << 20 bytes.
  for (int i = 0; i < 400; ++i) pem += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w\n";
  pem += "-----END CERTIFICATE-----\n";
  thelvane::test::ecrire_fichier(certificats + "/ac.pem", pem);
  const std::string racine = dossier_ / "RootcertC.pem";
  thelvane::test::ecrire_fichier(racine, "ancienne racine\n");
  // 0640 differs from the 0644 that the installation passes as its default, so the later check can
  // tell a kept mode from a default one.
  ASSERT_EQ(::chmod(racine.c_str(), 0640), 0);
  EXPECT_EQ(InstallerCertificatRacine("ac.pem"), 1);
  EXPECT_TRUE(memes_octets(certificats + "/ac.pem", racine));
  struct stat s{};
  ASSERT_EQ(::stat(racine.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0640u) << "the root keeps its permissions";
  // The copy went through a temporary file beside the root, renamed over it.
  std::string sortie;
  // The -A option also lists names that start with a dot, so a leftover temporary file would show
  // up even if hidden.
  executer_commande("ls -A " + entre_apostrophes(dossier_.chemin()), &sortie);
  EXPECT_EQ(sortie.find(".thv~"), std::string::npos) << sortie;
}

TEST_F(ReglagesServeurDistant, a_refused_or_missing_certificate_keeps_the_old_root) {
  const std::string autre = dossier_ / "Autre";
  thelvane::test::creer_dossiers(autre);
  thelvane::test::ecrire_fichier(autre + "/ac.pem", "ailleurs\n");
  // The final "/" is deliberate: it exercises the trimming of the configured folder.
  WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", (autre + "/").c_str(),
                            Chemin_ProfilPrincipal());
  const std::string racine = dossier_ / "RootcertC.pem";
  // The first name is well formed but has no file, so the read fails. The others are not bare file
  // names: they hold a separator, are empty or name the parent folder. From "Autre",
  // "../RootcertC.pem" would even lead back to the root itself.
  for (const char* nom : {"absent.pem", "../RootcertC.pem", "/etc/hostname", "a/ac.pem", "",
                          ".."}) {
    SCOPED_TRACE(nom);
    // The old root is written again for each name, so one failing case cannot spoil the next.
    thelvane::test::ecrire_fichier(racine, "ancienne racine\n");
    EXPECT_EQ(InstallerCertificatRacine(nom), 0);
    EXPECT_EQ(thelvane::test::lire_fichier(racine), "ancienne racine\n");
  }
  EXPECT_EQ(InstallerCertificatRacine(nullptr), 0);
  // The configured folder (its final "/" removed) is the one read.
  EXPECT_EQ(InstallerCertificatRacine("ac.pem"), 1);
  // The same folder and root now accept a valid name, which shows that the refusals above came
  // from the names and not from the setup.
  EXPECT_EQ(thelvane::test::lire_fichier(racine), "ailleurs\n");
}

}  // namespace
