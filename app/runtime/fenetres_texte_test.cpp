/*
 * Exercises the text windows through their public functions, on the real process-wide slot table.
 * The fixture puts that table back to its starting state before and after a test, so slots and the
 * current window do not carry over. A test opens windows, appends text, applies operations and
 * reads the lines back, which checks the line table and the stored bytes together.
 */
#include "fenetres_texte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FenetresTexte : public ::testing::Test {
 protected:
  void SetUp() override { FenetresTexte_ReinitialiserPourTests(); }
  void TearDown() override { FenetresTexte_ReinitialiserPourTests(); }

  // Reads through a 256-byte buffer: a line of 256 bytes or more fails the expectation and enters
  // the result as an empty string. An unknown handle counts -1 lines, so the result is empty.
  static std::vector<std::string> lignes(int64_t fenetre) {
    std::vector<std::string> resultat;
    const int32_t n = Fen_NombreLignes(fenetre);
    for (int32_t i = 0; i < n; ++i) {
      char tampon[256];
      EXPECT_EQ(Fen_LireLigne(fenetre, i, tampon, sizeof tampon), FEN_OK);
      resultat.emplace_back(tampon);
    }
    return resultat;
  }

  // A window holding the lines, the last one unfinished.
  static void remplir(int64_t fenetre, const std::vector<std::string>& contenu) {
    ASSERT_EQ(Fen_Ouvrir(fenetre), FEN_OK);
    for (std::size_t i = 0; i < contenu.size(); ++i) {
      Fen_AjouterChaine(fenetre, contenu[i].c_str());
      // The line feed goes between lines, so three entries give two completed lines and an
      // unfinished third; one more would add an empty line.
      if (i + 1 < contenu.size()) Fen_AjouterChaine(fenetre, "\n");
    }
  }
};

using Lignes = std::vector<std::string>;

TEST_F(FenetresTexte, a_line_feed_completes_a_line_and_the_last_stays_unfinished) {
  ASSERT_EQ(Fen_Ouvrir(7), FEN_OK);
  EXPECT_EQ(Fen_AjouterTexte(7, "ab\ncd", 5), FEN_OK);
  EXPECT_EQ(Fen_NombreLignes(7), 2);
  EXPECT_EQ(lignes(7), (Lignes{"ab", "cd"}));
  EXPECT_EQ(Fen_LongueurTexte(7), 6);  // "ab" NUL "cd", plus one
}

TEST_F(FenetresTexte, without_recording_only_line_ends_are_kept) {
  ASSERT_EQ(Fen_Ouvrir(7), FEN_OK);
  Fen_ActiverTexte(7, 0);
  Fen_AjouterTexte(7, "ab\ncd\n", 6);
  EXPECT_EQ(lignes(7), (Lignes{"", "", ""}));
  // Two stored NULs and no characters make a length of 2, plus one.
  EXPECT_EQ(Fen_LongueurTexte(7), 3);
}

TEST_F(FenetresTexte, numbers_are_written_in_their_forms) {
  ASSERT_EQ(Fen_Ouvrir(3), FEN_OK);
  Fen_AjouterEntier(3, -12);
  Fen_AjouterChaine(3, " ");
  Fen_AjouterLong(3, 1234567890123L);
  Fen_AjouterChaine(3, " ");
  Fen_AjouterHexa(3, 0x9000);
  Fen_AjouterChaine(3, " ");
  Fen_AjouterHexa(3, 0x1F);
  EXPECT_EQ(lignes(3), (Lignes{"-12 1234567890123 9000 h 001F h"}));
}

TEST_F(FenetresTexte, thirty_two_windows_at_most_and_a_closed_slot_is_taken_again) {
  for (int64_t h = 1; h <= kNombreFenetresTexte; ++h) ASSERT_EQ(Fen_Ouvrir(h), FEN_OK) << h;
  EXPECT_EQ(Fen_Ouvrir(99), FEN_INCONNUE);
  EXPECT_EQ(Fen_Fermer(5), FEN_OK);
  // Handle h sits in slot h - 1 and the highest used slot is still 31, so opening falls back to
  // the scan and finds slot 4, left by handle 5.
  EXPECT_EQ(Fen_Ouvrir(99), FEN_OK);
  EXPECT_EQ(Fen_Ouvrir(100), FEN_INCONNUE);
  EXPECT_EQ(Fen_Fermer(32), FEN_OK);  // the highest slot: the counter goes down
  EXPECT_EQ(Fen_Ouvrir(100), FEN_OK);
  EXPECT_EQ(Fen_Selectionner(99), FEN_OK);
  EXPECT_EQ(Fen_Selectionner(5), FEN_INCONNUE);
}

