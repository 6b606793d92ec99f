// End to end: the headless application with its TCP command server, both cards read from their
// recorded cases, the real act-coding framework on its test norm and the reference tables of the
// application's test norm: a host drops Actes.par and runs the act entry (command 61) silently,
// then the formatting (command 64).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFin = "\r\n.\r\n";

class PosteFactureReelle : public ::testing::Test {
 protected:
  PosteFactureReelle()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "lib"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    const std::string sortie = thelvane::test::dossier_sortie(), lib = dossier_.chemin("lib");
    for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx", "kobosx"}) {
      fs::create_directories(lib + "/" + nom + ".framework");
      fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom,
                         lib + "/" + nom + ".framework/" + nom);
    }
    for (const auto& e : fs::directory_iterator(thelvane::test::dossier_fixtures() + "/norme_tab"))
      if (e.path().extension() == ".tab" && e.path().stem() != "Qualite")
        fs::copy_file(e.path(), dossier_.chemin("Tables") + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Tables/table_v2.vod"),
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/table_v2.vod"));
    thelvane::test::ecrire_fichier(dossier_.chemin("korum.ini"),
                                   "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable=" +
                                       dossier_.chemin("Tables") + "\r\n");
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=O\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    // The fund table and the supporting documents that mode G asks for.
    thelvane::test::ecrire_tables_facture(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    demarrage_ =
        thelvane::test::demarrer_avec_dialogues(dossier_, thelvane::test::choix_martin_julie());
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The start-up line names every service still on its fallback: none of the rule groups the act
// entry and the closing call may be among them, else the invoice would be refused by a stand-in.
TEST_F(PosteFactureReelle, every_rule_group_is_installed_at_start) {
  const std::string analyse = thelvane::test::lire_fichier(dossier_.chemin("Analyse.txt"));
  const auto debut = analyse.find("Services non install");
  ASSERT_NE(debut, std::string::npos) << analyse;
  const std::string ligne = analyse.substr(debut, analyse.find('\n', debut) - debut);
  for (const char* service :
       {"Regles_", "DefinitionFacture.", "SaisieActes.", "PrixUnitaire.", "ActesSecondaires.",
        "ExonerationFacture.", "ReglesFinales.", "ControleCCAM.", "CCAMbis.", "CCAMbisPrix.",
        "PlafondsDentaires.", "ClotureFacture.DeterminerExoneration",
        "ClotureFacture.Acte_DeterminerExoneration"})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service << " in " << ligne;
}

// The host reads both cards, drops one consultation act with its prescription and runs the act
// entry silently, then the formatting (command 64). Every rule group runs for real: the general
// rules pass, the act-coding framework's coding check passes the consultation, and the per-act
// rules of the test norm's general practice (every rule switched on) find the act outside its
// quality, insurance and coefficient tables: in automatic mode each of those forcings is answered
// from the act flux's keys, never shown, and noted among the warnings. The act is entered; the
// formatting then checks the beneficiary's coverage at the reference date, which the recorded
// card no longer gives: the host is told to define the patient by hand, and no invoice file is
// written.
TEST_F(PosteFactureReelle, a_consultation_is_entered_and_the_formatting_checks_the_coverage) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/V", 0), 0u) << v;
  thelvane::test::ecrire_fichier(
      dossier_.chemin("Interf/Actes.par"),
      "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
      "Date=15/06/26\r\nMontant_honoraires=25\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
      "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
      "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n");
  const std::string r = hote.demander("EXEC://A");
  const std::string couverture =
      "Code couverture pr\xE9sent\xE9 obsol\xE8te \xE0 la date de r\xE9" "f\xE9rence - effectuer une "
      "saisie manuelle du patient";
  EXPECT_EQ(r.rfind("OK/E" + couverture, 0), 0u) << r;
  std::string sortie;
  const std::string erreurs = dossier_.chemin("Interf/Erreurs.par");
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                "c.read(sys.argv[1], encoding='cp1252'); print(c['Erreur'].get('Code', '-')); "
                "s=c['Signalements']; "
                "[print(s['Titre_%d' % n], s['Message_%d' % n].endswith('-> Oui')) "
                "for n in range(1, int(s['Nombre']) + 1)]\" " +
                    thelvane::test::entre_apostrophes(erreurs),
                &sortie),
            0)
      << sortie;
  EXPECT_EQ(sortie,
            "-\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2103) True\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2104) True\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2110) True\n")
      << r;
  // Answered from the flux: no forcing question went to the screen.
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_.chemin("Analyse.txt")).find("BoiteMessage (For"),
            std::string::npos);
  for (const auto& e : fs::directory_iterator(dossier_.chemin("FSE")))
    EXPECT_NE(e.path().filename().string().rfind("File", 0), 0u) << e.path();
}

}  // namespace
