/*
 * Checks the signing and verifying of binary table files and of plain messages, the reading of key
 * files, the built-in key and the timestamp text. The file tests work in a temporary root:
 * korum.ini there names the verification key, a signed file is copied or written beside it, and
 * the status of the opening call is the verdict. The message tests skip the file layer and pass
 * key records straight to the signing and checking calls. Key pairs and the reference signed table
 * come from the generated fixtures, so the expected results depend on those files matching one
 * another.
 */
#include "signature_fichier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "allocation.h"
#include "fichier_binaire.h"
#include "korum.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}

// Owns one open file number and releases it at the end of the scope, without a private key. 0
// means nothing to release, so a test that closes the file itself must put numero back to 0, or
// the number would be released twice.
struct Ouvert {
  uint16_t numero = 0;
  ~Ouvert() {
    if (numero != 0) MC_usLibererFichierBinaire(numero, nullptr);
  }
};

// Each test runs in its own system root, whose korum.ini may name the verification key.
class SignatureFichier : public ::testing::Test {
 protected:
  // racine_ is a member of the fixture, so the temporary root already exists here and is still
  // there in TearDown.
  void SetUp() override { MC_usSetFichierKorum(nullptr); }
  void TearDown() override { MC_usSetFichierKorum(nullptr); }

  // An empty chemin leaves the setting present with an empty value, which the tests use as the
  // case of the built-in key.
  void cle_de_verification(const std::string& chemin) {
    ecrire_fichier(racine_ / "Library/Preferences/korum.ini",
                   "[commun]\nFichierCleSignature=" + chemin + "\n");
  }
  // The signature is checked by the opening itself, so its status is what the tests compare. The
  // header read on the way is dropped, and the number goes to o, which releases it.
  uint16_t ouvrir(const std::string& nom, Ouvert& o) {
    EnteteFichierBinaire entete{};
    return MC_usInitialiserFichierBinaire(racine_.chemin().c_str(), nom.c_str(),
                                          TYPE_CONTROLE_SIGNATURE, &o.numero, &entete);
  }
  // Starts again from the fixture at each call, so alterations do not add up over a loop. The
  // change is made in memory and written to the temporary root, leaving the fixture intact. A
  // failed ASSERT leaves this function but not the calling test.
  void poser(const std::function<void(std::string&)>& alterer = {}) {
    std::string octets = lire_fichier(genere("tables/signe.sms"));
    ASSERT_FALSE(octets.empty());
    if (alterer) alterer(octets);
    ecrire_fichier(racine_ / "signe.sms", octets);
  }
  // Decodes the disk form by hand: 4 + 128 + 128 = 260 bytes. The bit count is taken from the two
  // low bytes of its big-endian field, which is enough here: 1024 is 04 00, so 4 << 8 | 0.
  static ClePubliqueRSA lire_cle_publique(const std::string& chemin) {
    const std::string o = lire_fichier(chemin);
    ClePubliqueRSA cle{};
    EXPECT_EQ(o.size(), 260u);
    cle.bits = (uint32_t{static_cast<uint8_t>(o[2])} << 8) | static_cast<uint8_t>(o[3]);
    std::memcpy(cle.modulus, o.data() + 4, 128);
    std::memcpy(cle.exponent, o.data() + 132, 128);
    return cle;
  }

  thelvane::test::RacineTemporaire racine_;
};

// The signed file stays the same and the key setting varies. An absent key file, a private-key
// file in place of a public one and the built-in key all end in the same status as a wrong key.
TEST_F(SignatureFichier, a_signed_file_verifies_only_with_its_key) {
  poser();
  struct Cas {
    const char* quoi;
    std::string cle;
    uint16_t attendu;
  } cas[] = {
      {"its own key", genere("cles/essai.pub"), mc::MC_OK},
      {"another key", genere("cles/autre.pub"), mc::MC_ERR_CONTROLE_FICHIER},
      {"a named key file that does not exist", racine_ / "absente.pub", mc::MC_ERR_CONTROLE_FICHIER},
      {"a key file that is not a key record", genere("cles/essai.cle"), mc::MC_ERR_CONTROLE_FICHIER},
      {"no setting: the built-in key", "", mc::MC_ERR_CONTROLE_FICHIER},
  };
  for (const Cas& c : cas) {
    cle_de_verification(c.cle);
    Ouvert o;
    EXPECT_EQ(ouvrir("signe.sms", o), c.attendu) << c.quoi;
  }
}

