/*
 * Checks scrambled settings from both ends: tests store a value, read it back through the public
 * readers, and compare the raw text kept in the profile with the expected string form. The fixture
 * gives a test its own profile file and puts the string key back afterwards, because that key and
 * the scrambler's result buffers belong to the whole process. Some cases switch keys between a
 * write and a read to show which stored texts stay readable. The fuzz harness is compiled in as
 * source, without its libFuzzer entry point, so the same reader checks run here over stored seeds.
 */
#include "reglages_brouilles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "reglages_brouilles_fuzz.cpp"

namespace {

using thelvane::test::lire_fichier;

struct ReglagesBrouilles : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  // Built from dossier by its initializer, so it must stay declared after it: members are
  // initialized in declaration order.
  std::string profil = dossier / "Reglages.par";
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    // A key once set cannot be unset, but the former key behaves like none at all: it is what
    // cle_courante falls back to, and debrouiller_pieces makes no second attempt when the two are
    // equal. Without this line a test's own key would carry over into the next test.
    ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  }
  // The stored text as it stands, without unscrambling. An absent key and an empty one both give
  // "", and 2048 bytes hold the longest scrambled value, 1 011 characters.
  std::string brut(const char* cle) const {
    char t[2048];
    GetPrivateProfileString("S", cle, "", t, sizeof t, profil.c_str());
    return t;
  }
  // A null value deletes the key. The assertion returns from this helper alone, so a failed write
  // is reported but the calling test goes on.
  void ecrire(const char* cle, const char* valeur) const {
    ASSERT_EQ(WritePrivateProfileString("S", cle, valeur, profil.c_str()), 1);
  }
  // Checks on every read that the answered length is that of the text left in the buffer. The 'x'
  // filling keeps zeroed memory from standing in for a terminator the reader did not write; taille
  // must be at least 1.
  std::string lire(const char* cle, const char* defaut = "", uint32_t taille = 2048,
                   int32_t* resultat = nullptr) const {
    std::vector<char> t(taille, 'x');
    const int32_t n = Ini_LireBrouille("S", cle, defaut, t.data(), taille, profil.c_str());
    if (resultat != nullptr) *resultat = n;
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(t.data())));
    return t.data();
  }
};

std::vector<std::string> pieces(const std::string& stocke) {
  std::vector<std::string> p;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t point = stocke.find('.', debut);
    // On the last piece point is npos and the count is far too large, which substr cuts to the end
    // of the text. An empty text therefore gives one empty piece, as in the reader.
    p.push_back(stocke.substr(debut, point - debut));
    if (point == std::string::npos) return p;
    debut = point + 1;
  }
}

// Settings written by every build must read back in every other: the string form under the
// built-in key never changes. The expected text was computed apart from this code (AES-256-ECB
// under the key, then base64).
TEST_F(ReglagesBrouilles, built_in_string_key_gives_the_fixed_string_form) {
  // A full piece: marker, 0x41 in the place of the random byte, then 14 letters and no padding.
  const uint8_t bloc[16] = {0x01, 0x41, 'A', 'B', 'C', 'D', 'E', 'F',
                            'G',  'H',  'I', 'J', 'K', 'L', 'M', 'N'};
  EXPECT_STREQ(Brouiller_Chaine(bloc), "fdOWESfRC9qGECzgdlVeKw");
  const char* clair = Debrouiller_Chaine("fdOWESfRC9qGECzgdlVeKw");
  EXPECT_EQ(std::memcmp(clair, bloc, 16), 0);
  // The block holds no zero byte, so this seventeenth byte is what ends the text for callers that
  // use strlen.
  EXPECT_EQ(clair[16], '\0');
}

TEST_F(ReglagesBrouilles, texts_that_are_not_a_string_form_unscramble_to_nothing) {
  // The 29-character text is refused for its length before decoding. Ten characters carry 60 bits,
  // 7 whole bytes at most, and one character carries none, both short of the 16 a block needs; the
  // third text holds a character outside the base64 alphabet.
  for (const char* texte : {"", "fdOWESfRC9qGECzgdlVeKwAAAAAAA" /* 29 characters */,
                            "fdOWESfRC9qG*CzgdlVeKw", "fdOWESfRC9", "A"}) {
    SCOPED_TRACE(texte);
    EXPECT_STREQ(Debrouiller_Chaine(texte), "");
  }
}

