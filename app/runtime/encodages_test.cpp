/*
 * Pins down, with GoogleTest, what the digest, Base64, URL, UTF-8 and accent-folding routines
 * return for known inputs, odd and cut ones included. Most tests walk a table of cases, with
 * SCOPED_TRACE naming the input of the case that failed. Where a routine has a counterpart, one
 * checks the other: encoded text is decoded back, and streamed or line-broken Base64 is compared
 * with the output of a single call. The file digest test also relies on process-wide state, the
 * application directory and the memory-file slots, so it resets the slots before and after its
 * work.
 */
#include "encodages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;

// Writes the high half of each byte first, in lower case, to match the form of the expected
// digests: 0xBA gives "ba".
std::string hexa(const uint8_t* octets, std::size_t n) {
  static const char chiffres[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += chiffres[octets[i] >> 4];
    s += chiffres[octets[i] & 0x0F];
  }
  return s;
}

// Returns the output up to its first zero byte, and passes the decoder's own count through `n`
// when asked. The two are kept apart because a full output gives a count of 0 while still holding
// text.
std::string url(std::string_view entree, bool plus, uint64_t taille = 256, uint64_t* n = nullptr) {
  std::vector<char> sortie(taille + 1, '#');
  const uint64_t lus = Url_Decoder(sortie.data(), taille, entree.data(), entree.size(), plus);
  if (n != nullptr) *n = lus;
  return std::string(sortie.data());
}

// ---------------------------------------------------------------------------------------------
// Digests

struct CasDigest {
  // Measured with strlen by the test, so a case cannot contain a zero byte.
  const char* donnees;
  const char* sha256;
  const char* md5;
};

TEST(Digests, sha256_and_md5_give_the_published_test_values) {
  const CasDigest cas[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "8215ef0796a20bcaaae116d3876c664a"},
      {"message digest", "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
       "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.donnees);
    EXPECT_STREQ(SHA256_Hexa(c.donnees, std::strlen(c.donnees)), c.sha256);
    uint8_t md5[16];
    // Compares addresses, not digests: given a buffer, the function must return that same buffer.
    // The bytes are checked on the next line.
    EXPECT_EQ(MD5_Calculer(c.donnees, std::strlen(c.donnees), md5), md5);
    EXPECT_EQ(hexa(md5, 16), c.md5);
  }
}

TEST(Digests, md5_without_a_result_writes_its_static_buffer) {
  uint8_t* r = MD5_Calculer("abc", 3, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(hexa(r, 16), "900150983cd24fb0d6963f7d28e17f72");
  // The same address comes back, so a second call overwrites the first digest. A caller that needs
  // both must copy the first one before calling again.
  EXPECT_EQ(MD5_Calculer("", 0, nullptr), r);
}

TEST(Digests, a_file_digest_is_that_of_its_plain_content_and_a_missing_file_has_none) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  // Slots left over from earlier tests would upset the slot count at the end.
  FichiersMemoire_ReinitialiserPourTests();

  const std::string clair = dossier / "clair.txt";
  thelvane::test::ecrire_fichier(clair, "abc");
  const std::string attendu = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(SHA256_HexaFichier(clair.c_str()), attendu);

  // The same content stored scrambled digests to the same value.
  const std::string brouille = dossier / "brouille.txt";
  thelvane::test::ecrire_fichier(brouille, "abc");
  // Rewrites the file on disk in its scrambled form; the assertion on its raw content below proves
  // that the digest really has something to undo.
  ASSERT_GE(MemFichier_ChargerConvertir(brouille.c_str()), 0);
  FichiersMemoire_ReinitialiserPourTests();
  ASSERT_NE(thelvane::test::lire_fichier(brouille), "abc");
  EXPECT_EQ(SHA256_HexaFichier(brouille.c_str()), attendu);

  // A 20 000-byte file crosses several reads.
  std::string gros(20000, 'a');
  thelvane::test::ecrire_fichier(dossier / "gros.txt", gros);
  // Held in a std::string so that the expected value no longer depends on the pointer returned,
  // whatever the next digest call does.
  const std::string gros_attendu = SHA256_Hexa(gros.data(), gros.size());
  EXPECT_EQ(SHA256_HexaFichier((dossier / "gros.txt").c_str()), gros_attendu);

  // A missing file gives no digest at all (never the previous file's, which would pass for its
  // own), and no slot is held afterwards.
  EXPECT_STREQ(SHA256_HexaFichier((dossier / "absent").c_str()), "");
  // Slots are handed out from 0 upwards, so getting exactly i each time proves that none was
  // taken. A slot still held by one of the digests above would shift the numbers.
  for (int i = 0; i < kNombreMemFichiers; ++i) EXPECT_EQ(MemFichier_Creer("x"), i);
  FichiersMemoire_ReinitialiserPourTests();
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Base64, one_shot_encoding_gives_the_rfc_4648_vectors_and_decodes_back) {
  const char* cas[][2] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                          {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c[0]);
    char texte[32];
    Base64_Encoder(texte, c[0], std::strlen(c[0]));
    EXPECT_STREQ(texte, c[1]);
    if (*c[0] == '\0') continue;
    // A text whose last group is unpadded must end with CR.
    std::string a_decoder = std::string(c[1]) + "\r";
    char octets[32] = {};
    // The extra CR does no harm to padded texts, since padding already ends them: "Zg==" and CR
    // still gives 1 byte.
    ASSERT_EQ(Base64_Decoder(octets, a_decoder.c_str()), static_cast<int64_t>(std::strlen(c[0])));
    EXPECT_EQ(std::string(octets, std::strlen(c[0])), c[0]);
  }
}

