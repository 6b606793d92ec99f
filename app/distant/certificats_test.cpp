// The certificate toolbox over the test authority's certificates and certificates built here.
#include "certificats.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

#include "serveur_tls_test.h"
#include "support_test.h"

namespace {

// Turns the fixture's DER text into the byte vector that the calls below take.
std::vector<uint8_t> der_du_pem(const char* nom) {
  const std::string der = thelvane::test::der_du_pem(thelvane::test::autorite(nom));
  return std::vector<uint8_t>(der.begin(), der.end());
}

// A self-signed certificate with the given extension value bytes under the GipCardType OID
// (none when empty).
std::vector<uint8_t> certificat_carte(const std::vector<uint8_t>& valeur) {
  EVP_PKEY* cle = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The stored value 2 means version 3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  // This is the certificate's own name, not a copy, so adding an entry changes the subject in
  // place; setting the issuer below copies it, making the two equal.
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Carte"),
                             -1, -1, 0);
  X509_set_issuer_name(x, n);
  X509_set_pubkey(x, cle);
  if (!valeur.empty()) {
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.250.1.71.1.2.2", 1);
    ASN1_OCTET_STRING* v = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(v, valeur.data(), static_cast<int>(valeur.size()));
    X509_EXTENSION* e = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, v);
    // The certificate takes a copy of the extension, which is why the extension, its value and its
    // identifier are all freed here.
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
    ASN1_OCTET_STRING_free(v);
    ASN1_OBJECT_free(oid);
  }
  // Signing comes last because the signature covers the names, key and extension set above.
  X509_sign(x, cle, EVP_sha256());
  // A null pointer makes i2d_X509 allocate the output itself, to be released with OPENSSL_free
  // once copied.
  unsigned char* p = nullptr;
  const int l = i2d_X509(x, &p);
  std::vector<uint8_t> der(p, p + l);
  OPENSSL_free(p);
  X509_free(x);
  EVP_PKEY_free(cle);
  return der;
}