TEST_F(ReglagesBrouilles, stores_pieces_of_fourteen_bytes_and_reads_them_back) {
  struct Cas {
    std::size_t longueur;
    std::size_t pieces;
    std::size_t relue;  // the stored value keeps at most 616 bytes
  };
  // Lengths on both sides of a piece boundary: 14 bytes fill one piece and 15 open a second. An
  // empty value still makes one piece because the writer's loop runs once before testing its end;
  // 616 is 44 x 14, and 700 is cut to that.
  for (const Cas c : {Cas{0, 1, 0}, Cas{1, 1, 1}, Cas{14, 1, 14}, Cas{15, 2, 15},
                      Cas{28, 2, 28}, Cas{29, 3, 29}, Cas{616, 44, 616}, Cas{700, 44, 616}}) {
    SCOPED_TRACE(c.longueur);
    std::string valeur;
    for (std::size_t i = 0; i < c.longueur; ++i) valeur += static_cast<char>('a' + i % 26);
    ASSERT_EQ(Ini_EcrireBrouille("S", "K", valeur.c_str(), profil.c_str()), 1);
    const std::string stocke = brut("KEnc2");
    const auto p = pieces(stocke);
    ASSERT_EQ(p.size(), c.pieces);
    // 22 characters a piece and a dot between neighbours: two pieces make 2 x 23 - 1 = 45.
    EXPECT_EQ(stocke.size(), c.pieces * 23 - 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
      ASSERT_EQ(p[i].size(), 22u);
      const char* clair = Debrouiller_Chaine(p[i].c_str());
      EXPECT_EQ(static_cast<uint8_t>(clair[0]), 0x01);
      // The reader measures the block with strlen, so a zero here would give length 1 and the
      // piece's text would be dropped.
      EXPECT_NE(clair[1], '\0');
      const std::string attendu = valeur.substr(i * 14, 14);
      EXPECT_EQ(std::string(clair + 2), attendu);
    }
    EXPECT_EQ(lire("K"), valeur.substr(0, c.relue));
    EXPECT_EQ(brut("K"), "");  // nothing written under the plain key
  }
}

TEST_F(ReglagesBrouilles, the_same_value_written_again_gives_other_texts_reading_back_alike) {
  // A block's one random byte makes two writes alike once in 256 or so: among eight writes of
  // the same value, the texts differ unless the generator is broken.
  std::set<std::string> textes;
  // The value has 12 bytes, hence one piece and a single random byte to tell two stored texts
  // apart.
  for (const char* cle : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
    ASSERT_EQ(Ini_EcrireBrouille("S", cle, "secret value", profil.c_str()), 1);
    textes.insert(brut((std::string(cle) + "Enc2").c_str()));
    EXPECT_EQ(lire(cle), "secret value") << cle;
  }
  EXPECT_GT(textes.size(), 1u);
}

TEST_F(ReglagesBrouilles, reads_the_scrambled_key_first_then_the_plain_key_then_the_default) {
  ecrire("Plain", "plain value");
  EXPECT_EQ(lire("Plain", "d"), "plain value");
  EXPECT_EQ(lire("Absent", "d"), "d");

  ASSERT_EQ(Ini_EcrireBrouille("S", "Plain", "scrambled value", profil.c_str()), 1);
  EXPECT_EQ(brut("Plain"), "plain value");  // the plain key is not touched
  EXPECT_EQ(lire("Plain", "d"), "scrambled value");

  // A scrambled key that unscrambles to nothing reads as an empty text, not as the plain key.
  ecrire("PlainEnc2", "AAAA.not-a-form.!!");
  // None of the three pieces can decode to 16 bytes, so they add nothing. The fallback to the
  // plain key depends on the stored text being empty, not on what it unscrambles to.
  EXPECT_EQ(lire("Plain", "d"), "");

  ASSERT_EQ(Ini_EcrireBrouille("S", "Plain", nullptr, profil.c_str()), 1);
  EXPECT_EQ(brut("PlainEnc2"), "");
  EXPECT_EQ(lire("Plain", "d"), "plain value");
}

