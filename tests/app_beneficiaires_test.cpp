// End to end: the headless application with its TCP command server reads a simulated patient
// card of three beneficiaries (the recorded case of the card reading), the user's choice of a
// beneficiary answered by the dialog responder, and a host program then selects a rank.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

class PosteBeneficiaires : public ::testing::Test {
 protected:
  PosteBeneficiaires()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    // Mode G reads a patient card without a practitioner card; case 1 of the patient card is
    // the recorded reading "OBD001.sim" of the simulation folder.
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_OB=1\r\n"
                    "Date_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\n[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    // The organism table: the patient flux is written only for an organism it knows.
    thelvane::test::ecrire_fichier(dossier_.chemin("Tables/An3_421.tab"),
                                   "01+xxx+Tous+CPAM+xxx\r");
    const thelvane::test::Octets carte = thelvane::test::zone_carte("trois_beneficiaires.zone");
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Simulateur/OBD001.sim"),
        std::string(reinterpret_cast<const char*>(carte.data()), carte.size()));
    // The user selects the second beneficiary of the chooser's table and confirms with Return.
    const std::string choix = "Choisir un patient dans la liste|ligne=1|Entree\n";
    ::setenv("THELVANE_DIALOGUES", choix.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override { arreter(); }

  void arreter() {
    thelvane::test::arreter_application(demarrage_.pid);
    demarrage_.pid = -1;
  }

  // The value of a key of the section "Bénéficiaire" of the profile as the program left it.
  std::string cle_beneficiaire(const std::string& cle) {
    const std::string profil = lire_fichier(dossier_.chemin("ThelvaneOSX.ini"));
    const std::size_t section = profil.find("[B\xE9n\xE9" "ficiaire]");
    if (section == std::string::npos) return "(no section)";
    const std::size_t fin = profil.find("\r\n[", section + 1);
    const std::string texte = profil.substr(section, fin == std::string::npos ? fin : fin - section);
    const std::size_t debut = texte.find("\r\n" + cle + "=");
    if (debut == std::string::npos) return "(no key)";
    const std::size_t valeur = debut + 3 + cle.size();
    return texte.substr(valeur, texte.find("\r\n", valeur) - valeur);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteBeneficiaires, reads_the_card_asks_the_beneficiary_and_takes_a_hosts_rank) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    // The reading asks the choice; the answer is the chosen beneficiary's patient key.
    EXPECT_EQ(hote.demander("EXEC://V"), "OK/VMARTIN/JULIE/6/201003041/1750569123456" + kFin);
    // A host program's rank: stored, answered 'K' without text; then the key of that rank.
    EXPECT_EQ(hote.demander("EXEC://K3"), "OK/K" + kFin);
    EXPECT_EQ(hote.demander("EXEC://K2"), "OK/K" + kFin);
  }
  arreter();
  EXPECT_EQ(cle_beneficiaire("Rang"), "2");
  // The reading wrote its dates: the fixed reading date and the working date.
  EXPECT_EQ(cle_beneficiaire("Date_lecture"), "01/06/12");
  EXPECT_EQ(cle_beneficiaire("Date_r\xE9" "f\xE9rence"), "15/06/26");

  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("[TableNative] Choisir un patient dans la liste => ligne=1"),
            std::string::npos)
      << sortie;
  const std::string analyse = lire_fichier(dossier_.chemin("Analyse.txt"));
  for (const char* service :
       {"CommandesCartes.DefinirDateLecture", "CommandesCartes.SelectionnerBeneficiaire",
        "CommandesCartes.DefinirRangBeneficiaire", "CommandesCartes.TexteBeneficiaire",
        "CommandesCartes.ADRi_EnCours", "CommandesFacture.DefinirDateLecture",
        "CommandesFacture.DateReference", "CommandesFacture.EffacerDateLecture",
        "CommandesFacture.ADR_Present", "Simulation.est_specialite_lb"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

}  // namespace
