// The batch-wide operations over a batch header: the attachments visited (scan links, then the
// attachments that made the external links; one dossier or all), a key written into their
// histories and their cache entries, their export lines, the re-emission test, and the
// dissolution of the batch (scans renamed back, the external link's placeholder made, the
// documents written again from the invoices' images, the main workspace selected again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "espace_facture.h"
#include "etats.h"
#include "fenetres_texte_essai_test.h"
#include "historique_pj.h"
#include "modele_pj.h"
#include "pieces_jointes_historique.h"
#include "racine_lots_test.h"

namespace {

namespace scor = thelvane::scor;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// A header as batch formation writes it: dossier 001 with two scans and an external link,
// dossier 002 with one scan and a paper attachment (no Identification).
const char kEntete[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<Entete Nature=\"ENTSCANORDO\">\r\n"
    "<Identification>12345678-ENTSCANORDO-2025121609300000001</Identification>\r\n"
    "<Document>\r\n<Mindex>001</Mindex>\r\n"
    "<Lien>\r\n<Adresse>D-001.pkcs7</Adresse>\r\n<Type Q=\"XML\">PKCS7</Type>\r\n</Lien>\r\n"
    "<Lien>\r\n<Adresse>P-001-001.pkcs7</Adresse>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n"
    "<Nature>OR</Nature>\r\n<Identification>1.2.250.1.000000011</Identification>\r\n</Lien>\r\n"
    "<Lien>\r\n<Adresse>P-001-002.pkcs7</Adresse>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n"
    "<Nature>OR</Nature>\r\n<Identification>1.2.250.1.000000012</Identification>\r\n</Lien>\r\n"
    "<LienExterne>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n<Nature>OR</Nature>\r\n"
    "<Identification>1.2.250.1.000000005</Identification>\r\n"
    "<InfoModeEnvoi>TELETRANS</InfoModeEnvoi>\r\n</LienExterne>\r\n"
    "</Document>\r\n"
    "<Document>\r\n<Mindex>002</Mindex>\r\n"
    "<Lien>\r\n<Adresse>D-002.pkcs7</Adresse>\r\n<Type Q=\"XML\">PKCS7</Type>\r\n</Lien>\r\n"
    "<Lien>\r\n<Adresse>P-002-001.pkcs7</Adresse>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n"
    "<Nature>OR</Nature>\r\n<Identification>1.2.250.1.000000021</Identification>\r\n</Lien>\r\n"
    "<LienExterne>\r\n<Type Q=\"PAPIER\">PAPIER</Type>\r\n<Nature>OR</Nature>\r\n"
    "<InfoModeEnvoi>PAPIER</InfoModeEnvoi>\r\n</LienExterne>\r\n"
    "</Document>\r\n"
    "</Entete>";

// The writer installed by the fixture is a lambda without captures, since the service takes a
// plain function pointer, so its record has to live in a static reached through this function. It
// outlives each test, which is why SetUp empties it.
std::vector<std::string>& documents_ecrits() {
  static std::vector<std::string> d;
  return d;
}

// Each test starts from the same batch: the header kEntete, a history for each attachment that the
// batch names or that made its external link, the real cache replacement, and a document writer
// that only records its calls.
struct LotsPJ : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    // With the real replacement in place, a key written through the batch operations also reaches
    // the cache lines, which the cache test compares. The previous function is kept for TearDown.
    cache_avant_ = CacheHistoriquePJ_Installer(CacheHistoriquePJ_Remplacer);
    documents_ecrits().clear();
    ecrivain_avant_ = LotPJ_DefinirEcrivainDocument([](const char* n) {
      // The document is written from the secondary workspace's invoice.
      documents_ecrits().push_back(std::string(n) + ":" +
                                   ZonesFacture_Courantes().fse.fact_num);
      // 0 is also what the model's own fallback writer answers.
      return int32_t{0};
    });
    entete_ = scor::chemin_entete_lot("12345678-ENTSCANORDO-2025121609300000001");
    ecrire_fichier(entete_, kEntete);
    // The invoice number is seven fixed characters and the last two of the attachment number:
    // 000000011 gives "0000001" + "11", that is 000000111, and 000000031 gives 000000131.
    for (const char* n : {"000000011", "000000012", "000000021", "000000031"})
      historique(n, std::string("Identification=1.2.250.1.") + n + "\r\nFacture=0000001" +
                        std::string(n).substr(7) + "\r\n");
    // 000000005 was sent before; 000000031 made the external link to it.
    historique("000000005", "Identification=1.2.250.1.000000005\r\nPJExterne=000000031\r\n");
  }
  // The main workspace is selected again here because a failed ASSERT leaves a test at once,
  // possibly while the secondary workspace is current, and the next test would then start in it.
  void TearDown() override {
    LotPJ_DefinirEcrivainDocument(ecrivain_avant_);
    CacheHistoriquePJ_Installer(cache_avant_);
    ZonesFacture_SelectionnerPrincipales();
    RacineLots::TearDown();
  }
  // The section must be the attachment number itself, because the model reads and writes a
  // history's keys under that section.
  void historique(const std::string& n, const std::string& cles) {
    ecrire_fichier(scor::chemin_historique(n), "[" + n + "]\r\n" + cles);
  }
  std::string cle_pj(const std::string& n, const char* nom) {
    return cle(scor::chemin_historique(n), n, nom);
  }
  std::string entete_;
  CacheHistoriquePJ_Fonction cache_avant_ = nullptr;
  EcrivainDocumentPJ ecrivain_avant_ = nullptr;
};

