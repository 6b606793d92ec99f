// End to end: the lot history's cache keeps each lot's invoice list when an entry of it is
// brought up to date. Two invoices written on the real road (the built kobosx, the CPS card in
// the reader) go into lot 001 (command 67); the lot history is refreshed (106), which lists the
// lot with its list line into the cache of the lot folder; then the B2 formation (68) files the
// lot and replaces its entry in that cache. The cache is read back from outside with the tools'
// reader of scrambled files: the lot's line, in its new state, still followed by its list line.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

std::string consultation(const std::string& dossier, const std::string& date) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier +
         "\r\nCode=C\r\nDate=" + date + "\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
         "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
}

class PosteCacheLots : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") +
                            "\r\nCertificats=" + dossier_.chemin("Certificats") + "\r\n";
    for (int i = 0; i < 4; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }
  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::preparer_signature_lots(dossier_));
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::installer_certificats(dossier_));
  }
  void facturer(const std::string& date, const std::string& numero) {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
    deposer_actes(consultation("D" + numero.substr(6), date));
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
  }
  // The lines of the lot folder's history cache, unscrambled.
  std::vector<std::string> lignes_cache() const {
    std::string texte;
    if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " +
                              entre_apostrophes(dossier_.chemin("Lots/cache")) + " 2>&1",
                          &texte) != 0)
      return {"lire_brouille: " + texte};
    std::vector<std::string> l;
    std::istringstream flux(texte);
    for (std::string x; std::getline(flux, x, '\n');) l.push_back(x);
    return l;
  }
};

TEST_F(PosteCacheLots, a_lot_filed_into_a_b2_file_keeps_its_invoice_list_in_the_history_cache) {
  ASSERT_NO_FATAL_FAILURE(facturer("12/06/26", "000000001"));
  ASSERT_NO_FATAL_FAILURE(facturer("13/06/26", "000000002"));
  thelvane::test::lots::lancer(dossier_, demarrage_, "67", 1);
  thelvane::test::lots::attendre(dossier_, "67", 2);
  thelvane::test::lots::lancer(dossier_, demarrage_, "106", 1);
  const std::string liste = "\xFF\x80\x3B\xFF\xA8 n\xB0 \xFF\x80\x42" "000000001 - 000000002";
  std::vector<std::string> l = lignes_cache();
  ASSERT_EQ(l.size(), 2u) << testing::PrintToString(l);
  EXPECT_EQ(l[0].substr(0, 7), "001  \xFF\x9A");  // formed, not yet in a file
  EXPECT_EQ(l[1], liste);

  thelvane::test::lots::lancer(dossier_, demarrage_, "68", 1);
  thelvane::test::lots::attendre(dossier_, "68", 2);
  l = lignes_cache();
  ASSERT_EQ(l.size(), 2u) << testing::PrintToString(l);
  EXPECT_EQ(l[0].substr(0, 7), "001  \xFF\x9C");  // in a B2 file: its entry was replaced
  EXPECT_EQ(l[1], liste);
}

}  // namespace
