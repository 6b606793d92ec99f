// End to end: a host program associates attachments with the current invoice through the
// attachment letter "Y" of the TCP command server. The invoice is written on the real road (the
// built kobosx, the CPS card in the reader); the scans are picked automatically from the
// interface folder ("<type>_<invoice>.pdf", visual control off). The command's argument is what
// follows the letter that chose it: "YAP" asks for a paper attachment, "YE<number>" links the
// attachment of that number. The history files are read back with python3's configparser.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

// A key of an attachment's history file as python3's configparser reads it (Windows-1252).
std::string cle_historique(const std::string& fichier, const std::string& section,
                           const std::string& cle) {
  const std::string script =
      "import sys, configparser\n"
      "p = configparser.ConfigParser(strict=False, interpolation=None)\n"
      "p.optionxform = str\n"
      "p.read_string(open(sys.argv[1], 'rb').read().decode('cp1252'))\n"
      "sys.stdout.write(p.get(sys.argv[2], sys.argv[3], fallback=''))\n";
  std::string sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " +
                            entre_apostrophes(fichier) + " " + entre_apostrophes(section) + " " +
                            entre_apostrophes(cle) + " 2>&1",
                        &sortie) != 0)
    return "python3: " + sortie;
  return sortie;
}

class AssociationPJHote : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "PJ=" + dossier_.chemin("PJ") + "\r\n";
    r.parametres_en_plus = "Export_PJ=O\r\n";
    r.profil_en_plus = "[SCOR]\r\nAutomatique=O\r\nControle_visuel=N\r\n";
    for (int i = 0; i < 2; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }
  void avant_demarrage() override {
    std::filesystem::create_directories(dossier_.chemin("PJ"));
    for (const char* table : {"Pjtypes.tab", "Pjspec.tab"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(std::string("Tables/") + table),
          thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/tab/" +
                                       table));
  }
  std::string historique(const std::string& n) const {
    return dossier_.chemin("PJ/P-" + n + ".his");
  }
};

TEST_F(AssociationPJHote, the_host_asks_a_paper_attachment_and_links_an_accepted_one_by_number) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(
      "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D01\r\nCode=C\r\n"
      "Date=15/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
      "[OSKA]\r\nNature_piece_justificative=0\r\n"
      "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
      "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
      "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n");
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);

  // "YAP": the scan becomes a paper attachment, sent at once (the day of Date_du_jour at 00:00).
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/ORD_000000001.pdf"), "%PDF-1.4\nscan\n");
  ASSERT_EQ(hote.demander("EXEC://CYAP"), "OK/Y000000001" + kFin);
  EXPECT_EQ(cle_historique(historique("000000001"), "000000001", "PJExterne"), "000000001");
  EXPECT_EQ(cle_historique(historique("000000001"), "000000001", "Mention"), "Collecte papier");
  EXPECT_EQ(cle_historique(historique("000000001"), "000000001", "Envoi"), "202606150000");

  // "YE000000009": attachment 000000009, sent and accepted with another invoice, is linked.
  thelvane::test::ecrire_fichier(
      historique("000000009"),
      "[000000009]\r\nType=ORD\r\nIdentification=751123456.ORD.751123452.017511234."
      "20260610000000.000000009\r\nErreur=A\r\n");
  ASSERT_EQ(hote.demander("EXEC://CYE000000009"), "OK/Y000000002" + kFin);
  EXPECT_EQ(cle_historique(historique("000000009"), "000000009", "PJExterne"), "000000002");
  EXPECT_EQ(cle_historique(historique("000000002"), "000000002", "Info"),
            "Lien externe sur 000000009");
  EXPECT_EQ(cle_historique(historique("000000002"), "000000002", "Facture"), "000000001");
}

}  // namespace
