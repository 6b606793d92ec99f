/*
 * Checks RSA signing, signature verification and SHA-256 against fixture keys and known digests. A
 * key file is read whole into one string, and the key structures handed to the library are views
 * into it, so the pair must outlive each key made from it. Signatures are made first, then
 * verified intact and with one thing changed at a time: key, message, a bit or the length.
 */
#include "cryptographie.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support_test.h"

namespace {

namespace crypto = thelvane::cryptographie;

// Borrows the text without copying it, so the storage behind it must outlive the span. A literal
// gives its characters without the terminating NUL: "abc" is 3 bytes.
std::span<const uint8_t> octets(std::string_view texte) {
  return {reinterpret_cast<const uint8_t*>(texte.data()), texte.size()};
}

// The fields of a key pair made by the fixture builder: its private-key file is "1024" then
// modulus, public exponent, private exponent (128 bytes each), then the two primes, the two
// prime exponents and the CRT coefficient (64 bytes each).
struct PaireDeCles {
  std::string brut;
  // Going through string_view matters: substr on the string itself would return a temporary copy
  // and leave the span dangling. A start past the end throws std::out_of_range.
  std::span<const uint8_t> champ(std::size_t debut, std::size_t taille) const {
    return octets(std::string_view(brut).substr(debut, taille));
  }
  // Offsets count the 4-byte prefix: 4 + 3 x 128 = 388 is the first prime, and the last field ends
  // at 644 + 64 = 708.
  crypto::CleRsaPrivee privee(bool avec_crt) const {
    crypto::CleRsaPrivee cle{.modulus = champ(4, 128),
                             .exposant_public = champ(132, 128),
                             .exposant_prive = champ(260, 128)};
    if (avec_crt) {
      cle.premiers[0] = champ(388, 64);
      cle.premiers[1] = champ(452, 64);
      cle.exposants_premiers[0] = champ(516, 64);
      cle.exposants_premiers[1] = champ(580, 64);
      cle.coefficient = champ(644, 64);
    }
    return cle;
  }
  crypto::CleRsaPublique publique() const { return {champ(4, 128), champ(132, 128)}; }
};

PaireDeCles paire(const char* nom) {
  PaireDeCles p{thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/cles/" + nom)};
  // An ASSERT cannot be used in a function that returns a value, so a wrong size is only recorded
  // here and execution goes on.
  EXPECT_EQ(p.brut.size(), 4u + 704u) << nom;
  return p;
}

TEST(SignaturePkcs1, signs_alike_with_or_without_the_crt_fields_and_verifies_only_the_same_message) {
  const PaireDeCles essai = paire("essai.cle");
  const PaireDeCles autre = paire("autre.cle");
  // Stops before fields are cut from a file that is missing or short.
  ASSERT_EQ(essai.brut.size(), 708u);
  const auto message = octets("message a signer");
  std::array<uint8_t, 128> crt{}, sans_crt{};
  ASSERT_TRUE(crypto::signer_pkcs1(essai.privee(true), crypto::Condensat::md5, message, crt));
  ASSERT_TRUE(crypto::signer_pkcs1(essai.privee(false), crypto::Condensat::md5, message, sans_crt));
  EXPECT_EQ(crt, sans_crt);  // PKCS #1 v1.5 signatures are deterministic

  EXPECT_TRUE(crypto::verifier_pkcs1(essai.publique(), crypto::Condensat::md5, message, crt));
  EXPECT_FALSE(crypto::verifier_pkcs1(autre.publique(), crypto::Condensat::md5, message, crt));
  EXPECT_FALSE(crypto::verifier_pkcs1(essai.publique(), crypto::Condensat::md5,
                                      message.first(message.size() - 1), crt));
  std::array<uint8_t, 128> altere = crt;
  // Flips the lowest bit of the last byte, leaving the length valid so that only the value is
  // wrong.
  altere[127] ^= 1;
  EXPECT_FALSE(crypto::verifier_pkcs1(essai.publique(), crypto::Condensat::md5, message, altere));
  // A signature one byte short or long is refused, never read beyond.
  EXPECT_FALSE(crypto::verifier_pkcs1(essai.publique(), crypto::Condensat::md5, message,
                                      std::span<const uint8_t>(crt).first(127)));
  // The first 128 bytes are still the valid signature, so only the extra length can cause the
  // refusal.
  std::vector<uint8_t> trop_long(crt.begin(), crt.end());
  trop_long.push_back(0);
  EXPECT_FALSE(crypto::verifier_pkcs1(essai.publique(), crypto::Condensat::md5, message, trop_long));
}

TEST(SignaturePkcs1, refuses_a_signature_buffer_other_than_the_modulus_length_and_unusable_keys) {
  const PaireDeCles essai = paire("essai.cle");
  ASSERT_EQ(essai.brut.size(), 708u);
  const auto message = octets("abc");
  // One byte either side of the 128-byte modulus; the 0xEE filling makes a write by a refused call
  // visible.
  std::vector<uint8_t> court(127, 0xEE), trop_long(129, 0xEE);
  EXPECT_FALSE(crypto::signer_pkcs1(essai.privee(true), crypto::Condensat::md5, message, court));
  EXPECT_FALSE(crypto::signer_pkcs1(essai.privee(true), crypto::Condensat::md5, message, trop_long));
  EXPECT_EQ(court, std::vector<uint8_t>(127, 0xEE));

  // A default key has only empty spans, which must give false.
  std::array<uint8_t, 128> signature{};
  EXPECT_FALSE(crypto::signer_pkcs1(crypto::CleRsaPrivee{}, crypto::Condensat::md5, message,
                                    signature));
  EXPECT_FALSE(crypto::verifier_pkcs1(crypto::CleRsaPublique{}, crypto::Condensat::md5, message,
                                      signature));
}

TEST(Sha256, gives_the_published_digests_of_the_standard_messages) {
  // FIPS 180-2 examples: the empty message, "abc" and the 56-byte two-block message.
  const struct {
    std::string message;
    const char* hexa;
  } cas[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cas) {
    std::array<uint8_t, crypto::TAILLE_SHA256> condensat{};
    ASSERT_TRUE(crypto::sha256(octets(c.message), condensat));
    std::string hexa;
    // Two digits per byte keep leading zeros, so 0x01 becomes "01"; the third char holds the NUL.
    for (uint8_t o : condensat) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", o);
      hexa += b;
    }
    EXPECT_EQ(hexa, c.hexa) << c.message;
  }
}

}  // namespace