TEST_F(ReglagesBrouilles, a_value_longer_than_the_buffer_is_cut_to_its_size_less_one) {
  ASSERT_EQ(Ini_EcrireBrouille("S", "K", "0123456789abcdefghij", profil.c_str()), 1);
  struct Cas {
    uint32_t taille;
    const char* attendu;
  };
  // The value is stored as 14 + 6 bytes. Size 15 is full after the first piece and the second is
  // skipped; size 16 takes one character of the second; size 1 leaves room for the terminator
  // alone.
  for (const Cas c : {Cas{1, ""}, Cas{5, "0123"}, Cas{15, "0123456789abcd"},
                      Cas{16, "0123456789abcde"}, Cas{21, "0123456789abcdefghij"}}) {
    SCOPED_TRACE(c.taille);
    int32_t n = -1;
    EXPECT_EQ(lire("K", "", c.taille, &n), c.attendu);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.attendu)));
  }
}

TEST_F(ReglagesBrouilles, reads_integers_from_the_first_piece_or_the_plain_key) {
  struct Cas {
    const char* nom;
    const char* brouille;  // null: no scrambled form
    const char* clair;     // null: no plain key
    int32_t attendu;
  };
  // 99 is the default passed to the reader, so the 0 expected for "-5" and "12a" shows that an
  // unusable scrambled number does not fall back to it.
  const Cas cas[] = {
      {"scrambled", "42", nullptr, 42},
      {"scrambled with blanks", " 7 ", nullptr, 7},
      {"scrambled negative", "-5", nullptr, 0},
      {"scrambled not a number", "12a", nullptr, 0},
      {"scrambled over the plain key", "3", "9", 3},
      {"plain", nullptr, "17", 17},
      {"none", nullptr, nullptr, 99},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The cases share the key N; a null value deletes, so these two writes also clear what the
    // previous case left.
    Ini_EcrireBrouille("S", "N", c.brouille, profil.c_str());
    WritePrivateProfileString("S", "N", c.clair, profil.c_str());
    EXPECT_EQ(Ini_LireEntierBrouille("S", "N", 99, profil.c_str()), c.attendu);
  }
}

TEST_F(ReglagesBrouilles, appends_to_a_scrambled_setting_and_deletes_it_without_text) {
  // Appending reads the whole setting, joins the text and writes everything again. Here the key
  // does not exist yet, so the reading gives the empty default.
  ASSERT_EQ(Ini_AjouterBrouille("S", "L", "first", profil.c_str()), 1);
  ASSERT_EQ(Ini_AjouterBrouille("S", "L", "+second", profil.c_str()), 1);
  EXPECT_EQ(lire("L"), "first+second");
  EXPECT_EQ(brut("L"), "");
  ASSERT_EQ(Ini_AjouterBrouille("S", "L", nullptr, profil.c_str()), 1);
  EXPECT_EQ(brut("LEnc2"), "");
}

TEST_F(ReglagesBrouilles, reads_a_date_from_three_keys_or_one_key) {
  struct Cas {
    const char* nom;
    std::vector<std::pair<const char*, const char*>> cles;
    bool brouillee;  // the key D itself written scrambled
    const char* defaut;
    // The size announced to the reader, which may be smaller than the 32 bytes really behind it.
    uint32_t taille;
    const char* attendu;
    int32_t resultat;
  };
  // A part that is too long makes the date unknown at once, even if D holds a good one. A missing
  // day or month, or a year shorter than four digits, sends the reader on to D instead.
  const Cas cas[] = {
      {"three keys", {{"D_jj", "05"}, {"D_mm", "03"}, {"D_aaaa", "2018"}}, false, "", 32,
       "05/03/2018", 10},
      {"one-digit day and month", {{"D_jj", "5"}, {"D_mm", "3"}, {"D_aaaa", "2018"}}, false, "",
       32, "05/03/2018", 10},
      {"three-digit day", {{"D_jj", "105"}, {"D", "01/02/2003"}}, false, "", 32, "??????????",
       10},
      {"three-digit month", {{"D_jj", "05"}, {"D_mm", "103"}}, false, "", 32, "??????????", 10},
      {"five-digit year", {{"D_jj", "05"}, {"D_mm", "03"}, {"D_aaaa", "20188"}}, false, "", 32,
       "??????????", 10},
      {"two-digit year: the one key", {{"D_jj", "05"}, {"D_mm", "03"}, {"D_aaaa", "18"},
       {"D", "06/04/19"}}, false, "", 32, "06/04/19", 8},
      {"day without month: the one key", {{"D_jj", "05"}, {"D", "06/04/2019"}}, false, "", 32,
       "06/04/2019", 10},
      {"one key", {{"D", "06/04/2019"}}, false, "", 32, "06/04/2019", 10},
      {"one key scrambled", {{"D", "07/08/2020"}}, true, "", 32, "07/08/2020", 10},
      {"one key not a date", {{"D", "2019-04-06"}}, false, "", 32, "??????????", 10},
      {"nothing", {}, false, "", 32, "", 0},
      {"the default", {}, false, "01/01/2000", 32, "01/01/2000", 10},
      {"unusable in a small buffer", {{"D", "x"}}, false, "", 5, "????", 5},
      {"a date cut to the buffer", {{"D", "06/04/2019"}}, false, "", 6, "06/04", 10},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A null key name deletes the whole section, so no part key of an earlier case can take
    // precedence over D in this one.
    WritePrivateProfileString("S", nullptr, nullptr, profil.c_str());
    for (const auto& [cle, valeur] : c.cles) {
      // Ini_LireDate takes the _jj, _mm and _aaaa keys as plain text; D alone goes through the
      // scrambled reader.
      if (c.brouillee && std::strcmp(cle, "D") == 0) {
        Ini_EcrireBrouille("S", cle, valeur, profil.c_str());
      } else {
        ecrire(cle, valeur);
      }
    }
    char sortie[32];
    std::memset(sortie, 'x', sizeof sortie);
    EXPECT_EQ(Ini_LireDate("S", "D", c.defaut, sortie, c.taille, profil.c_str()), c.resultat);
    EXPECT_STREQ(sortie, c.attendu);
  }
}