TEST_F(SignatureFichier, any_change_in_the_signed_range_fails_the_opening) {
  cle_de_verification(genere("cles/essai.pub"));
  struct Cas {
    const char* quoi;
    std::function<void(std::string&)> alterer;
    uint16_t attendu;
  };
  // With L the file size, the signed bytes run from 4 to L - 129, so L - 130 is still inside them.
  // One byte added at the end moves both windows: the range gains the first signature byte and the
  // signature read starts one byte late.
  const std::vector<Cas> cas = {
      {"first four bytes (outside the range)", [](std::string& s) { s.replace(0, 4, "ABCD"); },
       mc::MC_OK},
      {"byte 4", [](std::string& s) { s[4] ^= 1; }, mc::MC_ERR_CONTROLE_FICHIER},
      {"a table byte", [](std::string& s) { s[s.size() - 130] ^= 1; }, mc::MC_ERR_CONTROLE_FICHIER},
      {"an odd signature", [](std::string& s) { s.back() ^= 1; }, mc::MC_ERR_CONTROLE_FICHIER},
      {"extended by one byte", [](std::string& s) { s += 'x'; }, mc::MC_ERR_CONTROLE_FICHIER},
      {"too short for header and signature", [](std::string& s) { s.resize(100); },
       mc::MC_ERR_CONTROLE_FICHIER},
  };
  for (const Cas& c : cas) {
    poser(c.alterer);
    Ouvert o;
    EXPECT_EQ(ouvrir("signe.sms", o), c.attendu) << c.quoi;
  }
}

// Comparing whole files works because PKCS #1 v1.5 signing has no random part: the same bytes and
// the same key give the same 128 bytes. The header fields must therefore equal those of the
// fixture exactly.
TEST_F(SignatureFichier, the_library_writer_signs_like_the_builder) {
  cle_de_verification(genere("cles/essai.pub"));
  EnteteFichierBinaire e{};
  std::strcpy(e.szNomFichier, "signe.sms");
  std::strcpy(e.szVersion, "0001");
  std::strcpy(e.szTailleRuntime, "00000");
  std::strcpy(e.szDate, "20240101");
  std::strcpy(e.szVersionMinimale, "0001");
  std::strcpy(e.szReserve2, "00000");
  std::strcpy(e.szReserve3, "0000000000");
  std::strcpy(e.szLibelle, "Scripts signes");
  Ouvert o;
  ASSERT_EQ(MC_usCreerFichierBinaire(racine_.chemin().c_str(), "signe.sms", TYPE_CONTROLE_SIGNATURE,
                                     &e, &o.numero),
            mc::MC_OK);
  EnteteTable t{};
  std::strcpy(t.szNom, "TSCRIPT   ");  // padded with blanks, as the builder does
  t.ulNombre = 1;
  ASSERT_EQ(MC_usEcrireEnteteTable(o.numero, &t), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireChaineVariable(o.numero, "function f() { return 1; }"), mc::MC_OK);
  const std::string cle = genere("cles/essai.cle");
  // The private key is given at release time, when the signature is appended. The file can be read
  // back and compared only after this call.
  ASSERT_EQ(MC_usLibererFichierBinaire(o.numero, cle.c_str()), mc::MC_OK);
  o.numero = 0;
  const std::string ecrit = lire_fichier(racine_ / "signe.sms");
  EXPECT_EQ(ecrit.substr(0, 4), "0000");
  EXPECT_EQ(ecrit, lire_fichier(genere("tables/signe.sms")));
  ASSERT_EQ(ouvrir("signe.sms", o), mc::MC_OK);
  // The name is written padded with blanks but searched without them.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TSCRIPT", &t), mc::MC_OK);
  char* texte = nullptr;
  ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);
  EXPECT_STREQ(texte, "function f() { return 1; }");
  MC_Liberer(texte);
}

TEST_F(SignatureFichier, closing_without_a_readable_private_key_reports_it) {
  EnteteFichierBinaire e{};
  std::strcpy(e.szNomFichier, "x.sms");
  Ouvert o;
  ASSERT_EQ(MC_usCreerFichierBinaire(racine_.chemin().c_str(), "x.sms", TYPE_CONTROLE_SIGNATURE, &e,
                                     &o.numero),
            mc::MC_OK);
  const std::string absente = racine_ / "absente.cle";
  // The missing key comes back as a file error of the closing call, not as a control error.
  EXPECT_EQ(MC_usLibererFichierBinaire(o.numero, absente.c_str()), mc::MC_ERR_FICHIER);
  uint64_t position = 0;
  EXPECT_EQ(MC_usLirePositionFichier(o.numero, &position), mc::MC_ERR_NUMERO);  // closed anyway
  o.numero = 0;
}

