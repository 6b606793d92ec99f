// End to end: an invoice whose cipher recipient's certificate has run out. The workstation of
// the real invoice road (the built kobosx on the test norm, the CPS card at the reader) with the
// statutory and complementary recipients' files replaced by a certificate of the same authority
// and usage whose validity ended in 2021: the invoice is ciphered for it all the same, the
// cipher's warning traced, and the invoice written and answered to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFin = "\r\n.\r\n";

class PosteDestinataireExpire : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }
  void avant_demarrage() override {
    const std::string expire = thelvane::test::dossier_fixtures() + "/autorite_chiffrement/expire.pem";
    for (const char* nom : {"AMO", "AMC", "amo-essai.pem", "amc-essai.pem"})
      fs::copy_file(expire, dossier_.chemin("Tables") + "/" + nom,
                    fs::copy_options::overwrite_existing);
  }
};

TEST_F(PosteDestinataireExpire, an_invoice_is_ciphered_for_an_expired_recipient_with_the_warning) {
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

  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                             ">> KOB_Command fin : id=64"));
  const std::string sortie = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt"));
  // The cipher's answer is a warning of the certificate family (0xFE0x), not the refusal.
  const std::size_t chiffrer = sortie.find("Chiffrer Factures = ");
  ASSERT_NE(chiffrer, std::string::npos) << sortie;
  EXPECT_EQ(sortie.substr(chiffrer + 20, 3), "FE0") << sortie.substr(chiffrer, 40);
  EXPECT_EQ(sortie.find("FF26"), std::string::npos);
  EXPECT_NE(sortie.find("Signer Facture CPS = 0"), std::string::npos);

  // The part as stored, unscrambled by the tools' reader: its 'C' runs name the expired
  // certificate as their recipient.
  const std::string base = dossier_.chemin("FSE/File000000001.");
  ASSERT_TRUE(fs::exists(base + "fse"));
  const std::string clair = dossier_.chemin("fse.clair");
  std::string outil;
  ASSERT_EQ(thelvane::test::executer_commande(
                thelvane::test::dossier_sortie() + "/bin/lire_brouille " +
                    thelvane::test::entre_apostrophes(base + "fse") + " > " +
                    thelvane::test::entre_apostrophes(clair),
                &outil),
            0)
      << outil;
  const std::string partie = thelvane::test::lire_fichier(clair);
  ASSERT_FALSE(partie.empty());
  const std::string serie =
      thelvane::test::numero_de_serie(thelvane::test::dossier_fixtures() + "/autorite_chiffrement/expire.pem");
  ASSERT_FALSE(serie.empty());
  EXPECT_NE(partie.find("serial =" + serie + " issuer="), std::string::npos) << serie;
  // The beneficiary's name blanked by the cipher, as for a valid recipient.
  EXPECT_EQ(partie.substr(37, 25), std::string(25, ' '));
}

}  // namespace
