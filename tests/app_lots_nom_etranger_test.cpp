// End to end: a copy of an invoice laid in the invoice folder under a name the program never
// writes ("File9+9.fse" and its index "File9+9.hif", as a peer or a hand may lay them) while
// the workstation forms its lots (command 67, the card in the reader signing). The lot holds
// the invoices of the program's names only, its list names exactly them, no second lot is
// formed, and the copy is left where it is with one incident report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::lots::flux_consultation;
using thelvane::test::lire_fichier;
using thelvane::test::lots::cle_profil;

const std::string kFin = "\r\n.\r\n";

// The workstation of the real lot road: the card in the reader, its code typed in the panel.
class PosteLotsNomEtranger : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nFichiers=" +
                            dossier_.chemin("B2") + "\r\nCertificats=" +
                            dossier_.chemin("Certificats") + "\r\n";
    for (int i = 0; i < 4; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }
  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::preparer_signature_lots(dossier_));
  }
  void facturer(const std::string& date, const std::string& numero) {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    deposer_actes(flux_consultation("D" + numero.substr(6), date));
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
  }
};

TEST_F(PosteLotsNomEtranger, an_invoice_file_of_a_foreign_name_is_left_alone_with_an_incident) {
  for (const auto& [date, numero] : std::vector<std::pair<std::string, std::string>>{
           {"12/06/26", "000000001"}, {"13/06/26", "000000002"}}) {
    facturer(date, numero);
    if (HasFatalFailure()) return;
  }
  // The copy of the first invoice under a name holding the lot list's separator.
  const std::string fse = dossier_.chemin("FSE/");
  fs::copy_file(fse + "File000000001.fse", fse + "File9+9.fse");
  std::string index = lire_fichier(fse + "File000000001.hif");
  index.replace(index.find("[000000001]"), 11, "[9+9]");
  thelvane::test::ecrire_fichier(fse + "File9+9.hif", index);
  const std::string copie = lire_fichier(fse + "File9+9.fse");

  thelvane::test::lots::lancer(dossier_, demarrage_, "67", 1);
  thelvane::test::lots::attendre(dossier_, "67", 2);
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("Signer Lot CPS = 0"), std::string::npos) << sortie;

  // One lot, of the two invoices the program wrote, its list naming exactly them.
  EXPECT_EQ(cle_profil(dossier_.chemin("Lots/File0001.hil"), "001", "Liste"),
            "000000001+000000002");
  EXPECT_EQ(cle_profil(dossier_.chemin("Lots/File0001.hil"), "001", "NbFact"), "2");
  std::vector<std::string> lots;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("Lots")))
    if (e.path().extension() == ".hil" || e.path().extension() == ".lot")
      lots.push_back(e.path().filename().string());
  std::sort(lots.begin(), lots.end());
  EXPECT_EQ(lots, (std::vector<std::string>{"File0001.hil", "File0001.lot"}));
  // The copy where it was, as it was, in no lot; reported once.
  EXPECT_EQ(lire_fichier(fse + "File9+9.fse"), copie);
  EXPECT_EQ(cle_profil(fse + "File9+9.hif", "9+9", "DansFSE"), "-") << "no such key";
  const std::string incidents = thelvane::test::lots::rapports_incident(dossier_);
  std::size_t fois = 0;
  for (std::size_t p = incidents.find("au nom incorrect"); p != std::string::npos;
       p = incidents.find("au nom incorrect", p + 1))
    ++fois;
  EXPECT_EQ(fois, 1u) << incidents;
  EXPECT_NE(incidents.find("File9+9.fse"), std::string::npos) << incidents;
}

}  // namespace