// Scan links of the whole batch come before any external link: 000000031 is last although its link
// stands in dossier 001, ahead of dossier 002's scan. The paper attachment has no Identification
// and so adds nothing.
TEST_F(LotsPJ, attachments_are_the_scan_links_then_those_that_made_the_external_links) {
  EXPECT_EQ(scor::pieces_du_lot(entete_.c_str()),
            (std::vector<std::string>{"000000011", "000000012", "000000021", "000000031"}));
  // The external link names 000000005, but the number listed is 000000031, read from the PJExterne
  // key of 000000005's history.
  EXPECT_EQ(scor::pieces_du_lot(entete_.c_str(), "001"),
            (std::vector<std::string>{"000000011", "000000012", "000000031"}));
  EXPECT_EQ(scor::pieces_du_lot(entete_.c_str(), "002"), (std::vector<std::string>{"000000021"}));
  // An unknown dossier and a header that does not exist both give an empty list, not an error.
  EXPECT_TRUE(scor::pieces_du_lot(entete_.c_str(), "003").empty());
  EXPECT_TRUE(scor::pieces_du_lot((racine / "absent.xml").c_str()).empty());
}

TEST_F(LotsPJ, a_key_goes_into_each_history_and_its_cache_entry) {
  // Only 000000011 and 000000021 have cache entries. The other two attachments must get their key
  // without an entry being added for them, and the line "suite" belongs to 000000021's entry.
  ecrire_fichier(racine / "cache", "000000011  \xFF\xA0\n000000021  \xFF\xA0\n\xFF suite\n");
  ASSERT_EQ(LotPJ_EcrireCleDossier(entete_.c_str(), "002", "Envoi", "202512161000"), 0);
  EXPECT_EQ(cle_pj("000000021", "Envoi"), "202512161000");
  EXPECT_EQ(cle_pj("000000011", "Envoi"), "") << "another dossier";
  // Without a dossier the key goes to all four attachments, the one behind the external link
  // included.
  ASSERT_EQ(LotPJ_EcrireCle(entete_.c_str(), "Dans", "lot"), 0);
  for (const char* n : {"000000011", "000000012", "000000021", "000000031"})
    EXPECT_EQ(cle_pj(n, "Dans"), "lot") << n;
  EXPECT_EQ(cle_pj("000000005", "Dans"), "") << "the linked attachment is not of the batch";
  // The cache entries now show the batch state; the replaced entry's continuation line is gone.
  Fen_Ouvrir(-1);
  Cache_Charger(-1, racine.chemin().c_str());
  const std::string cache = thelvane::test::lignes_fenetre(-1);
  Fen_Fermer(-1);
  // The expected lines are built from the histories as they stand now, so an entry replaced before
  // its history was written would differ here.
  EXPECT_EQ(cache, HistoriquePJ_Ligne("000000011", scor::chemin_historique("000000011").c_str()) +
                       "\n" +
                       HistoriquePJ_Ligne("000000021",
                                          scor::chemin_historique("000000021").c_str()) +
                       "\n");
  // A null value removes the key; the search through the whole file shows that not even an empty
  // "Dans=" is left.
  ASSERT_EQ(LotPJ_EcrireCle(entete_.c_str(), "Dans", nullptr), 0);
  EXPECT_EQ(lire_fichier(scor::chemin_historique("000000012")).find("Dans"), std::string::npos);
}

