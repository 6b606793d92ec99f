// End to end: a host program defines a patient from its flux, then drops the complementary
// insurer's flux AMC.par (separate management) and runs the complementary-insurer command
// hidden over the TCP command server: the answer is 'S', the rights part of Patient.par names
// the insurer and AMC.par is gone. A management that is neither U nor S is refused and the
// patient keeps no insurer. The host may instead send the insurer's attestation code ("D" and
// the scanned text), decoded and defined hidden; without 'H' the definition dialog is shown and
// the user's answer defines the insurer.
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

// The selected beneficiary's complementary rights in Patient.par: the lines of its section
// [Bénéficiaire] from Droits_AMC on, without their CR.
std::string bloc_amc(const std::string& flux) {
  const std::size_t section = flux.find("[B\xE9n\xE9" "ficiaire]");
  if (section == std::string::npos) return "-";
  const std::size_t debut = flux.find("Droits_AMC=", section);
  const std::size_t fin = flux.find("\n[", section);
  if (debut == std::string::npos || debut > fin) return "-";
  std::string bloc;
  for (char c : flux.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut))
    if (c != '\r') bloc += c;
  while (!bloc.empty() && bloc.back() == '\n') bloc.pop_back();
  return bloc;
}

class PosteSupportAMC : public ::testing::Test {
 protected:
  PosteSupportAMC()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\n"
                    "Date_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\n[FSE]\r\nType=G\r\n[SELAMC]\r\nAutomatique=N\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_tables_patient_sans_carte(dossier_);
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteSupportAMC, a_host_flux_defines_the_complementary_insurer_or_is_refused) {
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/OB.par"), kFlux);
  const std::string patient = hote.demander("EXEC://VM");
  ASSERT_EQ(patient.rfind("OK/V", 0), 0u) << patient;

  const std::string amc = dossier_.chemin("Interf/AMC.par");
  thelvane::test::ecrire_fichier(amc, "[AMC]\r\nGestion=X\r\nOrganisme=12345678\r\n");
  const std::string refus = hote.demander("EXEC://SH");
  EXPECT_NE(refus.find("Erreur de saisie Gestion"), std::string::npos) << refus;
  EXPECT_FALSE(std::filesystem::exists(amc));

  thelvane::test::ecrire_fichier(
      amc, "[AMC]\r\nGestion=Separee\r\nOrganisme=12345678\r\nAdherent=ADH1\r\n"
           "Date1=01/01/2026\r\nDate2=31/12/2026\r\n");
  const std::string reponse = hote.demander("EXEC://SH");
  EXPECT_EQ(reponse.rfind("OK/S", 0), 0u) << reponse;
  EXPECT_FALSE(std::filesystem::exists(amc));
  const std::string flux = thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Patient.par"));
  EXPECT_NE(flux.find("12345678"), std::string::npos) << flux;

}

TEST_F(PosteSupportAMC, an_attestation_code_sent_by_the_host_is_decoded_then_defines_the_insurer) {
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/OB.par"), kFlux);
  ASSERT_EQ(hote.demander("EXEC://VM").rfind("OK/V", 0), 0u);
  const std::string amc = dossier_.chemin("Interf/AMC.par");
  const std::string flux = dossier_.chemin("Interf/Patient.par");

  // Codes that define nothing: another first field leaves a host's AMC.par alone, another
  // version deletes it; the patient keeps no insurer.
  struct Refus {
    const char* code;
    bool amc_par_reste;
  };
  for (const Refus& r : {Refus{"XYZ#1#87654321#CRIT#ADH12#SP1", true},
                         Refus{"AMC#2#87654321#CRIT#ADH12#SP1", false}}) {
    SCOPED_TRACE(r.code);
    thelvane::test::ecrire_fichier(amc, "[AMC]\r\nGestion=Separee\r\nOrganisme=11111111\r\n");
    const std::string reponse = hote.demander(std::string("EXEC://SD") + r.code);
    EXPECT_NE(reponse.find("Erreur de d\xE9" "codage"), std::string::npos) << reponse;
    EXPECT_EQ(std::filesystem::exists(amc), r.amc_par_reste);
    EXPECT_EQ(bloc_amc(thelvane::test::contenu_ou_vide(flux)), "Droits_AMC=N\nADR_AMO=\nADR_DateTime=\nCode_couverture=0");
  }
  std::filesystem::remove(amc);

  // The code of a separate management insurer, with text after '/' that is not read.
  const std::string reponse = hote.demander("EXEC://SDAMC#1#87654321#CRIT#ADH12#SP1#/IGNORE#99");
  EXPECT_EQ(reponse.rfind("OK/S", 0), 0u) << reponse;
  EXPECT_FALSE(std::filesystem::exists(amc));
  EXPECT_EQ(bloc_amc(thelvane::test::contenu_ou_vide(flux)),
            "Droits_AMC=O\nADR_AMO=\nADR_DateTime=\nCode_couverture=0\nGestion=S\xE9par\xE9" "e\nMutuelle=87654321\n"
            "Code_mutuelle=87654321\nIdentifiant_AMC=87654321\nNumComplEDI=1SPCRIT\n"
            "Adh\xE9rent=ADH12\nRoutage=\nIdentifiant_h\xF4te=\nDomaine=\nTraitement_AMC=\n"
            "Aiguillage_ZUV=\nP\xE9riode_AMC_1=15/06/26\nP\xE9riode_AMC_2=15/06/26");
}

TEST_F(PosteSupportAMC, the_definition_dialog_is_shown_and_answered_when_the_host_asks_for_it) {
  ::setenv("THELVANE_DIALOGUES",
           "Donn\u00e9es patient pour Mutuelles ou AMC|600=1|502=12345678|503=GARANTIE|"
           "900=01/01/2026|903=31/12/2026|OK\n",
           1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "20", 1);
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/OB.par"), kFlux);
  ASSERT_EQ(hote.demander("EXEC://VM").rfind("OK/V", 0), 0u);

  // No 'H': the dialog is shown, and the user's single management insurer is written.
  const std::string reponse = hote.demander("EXEC://S");
  EXPECT_EQ(reponse.rfind("OK/S", 0), 0u) << reponse;
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier_.chemin("Analyse.txt"));
  EXPECT_NE(analyse.find("Dialogue montre : Donn\xE9" "es patient pour Mutuelles ou AMC"),
            std::string::npos) << analyse;
  EXPECT_EQ(bloc_amc(thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Patient.par"))),
            "Droits_AMC=O\nADR_AMO=\nADR_DateTime=\nCode_couverture=0\nGestion=Unique\nMutuelle=12345678\n"
            "Code_mutuelle=12345678\nOrganisme_AMC=\nIdentifiant_AMC=12345678\n"
            "NumComplEDI=1RO751\nTraitement_AMC=\nAiguillage_ZUV=\n"
            "P\xE9riode_AMC_1=01/01/26\nP\xE9riode_AMC_2=31/12/26");
}

}  // namespace