TEST(Base64, decoding_follows_the_group_and_line_end_rules) {
  struct Cas {
    const char* texte;
    int64_t resultat;
    const char* octets;
  };
  // A count is returned only when the text ends properly, by padding or by a CR where a group
  // would start. Hence a leading CR gives 0, an empty but valid text, while "QUJD" gives -1
  // although its only group is sound.
  const Cas cas[] = {
      {"QUJD\r", 3, "ABC"},
      {"QUI=", 2, "AB"},
      {"QQ==", 1, "A"},
      {"QUJD", -1, ""},              // the terminator where a group should start
      {"QUJDQUJD\r\nxx", 6, "ABCABC"},
      {"QUI=QUJD", 2, "AB"},         // padding ends the text
      {"+ QUJD\r", 3, "ABC"},        // continuation prefix of a mail server's challenge
      {"\rQUJD", 0, ""},
      {"QU=D\r", -1, ""},            // padding followed by an alphabet character
      {"QU\xC3\x89\r", -1, ""},      // a byte of 0x80 or more
      {"QUJ!\r", -1, ""},
      {"QUJ", -1, ""},               // a group cut by the terminator
      {"", -1, ""},
      {"QUJD\n", -1, ""},            // only CR ends a line
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    char octets[16] = {};
    ASSERT_EQ(Base64_Decoder(octets, c.texte), c.resultat);
    // With 0 or -1 the buffer is not compared, so the `octets` of those cases plays no part.
    if (c.resultat > 0) {
      EXPECT_EQ(std::string(octets, c.resultat), c.octets);
    }
  }
}

TEST(Base64, line_encoding_breaks_every_76_characters_and_ends_with_a_line_feed) {
  std::vector<uint8_t> donnees(200);
  // Since 7 is odd, these 200 values are all different, so a swapped or repeated byte changes the
  // encoded text.
  for (std::size_t i = 0; i < donnees.size(); ++i) donnees[i] = static_cast<uint8_t>(i * 7 + 3);
  char un_coup[400];

  struct Cas {
    std::size_t longueur;
    std::vector<std::size_t> lignes;  // lengths of the lines, line feeds excluded
  };
  // A full line takes 57 bytes, 57 / 3 * 4 = 76 characters. 200 bytes make three such lines (171
  // bytes), and the 29 left make 10 groups, 40 characters. When the length is an exact multiple of
  // 57, the closing line feed follows the break of the last full line, which shows here as a final
  // line of length 0.
  const Cas cas[] = {
      {0, {0}}, {1, {4}}, {2, {4}}, {3, {4}}, {56, {76}}, {57, {76, 0}}, {58, {76, 4}},
      {114, {76, 76, 0}}, {200, {76, 76, 76, 40}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.longueur);
    char sortie[400];
    Base64_EncoderLignes(sortie, donnees.data(), c.longueur);
    Base64_Encoder(un_coup, donnees.data(), c.longueur);
    std::string sans_sauts;
    std::size_t debut = 0;
    std::vector<std::size_t> lignes;
    std::string texte(sortie);
    ASSERT_FALSE(texte.empty());
    ASSERT_EQ(texte.back(), '\n');
    // Each line feed closes one line. The check above that the text ends with one ensures that no
    // characters are left out after the last.
    for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1) {
      lignes.push_back(fin - debut);
      sans_sauts += texte.substr(debut, fin - debut);
    }
    EXPECT_EQ(lignes, c.lignes);
    EXPECT_EQ(sans_sauts, un_coup);
  }
}