TEST_F(FenetresTexte, the_main_scratch_and_cache_handles_are_ordinary_windows) {
  EXPECT_EQ(Fen_Principale(), 0);
  EXPECT_EQ(Fen_Trace(), 0);
  // A free slot is known by its flag, not by a zero handle, so 0 can be opened and found like
  // another value.
  for (int64_t h : {int64_t{0}, int64_t{-1}, int64_t{-3}}) {
    ASSERT_EQ(Fen_Ouvrir(h), FEN_OK) << h;
    Fen_AjouterChaine(h, std::to_string(h).c_str());
  }
  EXPECT_EQ(lignes(0), (Lignes{"0"}));
  EXPECT_EQ(lignes(-1), (Lignes{"-1"}));
  EXPECT_EQ(lignes(-3), (Lignes{"-3"}));
  EXPECT_EQ(Fen_Fermer(-1), FEN_OK);
  EXPECT_EQ(Fen_AjouterChaine(-1, "x"), FEN_INCONNUE);
  EXPECT_EQ(Fen_NombreLignes(-1), FEN_INCONNUE);
  EXPECT_EQ(lignes(0), (Lignes{"0"}));
}

TEST_F(FenetresTexte, a_handle_opened_twice_is_found_in_its_first_slot_once_another_was_current) {
  remplir(4, {"premier"});
  remplir(4, {"second"});
  EXPECT_EQ(lignes(4), (Lignes{"second"}));
  remplir(8, {"autre"});
  // The current slot is tried before the scan, so the second window answered until opening 8 moved
  // it away; the scan from slot 0 then meets the first.
  EXPECT_EQ(lignes(4), (Lignes{"premier"}));
}

TEST_F(FenetresTexte, reading_a_line_checks_its_index_and_the_buffer_size) {
  remplir(1, {"abc", "z"});
  struct Cas {
    int32_t n;
    int64_t taille;
    int32_t resultat;
    const char* texte;
  };
  // The size must leave room for the terminator: abc needs 4 bytes, and 3 is refused. With two
  // lines, index 2 is the first one out of range.
  for (const Cas c : {Cas{0, 4, FEN_OK, "abc"}, Cas{0, 3, FEN_LIGNE_TROP_LONGUE, ""},
                      Cas{2, 16, FEN_LIGNE_INVALIDE, ""}, Cas{-1, 16, FEN_LIGNE_INVALIDE, ""}}) {
    char tampon[16] = "garbage";
    EXPECT_EQ(Fen_LireLigne(1, c.n, tampon, c.taille), c.resultat) << c.n << " " << c.taille;
    EXPECT_STREQ(tampon, c.texte);
  }
}

TEST_F(FenetresTexte, emptying_leaves_one_empty_line) {
  remplir(2, {"a", "b", "c"});
  EXPECT_EQ(Fen_Vider(2), FEN_OK);
  EXPECT_EQ(lignes(2), (Lignes{""}));
  EXPECT_EQ(Fen_LongueurTexte(2), 1);
  Fen_AjouterChaine(2, "d\ne");
  EXPECT_EQ(lignes(2), (Lignes{"d", "e"}));
}

TEST_F(FenetresTexte, sorting_a_table_of_cases) {
  struct Cas {
    Lignes avant;
    int32_t colonne;
    Lignes apres;
  };
  // In the fifth case the keys are b, empty and a: the first pass takes a, then xa, ahead of xb,
  // and the next pass exchanges nothing. In the last case the empty line splits the window into
  // two groups sorted apart.
  const Cas cas[] = {
      {{"b", "", "a"}, 0, {"b", "", "a"}},           // the empty line blocks the exchange
      {{"b", "a", "\xE9"}, 0, {"\xE9", "a", "b"}},   // signed bytes: accents first
      {{"c", "a", "b"}, 0, {"a", "b", "c"}},
      {{"1z", "2y", "3x"}, 1, {"3x", "2y", "1z"}},
      {{"xb", "a", "xa"}, 1, {"a", "xa", "xb"}},       // a line shorter than the column: empty key
      {{"b", "a", "", "d", "c"}, 0, {"a", "b", "", "c", "d"}},
  };
  int64_t h = 10;
  for (const Cas& c : cas) {
    remplir(h, c.avant);
    EXPECT_EQ(Fen_TrierLignes(h, c.colonne), FEN_OK);
    EXPECT_EQ(lignes(h), c.apres) << "case " << h - 10;
    ++h;
  }
}

