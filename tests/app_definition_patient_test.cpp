// End to end: a host program drops a patient flux (an ascendant of the insured person) in the
// interface folder and asks the headless application, over its TCP command server, to read the
// patient without a card: the patient is defined from the flux without a dialog, recorded as a
// simulation case, the flux is deleted and the beneficiary becomes rank 2. A flux whose
// coverage period has ended is refused and stays for the next attempt.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "patients_sans_carte_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

const std::string& kFlux = thelvane::test::kFluxPatientSansCarte;

class PosteDefinitionPatient : public ::testing::Test {
 protected:
  PosteDefinitionPatient()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    // Mode G: without a card, a patient flux in the interface folder defines the patient.
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\n"
                    "Date_du_jour=15/06/26\r\nCas_simu_a_enregistrer=1\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\n[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_tables_patient_sans_carte(dossier_);
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteDefinitionPatient, a_host_flux_defines_the_patient_without_a_card) {
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  const std::string flux = dossier_.chemin("Interf/OB.par");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);

  // An ended coverage period: refused, the flux stays.
  thelvane::test::ecrire_fichier(
      flux, kFlux + "[Beneficiaire]\r\nCode_couverture=10123\r\nPeriode_AMO_2=01/01/2026\r\n");
  const std::string refus = hote.demander("EXEC://VM");
  EXPECT_EQ(refus.rfind("OK/V", 0), std::string::npos) << refus;
  EXPECT_NE(refus.find("obsol"), std::string::npos) << refus;
  EXPECT_TRUE(std::filesystem::exists(flux));

  thelvane::test::ecrire_fichier(flux, kFlux);
  const std::string reponse = hote.demander("EXEC://VM");
  EXPECT_EQ(reponse.rfind("OK/VMARTIN/PAUL/", 0), 0u) << reponse;
  EXPECT_FALSE(std::filesystem::exists(flux));
  EXPECT_TRUE(std::filesystem::exists(dossier_.chemin("Simulateur/OBD001.sim")));
  const std::string profil = lire_fichier(dossier_.chemin("ThelvaneOSX.ini"));
  EXPECT_NE(profil.find("Rang=2"), std::string::npos) << profil;
}

}  // namespace
