// End to end: invoices written on the real road (the built kobosx formats, ciphers and the CPS card
// in the reader signs them) go into a lot (command 67: formatted by kobosx, signed by the card,
// its code typed in the workstation's code panel) and the lot into a B2 file (command 68: its head
// and tail from kobosx, compressed and ciphered for the statutory insurers' recipient), both
// commands typed on the program's input; outside readers check what they wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::lots::autorite;
using thelvane::test::lots::cle_profil;
using thelvane::test::lots::mode_de;
using thelvane::test::lots::sha256sum;
using thelvane::test::lots::sortie_de;

const std::string kFin = "\r\n.\r\n";

// The workstation of the card in the reader, its lots, B2 and certificate folders named, the B2
// file kept in its plain form beside the final one.
class PosteLotsReels : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nFichiers=" +
                            dossier_.chemin("B2") + "\r\nCertificats=" +
                            dossier_.chemin("Certificats") + "\r\n";
    // The holder types the card's code (the token's) in the workstation's code panel at each
    // read of his card (one per invoice) and when the lot is signed.
    for (int i = 0; i < 4; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    r.profil_en_plus = "[Fichiers]\r\nGarder_B2=O\r\n";
    return r;
  }

  // The workstation made ready to sign its lots; kobosx and the card management trace into
  // traces/ (KOB.log, MGC.log), where a failing case shows why kobosx refused a request.
  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::preparer_signature_lots(dossier_));
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::activer_traces(dossier_));
  }

  // One invoice through the host: both cards read, the act dropped, the act entry and the
  // formatting; the host is answered the invoice's number (its folder number is its own: the
  // workstation refuses a folder number twice).
  void facturer(const std::string& date, const std::string& numero) {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    deposer_actes(flux_consultation("D" + numero.substr(6), date));
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
  }

  // The three invoices of three days, each through the host.
  const std::vector<std::pair<std::string, std::string>> factures_ = {
      {"12/06/26", "000000001"}, {"13/06/26", "000000002"}, {"14/06/26", "000000003"}};
  void facturer_trois() {
    for (const auto& [date, numero] : factures_) {
      SCOPED_TRACE(date);
      facturer(date, numero);
      if (HasFatalFailure()) return;
    }
  }

  // Types a command on the program's input and awaits the end of its `runs`-th run.
  void lancer(const std::string& commande, std::size_t runs) const {
    thelvane::test::lots::lancer(dossier_, demarrage_, commande, runs);
  }
  // Awaits the end of the command's `runs`-th run.
  void attendre(const std::string& commande, std::size_t runs) const {
    thelvane::test::lots::attendre(dossier_, commande, runs);
  }

  // Command 67 on the three invoices: its first run forms lot 001, kobosx formats it and the
  // card signs it, its second run finds nothing left. The lot file is for its owner only; its
  // closing type-6 record carries the practitioner's number and the signature's mark; its digest
  // is its plain content's (put in `lot_clair`); the invoices are marked as in the lot and their
  // parts renamed.
  void former_lot_001(std::string* lot_clair) {
    lancer("67", 1);
    const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
    for (const std::string etape : {"Formater Lot = 0", "Signer Lot CPS = 0"})
      ASSERT_NE(sortie.find(etape), std::string::npos)
          << etape << "\n" << sortie << "\n" << thelvane::test::lots::fin_traces_kobosx(dossier_);
    attendre("67", 2);

    const std::string lot = dossier_.chemin("Lots/File0001.lot");
    const std::string index_lot = dossier_.chemin("Lots/File0001.hil");
    ASSERT_TRUE(fs::exists(lot)) << sortie;
    EXPECT_EQ(mode_de(lot), 0600u);
    EXPECT_EQ(cle_profil(index_lot, "001", "Liste"), "000000001+000000002+000000003");
    EXPECT_EQ(cle_profil(index_lot, "001", "NbFact"), "3");
    // The emitter: the practitioner's billing number and its key, as the card read stored them.
    EXPECT_EQ(cle_profil(index_lot, "001", "NumEmet"), "00000751123452");
    // The lot's closing record, type 6: the practitioner's billing number and key, signed (0x7E).
    ASSERT_NO_FATAL_FAILURE(
        thelvane::test::lots::verifier_lot_signe(lot, index_lot, dossier_.chemin("lot.clair"), lot_clair));
    EXPECT_FALSE(fs::exists(dossier_.chemin("Lots/En_cours.hix")));
    // The invoices' grouping keys are the lot's, their currency included: no incident reported.
    EXPECT_EQ(thelvane::test::lots::rapports_incident(dossier_), "");
    for (const auto& [date, numero] : factures_) {
      const std::string base = dossier_.chemin("FSE/File" + numero + ".");
      EXPECT_FALSE(fs::exists(base + "fse")) << numero;
      EXPECT_TRUE(fs::exists(base + "fs_")) << numero;
      EXPECT_EQ(cle_profil(base + "hif", numero, "DansFSE"), "001") << numero;
    }
  }
};