TEST_F(ReglagesBrouilles, plain_values_never_reach_the_profile_or_a_trace) {
  const char* secret = "card-holder-0042";
  ASSERT_EQ(Ini_EcrireBrouille("S", "Code", secret, profil.c_str()), 1);
  ASSERT_EQ(Ini_AjouterBrouille("S", "Code", "-more", profil.c_str()), 1);
  EXPECT_EQ(lire("Code"), std::string(secret) + "-more");
  // Four nulls are the Windows profile convention for flushing cached writes; this comes before
  // the file itself is searched.
  ASSERT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(lire_fichier(profil).find("card-holder"), std::string::npos);
  const std::string analyse = dossier / "Analyse.txt";
  if (thelvane::test::existe(analyse)) {
    EXPECT_EQ(lire_fichier(analyse).find("card-holder"), std::string::npos);
  }
}

// Password keys: the value zero-padded to one block, in its string form under "<key>Enc".
TEST_F(ReglagesBrouilles, a_password_key_holds_the_string_form_of_its_padded_block) {
  ASSERT_EQ(EcrireMotDePasseParametre("S", "POP_Password", "motdepasse", profil.c_str()), 1);
  uint8_t bloc[16] = {};
  std::memcpy(bloc, "motdepasse", 10);
  // The password form has no random byte, so equal passwords give equal texts and the stored one
  // can be compared exactly.
  EXPECT_EQ(brut("POP_PasswordEnc"), Brouiller_Chaine(bloc));
  EXPECT_EQ(brut("POP_PasswordEnc").size(), 22u);
  EXPECT_EQ(brut("POP_Password"), "");
  char t[64];
  EXPECT_EQ(LireMotDePasseParametre("S", "POP_Password", "", t, sizeof t, profil.c_str()), 10);
  EXPECT_STREQ(t, "motdepasse");
  // Cut to the buffer; a null value deletes the scrambled key.
  EXPECT_EQ(LireMotDePasseParametre("S", "POP_Password", "", t, 5, profil.c_str()), 4);
  EXPECT_STREQ(t, "motd");
  ASSERT_EQ(EcrireMotDePasseParametre("S", "POP_Password", nullptr, profil.c_str()), 1);
  EXPECT_EQ(brut("POP_PasswordEnc"), "");
}