TEST(Base64, the_stream_carries_a_partial_group_across_blocks) {
  const std::string donnees = "Bonjour, ceci est un corps de message assez long pour deux lignes.";
  char d_un_coup[200];
  Base64_EncoderLignes(d_un_coup, donnees.data(), donnees.size());

  // Steps of 5 leave 0, 2 or 1 bytes over after whole groups of three (cuts at 0, 5, 10), so each
  // size of carried remainder is met. The cut at 0 also tries an empty first block.
  for (std::size_t coupe = 0; coupe <= donnees.size(); coupe += 5) {
    SCOPED_TRACE(coupe);
    char sortie[200];
    EtatBase64 etat;
    Base64Flux_Initialiser(&etat);
    // Each call returns how many characters it wrote, which places the next call's output. `etat`
    // carries the unfinished group between calls, so the same one must serve from initialisation
    // to the final call, which writes what is still pending.
    uint64_t n = Base64Flux_EncoderBloc(donnees.data(), coupe, sortie, &etat);
    n += Base64Flux_EncoderBloc(donnees.data() + coupe, donnees.size() - coupe, sortie + n, &etat);
    n += Base64Flux_Terminer(sortie + n, &etat);
    sortie[n] = '\0';
    EXPECT_STREQ(sortie, d_un_coup);
  }
  EXPECT_EQ(Base64Flux_Caractere(0), 'A');
  EXPECT_EQ(Base64Flux_Caractere(63), '/');
  // Index 64, just past the alphabet, is the padding character.
  EXPECT_EQ(Base64Flux_Caractere(64), '=');
}

// ---------------------------------------------------------------------------------------------
// URL decoding

TEST(Url, decoding_turns_escapes_runs_and_plus_signs_into_bytes) {
  struct Cas {
    const char* entree;
    bool plus;
    std::string sortie;
  };
  // Consecutive escapes are decoded together as UTF-8, and each character then yields its low
  // byte: %E2%82%AC is U+20AC, hence 0xAC. An escape that is malformed or cut short is copied as
  // it stands.
  const Cas cas[] = {
      {"a+b%20c", true, "a b c"},
      {"a+b%20c", false, "a+b c"},
      {"caf%e9", false, "caf\xE9"},           // a lone escape stays one byte
      {"caf%C3%A9", false, "caf\xE9"},        // the UTF-8 form of é gives one byte
      {"%C3%A9t%C3%A9", false, "\xE9t\xE9"},
      {"%41%42%43", false, "ABC"},            // a run of ASCII escapes
      {"%E2%82%AC", false, "\xAC"},           // U+20AC keeps its low byte
      {"100%", false, "100%"},                // no two characters after '%'
      {"%4", false, "%4"},
      {"%zz%41", false, "%zzA"},
      {"", false, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree);
    // Starts at a value no case expects, so a count left unset would be noticed.
    uint64_t n = 99;
    EXPECT_EQ(url(c.entree, c.plus, 256, &n), c.sortie);
    EXPECT_EQ(n, c.sortie.size());
  }
}

TEST(Url, an_output_that_fills_up_gives_zero_and_stays_terminated) {
  uint64_t n = 99;
  // Four bytes hold three characters and the terminator. Here 0 means that input was left over,
  // whereas "abc" fits exactly and gives 3.
  EXPECT_EQ(url("abcdef", false, 4, &n), "abc");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(url("abc", false, 4, &n), "abc");
  EXPECT_EQ(n, 3u);
  // Only three bytes of the run fit, C3 A9 C3. The first two make E9; the last C3 has no
  // continuation and yields its five payload bits, 0x03.
  EXPECT_EQ(url("%C3%A9%C3%A9", false, 4, &n), "\xE9\x03");  // the run so far, decoded
  EXPECT_EQ(n, 0u);
  char rien = '#';
  // With a size of 0 not even a terminator may be written.
  EXPECT_EQ(Url_Decoder(&rien, 0, "a", 1, 0), 0u);
  EXPECT_EQ(rien, '#');
}

