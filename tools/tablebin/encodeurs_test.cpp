/*
 * Checks the encoders against fixed byte sequences and, for the signature, against OpenSSL's own
 * verification. The tables of cases sit on the limits where an encoder changes form or refuses its
 * input. The signature test builds a key file in memory from a fresh key, so it needs no stored
 * key.
 */
#include "encodeurs.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

namespace {

using tablebin::Octets;

Octets octets(std::string_view s) { return Octets(s.begin(), s.end()); }

TEST(EncodeursTablebin, crc16_gives_the_known_check_values) {
  struct Cas {
    std::string texte;
    uint16_t crc;
  } cas[] = {{"abc", 0xED11}, {"123456789", 0x7F50}, {"", 0x0000}};
  for (const auto& c : cas) {
    const Octets o = octets(c.texte);
    EXPECT_EQ(tablebin::crc16(o.data(), o.size()), c.crc) << c.texte;
  }
}

// The half-bytes read as sign, then 15 characters: "-0.25" is 1, 0, F, 2, 5 and zeros. With 14
// integer digits the point takes the last half-byte.
TEST(EncodeursTablebin, packs_decimals_into_fifteen_half_bytes) {
  struct Cas {
    std::string texte;
    Octets attendu;
  } cas[] = {
      {"1234.5", {0x01, 0x23, 0x4F, 0x50, 0, 0, 0, 0}},
      {"-0.25", {0x10, 0xF2, 0x50, 0, 0, 0, 0, 0}},
      {"0", {0x00, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"99999999999999", {0x09, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9F}},
      {"-1", {0x11, 0xF0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cas) EXPECT_EQ(tablebin::double_decimal(c.texte), c.attendu) << c.texte;
}

// In turn: 15 integer digits, a 15th decimal that is not zero where 13 fit, letters, no text, an
// exponent.
TEST(EncodeursTablebin, refuses_decimals_that_do_not_fit) {
  for (const char* texte : {"100000000000000", "1.000000000000001", "abc", "", "1e5"})
    EXPECT_FALSE(tablebin::double_decimal(texte).has_value()) << texte;
}

// The pairs 127 and 128, 255 and 256, 65535 and 65536 stand on either side of a change of size.
TEST(EncodeursTablebin, codes_lengths_on_one_to_five_bytes) {
  struct Cas {
    uint32_t longueur;
    Octets attendu;
  } cas[] = {{0, {0x00}},
             {127, {0x7F}},
             {128, {0x81, 0x80}},
             {255, {0x81, 0xFF}},
             {256, {0x82, 0x01, 0x00}},
             {65535, {0x82, 0xFF, 0xFF}},
             {65536, {0x83, 0x01, 0x00, 0x00}},
             {16777216, {0x84, 0x01, 0x00, 0x00, 0x00}}};
  for (const auto& c : cas) EXPECT_EQ(tablebin::longueur_codee(c.longueur), c.attendu) << c.longueur;
}

// The builder's hand-made PKCS #1 block must verify with a standard implementation.
TEST(EncodeursTablebin, signature_verifies_with_a_standard_pkcs1_md5_check) {
  EVP_PKEY* cle = EVP_RSA_gen(1024);
  ASSERT_NE(cle, nullptr);
  // The leading blanks exercise the skipping in front of the bit count.
  Octets fichier = octets("  1024");
  // Appends one key number, padded on the left to its full width, since the reader finds fields by
  // fixed offsets and a public exponent is much shorter than 128 bytes.
  auto champ = [&](const char* nom, int largeur) {
    BIGNUM* bn = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(cle, nom, &bn), 1);
    Octets o(largeur);
    BN_bn2binpad(bn, o.data(), largeur);
    BN_free(bn);
    fichier.insert(fichier.end(), o.begin(), o.end());
  };
  champ(OSSL_PKEY_PARAM_RSA_N, 128);
  champ(OSSL_PKEY_PARAM_RSA_E, 128);
  champ(OSSL_PKEY_PARAM_RSA_D, 128);
  const Octets message = octets("contenu signe");
  const auto signature = tablebin::signature_md5_rsa(message, fichier);
  ASSERT_TRUE(signature.has_value());
  ASSERT_EQ(signature->size(), 128u);

  unsigned char md[16];
  unsigned int n = 0;
  // EVP_PKEY_verify takes the digest, not the message.
  EVP_Digest(message.data(), message.size(), md, &n, EVP_md5(), nullptr);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, cle, nullptr);
  ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  // Makes the verifier expect the MD5 DigestInfo in the block, so a wrong prefix would fail as
  // well as a wrong digest.
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5());
  EXPECT_EQ(EVP_PKEY_verify(ctx, signature->data(), signature->size(), md, n), 1);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(cle);
}

}  // namespace