TEST_F(LotsPJ, export_lines_and_the_reemission_test_cover_every_attachment) {
  // The working day is fixed so that the export lines begin with a known date: 16/12/25 becomes
  // 20251216.
  parametre("Date_du_jour", "16/12/25");
  LotPJ_ExporterDossier(entete_.c_str(), "001", "PJ.par", 'S', "sujet");
  // Both calls append to the same file, so the three lines of dossier 001 come before the four of
  // the batch. A null extra gives a line that ends after the code, without a comma.
  LotPJ_Exporter(entete_.c_str(), "PJ.par", 'A', nullptr);
  char interface[1024];
  Chemin_FichierInterface("PJ.par", interface, sizeof interface);
  EXPECT_EQ(lire_fichier(interface),
            "20251216,000000011,S,sujet\r\n20251216,000000012,S,sujet\r\n"
            "20251216,000000031,S,sujet\r\n"
            "20251216,000000011,A\r\n20251216,000000012,A\r\n20251216,000000021,A\r\n"
            "20251216,000000031,A\r\n");
  EXPECT_EQ(LotPJ_DejaReemis(entete_.c_str()), 0);
  // The mark is put on the attachment behind the external link, in lower case, which checks both
  // that such attachments are visited and that "o" counts like "O".
  scor::ecrire_historique_pj("000000031", {{scor::kCleReemission, "o"}});
  EXPECT_EQ(LotPJ_DejaReemis(entete_.c_str()), 1);
}

TEST_F(LotsPJ, dissolving_renames_the_scans_back_and_writes_the_documents_again) {
  // 000000031 gets no scan on purpose: dissolving the batch has to make its empty placeholder.
  for (const char* n : {"000000011", "000000012", "000000021"})
    ecrire_fichier(scor::chemin_scan_en_lot(n), "%PDF-1.4");
  // The image of invoice 000000111 (attachment 000000011's); the others have none.
  ZonesFacture_SelectionnerSecondaires();
  ZonesFacture_Vider(ZonesFacture_Courantes());
  ZonesFacture_Definir(ZonesFacture_Courantes().fse.fact_num, "000000111");
  ASSERT_EQ(FichierInf_Ecrire(fse().c_str()), 1);
  // Emptying the zones after the image is written means that the invoice number recorded later can
  // only come from the image read back.
  ZonesFacture_Vider(ZonesFacture_Courantes());
  ZonesFacture_SelectionnerPrincipales();

  ASSERT_EQ(LotPJ_Restaurer(entete_.c_str()), 0);
  for (const char* n : {"000000011", "000000012", "000000021"}) {
    EXPECT_EQ(lire_fichier(scor::chemin_scan(n)), "%PDF-1.4") << n;
    EXPECT_FALSE(existe(scor::chemin_scan_en_lot(n))) << n;
  }
  EXPECT_TRUE(existe(scor::chemin_scan("000000031")));
  EXPECT_EQ(lire_fichier(scor::chemin_scan("000000031")), "") << "the external link's placeholder";
  // The invoices 000000112, 000000121 and 000000131 have no image, so no document is written for
  // their attachments.
  EXPECT_EQ(documents_ecrits(), (std::vector<std::string>{"000000011:000000111"}));
  // The addresses are compared, not the contents: the current workspace must be the main one
  // itself.
  EXPECT_EQ(&ZonesFacture_Courantes(), &ZonesFacture_Principales());
}

}  // namespace