// Three invoices of three days written on the real road, then command 67: the card read stored
// the practitioner's billing number followed by its key as his identifier, the invoices carry
// the number alone; the run takes the three invoices into the request of lot 001 (its index
// lists them) and hands it to kobosx.
TEST_F(PosteLotsReels, the_invoices_of_the_practitioner_whose_card_was_read_go_into_one_lot) {
  facturer_trois();
  if (HasFatalFailure()) return;
  lancer("67", 1);
  // The first run's lines: the run posts itself again once its lot is signed, and the next run
  // finds nothing left.
  std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  sortie = sortie.substr(0, sortie.find(">> KOB_Command fin : id=67"));
  EXPECT_EQ(cle_profil(dossier_.chemin("ThelvaneOSX.ini"), "PS", "Identifiant"), "751123452");
  EXPECT_NE(sortie.find("DLG Formater Lot (cas 0) = 0  (taille = "), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("DLG Formater Lot (cas 0) = 0  (taille = 0)"), std::string::npos) << sortie;
  EXPECT_EQ(cle_profil(dossier_.chemin("Lots/File0001.hil"), "001", "Liste"),
            "000000001+000000002+000000003");
  EXPECT_EQ(cle_profil(dossier_.chemin("Lots/File0001.hil"), "Type", "Format"), "Standard");
}

// Three invoices of three days written on the real road, then command 67: one run forms the
// only lot of the cycle, kobosx formats it and the card signs it, the next run finds nothing
// left (former_lot_001).
TEST_F(PosteLotsReels, three_invoices_make_one_lot_that_the_card_signs) {
  facturer_trois();
  if (HasFatalFailure()) return;
  std::string lot_clair;
  former_lot_001(&lot_clair);
}

// The same lot (former_lot_001), then command 68: one run forms the B2 file of that lot, the
// next finds nothing left. The kept plain B2 file is for its owner only; the B2 file deciphers
// for the statutory insurers' test recipient into its plain form, a head record, the lot and a
// tail record; its digest is the final file's and its type says compressed and ciphered.
TEST_F(PosteLotsReels, three_invoices_make_one_signed_lot_then_one_ciphered_b2_file) {
  ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::installer_certificats(dossier_));
  facturer_trois();
  if (HasFatalFailure()) return;
  std::string lot_clair;
  former_lot_001(&lot_clair);
  if (HasFatalFailure()) return;
  const std::string lot = dossier_.chemin("Lots/File0001.lot");
  const std::string index_lot = dossier_.chemin("Lots/File0001.hil");

  lancer("68", 2);
  const std::string sortie_b2 = lire_fichier(dossier_.chemin("sortie.txt"));
  std::vector<std::string> b2;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("B2")))
    if (e.path().extension() == ".b2") b2.push_back(e.path().filename().string());
  ASSERT_EQ(b2.size(), 1u) << sortie_b2;
  ASSERT_EQ(b2[0].size(), 10u) << b2[0];
  EXPECT_EQ(b2[0].substr(2), "ER001.b2");
  const std::string fichier = dossier_.chemin("B2/" + b2[0]);
  const std::string stem = fichier.substr(0, fichier.size() - 3);
  const std::string copie = stem + ".xb2", index_b2 = stem + ".hib";
  EXPECT_EQ(mode_de(copie), 0600u);
  EXPECT_FALSE(fs::exists(dossier_.chemin("B2/En_cours.bx")));
  EXPECT_EQ(cle_profil(index_b2, "001", "Liste"), "001");
  EXPECT_EQ(cle_profil(index_b2, "001", "NumPS"), "75112345");
  EXPECT_EQ(cle_profil(index_b2, "001", "SHA256Fic"), sha256sum(fichier));
  const std::string type = cle_profil(index_b2, "001", "Type");
  EXPECT_EQ(type.substr(type.size() < 3 ? 0 : type.size() - 3), "/ZK") << type;
  EXPECT_FALSE(fs::exists(lot));
  EXPECT_TRUE(fs::exists(dossier_.chemin("Lots/File0001.lo_")));
  EXPECT_EQ(cle_profil(index_lot, "001", "Dans"), b2[0].substr(0, 7));

  // Deciphered for the statutory insurers' recipient and unpacked: the kept plain file, which
  // is the head kobosx gave, the plain lot, then the tail.
  const std::string clair = dossier_.chemin("b2.clair");
  ASSERT_EQ(sortie_de("openssl cms -decrypt -inform DER -binary -in " + entre_apostrophes(fichier) +
                      " -recip " + entre_apostrophes(autorite("amo-essai.pem")) + " -inkey " +
                      entre_apostrophes(autorite("amo-essai.key")) + " | zcat > " +
                      entre_apostrophes(clair)),
            "");
  const std::string plain = lire_fichier(clair);
  EXPECT_EQ(plain, lire_fichier(copie));
  const std::size_t debut = plain.find(lot_clair);
  ASSERT_NE(debut, std::string::npos);
  ASSERT_GT(debut, 0u);
  ASSERT_LT(debut + lot_clair.size(), plain.size());
  EXPECT_EQ(plain.size() % 128, 0u);
  EXPECT_EQ(debut, 128u) << "one head record";
  EXPECT_EQ(plain.size(), debut + lot_clair.size() + 128) << "one tail record";
  // The head record (type 000) names the file by its name's first two and last four characters;
  // the tail record (type 999) ends with the file's count of records.
  EXPECT_EQ(plain.substr(0, 3), "000");
  EXPECT_EQ(plain.substr(21, 6), b2[0].substr(0, 2) + b2[0].substr(3, 4)) << plain.substr(0, 128);
  const std::string queue = plain.substr(plain.size() - 128);
  EXPECT_EQ(queue.substr(0, 3), "999");
  char compte[24];
  std::snprintf(compte, sizeof compte, "%09zu", plain.size() / 128);
  EXPECT_EQ(queue.substr(128 - 9), compte) << queue;
}

}  // namespace
