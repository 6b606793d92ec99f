// Formation of attachment batches (command 603) checked with readers nobody here wrote: unzip
// lists the archives, openssl deciphers their documents, sha256sum digests the B2 copies and
// xmllint reads the headers; the descriptor is compared with its golden.
#include "formation_lots_pj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commande.h"
#include "documents_scor.h"
#include "modele_pj.h"
#include "racine_pj_essai_test.h"

namespace thelvane::test {
namespace {

namespace scor = thelvane::scor;

constexpr char kDomaine[] = "scor.essai";
// SetUp stores kDomaine in `SCOR`, and the receiver address ends with it. If the two differed, the
// certificate made for this address would not be the one the run looks up in Certificats.tab.
constexpr char kAdresse[] = "01.123@01.scor.essai";

// Standard error is merged into the output and a non-zero status becomes a text beginning with
// "ECHEC". Comparing the result with an expected output therefore checks the status too, and ""
// means that the tool succeeded silently.
std::string commande(const std::string& ligne) {
  std::string sortie;
  const int statut = executer_commande(ligne + " 2>&1", &sortie);
  return statut == 0 ? sortie : "ECHEC " + std::to_string(statut) + ": " + sortie;
}

// The expected name of batch k of a run. kLotScans ends in 1 and only that last character is
// replaced, so k must stay between 1 and 9.
std::string lot_n(int k) {
  std::string l = kLotScans;
  l.back() = static_cast<char>('0' + k);
  return l;
}

// Adds settings, a receiver certificate and a recording document writer to RacinePJ. A test lays
// out its directory with facture and scan, runs LotPJ_Former and reads the resulting files back.
struct FormationLotsPJ : RacinePJ {
  std::string certificats;
  EcrivainDocumentPJ ecrivain_avant_ = nullptr;

  // The recording writer captures nothing and so cannot reach the fixture. The list is static for
  // that reason and outlives a test, which is why SetUp empties it.
  static std::vector<std::string>& documents_ecrits() {
    static std::vector<std::string> d;
    return d;
  }

