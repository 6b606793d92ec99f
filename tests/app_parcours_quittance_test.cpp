// End to end, the care pathway of a closed invoice on its receipt: the headless application with
// its TCP command server and the built kobosx, the CPS card and a first-generation patient card
// each in its card simulator at the reader (PosteRouteCartes), one consultation under the
// attending doctor's pathway (situation 03) entered, closed, formatted and written by a host
// (EXEC://A), then the receipt asked for on the program's input (command 80). The receipt is read
// as its reader reads it, through pdftotext.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

class PosteParcoursQuittance : public thelvane::test::PosteRouteCartes {
 protected:
  // Types `code` on the program's input and waits for its end in the program's output.
  void taper(const std::string& code) {
    const std::string sortie = dossier_.chemin("sortie.txt");
    const std::size_t avant = contenu_ou_vide(sortie).size();
    const std::string ligne = code + "\n";
    ASSERT_EQ(::write(demarrage_.entree, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    const std::string fin = ">> KOB_Command fin : id=" + code;
    for (int i = 0; i < 1200 && contenu_ou_vide(sortie).find(fin, avant) == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(contenu_ou_vide(sortie).find(fin, avant), std::string::npos) << code;
  }
};

// The closing shows the invoice's care-pathway situation (03, attending doctor) with the treating
// doctor's indicator: the receipt then prints its line "Situation dans le parcours de soins" with
// the situation's label from table SitPdS, after the nature of insurance.
TEST_F(PosteParcoursQuittance, the_receipt_prints_the_care_pathway_situation_of_the_closed_invoice) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(thelvane::test::kConsultation);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);

  const std::string document = dossier_.chemin("Interf/Document.pdf");
  std::remove(document.c_str());
  ASSERT_NO_FATAL_FAILURE(taper("80"));
  std::string texte;
  ASSERT_EQ(executer_commande("pdftotext -layout " + entre_apostrophes(document) + " -", &texte), 0) << texte;
  ASSERT_NE(texte.find("QUITTANCE"), std::string::npos) << texte;
  const std::size_t nature = texte.find("Nature de l'assurance");
  const std::size_t parcours = texte.find("Situation dans le parcours de soins");
  ASSERT_NE(nature, std::string::npos) << texte;
  ASSERT_NE(parcours, std::string::npos) << texte;
  EXPECT_LT(nature, parcours) << texte;
  const std::size_t fin_ligne = texte.find('\n', parcours);
  const std::string ligne = texte.substr(parcours, fin_ligne - parcours);
  EXPECT_NE(ligne.find("Medecin traitant"), std::string::npos) << ligne;
}

}  // namespace
