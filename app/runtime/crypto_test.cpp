/*
 * Checks the crypto wrappers against published AES-256 and SHA-256 values, through the single-key
 * block cipher, the key made from a seed text, the piecewise digest and the many-key block cipher.
 * Results are turned to hexadecimal and compared with a known text, or compared byte for byte with
 * what another path of the same library gives. The many-key test takes the single-key cipher as
 * its reference, so when both fail, look at the single-key test first.
 */
#include "crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace crypto = thelvane::runtime::crypto;

// High nibble first and two lowercase digits a byte, the form of the expected texts: 0x8e gives
// "8e".
std::string hexa(std::span<const uint8_t> octets) {
  static const char chiffres[] = "0123456789abcdef";
  std::string s;
  for (uint8_t o : octets) {
    s += chiffres[o >> 4];
    s += chiffres[o & 0x0F];
  }
  return s;
}

// A view, not a copy: the text must outlive the span, which the literals used here do.
std::span<const uint8_t> octets(std::string_view texte) {
  return {reinterpret_cast<const uint8_t*>(texte.data()), texte.size()};
}

// FIPS-197, appendix C.3: AES-256 of 00112233...ff under the key 00 01 02 ... 1f.
TEST(Aes256Blocs, gives_the_published_block_both_ways_and_in_place) {
  crypto::CleAes256 cle;
  for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<uint8_t>(i);
  const uint8_t clair[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  uint8_t bloc[16];
  crypto::Aes256Blocs chiffrer(cle, crypto::Sens::chiffrer);
  ASSERT_TRUE(chiffrer.pret());
  ASSERT_TRUE(chiffrer.traiter(clair, bloc));
  EXPECT_EQ(hexa(bloc), "8ea2b7ca516745bfeafc49904b496089");
  // The same schedule serves any number of blocks.
  uint8_t encore[16];
  ASSERT_TRUE(chiffrer.traiter(clair, encore));
  EXPECT_EQ(std::memcmp(bloc, encore, 16), 0);

  crypto::Aes256Blocs dechiffrer(cle, crypto::Sens::dechiffrer);
  ASSERT_TRUE(dechiffrer.traiter(bloc, bloc));
  EXPECT_EQ(std::memcmp(bloc, clair, 16), 0);
}

TEST(Aes256Blocs, an_object_without_a_key_fails_every_block) {
  crypto::Aes256Blocs vide;
  EXPECT_FALSE(vide.pret());
  // The 1 is a mark: a refused block must leave the output as it was.
  uint8_t bloc[16] = {1};
  EXPECT_FALSE(vide.traiter(bloc, bloc));
  EXPECT_EQ(bloc[0], 1);
}

// The built-in keys rest on this rule: a seed text's key is its SHA-256 digest.
TEST(CleDeGraine, is_the_sha256_digest_of_the_text) {
  EXPECT_EQ(hexa(crypto::cle_de_graine("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Progressif, pieces_give_the_one_shot_digest_once) {
  constexpr std::string_view texte = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  crypto::Sha256Progressif sha;
  // Gives pieces of 1, 3, 7, 15 and 30 bytes: the last one asks for 31, and substr stops at the
  // end of the 56-byte text.
  for (std::size_t debut = 0, n = 1; debut < texte.size(); debut += n, n = n * 2 + 1)
    ASSERT_TRUE(sha.ajouter(octets(texte.substr(debut, n))));
  // An empty piece is accepted and must leave the digest unchanged.
  ASSERT_TRUE(sha.ajouter({}));
  const auto empreinte = sha.terminer();
  ASSERT_TRUE(empreinte);
  EXPECT_EQ(hexa(*empreinte), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(empreinte, crypto::sha256(octets(texte)));
  // Spent: nothing more is added or given.
  EXPECT_FALSE(sha.ajouter(octets("x")));
  EXPECT_FALSE(sha.terminer());
}

TEST(Aes256Jeux, gives_each_block_what_its_own_key_gives_both_ways) {
  // Keys that differ in every byte, blocks whose indices jump about, runs shorter and longer
  // than the eight blocks taken together, and the published FIPS-197 block under its key.
  std::vector<crypto::CleAes256> cles(256);
  // Byte i of key k is i + 7k modulo 256. As 7 is odd, two different k never agree at the same
  // position.
  for (std::size_t k = 0; k < cles.size(); ++k)
    for (std::size_t i = 0; i < 32; ++i) cles[k][i] = static_cast<uint8_t>(i + 7 * k);
  // Key 5 takes the published key, so that the last encryption reaches it through an index other
  // than 0.
  for (std::size_t i = 0; i < 32; ++i) cles[5][i] = static_cast<uint8_t>(i);
  const auto chiffrer = crypto::Aes256Jeux::creer(cles, crypto::Sens::chiffrer);
  const auto dechiffrer = crypto::Aes256Jeux::creer(cles, crypto::Sens::dechiffrer);
  // Without a set to encrypt with, the test is skipped, not failed; past this line the decrypting
  // set must exist as well.
  if (!chiffrer) GTEST_SKIP() << "no AES instructions on this processor";
  ASSERT_TRUE(dechiffrer);
  for (std::size_t nombre : {1u, 7u, 8u, 9u, 300u}) {
    std::vector<uint8_t> blocs(nombre * 16), indices(nombre);
    for (std::size_t i = 0; i < blocs.size(); ++i) blocs[i] = static_cast<uint8_t>(i * 31 + nombre);
    // The indices run 3, 100, 197, 38 and so on modulo 256. As 97 is odd, the run of 300 blocks
    // goes through all 256 keys before one comes back.
    for (std::size_t b = 0; b < nombre; ++b) indices[b] = static_cast<uint8_t>(b * 97 + 3);
    std::vector<uint8_t> attendu = blocs;
    // The reference result: each block goes alone through Aes256Blocs, under the key its index
    // names.
    for (std::size_t b = 0; b < nombre; ++b) {
      crypto::Aes256Blocs un(cles[indices[b]], crypto::Sens::chiffrer);
      ASSERT_TRUE(un.traiter(attendu.data() + b * 16, attendu.data() + b * 16));
    }
    std::vector<uint8_t> v = blocs;
    chiffrer->traiter(v.data(), nombre, indices.data());
    EXPECT_EQ(v, attendu) << nombre;
    // The same indices must be given again, as the block itself does not say which key it was
    // encrypted under.
    dechiffrer->traiter(v.data(), nombre, indices.data());
    EXPECT_EQ(v, blocs) << nombre;
  }
  uint8_t bloc[16];
  for (int i = 0; i < 16; ++i) bloc[i] = static_cast<uint8_t>(i * 0x11);
  const uint8_t cinq = 5;
  chiffrer->traiter(bloc, 1, &cinq);
  const uint8_t publie[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                              0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  EXPECT_EQ(std::memcmp(bloc, publie, 16), 0);
  // An empty set and one of 257 keys are both refused: a one-byte index reaches 256 keys at most.
  EXPECT_FALSE(crypto::Aes256Jeux::creer({}, crypto::Sens::chiffrer));
  EXPECT_FALSE(crypto::Aes256Jeux::creer(std::vector<crypto::CleAes256>(257), crypto::Sens::chiffrer));
}

}  // namespace
