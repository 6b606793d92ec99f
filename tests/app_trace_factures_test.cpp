// End to end, the daily invoice trace of the act entry ([Terminal] Trace and Niv_trace): the
// headless application with its TCP command server and the built kobosx, the CPS card and a
// first-generation patient card each in its card simulator at the reader (PosteRouteCartes), one
// consultation entered, closed, formatted and written by a host (EXEC://A). The trace file is read
// as a spreadsheet reads it, by python3's csv on ";": its header's eight columns, then the
// invoice's line column by column.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The workstation of the invoice road whose profile asks for the daily invoice trace at level 4
// (the practitioner's and the beneficiary's names), with the practitioner's ADELI number and the
// installation's OID.
class PosteTraceFactures : public thelvane::test::PosteRouteCartes {
 protected:
  void avant_demarrage() override {
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    const auto remplacer = [&profil](const std::string& avant, const std::string& apres) {
      const auto p = profil.find(avant);
      ASSERT_NE(p, std::string::npos) << avant;
      profil.replace(p, avant.size(), apres);
    };
    remplacer("[Terminal]\r\nAnalyse=O\r\n",
              "[Terminal]\r\nAnalyse=O\r\nTrace=Factures.log\r\nNiv_trace=4\r\n"
              "[Standard]\r\nOID=1.2.250.1.213\r\n");
    remplacer("[PS]\r\n", "[PS]\r\nADELI=810001234567\r\n");
    thelvane::test::ecrire_fichier(ini, profil);
  }
};

// The trace file's rows as python3's csv reads them (cp1252, ";"), one row a line, its cells
// joined by "|".
std::string lignes_csv(const std::string& chemin) {
  std::string sortie;
  const int code = executer_commande(
      "python3 -c \"import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), delimiter=';'):\n"
      "    print('|'.join(r))\" " +
          entre_apostrophes(chemin),
      &sortie);
  return code == 0 ? sortie : "(unreadable) " + sortie;
}

// The header's eight columns, then the invoice's line: its number, its date, the billing number
// and its key as one column (the header's NumeroFacturation), the practitioner's name and first
// name, the insured's registration number and key, the beneficiary's name and first name (not
// the birth name of the card), the ADELI number, the version, the OID with the ADELI number, the
// application bundle's name and the securing mode; each column ended by ";".
TEST_F(PosteTraceFactures, the_daily_trace_line_holds_the_header_columns_and_the_beneficiary_first_name) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(thelvane::test::kConsultation);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);

  const std::string fichier = dossier_.chemin("Factures_20260615.log");
  const std::string texte = lignes_csv(fichier);
  const std::string entete =
      "NumeroFacture|DateFacture|NumeroFacturation|IdNationalPS|Version|Instance|Nom|Securisation\n";
  ASSERT_EQ(texte.rfind(entete, 0), 0u) << texte;
  const std::string ligne = texte.substr(entete.size());
  const std::string definition =
      "000000001|20260615|751123452|JEAN DUPONT AB|1234578123456 81|MARTIN PAUL|810001234567|1.75.2|"
      "1.2.250.1.213.810001234567|THELVANEOSX|DEG|";
  EXPECT_EQ(ligne.rfind(definition, 0), 0u) << ligne;
}

}  // namespace
