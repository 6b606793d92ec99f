// The CMS of the CPS card's signature, signed by the simulated CPS card (tools/cardsim) in a
// reader terminal of the reader-access manager's stand-in (resource "CPS1"), whose PKCS#11 module
// stand-in (platform/p11proxy over the token that tools/jeton_cps makes) serves the same reader,
// and checked by openssl's own command line against the test authority's root.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "banc_cps.h"
#include "banc_trelm.h"
#include "essai_kob.h"
#include "gestion_cartes.h"
#include "p11proxy_commun_test.h"
#include "signature_cartes.h"

namespace {

using p11proxy::essai::entre_apostrophes;
using p11proxy::essai::executer;
using Octets = std::vector<uint8_t>;

// The alias in trelm.ini, whose Nom is LECT1. The same alias goes into p11proxy.conf, so the card
// management and the PKCS#11 module agree on the reader.
constexpr const char* LECTEUR = "CPS1";

// Builds a complete reader, card and module installation for each test under temporary
// directories; only the token copy is shared by the suite.
class CmsCPS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    jeton_ = std::make_unique<thelvane::test::DossierTemporaire>();
    // A failed copy leaves jeton_ null, which SetUp takes as the signal to skip each test.
    if (!p11proxy::essai::copier_jeton(jeton_->chemin())) jeton_.reset();
  }
  static void TearDownTestSuite() { jeton_.reset(); }

  void SetUp() override {
    if (!jeton_) GTEST_SKIP() << "no token in " << p11proxy::essai::jeton_de_la_construction();
    ASSERT_EQ(lie_.statut(), 0);
    thelvane::test::ecrire_fichier(banc_.racine() / "Library/Preferences/trelm.ini",
                                   "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=CPS1\r\nNom=LECT1\r\nLAD=1\r\n"
                                   "PAD=0\r\nCoupleur=1\r\nType=1\r\n");
    // The PC/SC service is there, without readers: the name is the manager's.
    const std::string frameworks = banc_.racine() / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    std::filesystem::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework",
                                              frameworks + "/PCSC.framework");
    double_ = ::dlopen((frameworks + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(double_, "factice_raz"))();
    reinterpret_cast<void (*)(const char*, size_t)>(::dlsym(double_, "factice_lecteurs"))("", 0);
    const std::string dossier = banc_.racine() / "usr/local/lib";
    thelvane::test::creer_dossiers(dossier);
    std::filesystem::copy_file(P11PROXY_MODULE, dossier + "/libcps3_pkcs11_osx.dylib",
                               std::filesystem::copy_options::overwrite_existing);
    // The reader line reads "lecteur = CPS1 | <root>/cps.present", tying the reader name to the
    // file created next.
    thelvane::test::ecrire_fichier(dossier + "/p11proxy.conf", "softhsm_conf = " + jeton_->chemin() +
                                                                   "/softhsm2.conf\nlecteur = " + LECTEUR + " | " +
                                                                   (banc_.racine() / "cps.present") + "\n");
    thelvane::test::ecrire_fichier(banc_.racine() / "cps.present", "");
    const std::string modele = maison_ / "cps.modele";
    thelvane::test::ecrire_fichier(modele, kob::test::carte_cps_deux_couples());
    ASSERT_TRUE(banc_.inserer(modele));
    // The card management starts last, once the reader settings, the module and the inserted card
    // are all in place.
    ASSERT_EQ(MGC_Init(nullptr), 0);
    autorite_ = p11proxy::essai::jeton_de_la_construction() + "/autorite";
    certificat_ = octets(thelvane::test::lire_fichier(autorite_ + "/signature.der"));
    donnees_.resize(1280);
    // The pattern gives 7, 38, 69 and so on, modulo 256. As 31 is odd, each run of 256 bytes holds
    // every value once, so the 1280 bytes include zeros and line ends that a text treatment would
    // alter.
    for (std::size_t i = 0; i < donnees_.size(); ++i) donnees_[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  // GoogleTest runs this even when SetUp skipped or stopped early, hence the null test on double_.
  void TearDown() override {
    MGC_Terminer();
    if (double_ != nullptr) ::dlclose(double_);
  }

  static Octets octets(const std::string& s) { return Octets(s.begin(), s.end()); }

  // openssl cms -verify over the CMS and the detached data, the chain to the test root.
  int verifier_openssl(const Octets& cms, bool avec_certificat, std::string* sortie) {
    const std::string fcms = racine_ / "cms.der", fdonnees = racine_ / "donnees.bin";
    thelvane::test::ecrire_fichier(fcms, std::string(cms.begin(), cms.end()));
    thelvane::test::ecrire_fichier(fdonnees, std::string(donnees_.begin(), donnees_.end()));
    // The content is detached, so it is passed with -content, and -binary keeps openssl from
    // converting its line ends. The result is 0 only when both the signature and the chain to
    // ac.pem verify.
    std::string commande = "openssl cms -verify -binary -inform DER -in " + entre_apostrophes(fcms) + " -content " +
                           entre_apostrophes(fdonnees) + " -CAfile " +
                           entre_apostrophes(autorite_ + "/ac.pem") + " -purpose any -out /dev/null";
    // Supplies the signer's certificate from outside, for a CMS that does not contain it.
    if (avec_certificat) commande += " -certfile " + entre_apostrophes(autorite_ + "/signature.pem");
    return executer(commande, sortie);
  }

  // Signs donnees_ with the given holder code and copies the result before freeing the malloc
  // block. When usSignature fails, the pointer is null and the length 0, so the returned vector is
  // empty.
  Octets signer(uint8_t usage, const char* code, kob::Statut* statut) {
    uint8_t* cms = nullptr;
    uint64_t lg = 0;
    *statut = kob::usSignature(LECTEUR, code, usage, donnees_.size(), donnees_.data(),
                               static_cast<uint16_t>(certificat_.size()), certificat_.data(), &lg, &cms);
    Octets o(cms, cms + lg);
    std::free(cms);
    return o;
  }

  // Static because SetUpTestSuite fills it once, before any fixture object exists.
  static std::unique_ptr<thelvane::test::DossierTemporaire> jeton_;
  kob::test::Lie lie_;
  carte::essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire maison_;
  // Holds the files handed to openssl, apart from the card model in maison_ and the simulated
  // system tree in banc_.
  thelvane::test::DossierTemporaire racine_;
  void* double_ = nullptr;
  std::string autorite_;
  Octets certificat_;
  Octets donnees_;
};
std::unique_ptr<thelvane::test::DossierTemporaire> CmsCPS::jeton_;

// Checks the invoice CMS with openssl and with verifieSignature, so that the result does not rest
// on the library's own verifier alone.
TEST_F(CmsCPS, FactureSigneeParLaCarteVerifieeParOpenssl) {
  kob::Statut s = 0;
  const Octets cms = signer(kob::USAGE_CMS_FACTURE, "1234", &s);
  ASSERT_EQ(s, 0);
  std::string sortie;
  EXPECT_EQ(verifier_openssl(cms, true, &sortie), 0) << sortie;
  // The invoice's CMS carries no certificate: without it openssl finds no signer.
  EXPECT_NE(verifier_openssl(cms, false, &sortie), 0);
  EXPECT_EQ(kob::verifieSignature(cms.data(), cms.size(), donnees_.data(), donnees_.size(), certificat_.data(),
                                  certificat_.size()),
            0);
  // One flipped bit is enough: byte 100 is 3107 modulo 256, or 0x23, and becomes 0x22. The CMS and
  // certificate are unchanged, so the refusal comes from the content alone.
  Octets autres = donnees_;
  autres[100] ^= 1;
  EXPECT_EQ(kob::verifieSignature(cms.data(), cms.size(), autres.data(), autres.size(), certificat_.data(),
                                  certificat_.size()),
            0xFF28);
}

// No certificate is given beside the CMS here, so openssl can verify it only if the batch usage
// put the signer's certificate inside.
TEST_F(CmsCPS, LotSigneAvecLeCertificatDeLaCarte) {
  kob::Statut s = 0;
  const Octets cms = signer(kob::USAGE_CMS_LOT, "1234", &s);
  ASSERT_EQ(s, 0);
  std::string sortie;
  EXPECT_EQ(verifier_openssl(cms, false, &sortie), 0) << sortie;
}

// With a wrong code usSignature returns the card's refusal before terminer is reached, so no CMS
// is produced. The capture starts before the call so that every line traced during signing is
// searched for the code.
TEST_F(CmsCPS, CodeFauxRefuseSansCMS) {
  kob::test::CaptureTraces traces;
  kob::Statut s = 0;
  const Octets cms = signer(kob::USAGE_CMS_FACTURE, "0000", &s);
  EXPECT_EQ(s, 0xF003);
  EXPECT_TRUE(cms.empty());
  for (const auto& l : traces.lignes()) EXPECT_EQ(l.texte.find("0000"), std::string::npos) << l.texte;
}

// The CPS card's control before a signature, on the card's own export: its situation 2 with the
// billing identifier the card computes for it, another identifier, a situation it lacks.
TEST_F(CmsCPS, ControleDeLaSituationSurLaCarte) {
  // Keeps the reader, the holder code and the other fixed arguments in one place. The last two
  // outputs go to local buffers, since these tests look only at the status and the card type.
  const auto controle = [](uint8_t situation, const char* id, uint8_t usage, char* type, uint8_t* serie) {
    uint8_t octet = 0;
    uint8_t lot[30] = {};
    return kob::usControlesSecurisationCPS(LECTEUR, LECTEUR, 3, "1234", situation, id, usage, type, serie, &octet, lot);
  };
  char type = 0;
  uint8_t serie[4] = {};
  const kob::Statut s = controle(2, "20023456", kob::USAGE_CPS_FACTURE, &type, serie);
  // Two statuses are accepted for the matching identifier; the refusals below have their own
  // codes, so neither can be mistaken for this case.
  EXPECT_TRUE(s == 0 || s == 0xF006) << std::hex << s;
  EXPECT_EQ(type, 'T');
  // Situation 2 exists but its identifier differs, giving 0xF024; situation 9 is not among the
  // card's two, giving 0xF025 even with an identifier that is valid for situation 2.
  EXPECT_EQ(controle(2, "99999999", kob::USAGE_CPS_FACTURE, &type, serie), 0xF024);
  EXPECT_EQ(controle(9, "20023456", kob::USAGE_CPS_FACTURE, &type, serie), 0xF025);
  // The holder code never reaches a trace of the billing services.
  kob::test::CaptureTraces traces;
  // The status is ignored because only the traces matter here. The batch usage takes the control
  // through a case the calls above did not use.
  controle(2, "20023456", kob::USAGE_CPS_LOT, &type, serie);
  for (const auto& l : traces.lignes()) EXPECT_EQ(l.texte.find("1234"), std::string::npos) << l.texte;
}

}  // namespace
