// End to end: the flux of a lot is its invoices'. Invoices written on the real road with the
// simulated CPS card, a test card, are of the test flux (byte 37 of their first record "T"); their
// grouping key carries that flux at its twenty-fourth character, so the lot that command 67 forms
// of them closes on a type-6 record announcing the test flux (byte 55) and the B2 file of command
// 68 is typed as a test file. Signed with a certificate whose authority names a real card, the
// same lot is refused: a real card never signs test invoices, and a receiver never sees test
// invoices announced as real. Read as the receiver reads them: the index files through python3's
// configparser, the lot through the tools' reader of the scrambled files, the B2 file deciphered
// by openssl and cut into its records by python3.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::lots::flux_consultation;
using thelvane::test::contenu_ou_vide;
using thelvane::test::dossier_fixtures;
using thelvane::test::dossier_sources;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::lire_fichier;
namespace lots = thelvane::test::lots;

const std::string kFin = "\r\n.\r\n";

// A plain lot or B2 file read by its receiver, one line per record that tells a flux: "facture
// <flux>" for the first record of an invoice (type 2, complement A; its flux at byte 37) and
// "cloture <flux> <mark>" for the lot's closing type-6 record (its flux at byte 55, the
// signature's mark at 128 in hexadecimal). Head and tail records of a B2 file tell none.
const char* const kLireFlux = R"(import sys
d = open(sys.argv[1], 'rb').read()
assert len(d) % 128 == 0, len(d)
for e in [d[i:i + 128] for i in range(0, len(d), 128)]:
    if e[0:1] == b'2' and e[35:36] == b'A':
        print('facture', e[36:37].decode())
    elif e[0:1] == b'6' and e[1:2].isdigit():
        print('cloture', e[54:55].decode(), e[127:128].hex())
)";

// The value of the first key `cle` of a profile file as its bytes stand after the "=", to the line's
// end: a grouping key begins with blanks, which a profile parser would take away.
const char* const kLireCleBrute = R"(import sys
for l in open(sys.argv[1], 'rb').read().split(b'\r\n'):
    if l.startswith(sys.argv[2].encode() + b'='):
        print(l[len(sys.argv[2]) + 1:].decode('cp1252'))
        break
)";

// The workstation of the test card in the reader, its lots, B2 and certificate folders named;
// the B2 file kept plain beside the final one. With an authority's name, the card's token is made
// again under an authority of that name, which the card system then trusts.
class PosteFluxLot : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") +
                            "\r\nCertificats=" + dossier_.chemin("Certificats") + "\r\n";
    for (int i = 0; i < 3; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    r.profil_en_plus = "[Fichiers]\r\nGarder_B2=O\r\n";
    return r;
  }
  virtual std::string autorite_de_la_carte() const { return ""; }

  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(lots::preparer_signature_lots(dossier_));
    ASSERT_NO_FATAL_FAILURE(lots::activer_traces(dossier_));
    ASSERT_NO_FATAL_FAILURE(lots::installer_certificats(dossier_));
    const std::string autorite = autorite_de_la_carte();
    if (autorite.empty()) return;
    const std::string autre = dossier_.chemin("jeton_autre");
    ASSERT_EQ(lots::sortie_de(dossier_sources() + "/tools/jeton_cps/jeton_cps.sh --dossier " +
                              entre_apostrophes(autre) + " --autorite " + entre_apostrophes(autorite)),
              "");
    const std::string jetons = dossier_.chemin("jeton/jetons");
    ASSERT_TRUE(fs::exists(jetons));
    fs::remove_all(jetons);
    fs::copy(autre + "/jetons", jetons, fs::copy_options::recursive);
    std::string korum = lire_fichier(dossier_.chemin("korum.ini"));
    const std::string ancienne = dossier_fixtures() + "/jeton_cps/autorite/ac.pem";
    const std::size_t p = korum.find(ancienne);
    ASSERT_NE(p, std::string::npos) << korum;
    korum.replace(p, ancienne.size(), autre + "/autorite/ac.pem");
    ecrire_fichier(dossier_.chemin("korum.ini"), korum);
  }

  // Two invoices of two days through the host: both cards read, the act dropped, the act entry
  // and the formatting.
  void facturer_deux() {
    for (const auto& [date, numero] : factures_) {
      SCOPED_TRACE(date);
      thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
      ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
      ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
      deposer_actes(flux_consultation("D" + numero.substr(6), date));
      ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
    }
  }

  // The key `cle` of the profile file `chemin` as kLireCleBrute reads it.
  std::string cle_brute(const std::string& chemin, const std::string& cle) const {
    const std::string script = dossier_.chemin("cle_brute.py");
    ecrire_fichier(script, kLireCleBrute);
    const std::string lu = lots::sortie_de("python3 " + entre_apostrophes(script) + " " + entre_apostrophes(chemin) +
                                           " " + entre_apostrophes(cle));
    return lu.empty() ? lu : lu.substr(0, lu.size() - 1);
  }

  // What kLireFlux reads of the file `chemin`.
  static std::string flux_lus(const std::string& chemin) {
    const std::string script = chemin + ".py";
    ecrire_fichier(script, kLireFlux);
    return lots::sortie_de("python3 " + entre_apostrophes(script) + " " + entre_apostrophes(chemin));
  }

  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }

  const std::vector<std::pair<std::string, std::string>> factures_ = {{"12/06/26", "000000001"},
                                                                      {"13/06/26", "000000002"}};
};

