// End to end: what the host reads after driving patients and their complementary insurer over
// the TCP command server of the headless application.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>
#include <vector>
#include <string>

#include "application_test.h"
#include "patients_sans_carte_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;

const std::string& kPatient = thelvane::test::kFluxPatientSansCarte;

// The value of `cle` in the section `[Bénéficiaire]` of the patient flux ("-" when absent).
std::string cle_beneficiaire(const std::string& flux, const std::string& cle) {
  const std::size_t section = flux.find("[B\xE9n\xE9" "ficiaire]\r\n");
  if (section == std::string::npos) return "-";
  const std::size_t fin = flux.find("\r\n[", section);
  const std::size_t debut = flux.find("\r\n" + cle + "=", section);
  if (debut == std::string::npos || (fin != std::string::npos && debut > fin)) return "-";
  const std::size_t valeur = debut + 3 + cle.size();
  return flux.substr(valeur, flux.find("\r\n", valeur) - valeur);
}

class RevuePatients : public ::testing::Test {
 protected:
  RevuePatients()
      : dossier_({"Tables", "Interf"}), port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\n[FSE]\r\nType=G\r\n[SELAMC]\r\nAutomatique=N\r\n");
    thelvane::test::ecrire_tables_patient_sans_carte(dossier_);
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// A period date of the insurer's flux that is no calendar date is refused by name, hidden, and
// the patient keeps no insurer; a real date is taken.
TEST_F(RevuePatients, a_flux_period_date_that_is_no_calendar_date_is_refused) {
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/OB.par"), kPatient);
  ASSERT_EQ(hote.demander("EXEC://VM").rfind("OK/V", 0), 0u);
  const std::string amc = dossier_.chemin("Interf/AMC.par");
  const std::string flux = dossier_.chemin("Interf/Patient.par");

  struct Cas {
    const char* dates;
    const char* erreur;
  };
  for (const Cas& c : {Cas{"Date1=31/02/2026\r\nDate2=31/12/2026\r\n", "Erreur de saisie Date1"},
                       Cas{"Date1=01/01/2026\r\nDate2=30/02/2026\r\n", "Erreur de saisie Date2"}}) {
    SCOPED_TRACE(c.dates);
    thelvane::test::ecrire_fichier(
        amc, std::string("[AMC]\r\nGestion=Separee\r\nOrganisme=12345678\r\n") + c.dates);
    const std::string reponse = hote.demander("EXEC://SH");
    EXPECT_EQ(reponse, std::string("OK/E") + c.erreur + "\r\n.\r\n");
    const std::string patient = thelvane::test::contenu_ou_vide(flux);
    EXPECT_EQ(cle_beneficiaire(patient, "Droits_AMC"), "N") << patient;
    EXPECT_EQ(cle_beneficiaire(patient, "Mutuelle"), "-") << patient;
  }

  thelvane::test::ecrire_fichier(amc, "[AMC]\r\nGestion=Separee\r\nOrganisme=12345678\r\n"
                                      "Date1=01/01/2026\r\nDate2=31/12/2026\r\n");
  EXPECT_EQ(hote.demander("EXEC://SH").rfind("OK/S", 0), 0u);
  const std::string patient = thelvane::test::contenu_ou_vide(flux);
  EXPECT_EQ(cle_beneficiaire(patient, "Droits_AMC"), "O") << patient;
  EXPECT_EQ(cle_beneficiaire(patient, "P\xE9riode_AMC_1"), "01/01/26") << patient;
  EXPECT_EQ(cle_beneficiaire(patient, "P\xE9riode_AMC_2"), "31/12/26") << patient;
}

// The insured person's birth date of a host's patient flux is checked against the calendar as
// the beneficiary's is: a 30 February or a thirteenth month is refused by name and the flux is
// kept for the next attempt; a real date is published in [Assur\xE9] of Patient.par.
TEST_F(RevuePatients, an_insured_birth_date_that_is_no_calendar_date_is_refused) {
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string ob = dossier_.chemin("Interf/OB.par");
  const std::string date = "Date_de_naissance=01/01/1950";
  for (const char* faute : {"31/02/1950", "01/13/1950"}) {
    SCOPED_TRACE(faute);
    std::string flux = kPatient;
    flux.replace(flux.find(date), date.size(), std::string("Date_de_naissance=") + faute);
    thelvane::test::ecrire_fichier(ob, flux);
    EXPECT_EQ(hote.demander("EXEC://VM"),
              "OK/EErreur de saisie Date de naissance assur\xE9\r\n.\r\n");
    EXPECT_TRUE(std::filesystem::exists(ob));
  }
  thelvane::test::ecrire_fichier(ob, kPatient);
  EXPECT_EQ(hote.demander("EXEC://VM").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  const std::string patient = thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Patient.par"));
  const std::size_t assure = patient.find("[Assur\xE9]\r\n");
  ASSERT_NE(assure, std::string::npos) << patient;
  EXPECT_NE(patient.find("\r\nDate_de_naissance=01/01/1950\r\n", assure), std::string::npos)
      << patient;
}

// A host reloads a stored invoice by its letter while no practitioner is defined: the reload
// clears the practitioner and the patient first, and the host still gets the command's answer
// (here the invoice is not found) instead of waiting for ever.
TEST_F(RevuePatients, a_host_reloading_an_invoice_without_practitioner_gets_its_answer) {
  ::setenv("THELVANE_DIALOGUES",
           "D\xC3\xA9" "finir un num\xC3\xA9" "ro de facture \xC3\xA0 relire|500=42|OK\n", 1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 20s);
  EXPECT_EQ(hote.demander("EXEC://CE"),
            "OK/EImpossible de relire la facture s\xE9lectionn\xE9" "e\r\n.\r\n");
  // The server still serves the host afterwards.
  EXPECT_EQ(hote.demander("TEST://").rfind("OK/", 0), 0u);
}

}  // namespace

namespace {

// The executing practitioner of each act of an entry from the host's act flux: with the list
// "7+21" of specialities, the first act of the entry takes the first item and every further act
// the second. Read from the invoice zone as the program traces it (group 1870, fields 1 and 4).
class RevueRouteExecutant : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }
};

