// End to end: an invoice ciphered while a certificate of its cipher's chain is out of its dates.
// The workstation of the real invoice road (the built kobosx on the test norm, the CPS card at the
// reader) with its tables directory's certificates replaced: the root or the intermediate
// authority of the test cipher authority re-made with a validity that ended, or the statutory or
// complementary recipient's file replaced by a certificate of the same authority and usage that
// ran out. Each time the invoice is ciphered all the same, answered to the host, secured by the
// CPS card and written; the cipher's warning says which certificate ran out (the root 1, the
// intermediate 2, the test norm's key 1 recipient 4 and key 2 recipient 8), and the insurer still
// deciphers its run with openssl.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

struct CasExpiration {
  const char* nom;
  // The variant of the authority whose certificates replace the set ("" for the set itself).
  std::string variante;
  // The recipient files replaced by the expired recipient certificate.
  std::vector<std::string> destinataires_expires;
  // The cipher's status as the program traces it, and whether the complementary insurer's run
  // deciphers for the norm's receiver key.
  std::string statut;
  bool amc_dechiffrable;
};

class PosteAutoritesExpirees : public thelvane::test::PosteFactureReelle,
                               public ::testing::WithParamInterface<CasExpiration> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }
  void avant_demarrage() override {
    const std::string autorite = thelvane::test::dossier_fixtures() + "/autorite_chiffrement";
    const std::string tables = dossier_.chemin("Tables");
    if (!GetParam().variante.empty())
      for (const auto& e : fs::directory_iterator(autorite + "/variantes/" + GetParam().variante))
        if (e.is_regular_file() && e.path().extension() != ".key")
          fs::copy_file(e.path(), tables + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    for (const std::string& nom : GetParam().destinataires_expires)
      fs::copy_file(autorite + "/expire.pem", tables + "/" + nom, fs::copy_options::overwrite_existing);
  }
};

TEST_P(PosteAutoritesExpirees, the_invoice_is_ciphered_with_the_warning_of_the_certificate_that_ran_out) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(
      "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
      "Date=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
      "[OSKA]\r\nNature_piece_justificative=0\r\n"
      "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
      "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
      "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n");
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt"));
  const std::size_t chiffrer = sortie.find("Chiffrer Factures = ");
  ASSERT_NE(chiffrer, std::string::npos) << sortie;
  EXPECT_EQ(sortie.substr(chiffrer + 20, GetParam().statut.size() + 1), GetParam().statut + " ")
      << sortie.substr(chiffrer, 40);
  EXPECT_EQ(sortie.find("FF26"), std::string::npos);
  EXPECT_NE(sortie.find("Signer Facture CPS = 0"), std::string::npos);

  ASSERT_TRUE(fs::exists(dossier_.chemin("FSE/File000000001.fse")));
  const std::string actes = thelvane::test::actes_dechiffres(dossier_, "000000001");
  if (GetParam().amc_dechiffrable) {
    EXPECT_EQ(actes, "C 2500\n");
  } else {
    EXPECT_EQ(actes, "no run deciphered for the receiver");
    // Its run names the expired certificate as its recipient.
    const std::string clair = thelvane::test::lire_fichier(dossier_.chemin("000000001.clair"));
    const std::string serie =
        thelvane::test::numero_de_serie(thelvane::test::dossier_fixtures() + "/autorite_chiffrement/expire.pem");
    ASSERT_FALSE(serie.empty());
    EXPECT_NE(clair.find("serial =" + serie + " issuer="), std::string::npos) << serie;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certificats, PosteAutoritesExpirees,
    ::testing::Values(CasExpiration{"root", "racine_expiree", {}, "FE01", true},
                      CasExpiration{"intermediate", "intermediaire_expire", {}, "FE02", true},
                      CasExpiration{"statutory_recipient", "", {"amo-essai.pem", "AMO"}, "FE04", true},
                      CasExpiration{"complementary_recipient", "", {"amc-essai.pem", "AMC"}, "FE08", false},
                      CasExpiration{"root_and_statutory_recipient", "racine_expiree", {"amo-essai.pem", "AMO"},
                                    "FE05", true}),
    [](const ::testing::TestParamInfo<CasExpiration>& i) { return std::string(i.param.nom); });

}  // namespace