// Each refusal changes one thing: the message length, the key, then the signature. The signature
// is altered in place, so that check must come after those needing the valid one.
TEST_F(SignatureFichier, signs_and_verifies_messages) {
  ClePriveeRSA privee{};
  ASSERT_EQ(MC_usLireClePrivee(genere("cles/essai.cle").c_str(), &privee), mc::MC_OK);
  EXPECT_EQ(privee.bits, 1024u);
  const ClePubliqueRSA publique = lire_cle_publique(genere("cles/essai.pub"));
  const ClePubliqueRSA autre = lire_cle_publique(genere("cles/autre.pub"));
  const std::string message = "message a signer";
  const auto* m = reinterpret_cast<const uint8_t*>(message.data());
  const auto n = static_cast<uint32_t>(message.size());
  uint8_t signature[128];
  ASSERT_EQ(MC_usCalculerSignatureMessage(m, n, signature, &privee), mc::MC_OK);
  EXPECT_EQ(MC_usVerifierSignatureMessage(m, n, signature, &publique), mc::MC_OK);
  EXPECT_NE(MC_usVerifierSignatureMessage(m, n - 1, signature, &publique), mc::MC_OK);
  EXPECT_NE(MC_usVerifierSignatureMessage(m, n, signature, &autre), mc::MC_OK);
  signature[0] ^= 1;
  EXPECT_NE(MC_usVerifierSignatureMessage(m, n, signature, &publique), mc::MC_OK);
  EXPECT_EQ(MC_usLireClePrivee((racine_ / "absente.cle").c_str(), &privee), mc::MC_ERR_FICHIER);
}

// The file is 4 digits of bit count plus 704 bytes: 3 fields of 128 and 5 of 64. Blanks before the
// number are skipped but nothing after it, so a line feed there becomes the first modulus byte and
// shifts the rest by one. A file cut after the modulus is still accepted.
TEST_F(SignatureFichier, reads_the_private_key_file_field_by_field) {
  const std::string brut = lire_fichier(genere("cles/essai.cle"));
  ASSERT_EQ(brut.size(), 4u + 704u);
  ClePriveeRSA colle{}, blancs{}, decale{}, court{};
  ecrire_fichier(racine_ / "blancs.cle", "  \n" + brut);
  ecrire_fichier(racine_ / "decale.cle", brut.substr(0, 4) + "\n" + brut.substr(4));
  ecrire_fichier(racine_ / "court.cle", brut.substr(0, 4 + 128));
  ASSERT_EQ(MC_usLireClePrivee(genere("cles/essai.cle").c_str(), &colle), mc::MC_OK);
  ASSERT_EQ(MC_usLireClePrivee((racine_ / "blancs.cle").c_str(), &blancs), mc::MC_OK);
  ASSERT_EQ(MC_usLireClePrivee((racine_ / "decale.cle").c_str(), &decale), mc::MC_OK);
  ASSERT_EQ(MC_usLireClePrivee((racine_ / "court.cle").c_str(), &court), mc::MC_OK);
  EXPECT_EQ(std::memcmp(&colle, &blancs, sizeof colle), 0);
  EXPECT_EQ(std::memcmp(colle.modulus, brut.data() + 4, 128), 0);
  // The coefficient is the last field: 3 * 128 + 4 * 64 = 640 bytes come before it.
  EXPECT_EQ(std::memcmp(colle.coefficient, brut.data() + 4 + 640, 64), 0);
  EXPECT_EQ(decale.modulus[0], '\n');
  EXPECT_EQ(std::memcmp(decale.modulus + 1, colle.modulus, 127), 0);
  EXPECT_EQ(std::memcmp(court.modulus, colle.modulus, 128), 0);
  const uint8_t zeros[128] = {};
  EXPECT_EQ(std::memcmp(court.publicExponent, zeros, 128), 0);
}

TEST_F(SignatureFichier, gives_a_copy_of_the_built_in_key) {
  ClePubliqueRSA* cle = MC_LireClePublique();
  ASSERT_NE(cle, nullptr);
  EXPECT_EQ(cle->bits, 1024u);
  EXPECT_GE(cle->modulus[0], 0x80);  // a full 1024-bit modulus
  // Numbers are right-aligned, so 65537 fills the last three of the 128 bytes, from index 125, and
  // the others are zero.
  const uint8_t e65537[] = {0x01, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(cle->exponent + 125, e65537, 3), 0);
  for (int i = 0; i < 125; ++i) ASSERT_EQ(cle->exponent[i], 0) << i;
  MC_Liberer(cle);
}

TEST(Horodatage, gives_day_month_year_and_milliseconds_then_a_tab) {
  const std::string texte = MC_Horodatage();
  EXPECT_TRUE(std::regex_match(texte, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\t)")))
      << texte;
}

TEST(Horodatage, a_fixed_instant_gives_its_exact_text) {
  // The second value is in microseconds: 8000 gives 8 ms, printed on three digits as 008.
  thelvane::test::HorlogeFixeUtc horloge({1709629447, 8000});  // 5 March 2024 09:04:07.008 UTC
  EXPECT_STREQ(MC_Horodatage(), "05/03/2024 09:04:07:008\t");
}

}  // namespace
