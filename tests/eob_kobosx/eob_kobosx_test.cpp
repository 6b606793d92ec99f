// The electronic patient card's remote signature carried into the invoice by the real card
// system. The invoice part is hashed by kobosx, the hashes go over TLS to the loopback
// teleservice, whose answer carries CMS signatures made by a signer that the CPS card test
// authority (tools/jeton_cps) issued, as the patient's application would return them; the
// signatures land in the signature zone as 157/170 and 157/180, and kobosx inserts them from
// that zone after checking them under the CPS roots of its installation. A signer from
// another authority is refused by kobosx.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "certificats_essai.h"
#include "chemins.h"
#include "client_tls.h"
#include "codec_zone.h"
#include "configuration_demarrage.h"
#include "dialogue_patient_essai_test.h"
#include "echange_soap.h"
#include "enregistrements_b2.h"
#include "eob_contextes.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "scripts_kob.h"
#include "serveur_https_test.h"
#include "signature_cartes.h"
#include "signature_externe.h"
#include "support_test.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::Octets;
using thelvane::cryptographie::essai::emettre;
using thelvane::cryptographie::essai::Emis;
using thelvane::test::lire_fichier;
using thelvane::test::ServeurHttps;

constexpr int64_t kMaintenant = 1781517600;  // 15/06/26 10:00:00 UTC

std::string fixture(const std::string& relatif) { return thelvane::test::dossier_fixtures() + "/" + relatif; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }

// The CPS card test authority made by tools/jeton_cps for the build: its certificate and key.
bool charger_autorite_cps(Emis& ac) {
  FILE* f = std::fopen(fixture("jeton_cps/autorite/ac.pem").c_str(), "r");
  if (f == nullptr) return false;
  ac.certificat = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  f = std::fopen(fixture("jeton_cps/autorite/ac.key").c_str(), "r");
  if (f == nullptr) return false;
  ac.cle = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return ac.certificat != nullptr && ac.cle != nullptr;
}

Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

// A ciphered invoice part: its first record, the type-5 record marked ciphered, a cipher record.
Octets partie() {
  Octets e5 = enregistrement("5 ");
  std::memset(e5.data() + 96, 0x11, 32);
  e5[122] = 0;
  e5[123] = 0;
  e5[124] = 0;
  e5[125] = '~';
  e5[126] = 9;
  return concat({enregistrement("2A", {{36, "T"}}), e5, enregistrement("C1")});
}
// An invoice group (150 FSE, 160 DRE) secured in mode 'F': head, records, their HMAC.
Octets facture(uint16_t id) {
  Octets tete(id == 150 ? 40 : 71, 'c');
  tete[id == 150 ? 18 : 40] = 'F';
  const Octets enr = partie();
  return groupe(id, {tete, enr, hmac(enr), {}});
}

// Field `num` of the first occurrence of the group; empty when absent.
Octets champ(const Octets& zone, uint16_t id, uint8_t num) {
  uint8_t* bloc = const_cast<uint8_t*>(zone.data());
  uint64_t t = zone.size();
  kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(id, 1, num, z, &p, &lg) != 0) return {};
  Octets o(lg);
  if (lg > 0) usMANExtraitDonneesZDataDansSegment(z, p, lg, o.data());
  return o;
}

std::string base64(const Octets& o);

// The patient's application signature: CMS SignedData, content detached, of the hashed records.
std::string signer_base64(const Emis& qui, const Octets& contenu) {
  BIO* in = BIO_new_mem_buf(contenu.data(), static_cast<int>(contenu.size()));
  CMS_ContentInfo* cms = CMS_sign(qui.certificat, qui.cle, nullptr, in, CMS_DETACHED | CMS_BINARY);
  BIO_free(in);
  if (cms == nullptr) return "";
  const int n = i2d_CMS_ContentInfo(cms, nullptr);
  Octets der(static_cast<std::size_t>(n));
  unsigned char* p = der.data();
  i2d_CMS_ContentInfo(cms, &p);
  CMS_ContentInfo_free(cms);
  return base64(der);
}

std::string base64(const Octets& o) {
  std::string b64(4 * ((o.size() + 2) / 3) + 1, '\0');
  const int l = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), o.data(), static_cast<int>(o.size()));
  b64.resize(static_cast<std::size_t>(l));
  return b64;
}

// The digest a CMS signature's signed attributes name (messageDigest); empty when unreadable.
Octets condensat_signe(const Octets& der) {
  const unsigned char* p = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (cms == nullptr) return {};
  Octets o;
  STACK_OF(CMS_SignerInfo)* si = CMS_get0_SignerInfos(cms);
  if (si != nullptr && sk_CMS_SignerInfo_num(si) == 1) {
    const auto* v = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
        sk_CMS_SignerInfo_value(si, 0), OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (v != nullptr) o.assign(ASN1_STRING_get0_data(v), ASN1_STRING_get0_data(v) + ASN1_STRING_length(v));
  }
  CMS_ContentInfo_free(cms);
  return o;
}

