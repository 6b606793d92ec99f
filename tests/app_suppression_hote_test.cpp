// End to end: a host deletes an invoice by its number through the invoice management's letters
// ("%D<number>" over TCP). Two invoices written on the real road (the built kobosx, the CPS card
// in the reader): the second, still formed, is deleted whole (its files and its dossier's record
// in the folder index gone, the host answered '%'); the first, once taken into lot 001 (command
// 67), is refused with the command's error and keeps its files and its dossier. The folder index
// is read back as the host's folder lookup ("%G<dossier>") answers it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFin = "\r\n.\r\n";

std::string consultation(const std::string& dossier, const std::string& date) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier +
         "\r\nCode=C\r\nDate=" + date + "\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
         "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
}

class PosteSuppressionHote : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") + "\r\n";
    for (int i = 0; i < 4; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }
  void avant_demarrage() override { ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::preparer_signature_lots(dossier_)); }
  void facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& date, const std::string& numero) {
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
    deposer_actes(consultation("D" + numero.substr(7), date));
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
  }
  int fichiers_de(const std::string& numero) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dossier_.chemin("FSE")))
      if (e.path().filename().string().rfind("File" + numero + ".", 0) == 0) ++n;
    return n;
  }
};

TEST_F(PosteSuppressionHote, a_host_deletes_a_formed_invoice_by_its_number_and_is_refused_one_in_a_lot) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "12/06/26", "000000001"));
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "13/06/26", "000000002"));
  ASSERT_EQ(hote.demander("EXEC://%GD02"), "OK/%000000002" + kFin);

  EXPECT_EQ(hote.demander("EXEC://%D000000002"), "OK/%" + kFin);
  EXPECT_EQ(fichiers_de("000000002"), 0);
  EXPECT_EQ(hote.demander("EXEC://%GD02"), "OK/EValeur de num\xE9ro de dossier incorrecte" + kFin);
  EXPECT_EQ(hote.demander("EXEC://%GD01"), "OK/%000000001" + kFin);

  thelvane::test::lots::lancer(dossier_, demarrage_, "67", 1);
  ASSERT_TRUE(fs::exists(dossier_.chemin("FSE/File000000001.fs_")));
  const int avant = fichiers_de("000000001");
  EXPECT_EQ(hote.demander("EXEC://%D000000001"), "OK/EImpossible de d\xE9truire cette FSE" + kFin);
  EXPECT_EQ(fichiers_de("000000001"), avant);
  EXPECT_EQ(hote.demander("EXEC://%GD01"), "OK/%000000001" + kFin);
}

}  // namespace
