// End to end: the headless application with its TCP command server, both cards read from their
// recorded cases, the real act-coding framework on its test norm and the reference tables of the
// application's test norm: a host drops Actes.par and runs the act entry (command 61) silently,
// then the formatting (command 64).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::PosteFactureReelle;

// The start-up line names every service still on its fallback: none of the rule groups the act
// entry and the closing call may be among them, else the invoice would be refused by a stand-in.
TEST_F(PosteFactureReelle, every_rule_group_is_installed_at_start) {
  const std::string ligne = thelvane::test::ligne_services_non_installes(dossier_);
  ASSERT_FALSE(ligne.empty()) << thelvane::test::lire_fichier(dossier_.chemin("Analyse.txt"));
  for (const std::string& service : thelvane::test::services_de_regles())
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
  deposer_actes(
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
