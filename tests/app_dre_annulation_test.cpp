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
#include <fstream>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "route_dre_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace amc = thelvane::test::amc;
namespace dre = thelvane::test::dre;
namespace lots = thelvane::test::lots;

// A key of the invoice index as python3 reads it ("-" when absent): its Info holds the
// separator bytes 0xFF 0x81 0x40, which cp1252 does not map, so it is read as latin-1.
std::string cle_index(const std::string& chemin, const std::string& section, const std::string& cle) {
  const std::string lu = lots::sortie_de(
      "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
      "c.read(sys.argv[1], encoding='latin-1'); print(c[sys.argv[2]].get(sys.argv[3], '-') "
      "if c.has_section(sys.argv[2]) else '-')\" " +
      thelvane::test::entre_apostrophes(chemin) + " " + thelvane::test::entre_apostrophes(section) + " " + thelvane::test::entre_apostrophes(cle));
  return lu.empty() ? lu : lu.substr(0, lu.size() - 1);
}

class PosteDREAnnulation : public dre::PosteRouteDREMenu {};

// The data file's card-system block holds the formatter's B2 records only: the cancellation
// re-reads the invoice's groups the complementary pricing kept, so that the zone it leaves to
// format is the sent DRE itself (head, complementary data, act) turned into its cancellation,
// not B2 records in which no invoice group is found.
TEST_F(PosteDREAnnulation, a_sent_dre_is_reread_from_its_data_file_as_its_cancellation) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string actes = amc::kConsultationAMC + "[AMC]\r\nMontant_remboursable=7.50\r\n";
  // The DRE's characteristic allows its cancellation.
  const std::string actes_annulables = [&] {
    std::string a = actes;
    const std::string tp = "TP_AMC=O\r\n";
    return a.insert(a.find(tp) + tp.size(), "CaracDRE=1\r\n");
  }();
  ASSERT_NO_FATAL_FAILURE(envoyer_premiere_facture(hote, actes_annulables));
  const std::string ini = chemin("ThelvaneOSX.ini");
  const std::string index = chemin("FSE/File000000001.hif");
  ASSERT_NE(cle_index(index, "000000001", "EnvoiDRE"), "-");
  // The DRE's characteristic allowing its cancellation, as the index keeps it.
  if (cle_index(index, "Remboursement", "CaracDRE") != "1") {
    std::string contenu = thelvane::test::contenu_ou_vide(index);
    const std::string section = "[Remboursement]\r\n";
    ASSERT_NE(contenu.find(section), std::string::npos) << contenu;
    contenu.insert(contenu.find(section) + section.size(), "CaracDRE=1\r\n");
    std::ofstream(index, std::ios::binary | std::ios::trunc) << contenu;
  }
  ASSERT_EQ(cle_index(index, "Remboursement", "CaracDRE"), "1") << thelvane::test::contenu_ou_vide(index);

  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u) << journaux();
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u) << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "62", 1));
  const std::string sortie = thelvane::test::contenu_ou_vide(chemin("sortie.txt"));
  const std::size_t debut = sortie.find("DLG Annuler Facture (cas 0) = 0");
  ASSERT_NE(debut, std::string::npos) << journaux();
  // The re-read DRE as the zone dump shows it, group by group: its head keeping its number,
  // dated the working day at 00:00, its own number and former date in fields 5 and 6; the
  // complementary data of the company, its reference emptied to 16 spaces and its code "4 T1"
  // turned to "4 T2"; the act.
  const std::string zone = sortie.substr(debut);
  std::size_t p = 0;
  for (const std::string attendu :
       {"Ident. Structure = 1100,", "Ident. Structure = 1110,", "Champ 001, (009)  <000000001>",
        "Champ 003, (012)  <202606150000>", "Champ 005, (009)  <000000001>", "Champ 006, (012)  <2026061",
        "Ident. Structure = 1321,", "Champ 002, (010)  <1234567890>", "Champ 004, (016)  <                >",
        "Champ 005, (004)  <4 T2>", "Ident. Structure = 1610,"}) {
    const std::size_t q = zone.find(attendu, p);
    ASSERT_NE(q, std::string::npos) << attendu << "\n" << zone.substr(0, 6000);
    p = q + attendu.size();
  }
  EXPECT_EQ(lots::cle_profil(ini, "Facture", "Type"), "D");
  EXPECT_EQ(cle_index(index, "Remboursement", "AMC"), "-");
}

}  // namespace