std::string reponse_http(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: {{Content-Length}}\r\n\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>" +
         corps + "</soap:Body></soap:Envelope>";
}
void ecrire(const char* section, const char* nom, const std::string& valeur) {
  WritePrivateProfileString(section, nom, valeur.c_str(), Chemin_ProfilPrincipal());
}
int32_t un() { return 1; }
int echanger(int64_t f, char* r, int32_t t) { return Teleservice_Appeler(f, 0, 0x80008, r, t); }

class SignatureDistanteKobosx : public thelvane::test::EssaiDialoguePatient {
 protected:
  static void SetUpTestSuite() {
    autorite_ = new Emis;
    etrangere_ = new Emis;
    signataire_ = new Emis;
    etranger_ = new Emis;
    ASSERT_TRUE(charger_autorite_cps(*autorite_)) << "the CPS card test authority of the build";
    emettre(*etrangere_, "TEST AUTORITE CPS", nullptr, -86400, 10 * 86400, nullptr, nullptr);
    emettre(*signataire_, "APPLICATION CARTE ORBILE", autorite_, -3600, 86400,
            "critical,digitalSignature,nonRepudiation", "CPS/0012345678");
    emettre(*etranger_, "APPLICATION CARTE ORBILE", etrangere_, -3600, 86400,
            "critical,digitalSignature,nonRepudiation", "CPS/0012345678");
  }
  static void TearDownTestSuite() {
    delete etranger_;
    delete signataire_;
    delete etrangere_;
    delete autorite_;
  }

  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    ASSERT_EQ(lie_.statut(), 0);
    // The card system as an installation leaves it: initialised, the CPS roots named in korum.ini.
    kob::etat_initialisation().usEtatInitialisation = 0;
    kob::setAjoutSigCPSAppele(0);
    kob::definir_instant_certificats(0);
    const std::string korum = dossier_.chemin() + "/korum.ini";
    thelvane::test::ecrire_fichier(korum, "[kob]\r\nRacinesAutoriteCPS=" + fixture("jeton_cps/autorite/ac.pem") + "\r\n");
    ASSERT_EQ(KOB_LIE(MC_usSetFichierKorum)(korum.c_str()), 0);

    heure_ = std::make_unique<thelvane::test::HeureFixeUtc>(kMaintenant);
    QelcomClient_ReinitialiserPourTests();
    QelcomClient_Fermer();
    const std::string app = dossier_.chemin();
    for (const char* d : {"Certificats", "Interface", "Logs"}) thelvane::test::creer_dossiers(app + "/" + d);
    thelvane::test::ecrire_fichier(app + "/Certificats/RootcertC_DigiCert.pem",
                                   lire_fichier(fixture("autorite_tls/RootcertC_DigiCert.pem")));
    for (const char* p : {"env", "body"}) {
      const std::string m = std::string("EOB4") + p + ".txt";
      thelvane::test::ecrire_fichier(app + "/" + m, lire_fichier(source("fixtures/web/teleservice/" + m)));
    }
    thelvane::test::ecrire_fichier(app + "/Interface/AssertionCPS.xml",
                                   "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\">"
                                   "A</saml:Assertion>");
    const char* r = Ini_SectionRepertoires();
    ecrire(r, "Interface", app + "/Interface");
    ecrire(r, "Logs", app + "/Logs");
    ecrire(r, "Scripts", app + "/");
    ecrire("EOB4", "Host", "localhost");
    ecrire("Host", "Port", std::to_string(serveur_.port()));
    ecrire("Host", "Timeout", "10");
    ecrire("PS", "ADELI", "123456789");
    ecrire("EOB", "Identifiant", "ctx-7f3a91");
    EOB_ReinitialiserPourTests();
    avant_ = EOB_DefinirServices(ServicesEOB{un, un, echanger});
  }
  void TearDown() override {
    QelcomClient_Fermer();
    EOB_DefinirServices(avant_);
    EOB_ReinitialiserPourTests();
    heure_.reset();
    KOB_LIE(MC_usSetFichierKorum)(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    EssaiDialoguePatient::TearDown();
  }

  static Emis* autorite_;
  static Emis* etrangere_;
  static Emis* signataire_;
  static Emis* etranger_;
  kob::test::Lie lie_;
  std::unique_ptr<thelvane::test::HeureFixeUtc> heure_;
  ServeurHttps serveur_{fixture("autorite_tls/serveur.pem"), fixture("autorite_tls/serveur.key")};
  ServicesEOB avant_;
};
Emis* SignatureDistanteKobosx::autorite_ = nullptr;
Emis* SignatureDistanteKobosx::etrangere_ = nullptr;
Emis* SignatureDistanteKobosx::signataire_ = nullptr;
Emis* SignatureDistanteKobosx::etranger_ = nullptr;

