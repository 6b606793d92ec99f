// End to end, on the invoice road with both cards read at the reader (their card simulators behind
// our reader-access manager): the invoice management's letters that post a command of their own
// are answered once that command has run. Before any invoice, the FSE duplicate (%P), the care
// sheet (%X) and the template save (%E) answer their errors; once the invoice is written, each
// answers '%' after its work: the PDF printed, the template saved. The invoice counter the
// writing committed ends its line as the counter files always did.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";

class PosteGestionFacture : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    r.repertoires_en_plus += "Types=" + dossier_.chemin("Types") + "\r\n";
    return r;
  }
  void avant_demarrage() override { fs::create_directories(dossier_.chemin("Types")); }

  // The PDF files of the folder whose name starts with `prefixe`.
  std::vector<std::string> pdf(const std::string& prefixe) const {
    std::vector<std::string> n;
    for (const auto& e : fs::recursive_directory_iterator(dossier_.chemin("")))
      if (e.is_regular_file() && e.path().extension() == ".pdf" &&
          e.path().filename().string().rfind(prefixe, 0) == 0)
        n.push_back(e.path().string());
    return n;
  }
};

TEST_F(PosteGestionFacture, the_invoice_management_letters_are_answered_after_their_work) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;

  // No invoice yet: each letter is answered with its error.
  struct Cas {
    const char* requete;
    const char* erreur;
  };
  for (const Cas& c : {Cas{"EXEC://%P", "Il manque la facture correspondante"},
                       Cas{"EXEC://%X", "Il manque la facture correspondante"},
                       Cas{"EXEC://%EMODELE", "aucune facture n'est en cours"}}) {
    SCOPED_TRACE(c.requete);
    const std::string r = hote.demander(c.requete);
    EXPECT_EQ(r.rfind("OK/E", 0), 0u) << r;
    EXPECT_NE(r.find(c.erreur), std::string::npos) << r;
  }
  EXPECT_TRUE(pdf("FSE").empty());

  deposer_actes(thelvane::test::kConsultation);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));

  // The written invoice: the FSE duplicate and the care sheet printed, the template saved, each
  // answered '%' once done.
  EXPECT_EQ(hote.demander("EXEC://%P"), "OK/%" + kFin);
  EXPECT_EQ(pdf("FSE").size(), 1u);
  EXPECT_EQ(hote.demander("EXEC://%X"), "OK/%" + kFin);
  EXPECT_EQ(pdf("Fact").size(), 1u);
  EXPECT_EQ(hote.demander("EXEC://%EMODELE"), "OK/%" + kFin);
  const std::string modele = contenu_ou_vide(dossier_.chemin("Types/Actes_MODELE.par"));
  EXPECT_NE(modele.find("[Prestation]"), std::string::npos) << modele;
  // The duplicate is recorded in the invoice's index as the workstation reads it back.
  const std::string index = contenu_ou_vide(dossier_.chemin("FSE/File000000001.hif"));
  EXPECT_NE(index.find("[000000001]"), std::string::npos);

  // The invoice counter's file: its value, then the line end after it.
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("FSE/Numero.rpf")),
            "[KORUM-Orbile]\r\nNumero_FSE=000000001\r\n");
}

}  // namespace