TEST_F(ReglagesBrouilles, password_keys_take_sixteen_characters_and_move_plain_values_away) {
  struct Cas {
    const char* nom;
    const char* clair;      // plain value found under the key itself
    const char* lu;         // what the reading answers
    bool deplace;           // moved to "<key>Enc", the plain key deleted
  };
  const Cas cas[] = {
      {"sixteen characters move", "abcdefghijklmnop", "abcdefghijklmnop", true},
      {"one character moves", "z", "z", true},
      {"seventeen characters stay plain", "abcdefghijklmnopq", "abcdefghijklmnopq", false},
      {"nothing: the default", nullptr, "Neant", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Both keys are set or deleted before the reading, since the scrambled one would win over the
    // plain value under test.
    ecrire("ESMTP_PasswordEnc", nullptr);
    ecrire("ESMTP_Password", c.clair);
    char t[64];
    LireMotDePasseParametre("S", "ESMTP_Password", "Neant", t, sizeof t, profil.c_str());
    EXPECT_STREQ(t, c.lu);
    EXPECT_EQ(brut("ESMTP_PasswordEnc").empty(), !c.deplace);
    EXPECT_EQ(brut("ESMTP_Password").empty(), c.deplace || c.clair == nullptr);
    // For a moved value this second reading goes through the scrambled key, the first having taken
    // the plain one. Sixteen characters fill the block without padding and must still come back
    // whole.
    LireMotDePasseParametre("S", "ESMTP_Password", "Neant", t, sizeof t, profil.c_str());
    EXPECT_STREQ(t, c.lu) << "read again";
  }
  EXPECT_EQ(EcrireMotDePasseParametre("S", "K", "abcdefghijklmnopq", profil.c_str()), 0);
  EXPECT_EQ(brut("KEnc"), "");
}

TEST_F(ReglagesBrouilles, another_string_key_does_not_read_settings_of_another_installation) {
  // The two keys differ from the former key in different bits, hence from each other too. Under
  // autre both attempts fail, first with autre and then with the former key, so the value stays
  // unreadable.
  std::array<uint8_t, 32> une = ReglagesBrouilles_CleAnterieure();
  une[0] ^= 1;
  std::array<uint8_t, 32> autre = ReglagesBrouilles_CleAnterieure();
  autre[0] ^= 2;
  ReglagesBrouilles_DefinirCle(une);
  ASSERT_EQ(Ini_EcrireBrouille("S", "K", "value", profil.c_str()), 1);
  EXPECT_EQ(lire("K"), "value");
  ReglagesBrouilles_DefinirCle(autre);
  EXPECT_NE(lire("K"), "value");
  ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  EXPECT_NE(lire("K"), "value");
  // The failed readings have not altered the stored text: its own key still opens it.
  ReglagesBrouilles_DefinirCle(une);
  EXPECT_EQ(lire("K"), "value");
}

// A setting an earlier build scrambled under the former key reads back under the
// installation's key, one piece or many; what is written now is under the installation's key
// only.
TEST_F(ReglagesBrouilles, settings_of_earlier_builds_read_back_under_the_installations_key) {
  // 200 bytes make 15 pieces, 14 full ones and one of 4. The former key is accepted for a value
  // when all its pieces are well formed under it.
  const std::string longue(200, 'x');
  ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  ASSERT_EQ(Ini_EcrireBrouille("S", "K", "value", profil.c_str()), 1);
  ASSERT_EQ(Ini_EcrireBrouille("S", "L", longue.c_str(), profil.c_str()), 1);
  std::array<uint8_t, 32> installation = ReglagesBrouilles_CleAnterieure();
  // One changed bit is enough: the second attempt under the former key takes place when the key in
  // force differs from it.
  installation[5] ^= 0x40;
  ReglagesBrouilles_DefinirCle(installation);
  EXPECT_EQ(lire("K"), "value");
  EXPECT_EQ(lire("L"), longue);
  ASSERT_EQ(Ini_EcrireBrouille("S", "K", "new", profil.c_str()), 1);
  EXPECT_EQ(lire("K"), "new");
  ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  // The fallback works one way: with the former key in force no other key is tried, so a value
  // written under the installation's key does not read back.
  EXPECT_NE(lire("K"), "new");
}

// The readers' fuzz harness over its seeds (graines_fuzz/reglages_brouilles_fuzz).
TEST_F(ReglagesBrouilles, the_readers_harness_runs_clean_over_its_seeds) {
  // Asking for more than two seeds makes a missing or empty seed folder fail instead of passing
  // with nothing run.
  EXPECT_GT(banc_fuzz::pour_chaque_graine(thelvane::test::dossier_sources() +
                                              "/app/runtime/graines_fuzz/reglages_brouilles_fuzz",
                                          reglages_brouilles_fuzz::exercer),
            2u);
}

}  // namespace
