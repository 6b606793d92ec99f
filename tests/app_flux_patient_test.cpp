// End to end: a host program asks the headless application, over its TCP command server, to read
// a simulated patient card, which publishes a whole patient flux; the AMO rights entry (command
// 48, its dialog answered by the responder) reaches the flux; a card of a régime that no longer
// exists (09) is then answered as an error and leaves no flux at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

class PosteFluxPatient : public ::testing::Test {
 protected:
  PosteFluxPatient()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    // Mode G reads a patient card without a practitioner card; case 1 of the patient card is
    // the recorded reading "OBD001.sim" of the simulation folder.
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_OB=1\r\n"
                    "Date_du_jour=15/06/26\r\nFluxXML=O\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\n[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_fichier(dossier_.chemin("Tables/An3_421.tab"),
                                   "01+xxx+Tous+CPAM+xxx\r");
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  // The simulated card: one beneficiary, of régime `regime`.
  void carte(const std::string& regime) {
    std::string texte = thelvane::test::texte_carte("un_beneficiaire.zone");
    const std::string avant = "|78|01|751|";
    texte.replace(texte.find(avant), avant.size(), "|78|" + regime + "|751|");
    const thelvane::test::Octets z = thelvane::test::depuis_texte(texte);
    thelvane::test::ecrire_fichier(dossier_.chemin("Simulateur/OBD001.sim"),
                                   std::string(reinterpret_cast<const char*>(z.data()), z.size()));
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteFluxPatient, a_card_of_a_closed_regime_answers_an_error_and_leaves_no_flux) {
  carte("01");
  // Command 48's period dialog: the user ticks the ALD box of the only coverage period.
  ::setenv("THELVANE_DIALOGUES", "Données droits patient pour AMO|600=1|OK\n", 1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  const std::string flux = dossier_.chemin("Interf/Patient.par");
  const std::string xml = dossier_.chemin("Interf/Patient.xml");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  // A good card first: the flux and its XML are published, private.
  EXPECT_EQ(hote.demander("EXEC://V"), "OK/VMARTIN/PAUL/0/197506011/1750569123456" + kFin);
  ASSERT_TRUE(std::filesystem::exists(flux));
  EXPECT_NE(lire_fichier(flux).find("Nom=MARTIN"), std::string::npos);
  struct stat s {};
  ASSERT_EQ(::stat(flux.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  ASSERT_TRUE(std::filesystem::exists(xml));
  // The host asks for the AMO rights entry (command 48): the forced ALD reaches the flux.
  EXPECT_EQ(lire_fichier(flux).find("\r\nALD=O"), std::string::npos);
  // (the command mode 'C', its sub-command 'O')
  EXPECT_EQ(hote.demander("EXEC://CO"), "OK/O" + kFin);
  EXPECT_NE(lire_fichier(flux).find("\r\nALD=O"), std::string::npos) << lire_fichier(flux);

  // The same card under régime 09: an error for the host, and neither file stays behind (the
  // old ones described another reading).
  carte("09");
  const std::string reponse = hote.demander("EXEC://V");
  EXPECT_EQ(reponse.rfind("OK/V", 0), std::string::npos) << reponse;
  EXPECT_NE(reponse.find("Banque de France"), std::string::npos) << reponse;
  EXPECT_FALSE(std::filesystem::exists(flux));
  EXPECT_FALSE(std::filesystem::exists(xml));
  for (const auto& e : std::filesystem::directory_iterator(dossier_.chemin("Interf")))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();
}

}  // namespace