// Checks each text read from a known certificate, then the refusals: short buffers, bytes that do
// not decode, a truncated certificate and a null pointer.
TEST(Certificats, SujetEmetteurEtNumeroDeSerie) {
  const std::vector<uint8_t> der = der_du_pem("signataire.pem");
  ASSERT_FALSE(der.empty());
  char sujet[256];
  char cn[64];
  ASSERT_EQ(Certificat_LireSujet(der.data(), static_cast<int64_t>(der.size()), sujet, sizeof sujet,
                                 cn, sizeof cn),
            0);
  // RFC 2253 order: the last name first (the authority stored the common name first); its "/"
  // and ".." left as they are.
  EXPECT_STREQ(sujet, "O=Assureur de test,CN=Signataire ../de test");
  EXPECT_STREQ(cn, "Signataire ../de test");
  char emetteur[256];
  ASSERT_EQ(Certificat_LireEmetteur(der.data(), static_cast<int64_t>(der.size()), emetteur,
                                    sizeof emetteur),
            0);
  EXPECT_STREQ(emetteur, "CN=Autorite de test TLS,O=Thelvane essais");
  char serie[64];
  ASSERT_EQ(Certificat_LireNumeroSerie(der.data(), static_cast<int64_t>(der.size()), serie,
                                       sizeof serie),
            0);
  EXPECT_STREQ(serie, "4099");  // the authority's fourth, its serials counting from 0x1000

  // A buffer too small is never overrun nor cut: 1, the outputs as they were.
  std::strcpy(sujet, "avant");
  std::strcpy(cn, "avant");
  // The subject has 43 characters and so needs 44 bytes; 20 are offered.
  EXPECT_EQ(Certificat_LireSujet(der.data(), static_cast<int64_t>(der.size()), sujet, 20, cn,
                                 sizeof cn),
            1);
  // Here the subject fits and only the common name does not; the subject must still read "avant"
  // afterwards, which proves that neither is written before both are checked.
  EXPECT_EQ(Certificat_LireSujet(der.data(), static_cast<int64_t>(der.size()), sujet, sizeof sujet,
                                 cn, 5),
            1);
  EXPECT_STREQ(sujet, "avant");
  EXPECT_STREQ(cn, "avant");
  // "4099" needs 5 bytes with its terminator, so 4 is one short.
  EXPECT_EQ(Certificat_LireNumeroSerie(der.data(), static_cast<int64_t>(der.size()), serie, 4), 1);

  // Bytes that are not a certificate.
  const uint8_t pas_un_certificat[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  EXPECT_EQ(Certificat_LireEmetteur(pas_un_certificat, sizeof pas_un_certificat, emetteur,
                                    sizeof emetteur),
            1);
  // Half of the bytes: the length announced by the certificate runs past the end given, so
  // decoding fails.
  EXPECT_EQ(Certificat_LireNumeroSerie(der.data(), static_cast<int64_t>(der.size()) / 2, serie,
                                       sizeof serie),
            1);
  // The buffer is large enough to pass the capacity test, so it is the null input that is refused.
  EXPECT_EQ(Certificat_TypeCarte(nullptr, 0, serie, sizeof serie), 1);
}

// Runs one generated certificate per extension value through the reader, then tries a buffer below
// the minimum size.
TEST(Certificats, TypeDeCarte) {
  struct Cas {
    std::vector<uint8_t> valeur;
    const char* type;
  };
  // The four-byte value ends in 02, a valid index, so it shows that the length is checked too; the
  // empty value builds a certificate without the extension, which still answers 0.
  const Cas cas[] = {
      {{0x0A, 0x01, 0x00}, "CPS"},     {{0x0A, 0x01, 0x01}, "CPF"},
      {{0x0A, 0x01, 0x02}, "CDE-CPE"}, {{0x0A, 0x01, 0x03}, "CPA"},
      {{0x0A, 0x01, 0x04}, "CPX"},     {{0x0A, 0x02, 0x00, 0x02}, "CPX"},
      {{}, "CPX"},
  };
  for (const Cas& c : cas) {
    const std::vector<uint8_t> der = certificat_carte(c.valeur);
    char type[kTailleTypeCarte];
    ASSERT_EQ(Certificat_TypeCarte(der.data(), static_cast<int64_t>(der.size()), type, sizeof type),
              0);
    EXPECT_STREQ(type, c.type) << c.valeur.size();
  }
  // Four bytes are below kTailleTypeCarte, so the call is refused before the certificate is
  // decoded.
  char petit[4];
  const std::vector<uint8_t> der = certificat_carte({0x0A, 0x01, 0x02});
  EXPECT_EQ(Certificat_TypeCarte(der.data(), static_cast<int64_t>(der.size()), petit, sizeof petit),
            1);
}

TEST(Certificats, NomSurUneLigne) {
  X509_NAME* n = X509_NAME_new();
  // Position -1 appends and set 0 opens a new RDN, so the entries are stored in the order of the
  // calls.
  const auto ajouter = [&](const char* champ, const char* valeur) {
    X509_NAME_add_entry_by_txt(n, champ, MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(valeur), -1, -1, 0);
  };
  ajouter("C", "FR");
  ajouter("O", "Org");
  ajouter("CN", "Name");
  struct Cas {
    int taille;
    const char* texte;
  };
  // The sizes sit on both sides of each limit. "C=FR" has 4 characters: 5 gives nothing, 6 accepts
  // it. "C=FR,O=Org" has 10: 11 still stops at the first entry, 12 takes both.
  for (const Cas c : {Cas{256, "C=FR,O=Org,CN=Name"}, Cas{10, "C=FR"}, Cas{11, "C=FR"},
                      Cas{12, "C=FR,O=Org"}, Cas{5, ""}, Cas{6, "C=FR"}}) {
    char tampon[256];
    // Filling with 'x' makes a missing terminator show up as trailing characters in the
    // comparison.
    std::memset(tampon, 'x', sizeof tampon);
    EXPECT_STREQ(Certificat_NomSurUneLigne(n, tampon, c.taille), c.texte) << c.taille;
  }
  // Without a buffer the size is ignored, so 0 still gives the whole name.
  char* bloc = Certificat_NomSurUneLigne(n, nullptr, 0);
  ASSERT_NE(bloc, nullptr);
  EXPECT_STREQ(bloc, "C=FR,O=Org,CN=Name");
  OPENSSL_free(bloc);

  // An attribute without a short name is written as its dotted identifier; value bytes are not
  // escaped.
  X509_NAME* autre = X509_NAME_new();
  // With a plain string type instead of MBSTRING_ASC, OpenSSL stores the bytes unconverted, so the
  // lone 0xE9 reaches the output as it is.
  X509_NAME_add_entry_by_txt(autre, "1.2.3.4", V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>("v\xE9"), 2, -1, 0);
  X509_NAME_add_entry_by_txt(autre, "CN", V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>("A\nB"), 3, -1, 0);
  char tampon[64];
  EXPECT_STREQ(Certificat_NomSurUneLigne(autre, tampon, sizeof tampon), "1.2.3.4=v\xE9,CN=A\nB");
  X509_NAME_free(autre);

  // Unlike entries, this fixed text is cut to the size: 6 leaves 5 characters and the terminator.
  EXPECT_STREQ(Certificat_NomSurUneLigne(nullptr, tampon, 6), "NO X5");
  X509_NAME_free(n);
}

// Compares digests of "abc" with their published values, alternating between a caller's buffer and
// the thread's so that both output paths run.
TEST(Certificats, Condensats) {
  const auto hex = [](const uint8_t* o, std::size_t n) {
    std::string s;
    char t[3];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(t, sizeof t, "%02x", o[i]);
      s += t;
    }
    return s;
  };
  const auto* abc = reinterpret_cast<const uint8_t*>("abc");
  // Sized for the longest digest, so every call below can write into it.
  uint8_t d[64];
  EXPECT_EQ(hex(SHA1_Calculer(abc, 3, d), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(SHA256_Calculer(abc, 3, nullptr), 32),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only the first 4 of the 48 bytes are compared, enough to tell the algorithms apart.
  EXPECT_EQ(hex(SHA384_Calculer(abc, 3, d), 4), "cb00753f");
  EXPECT_EQ(hex(SHA512_Calculer(abc, 3, nullptr), 4), "ddaf35a1");
  EXPECT_EQ(hex(SHA256_Calculer(nullptr, 0, d), 4), "e3b0c442");  // the empty text
}

}  // namespace