TEST_F(SignatureDistanteKobosx, the_services_signatures_land_as_157_170_180_and_kobosx_inserts_them) {
  // kobosx hashes the ciphered FSE and DRE of the invoice.
  const Octets facturee = concat({facture(150), facture(160)});
  uint8_t* h = nullptr;
  uint64_t lh = 0;
  ASSERT_EQ(KOB_CalculerHashFactureAssure("7", facturee.data(), facturee.size(), &h, &lh), 0);
  const Octets hachee(h, h + lh);
  KOB_LibererZoneMem(h);

  struct Cas {
    const char* nom;
    const Emis* const* signataire;
    uint16_t statut;  // kobosx's insertion
  };
  const Cas cas[] = {
      {"signer issued by the CPS test authority", &signataire_, 0},
      {"signer of another authority", &etranger_, 0xFF28},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string fse = signer_base64(**c.signataire, champ(hachee, 150, 2));
    const std::string dre = signer_base64(**c.signataire, champ(hachee, 160, 2));
    ASSERT_FALSE(fse.empty());
    ASSERT_LE(fse.size(), 2047u) << "a signature text the answer file can carry";
    serveur_.repondre("/wssoap/ecv10#SignerOrbile",
                      reponse_http("<SignerOrbileRep><CodeStatut>0</CodeStatut><SignatureFacture occurrence=\"1\">"
                                   "<SignatureFSE>" + fse + "</SignatureFSE><SignatureDRE>" + dre +
                                   "</SignatureDRE></SignatureFacture></SignerOrbileRep>"));

    // The securing's steps: the hash output made the signature zone, the request, the zone taken.
    EOB_DefinirZoneSignature(hachee.data(), hachee.size());
    ASSERT_EQ(EOB_SignatureDistante(-1), 1);
    EXPECT_EQ(EOB_ErreurSignature(), 0);
    // The service got the two hashes kobosx computed; each signature it returned signs that very
    // hash (its messageDigest), so a signer given the hash alone makes the same signature.
    const std::string requete = serveur_.requetes().empty() ? "" : serveur_.requetes().back();
    for (uint16_t id : {uint16_t{150}, uint16_t{160}}) {
      const Octets hash = champ(hachee, id, 4);
      ASSERT_EQ(hash.size(), 32u);
      const std::string balise = id == 150 ? "HashFSE>" : "HashDRE>";
      EXPECT_NE(requete.find("<" + balise + base64(hash) + "</" + balise), std::string::npos) << requete;
    }
    ECarte_LibererReponse();
    uint64_t n = 0;
    const std::unique_ptr<uint8_t, decltype(&std::free)> prise(EOB_PrendreZoneSignature(&n), &std::free);
    ASSERT_NE(prise, nullptr);
    const Octets zone(prise.get(), prise.get() + n);
    ASSERT_GT(zone.size(), hachee.size());
    EXPECT_TRUE(std::equal(hachee.begin(), hachee.end(), zone.begin())) << "the hashes stay first";
    // What was appended: 157 ("1"), 170 (FSE), 157 ("1"), 180 (DRE), in that order.
    EXPECT_EQ(condensat_signe(champ(zone, 170, 1)), champ(hachee, 150, 4));
    EXPECT_EQ(condensat_signe(champ(zone, 180, 1)), champ(hachee, 160, 4));
    const Octets ajoute(zone.begin() + static_cast<long>(hachee.size()), zone.end());
    EXPECT_EQ(ajoute, concat({groupe(157, {{'1'}}), groupe(170, {champ(zone, 170, 1)}), groupe(157, {{'1'}}),
                              groupe(180, {champ(zone, 180, 1)})}));

    uint8_t* s = nullptr;
    uint64_t ls = 0;
    EXPECT_EQ(KOB_AjouterSignatureAssureFacture(zone.data(), zone.size(), &s, &ls), c.statut);
    if (c.statut == 0) {
      ASSERT_NE(s, nullptr);
      const Octets signee(s, s + ls);
      for (uint16_t id : {uint16_t{150}, uint16_t{160}}) {
        const Octets signature = champ(zone, id == 150 ? 170 : 180, 1);
        const Octets avant = champ(hachee, id, 2);
        const Octets enr = champ(signee, id, 2);
        const std::size_t runs = (signature.size() + 123) / 124;
        ASSERT_EQ(enr.size(), avant.size() + runs * 128) << id;
        // The D run holds the signature's length and bytes, as the service returned them.
        Octets lue;
        for (std::size_t i = 0; i < runs; ++i) {
          const uint8_t* d = enr.data() + avant.size() + i * 128;
          EXPECT_EQ(d[0], 'D');
          EXPECT_EQ((d[2] << 8) | d[3], static_cast<int>(signature.size()));
          lue.insert(lue.end(), d + 4, d + 128);
        }
        lue.resize(signature.size());
        EXPECT_EQ(lue, signature) << id;
      }
    }
    KOB_LibererZoneMem(s);
  }
}

}  // namespace