// The test card's own token: its authority's name begins with "TEST".
using PosteFluxLotCarteTest = PosteFluxLot;

// The same card whose certificate comes from an authority that names a real card.
class PosteFluxLotCertificatReel : public PosteFluxLot {
 protected:
  std::string autorite_de_la_carte() const override { return "Autorite des cartes CPS"; }
};

// Two test invoices make one lot of the test flux and one B2 file typed as a test file: the
// invoices' grouping keys carry "T" at their twenty-fourth character, the lot's closing record
// announces "T" as the invoices do, in the lot and in the B2 file deciphered by its receiver.
TEST_F(PosteFluxLotCarteTest, a_lot_of_test_invoices_announces_the_test_flux_in_its_file) {
  ASSERT_NO_FATAL_FAILURE(facturer_deux());
  for (const auto& [date, numero] : factures_) {
    const std::string cle = cle_brute(dossier_.chemin("FSE/File" + numero + ".hif"), "RegroupFSE");
    ASSERT_GE(cle.size(), 24u) << numero << " [" << cle << "]";
    EXPECT_EQ(cle.substr(19, 1), "U") << cle;
    EXPECT_EQ(cle.substr(23, 1), "T") << cle;
  }

  lots::lancer(dossier_, demarrage_, "67", 2);
  ASSERT_NE(sortie().find("Signer Lot CPS = 0"), std::string::npos)
      << sortie() << "\n" << lots::fin_traces_kobosx(dossier_);
  const std::string lot = dossier_.chemin("Lots/File0001.lot"), index_lot = dossier_.chemin("Lots/File0001.hil");
  std::string lot_clair;
  ASSERT_NO_FATAL_FAILURE(lots::verifier_lot_signe(lot, index_lot, dossier_.chemin("lot.clair"), &lot_clair));
  EXPECT_EQ(lots::cle_profil(index_lot, "001", "Liste"), "000000001+000000002");
  const std::string regroup = cle_brute(index_lot, "Regroup");
  ASSERT_GE(regroup.size(), 24u) << "[" << regroup << "]";
  EXPECT_EQ(regroup.substr(23, 1), "T") << regroup;
  EXPECT_EQ(flux_lus(dossier_.chemin("lot.clair")), "facture T\nfacture T\ncloture T 7e\n");

  lots::lancer(dossier_, demarrage_, "68", 2);
  std::vector<std::string> b2;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("B2")))
    if (e.path().extension() == ".b2") b2.push_back(e.path().string());
  ASSERT_EQ(b2.size(), 1u) << sortie();
  const std::string index_b2 = b2[0].substr(0, b2[0].size() - 3) + ".hib";
  EXPECT_EQ(lots::cle_profil(index_b2, "001", "Type"), "FSETEST/B2/ZK");
  const std::string clair = dossier_.chemin("b2.clair");
  ASSERT_EQ(lots::sortie_de("openssl cms -decrypt -inform DER -binary -in " + entre_apostrophes(b2[0]) +
                            " -recip " + entre_apostrophes(lots::autorite("amo-essai.pem")) + " -inkey " +
                            entre_apostrophes(lots::autorite("amo-essai.key")) + " | zcat > " +
                            entre_apostrophes(clair)),
            "");
  EXPECT_NE(lire_fichier(clair).find(lot_clair), std::string::npos);
  EXPECT_EQ(flux_lus(clair), "facture T\nfacture T\ncloture T 7e\n");
}

// The same test invoices with a certificate that reads as a real card's: the card system refuses
// to sign their lot (0xF026, the card's type against the lot's flux), no lot file is written and
// the invoices wait outside any lot, marked with the signature's error.
TEST_F(PosteFluxLotCertificatReel, a_real_cards_certificate_does_not_sign_a_lot_of_test_invoices) {
  ASSERT_NO_FATAL_FAILURE(facturer_deux());
  lots::lancer(dossier_, demarrage_, "67", 1);
  EXPECT_EQ(sortie().find("Signer Lot CPS = 0"), std::string::npos) << sortie();
  const std::string traces = contenu_ou_vide(dossier_.chemin("traces/KOB.log"));
  EXPECT_NE(traces.find("ERREUR, carte CPS (ucTypeCPS=R) incompatible avec le type de flux (cTypeFlux=T)"),
            std::string::npos)
      << lots::fin_traces_kobosx(dossier_);
  EXPECT_FALSE(fs::exists(dossier_.chemin("Lots/File0001.lot")));
  for (const auto& [date, numero] : factures_) {
    const std::string base = dossier_.chemin("FSE/File" + numero + ".");
    EXPECT_TRUE(fs::exists(base + "fse")) << numero;
    EXPECT_EQ(lots::cle_profil(base + "hif", numero, "DansFSE"), "-") << numero;
    EXPECT_EQ(lots::cle_profil(base + "hif", numero, "Incident"), "F026") << numero;
  }
}

}  // namespace