  void SetUp() override {
    RacinePJ::SetUp();
    LotPJ_ReinitialiserPourTests();
    certificats = racine / "Certificats";
    ecrire("R\xE9pertoires", "Certificats", certificats.c_str());
    ecrire("PS", "Num\xE9ro", "12345678");
    ecrire("PS", "Cl\xE9", "9");
    ecrire("PS", "Identifiant", "12345678");
    ecrire("PS", "Region", "44");
    ecrire("SCOR", "Domaine", kDomaine);
    ASSERT_EQ(commande(dossier_sources() + "/tools/destinataires_scor/destinataires_scor.sh " +
                       "--dossier " + entre_apostrophes(certificats) + " " + kAdresse),
              "");
    documents_ecrits().clear();
    // This writer notes the number it is given and reports success without writing a file, so a
    // dissolved batch is recognised by the list and not by a new D-<n>.xml on disk.
    ecrivain_avant_ = LotPJ_DefinirEcrivainDocument([](const char* n) {
      documents_ecrits().push_back(n);
      return int32_t{0};
    });
  }
  void TearDown() override {
    LotPJ_DefinirEcrivainDocument(ecrivain_avant_);
    RacinePJ::TearDown();
  }
  // An invoice transmitted in FSE lot `lot` and acknowledged (`erreur` "0") or not.
  void facture(const std::string& id, const char* lot, const char* erreur = "0") {
    // All keys go to the invoice's index file, in the section named after the invoice. The tests
    // vary the lot, which separates batches, and ErreurFSE, where "1" keeps the scan waiting.
    const std::string index = hif(id);
    ecrire(id.c_str(), "DansFSE", lot, index.c_str());
    ecrire(id.c_str(), "RegroupFSE", kRegroupPJ, index.c_str());
    ecrire(id.c_str(), "Date_lotFSE", "20261215", index.c_str());
    ecrire(id.c_str(), "NbFact_lotFSE", "2", index.c_str());
    ecrire(id.c_str(), "ErreurFSE", erreur, index.c_str());
  }
  // A waiting scan of `taille` bytes of invoice `id`, its history and its SCANORDO document.
  std::string scan(const std::string& n, const std::string& id, std::size_t taille) {
    std::string octets = "%PDF-1.4\n" + n + "\n";
    const std::string ligne = "stream " + n + " \xB5\x01\xFE\n";
    while (octets.size() < taille) octets += ligne;
    octets.resize(taille);
    ecrire_fichier(scor::chemin_scan(n), octets);
    // Identification without `Dans` describes a scan tied to an invoice but not yet in a batch.
    // Forming a batch fills `Dans` in this same section, and the failure tests expect it empty
    // again.
    ecrire_fichier(scor::chemin_historique(n), "[" + n + "]\r\nFacture=" + id +
                                                    "\r\nType=OR\r\nIdentification=1.2.250.1." +
                                                    n + "\r\n");
    std::string d = lire_fichier(dossier_sources() + "/app/returns/SCOR/attendus/D-000000042.xml");
    // Only the first 000000042 of the golden is replaced. Were it missing, find would return npos
    // and replace would throw, so a changed golden cannot go unnoticed.
    d.replace(d.find("000000042"), 9, n);
    ecrire_fichier(scor::chemin_document(n), d);
    return octets;
  }
  // The file deciphered by openssl for the receiver, read back from its output file.
  std::string dechiffrer(const std::string& fichier) {
    const std::string clair = fichier + ".clair";
    // The clear text goes to a file so that its binary content is not mixed with messages. Any
    // message from openssl is returned instead of the content, which makes the caller's comparison
    // fail with the reason in view.
    const std::string sortie =
        commande("openssl smime -decrypt -inform DER -binary -in " + entre_apostrophes(fichier) +
                 " -recip " + entre_apostrophes(certificats + "/" + kAdresse + ".pem") +
                 " -inkey " + entre_apostrophes(certificats + "/" + kAdresse + ".key") +
                 " -out " + entre_apostrophes(clair));
    return sortie.empty() ? lire_fichier(clair) : sortie;
  }
  // A plain text search: it finds the first element of that name written without attributes, and
  // "(absent)" tells a missing element from an empty one. The content starts after the name and
  // its two brackets, 9 + 2 = 11 characters for <InfoNBLOT>.
  std::string element(const std::string& xml, const std::string& nom) {
    const std::size_t d = xml.find("<" + nom + ">");
    if (d == std::string::npos) return "(absent)";
    const std::size_t debut = d + nom.size() + 2;
    return xml.substr(debut, xml.find("</" + nom + ">", debut) - debut);
  }
  // b2(int) hides the base class's b2(), so the call has to name the class.
  std::string b2_dossier() const { return RacineLots::b2(); }
  // The path has no extension: b2(1) ends in SCOR001, and the callers add ".b2" or ".hib".
  std::string b2(int n) {
    char nom[32];
    std::snprintf(nom, sizeof nom, "SCOR%03d", n);
    return b2_dossier() + "/" + nom;
  }
};

TEST_F(FormationLotsPJ, three_large_scans_of_one_invoice_make_three_archives_of_one_fse_lot) {
  // The expected result rests on a size limit that takes one scan of 3000 KB but not two, which
  // spreads a single invoice over three batches. The total of 03 is known only at the last
  // closing, so the first two archives and their B2 copies must have been rewritten by then.
  facture("000000100", "007");
  const std::string a = scan("000000001", "000000100", 3000 * 1024);
  const std::string b = scan("000000002", "000000100", 3000 * 1024);
  const std::string c = scan("000000003", "000000100", 3000 * 1024);
  ASSERT_EQ(LotPJ_Former(-1), 0);
  EXPECT_TRUE(boites_vues().empty()) << boites_vues()[0].texte;

  const std::string scans[] = {a, b, c};
  for (int k = 1; k <= 3; ++k) {
    const std::string lot = lot_n(k);
    const std::string zip = pj + "/" + lot + ".zip";
    SCOPED_TRACE(lot);
    // Each archive holds its dossier document, its scan and its header last.
    const std::string liste = commande("unzip -Z1 " + entre_apostrophes(zip));
    // unzip lists the entries in archive order, so this comparison also proves that the header
    // comes last.
    EXPECT_EQ(liste, "D-001.pkcs7\nP-001-001.pkcs7\nE-" + lot + ".xml\n");
    const DossierTemporaire sortie;
    ASSERT_EQ(commande("unzip -q -d " + entre_apostrophes(sortie.chemin()) + " " +
                       entre_apostrophes(zip)),
              "");
    const std::string clair = dechiffrer(sortie / "P-001-001.pkcs7");
    EXPECT_EQ(clair.size(), scans[k - 1].size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
    // failure; the size check before it gives a readable first clue.
    EXPECT_TRUE(clair == scans[k - 1]) << "the scan deciphers to its bytes";
    const std::string document = dechiffrer(sortie / "D-001.pkcs7");
    // Dossiers are numbered within their batch, so each of the three archives starts again at 001
    // although the invoice is the same.
    EXPECT_EQ(element(document, "Identifiant"), "001");
    EXPECT_EQ(element(document, "Identite"), "011234567");
    // The header kept beside the archive and the one inside it read the final ranks.
    const std::string entete = lire_fichier(sortie / ("E-" + lot + ".xml"));
    EXPECT_EQ(entete, lire_fichier(scor::chemin_entete_lot(lot)));
    EXPECT_EQ(element(entete, "InfoIDXLOT"), "0" + std::to_string(k));
    EXPECT_EQ(element(entete, "InfoNBLOT"), "03");
    // The count covers the dossier's own document as well as its scan: 1 + 1 = 2.
    EXPECT_EQ(element(entete, "NbrDoc"), "2");
    EXPECT_EQ(commande("xmllint --noout " + entre_apostrophes(sortie / ("E-" + lot + ".xml"))),
              "");
    // The waiting B2 copy is the final archive and its digest is the descriptor's.
    const std::string hib = b2(k) + ".hib";
    const std::string somme = commande("sha256sum " + entre_apostrophes(b2(k) + ".b2"));
    // sha256sum prints 64 hexadecimal digits before the file name. The digest is taken from the
    // copy as it stands after the last header rewrite, so a descriptor left at its first value
    // would fail here.
    EXPECT_EQ(somme.substr(0, 64), cle(hib, "00" + std::to_string(k), "SHA256Fic"));
    EXPECT_TRUE(lire_fichier(b2(k) + ".b2") == lire_fichier(zip)) << "the copy is the archive";
    EXPECT_EQ(cle(hib, "00" + std::to_string(k), "PJ"), lot);
    // The scan is in its batch.
    const std::string n = "00000000" + std::to_string(k);
    EXPECT_TRUE(existe(scor::chemin_scan_en_lot(n)));
    EXPECT_FALSE(existe(scor::chemin_scan(n)));
    EXPECT_FALSE(existe(scor::chemin_document(n)));
    EXPECT_EQ(cle(scor::chemin_historique(n), n, "Dans"), lot);
  }
  // No temporary file is left behind.
  for (const char* f : {"D-001.xml", "D-001.pkcs7", "P-001-001.pdf", "P-001-001.pkcs7"})
    EXPECT_FALSE(existe(pj + "/" + f)) << f;
}

TEST_F(FormationLotsPJ, the_descriptor_matches_its_golden_and_dossiers_and_fse_lots_split) {
  facture("000000100", "007");
  facture("000000200", "007");
  facture("000000300", "008");
  facture("000000400", "008", "1");  // not acknowledged: waits
  scan("000000001", "000000100", 1000);
  scan("000000002", "000000200", 1000);
  scan("000000003", "000000300", 1000);
  scan("000000004", "000000400", 1000);
  ASSERT_EQ(LotPJ_Former(-1), 0);
  // The digest changes with each encryption's random key: the golden names sha256sum's.
  std::string attendu = lire_fichier(dossier_sources() + "/app/returns/SCOR/attendus/SCOR001.hib");
  attendu.replace(attendu.find("@SHA256@"), 8,
                  commande("sha256sum " + entre_apostrophes(b2(1) + ".b2")).substr(0, 64));
  EXPECT_EQ(lire_fichier(b2(1) + ".hib"), attendu);
  // Lot 007: two dossiers in one batch; lot 008: a second batch ranked 01/01.
  EXPECT_EQ(commande("unzip -Z1 " + entre_apostrophes(pj + "/" + lot_n(1) + ".zip")),
            "D-001.pkcs7\nP-001-001.pkcs7\nD-002.pkcs7\nP-002-001.pkcs7\nE-" + lot_n(1) +
                ".xml\n");
  const std::string second = lire_fichier(scor::chemin_entete_lot(lot_n(2)));
  EXPECT_EQ(element(second, "InfoIDXLOT"), "01");
  EXPECT_EQ(element(second, "InfoNBLOT"), "01");
  // The last field of the subject is the batch name from its character 22 on, which differs
  // between the batches of a run by its final digit only.
  EXPECT_EQ(cle(b2(2) + ".hib", "002", "SMTP_Subject"), "SO213000/123456789/" +
                                                            lot_n(2).substr(22));
  EXPECT_FALSE(existe(b2(3) + ".b2"));
  EXPECT_TRUE(existe(scor::chemin_scan("000000004"))) << "the unacknowledged scan waits";
  // The stored counter is the last number used, not the next one free.
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "KORUM-Orbile", "Fichier_B2"), "SCOR002");
}

TEST_F(FormationLotsPJ, a_dossier_that_fits_only_whole_opens_a_new_batch_and_others_are_ignored) {
  // Counting scan sizes alone, the first dossier takes 20 KB of the 40. Adding one 15 KB scan
  // would fit at 35, but both make 50, so the second dossier moves whole to a new batch of 30 KB
  // and is not cut after its first scan.
  ecrire("SCOR", "TailleMaxLotPJ", "40");
  facture("000000100", "007");
  facture("000000200", "007");
  scan("000000001", "000000100", 20 * 1024);
  scan("000000002", "000000200", 15 * 1024);
  scan("000000003", "000000200", 15 * 1024);
  // The last scan belongs to another practitioner: ignored, the open batch closed all the same.
  scan("000000004", "000000900", 1000);
  // The value is written to the scan's own history, since no invoice 000000900 is created. It
  // begins with 87654321, whereas the practitioner set up here is 12345678.
  ecrire("000000004", "RegroupFSE", "87654321XXX01123", scor::chemin_historique("000000004").c_str());
  ASSERT_EQ(LotPJ_Former(-1), 0) << (boites_vues().empty() ? "" : boites_vues()[0].texte);
  EXPECT_EQ(commande("unzip -Z1 " + entre_apostrophes(pj + "/" + lot_n(1) + ".zip")),
            "D-001.pkcs7\nP-001-001.pkcs7\nE-" + lot_n(1) + ".xml\n");
  EXPECT_EQ(commande("unzip -Z1 " + entre_apostrophes(pj + "/" + lot_n(2) + ".zip")),
            "D-001.pkcs7\nP-001-001.pkcs7\nP-001-002.pkcs7\nE-" + lot_n(2) + ".xml\n");
  for (int k = 1; k <= 2; ++k) {
    const std::string entete = lire_fichier(scor::chemin_entete_lot(lot_n(k)));
    // Both batches come from FSE lot 007, so they share one ranking, 01 and 02 of 02, even though
    // the dossiers belong to different invoices.
    EXPECT_EQ(element(entete, "InfoIDXLOT"), "0" + std::to_string(k)) << k;
    EXPECT_EQ(element(entete, "InfoNBLOT"), "02") << k;
  }
  EXPECT_TRUE(existe(scor::chemin_scan("000000004")));
  EXPECT_FALSE(existe(pj + "/" + lot_n(3) + ".zip"));
  EXPECT_FALSE(existe(pj + "/D-001.xml")) << "the dossier's document copy goes with its batch";
}

TEST_F(FormationLotsPJ, an_unsent_b2_file_of_the_same_number_dissolves_the_batch) {
  facture("000000100", "007");
  scan("000000001", "000000100", 1000);
  // The invoice's image, from which the dissolution writes the document again.
  image_facture([](ZonesFacture& z) { ZonesFacture_Definir(z.fse.fact_num, "000000100"); });
  // A fatal assertion inside the helper leaves only the helper, so the test has to stop itself
  // when the image could not be made.
  if (HasFatalFailure()) return;
  ecrire_fichier(b2(1) + ".b2", "en attente");
  EXPECT_EQ(LotPJ_Former(-1), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte, "Fichier SCOR 001 existant et non encore envoy\xE9");
  EXPECT_EQ(boites_vues()[0].titre, "Erreur en formatage de fichier SCOR");
  // The waiting file keeps its content: a number still in use is refused, never overwritten.
  EXPECT_EQ(lire_fichier(b2(1) + ".b2"), "en attente");
  EXPECT_TRUE(existe(scor::chemin_scan("000000001")));
  EXPECT_FALSE(existe(scor::chemin_scan_en_lot("000000001")));
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Dans"), "");
  // One entry proves that the document was asked for exactly once, for the scan that was released.
  EXPECT_EQ(documents_ecrits(), std::vector<std::string>{"000000001"}) << "new D-<n>.xml";
  EXPECT_FALSE(existe(scor::chemin_entete_lot(lot_n(1))));
  EXPECT_FALSE(existe(pj + "/" + lot_n(1) + ".zip"));
}

TEST_F(FormationLotsPJ, an_archive_that_cannot_be_written_is_reported_and_dissolves_the_batch) {
  facture("000000100", "007");
  const std::string octets = scan("000000001", "000000100", 1000);
  // A folder in the archive's place: the zip cannot take its name.
  creer_dossiers(pj + "/" + lot_n(1) + ".zip");
  EXPECT_EQ(LotPJ_Former(-1), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte,
            "Archive du lot de PJ impossible \xE0 former : " + lot_n(1) + ".zip");
  EXPECT_TRUE(lire_fichier(scor::chemin_scan("000000001")) == octets);
  EXPECT_FALSE(existe(scor::chemin_scan_en_lot("000000001")));
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Dans"), "");
  EXPECT_FALSE(existe(scor::chemin_entete_lot(lot_n(1))));
  EXPECT_FALSE(existe(b2(1) + ".b2"));
}

TEST_F(FormationLotsPJ, a_receiver_without_certificate_stops_the_run_and_leaves_the_scan_waiting) {
  // The table is emptied of rows while the certificate files stay in the directory, so the refusal
  // comes from the lookup by address and not from a missing file.
  ecrire_fichier(certificats + "/Certificats.tab", "Certificats\r\nVersion: 1\r\n#DEBUT\r\n#FIN\r\n");
  facture("000000100", "007");
  const std::string octets = scan("000000001", "000000100", 1000);
  EXPECT_EQ(LotPJ_Former(-1), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte, "Chiffrement des PJ impossible");
  EXPECT_EQ(lire_fichier(scor::chemin_scan("000000001")), octets);
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Dans"), "");
  EXPECT_FALSE(existe(b2(1) + ".b2"));
  for (const char* f : {"D-001.xml", "D-001.pkcs7", "P-001-001.pdf"})
    EXPECT_FALSE(existe(pj + "/" + f)) << f;
}

TEST_F(FormationLotsPJ, receivers_subjects_and_the_missing_region) {
  EXPECT_EQ(LotPJ_AdresseDestinataire("01", "123"), std::string("01.123@01.") + kDomaine);
  // For "02" the region of `PS` takes the place of the second argument: 456 appears nowhere in the
  // address.
  EXPECT_EQ(LotPJ_AdresseDestinataire("02", "456"), std::string("02.44@02.") + kDomaine);
  EXPECT_EQ(scor::certificat_destinataire_pj(kAdresse),
            certificats + "/" + kAdresse + ".cer");
  EXPECT_EQ(scor::certificat_destinataire_pj("02.44@02.scor.essai"), "");
  EXPECT_EQ(scor::sujet_lot_pj(kLotScans), "SO213000/123456789/2026121610203000001");
  scan("000000001", "000000100", 100);
  // Emptied only now, because the "02" address checked above needs it.
  ecrire("PS", "Region", "");
  EXPECT_EQ(LotPJ_Former(-1), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the escape \xE9.
  EXPECT_EQ(boites_vues()[0].titre, "Cr\xE9" "ation d'un lot de PJ impossible");
}

TEST_F(FormationLotsPJ, command_603_needs_the_practitioner_card_before_forming_anything) {
  facture("000000100", "007");
  scan("000000001", "000000100", 1000);
  FormationLotsPJ_Installer();
  ASSERT_NE(Commande_Gestionnaire(603), Commande_GestionnaireNonDisponible());
  Commande_Gestionnaire(603)(0, 603);
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues().back().titre, "SCOR");
  // Only the last message is compared, so others may come before it. The scan and the missing B2
  // file then show that the handler stopped before forming a batch.
  EXPECT_EQ(boites_vues().back().texte, "Carte CPS non lue");
  EXPECT_TRUE(existe(scor::chemin_scan("000000001")));
  EXPECT_FALSE(existe(b2(1) + ".b2"));
  // The command table outlives the test, so the handler installed here is removed again.
  Commande_ReinitialiserPourTests();
}

}  // namespace
}  // namespace thelvane::test
