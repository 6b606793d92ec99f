// The shared medical record's submission signature (a 200 KB indented, commented CDA read,
// parsed and canonicalised, the manifest and the properties digested, the SignedInfo signed on
// the CPS card of the PKCS#11 module stand-in over the build's token, Signature.xml and CPS.cer
// written) beside, in the same run, what `openssl speed rsa2048` measures for one signature plus
// SHA-1 of the same document bytes, both with OpenSSL directly. The ratio is what the XML work,
// the files and the card's module path add over the bare cryptography.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "chemins.h"
#include "cps_pkcs11.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "signature_dmp.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;

// An indented CDA of about 200 KB with a comment per section.
std::string document_cda() {
  std::string d =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ClinicalDocument xmlns=\"urn:hl7-org:v3\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "  <typeId root=\"2.16.840.1.113883.1.3\" extension=\"POCD_HD000040\"/>\n"
      "  <component><structuredBody>\n";
  for (int i = 0; d.size() < 200 * 1024; ++i) {
    d += "    <!-- section " + std::to_string(i) + " -->\n"
         "    <component><section>\n"
         "      <code code=\"" + std::to_string(10000 + i) + "-1\" codeSystem=\"2.16.840.1.113883.6.1\"/>\n"
         "      <title>Compte rendu &amp; conclusions</title>\n"
         "      <text><paragraph>Examen clinique sans particularit\xc3\xa9, tension 12/8, "
         "poursuite du traitement.</paragraph></text>\n"
         "    </section></component>\n";
  }
  d += "  </structuredBody></component>\n</ClinicalDocument>\n";
  return d;
}

struct Banc {
  thelvane::test::RacineTemporaire racine;
  thelvane::test::DossierTemporaire app;
  thelvane::test::DossierTemporaire jeton;
  std::string document;
  std::string chemin_document;
  bool pret = false;

  Banc() {
    namespace fs = std::filesystem;
    Chemin_DefinirDossierApplicationPourTests(app.chemin().c_str());
    const std::string fixtures = thelvane::test::dossier_fixtures() + "/jeton_cps";
    std::error_code e;
    fs::copy(fixtures + "/jetons", jeton / "jetons", fs::copy_options::recursive, e);
    ecrire_fichier(jeton / "softhsm2.conf", "directories.tokendir = " + (jeton / "jetons") +
                                                "\nobjectstore.backend = file\nlog.level = ERROR\n");
    thelvane::test::creer_dossiers(racine / "usr/local/lib");
    fs::copy_file(P11PROXY_MODULE, racine / "usr/local/lib/libcps3_pkcs11_osx.dylib",
                  fs::copy_options::overwrite_existing, e);
    ecrire_fichier(app / "carte_presente", "carte");
    ecrire_fichier(racine / "usr/local/lib/p11proxy.conf",
                   "softhsm_conf = " + (jeton / "softhsm2.conf") + "\njeton = CPS\n" +
                       "lecteur = Lecteur Essai | " + (app / "carte_presente") + "\n");
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString("KORUM-Orbile", "NomRessourcePS", "Lecteur Essai", p);
    // The issuing authority's certificate in the certificates folder, DER, named after its CN.
    thelvane::test::creer_dossiers(app / "Certificats");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", (app / "Certificats").c_str(), p);
    if (std::FILE* f = std::fopen((fixtures + "/autorite/ac.pem").c_str(), "rb")) {
      X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
      unsigned char* der = nullptr;
      const int n = x != nullptr ? i2d_X509(x, &der) : -1;
      if (n > 0)
        ecrire_fichier(app / "Certificats/TEST_Autorite_de_test_des_cartes_CPS.cer",
                       std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)));
      OPENSSL_free(der);
      X509_free(x);
    }
    document = document_cda();
    chemin_document = Chemin_FichierInterfaceTexte("Document.xml");
    ecrire_fichier(chemin_document, document);
    pret = Cps_ChargerCryptolib() == 0 && Cps_OuvrirSessionCourante("1234") == 0 &&
           DMP_SignerDocument(0, chemin_document.c_str()) == kSignatureDmpFaite;
  }
  ~Banc() { Cps_ReinitialiserPourTests(); }
};

Banc& banc() {
  static Banc b;
  return b;
}

void BM_SignatureDMP(benchmark::State& state) {
  Banc& b = banc();
  if (!b.pret) {
    state.SkipWithError("the card or the files of the bench could not be set up");
    return;
  }
  for (auto _ : state)
    if (DMP_SignerDocument(0, b.chemin_document.c_str()) != kSignatureDmpFaite)
      state.SkipWithError("signature failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.document.size()));
}

// One RSA-2048 PKCS #1 v1.5 signature of a SHA-1 digest (openssl speed rsa2048's sign) and
// SHA-1 of the document's bytes.
void BM_OpensslRsa2048Sha1(benchmark::State& state) {
  Banc& b = banc();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> cle(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(cle.get(), nullptr), EVP_PKEY_CTX_free);
  if (!cle || !ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0) {
    state.SkipWithError("OpenSSL key setup failed");
    return;
  }
  unsigned char condensat[SHA_DIGEST_LENGTH];
  unsigned char signature[512];
  for (auto _ : state) {
    SHA1(reinterpret_cast<const unsigned char*>(b.document.data()), b.document.size(), condensat);
    std::size_t longueur = sizeof signature;
    if (EVP_PKEY_sign(ctx.get(), signature, &longueur, condensat, sizeof condensat) <= 0)
      state.SkipWithError("OpenSSL signature failed");
    benchmark::DoNotOptimize(signature);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.document.size()));
}

BENCHMARK(BM_SignatureDMP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslRsa2048Sha1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"Submission signature", "BM_SignatureDMP", "BM_OpensslRsa2048Sha1"}});
}