TEST_F(RevueRouteExecutant, the_first_act_of_an_entry_takes_the_first_executing_speciality) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(
      "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C+C+C\r\n"
      "Date=12/06/26+12/06/26+12/06/26\r\nMontant_honoraires=25+25+25\r\nCoefficient=1+1+1\r\n"
      "[OSKA]\r\nNature_piece_justificative=0\r\n"
      "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\nP2102=O\r\n"
      "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
      "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n"
      "[PS_sous_traitant]\r\nCode_sp\xE9" "cialit\xE9=7+21\r\nNum\xE9ro=00123456\r\nCl\xE9=6\r\n"
      "Code_zone_tarifaire=24\r\nMode_exercice=0\r\nCode_convention=1\r\n");
  hote.demander("EXEC://A");
  // Each traced group 1870: "Champ 001, (001)  <n>" then, three fields on, its speciality.
  const std::string sortie = thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt"));
  std::set<std::pair<std::string, std::string>> actes;
  const auto valeur = [](const std::string& ligne) {
    const std::size_t a = ligne.find('<');
    return a == std::string::npos ? std::string() : ligne.substr(a + 1, ligne.rfind('>') - a - 1);
  };
  std::istringstream lignes(sortie);
  std::vector<std::string> bloc;
  for (std::string l; std::getline(lignes, l);) {
    if (l.rfind("Ident. Structure = 1870,", 0) == 0) {
      std::vector<std::string> champs;
      for (std::string c; champs.size() < 4 && std::getline(lignes, c);) champs.push_back(c);
      if (champs.size() == 4) actes.insert({valeur(champs[0]), valeur(champs[3])});
    }
  }
  const std::set<std::pair<std::string, std::string>> attendus = {
      {"1", "07"}, {"2", "21"}, {"3", "21"}};
  EXPECT_EQ(actes, attendus);
}

}  // namespace