// ---------------------------------------------------------------------------------------------
// Latin-1, UTF-8 and "\xHH" escapes

TEST(Utf8, latin1_to_utf8_and_back_one_character_at_a_time) {
  std::string latin1;
  // Zero is left out because the walk back stops at the first zero byte.
  for (int b = 1; b < 256; ++b) latin1 += static_cast<char>(b);
  std::string utf8(latin1.size() * 2, '\0');
  utf8.resize(Latin1VersUtf8(utf8.data(), latin1.data(), latin1.size()));
  // Bytes 1 to 127 keep one byte each and the 128 from 0x80 upwards take two.
  EXPECT_EQ(utf8.size(), 127u + 2 * 128u);

  const char* p = utf8.c_str();
  std::string retour;
  while (*p != '\0') retour += static_cast<char>(Utf8_DecoderCaractere(&p) & 0xFF);
  EXPECT_EQ(retour, latin1);

  char e[2];
  EXPECT_EQ(Latin1VersUtf8(e, "\xE9", 1), 2u);
  EXPECT_EQ(std::string(e, 2), "\xC3\xA9");
}

TEST(Utf8, decoding_classifies_the_lead_byte_and_stops_at_a_missing_continuation) {
  struct Cas {
    const char* texte;
    uint32_t code;
    long avance;
  };
  // Each continuation adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. A cut character
  // returns what was gathered so far, so E2 82 alone gives 0x82.
  const Cas cas[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF8\x88\x80\x80\x80", 0x200000, 5},
      {"\xC3" "A", 0x03, 1},            // the cursor stays on the byte that is not a continuation
      {"\xE2\x82", 0x82, 2},            // the terminator ends a cut character
      {"\xA9\x80", 0xA40, 2},          // a stray continuation: a lead of 6 payload bits
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    const char* p = c.texte;
    const uint32_t code = Utf8_DecoderCaractere(&p);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(p - c.texte, c.avance);
    // Stepping and measuring must agree with the decoder's cursor even on malformed text, or loops
    // that mix them would lose their place.
    EXPECT_EQ(Utf8_Suivant(c.texte), c.texte + c.avance);
    EXPECT_EQ(Utf8_Longueur(c.texte), static_cast<uint64_t>(c.avance));
  }
  const char texte[] = "a\xE2\x82\xAC";
  // Going back from the terminator skips the continuation bytes 82 and AC and lands on the lead
  // byte E2.
  EXPECT_EQ(Utf8_Precedent(texte + 4), texte + 1);
  EXPECT_EQ(Utf8_Precedent(texte + 1), texte);
}

TEST(Utf8, hexadecimal_escapes_of_certificate_names_become_utf8) {
  char sortie[64];
  // Each four-character escape names a Latin-1 byte and becomes two UTF-8 bytes for these values.
  // The final "\x" has no digits after it and is kept.
  Chaine_DecoderEchappementsHexa(sortie, "CN=H\\xE9l\\xC8ne \\xA0 fin\\x");
  EXPECT_STREQ(sortie, "CN=H\xC3\xA9l\xC3\x88ne \xC2\xA0 fin\\x");
  Chaine_DecoderEchappementsHexa(sortie, "sans");
  EXPECT_STREQ(sortie, "sans");
  EXPECT_EQ(HexaVersOctet("E9"), 0xE9);
  EXPECT_EQ(HexaVersOctet("0A"), 0x0A);
}

TEST(Accents, folding_replaces_e_and_a_accents_in_two_independent_buffers) {
  const char* a = TexteSansAccentsA("Paramètres"_w1252.c_str());
  // Both results are checked only after both calls, so a shared buffer would make the first
  // comparison fail. The input strings are temporaries already destroyed by then, so the results
  // cannot point into them.
  const char* b = TexteSansAccentsB("Répertoires à ê"_w1252.c_str());
  EXPECT_STREQ(a, "Parametres");
  EXPECT_STREQ(b, "Repertoires a e");
  EXPECT_STREQ(TexteSansAccentsA("ôü"_w1252.c_str()), "ôü"_w1252.c_str());
  EXPECT_STREQ(TexteSansAccentsA(std::string(63, 'x').c_str()), std::string(63, 'x').c_str());
  // 63 characters is the longest text accepted; a longer one gives an empty text, not a shortened
  // one.
  EXPECT_STREQ(TexteSansAccentsA(std::string(64, 'x').c_str()), "");
}

}  // namespace
