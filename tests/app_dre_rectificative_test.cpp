// End to end, the rectifying DRE on the company card's road: the headless application with its
// TCP command server and the built kobosx on the test norm, the CPS card at the reader, the
// patient card of an insured person whose complementary insurer is a company (group 109, its
// number 1234567890) and the mail servers on loopback. An invoice billed to both insurers is put
// in its lots, filed and sent; the rectification (command 63, typed on the application's input as
// the menu item sends it) rebuilds its sent DRE as a new invoice from the invoice's groups its
// data file keeps, determines the company again and prices its part anew; the form-invoice
// command, the lot formation and the B2 formation then carry the rectifying DRE to its own lot
// and B2 file, deciphered with openssl and read record by record with python3.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "route_dre_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace amc = thelvane::test::amc;
namespace dre = thelvane::test::dre;
namespace lots = thelvane::test::lots;
using thelvane::test::entre_apostrophes;

class PosteDRERectificative : public dre::PosteRouteDREMenu {};

// The data file's card-system block holds the formatter's B2 records only: the rectification
// rebuilds the DRE from the invoice's groups the complementary pricing kept, so that the company
// is found again (the practitioner keeps it in the conventions list the menu shows) and its part
// is priced again, instead of a zone of B2 records the module refuses; the rebuilt zone reaches
// the formatting as a closed invoice does.
TEST_F(PosteDRERectificative, a_sent_dre_is_rebuilt_priced_again_and_carried_to_its_own_lot_and_b2_file) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string actes = amc::kConsultationAMC + "[AMC]\r\nMontant_remboursable=7.50\r\n";
  ASSERT_NO_FATAL_FAILURE(envoyer_premiere_facture(hote, actes));
  ASSERT_NE(lots::cle_profil(chemin("FSE/File000000001.hif"), "000000001", "EnvoiDRE"), "-");

  // Both cards read again, the company's module pricing from the amount the act flux gives.
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u) << journaux();
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u) << journaux();
  deposer_actes(actes);
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "63", 1));
  const std::string sortie = thelvane::test::contenu_ou_vide(chemin("sortie.txt"));
  ASSERT_NE(sortie.find("DLG Rectifier Facture (cas 0) = 0"), std::string::npos) << journaux();
  // The rebuilt DRE as the zone dump after the re-read shows it, group by group: its head under
  // the next number, dated the working day at 00:00, the rectified invoice's number and date
  // kept in fields 5 and 6; the complementary data of the company determined again, with the
  // rectified DRE's reference on 16 characters and its code "4 T1" turned to "4 TA"; the act
  // kept, priced again by the company's module.
  const std::string zone = sortie.substr(sortie.find("DLG Rectifier Facture (cas 0) = 0"));
  std::size_t p = 0;
  for (const std::string attendu :
       {"Ident. Structure = 1110,", "Champ 001, (009)  <000000002>",
        "Champ 003, (012)  <202606150000>", "Champ 005, (009)  <000000001>", "Champ 006, (012)  <202606150000>",
        "Ident. Structure = 1321,", "Champ 002, (010)  <1234567890>", "Champ 004, (016)  <000000001       >",
        "Champ 005, (004)  <4 TA>", "Ident. Structure = 1330,", "Champ 001, (009)  <900000001>",
        "Ident. Structure = 1610,", "Ident. Structure = 1910,"}) {
    const std::size_t q = zone.find(attendu, p);
    ASSERT_NE(q, std::string::npos) << attendu << "\n" << zone.substr(0, 6000);
    p = q + attendu.size();
  }
  const std::string rectification = sortie.substr(sortie.find("IDM_DRE_RECTIF"));
  EXPECT_NE(rectification.find("ZUV_Tarification = 0"), std::string::npos);
  // The rectified DRE's files untouched.
  EXPECT_TRUE(fs::exists(chemin("FSE/File000000001.dr_")));
  EXPECT_NE(lots::cle_profil(chemin("FSE/File000000001.hif"), "000000001", "EnvoiDRE"), "-");

  // The form-invoice command forms and signs the rectifying DRE alone; the host's lot formation
  // puts it in a new DRE lot and its B2 formation in a B2 file ciphered for the complementary
  // insurers, which deciphers into the lot's header (type D), the DRE's records with the
  // company's 7.50 and the lot's closing record.
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "64", 2));
  ASSERT_TRUE(fs::exists(chemin("FSE/File000000002.dre"))) << journaux();
  EXPECT_FALSE(fs::exists(chemin("FSE/File000000002.fse")));
  ASSERT_EQ(hote.demander("EXEC://L").rfind("OK/L", 0), 0u) << journaux();
  std::string lot;
  for (const auto& e : fs::directory_iterator(chemin("Lots"))) {
    const std::string n = e.path().filename().string();
    if (e.path().extension() == ".lot" && n != "File0001.lot" && n != "File0AAA.lot") lot = n.substr(5, 3);
  }
  ASSERT_EQ(lot.size(), 3u) << journaux();
  EXPECT_EQ(lots::cle_profil(chemin("Lots/File0" + lot + ".hil"), lot, "Liste"), "000000002");
  EXPECT_EQ(lots::cle_profil(chemin("FSE/File000000002.hif"), "000000002", "DansDRE"), lot);
  ASSERT_EQ(hote.demander("EXEC://F").rfind("OK/F", 0), 0u) << journaux();
  std::string b2;
  for (const auto& e : fs::directory_iterator(chemin("B2")))
    if (e.path().extension() == ".b2" && lots::cle_profil(e.path().string().substr(0, e.path().string().size() - 3) + ".hib",
                                                           e.path().stem().string().substr(4, 3), "Liste") == lot)
      b2 = e.path().stem().string();
  ASSERT_EQ(b2.substr(0, 4), "CTER") << journaux();
  const std::string clair = chemin("rectificative.clair");
  ASSERT_EQ(lots::sortie_de("openssl cms -decrypt -inform DER -binary -in " + entre_apostrophes(chemin("B2/" + b2 + ".b2")) +
                            " -recip " + entre_apostrophes(lots::autorite("amc-essai.pem")) + " -inkey " +
                            entre_apostrophes(lots::autorite("amc-essai.key")) + " | zcat > " + entre_apostrophes(clair)),
            "");
  EXPECT_EQ(lots::sortie_de("python3 -c " + entre_apostrophes(dre::script_lire_b2()) + " " + entre_apostrophes(clair)),
            "0A D\n2A\n3A\n1A 000000002 2\n4A 00000750\n5_\n6 " + lot + "\n")
      << journaux();
}

}  // namespace