TEST_F(FenetresTexte, reordering_moves_table_entries_and_keeps_text_ranks) {
  remplir(5, {"l0", "l1", "l2", "l3"});
  // The entries start as offsets 0, 3, 6, 9. The insertion makes them 0, 9, 3, 6, the exchange 6,
  // 9, 3, 0 and the removal 6, 3, 0; a rank counts the entries with a smaller offset.
  EXPECT_EQ(Fen_InsererDerniereLigne(5, 1), FEN_OK);
  EXPECT_EQ(lignes(5), (Lignes{"l0", "l3", "l1", "l2"}));
  EXPECT_EQ(Fen_RangLigne(5, 1), 3);  // l3 is the fourth line of the text
  EXPECT_EQ(Fen_EchangerLignes(5, 0, 3), FEN_OK);
  EXPECT_EQ(lignes(5), (Lignes{"l2", "l3", "l1", "l0"}));
  EXPECT_EQ(Fen_SupprimerLigne(5, 1), FEN_OK);
  EXPECT_EQ(lignes(5), (Lignes{"l2", "l1", "l0"}));
  EXPECT_EQ(Fen_RangLigne(5, 0), 2);  // l3 no longer counts

  for (int32_t bad : {-1, 3}) {
    EXPECT_EQ(Fen_RangLigne(5, bad), FEN_LIGNE_INVALIDE);
    EXPECT_EQ(Fen_SupprimerLigne(5, bad), FEN_LIGNE_INVALIDE);
    EXPECT_EQ(Fen_InsererDerniereLigne(5, bad), FEN_LIGNE_INVALIDE);
    EXPECT_EQ(Fen_EchangerLignes(5, 0, bad), FEN_LIGNE_INVALIDE);
  }
  EXPECT_EQ(lignes(5), (Lignes{"l2", "l1", "l0"}));
  EXPECT_EQ(Fen_EchangerLignes(77, 0, 1), FEN_INCONNUE);
}

TEST_F(FenetresTexte, lines_are_addressable_only_while_locked) {
  remplir(6, {"un", "deux"});
  remplir(9, {"autre"});
  EXPECT_EQ(Fen_Ligne(0), nullptr);
  // Locking also makes window 6 current, though 9 was opened last; Fen_Ligne takes no handle and
  // depends on that.
  ASSERT_EQ(Fen_Verrouiller(6), FEN_OK);
  ASSERT_NE(Fen_Ligne(1), nullptr);
  EXPECT_STREQ(Fen_Ligne(1), "deux");
  EXPECT_EQ(Fen_Ligne(2), nullptr);
  Fen_Deverrouiller();
  EXPECT_EQ(Fen_Ligne(0), nullptr);
  EXPECT_EQ(Fen_Verrouiller(42), FEN_INCONNUE);
}

TEST_F(FenetresTexte, text_and_line_table_grow_past_their_opening_sizes) {
  ASSERT_EQ(Fen_Ouvrir(1), FEN_OK);
  const std::string ligne(99, 'x');
  // A turn stores 101 bytes: 100 characters and the NUL. The line table goes from 1 024 to 2 048,
  // then 3 072 entries, and the text grows seven times, from 16 384 to 373 248 bytes.
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(Fen_AjouterChaine(1, (ligne + std::to_string(i % 10) + "\n").c_str()), FEN_OK);
  }
  EXPECT_EQ(Fen_NombreLignes(1), 3001);
  EXPECT_EQ(Fen_LongueurTexte(1), 3000 * 101 + 1);
  char tampon[128];
  ASSERT_EQ(Fen_LireLigne(1, 2999, tampon, sizeof tampon), FEN_OK);
  EXPECT_EQ(std::string(tampon), ligne + "9");
  ASSERT_EQ(Fen_LireLigne(1, 3000, tampon, sizeof tampon), FEN_OK);
  EXPECT_STREQ(tampon, "");
}

// A window filled with megabytes of lines (the trace of a long command) keeps every line, and
// once emptied it starts again as a fresh one and keeps working; a window that keeps no
// characters says so.
TEST_F(FenetresTexte, a_window_of_megabytes_keeps_its_lines_and_starts_again_once_emptied) {
  ASSERT_EQ(Fen_Ouvrir(1), FEN_OK);
  constexpr int kLignes = 100000;
  for (int i = 0; i < kLignes; ++i)
    ASSERT_EQ(Fen_AjouterChaine(1, ("ligne " + std::to_string(i) + std::string(20, '.') + "\n").c_str()), FEN_OK);
  EXPECT_EQ(Fen_NombreLignes(1), kLignes + 1);
  char tampon[64];
  for (int i : {0, 1, 16383, 50000, kLignes - 1}) {
    ASSERT_EQ(Fen_LireLigne(1, i, tampon, sizeof tampon), FEN_OK);
    EXPECT_EQ(std::string(tampon), "ligne " + std::to_string(i) + std::string(20, '.'));
  }
  // The lines take 3 188 890 bytes, past kGardeTexte (1 048 576), so emptying swaps the blocks for
  // fresh ones of the opening sizes instead of zero-filling the used bytes.
  ASSERT_EQ(Fen_Vider(1), FEN_OK);
  EXPECT_EQ(Fen_LongueurTexte(1), 1);
  EXPECT_EQ(Fen_NombreLignes(1), 1);
  ASSERT_EQ(Fen_AjouterChaine(1, "a\nb"), FEN_OK);
  EXPECT_EQ(Fen_NombreLignes(1), 2);
  ASSERT_EQ(Fen_LireLigne(1, 1, tampon, sizeof tampon), FEN_OK);
  EXPECT_STREQ(tampon, "b");
  // Emptying leaves the recording flag as it was.
  EXPECT_EQ(Fen_TexteActif(1), 1);
  Fen_ActiverTexte(1, 0);
  EXPECT_EQ(Fen_TexteActif(1), 0);
  EXPECT_EQ(Fen_TexteActif(99), FEN_INCONNUE);
}

}  // namespace
