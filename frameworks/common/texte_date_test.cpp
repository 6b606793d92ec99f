/*
 * Runs the text, date and number routines over tables of literal cases, one table per subject, and
 * compares the returned 1 or 0 as well as the text or length written. Each loop puts its row into
 * a SCOPED_TRACE, so a failure names the case and the other rows still run unless an ASSERT stops
 * the test. Null arguments are tried apart from the tables. Strings the routines allocate go back
 * through MC_Liberer inside the loop that asked for them.
 */
#include "texte_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "allocation.h"

namespace {

// The expected results are compared as exact integers, so a routine answering some other non-zero
// value for true would fail.
struct CasClasse {
  const char* texte;
  int numerique, alphanumerique, alphabetique;
};

TEST(TexteDate, character_classes_follow_the_posix_locale) {
  // The space tells the classes apart: "12 " fails the numeric test for its last character alone,
  // yet passes the alphanumeric one.
  const CasClasse cas[] = {
      {"", 1, 1, 1},
      {"0123456789", 1, 1, 0},
      {"AB cd", 0, 1, 1},
      {"A1 b2", 0, 1, 0},
      {"A-B", 0, 0, 0},
      {"12 ", 0, 1, 0},
      {"\xE9t\xE9", 0, 0, 0},  // Latin-1 letters are not POSIX letters
      {"\t", 0, 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    EXPECT_EQ(MC_bEstNumerique(c.texte), c.numerique);
    EXPECT_EQ(MC_bEstAlphaNumerique(c.texte), c.alphanumerique);
    EXPECT_EQ(MC_bEstAlphabetique(c.texte), c.alphabetique);
  }
  // Null and empty must stay distinct: the "" row expects 1 from the same three routines.
  EXPECT_EQ(MC_bEstNumerique(nullptr), 0);
  EXPECT_EQ(MC_bEstAlphaNumerique(nullptr), 0);
  EXPECT_EQ(MC_bEstAlphabetique(nullptr), 0);
}

// The expected year, month and day are read only when decoupee is 1; in the other rows their zeros
// are fillers.
struct CasDate {
  const char* texte;
  int valide;
  int decoupee;  // MC_bDateChaineANumerique
  uint16_t annee;
  uint8_t mois, jour;
};

TEST(TexteDate, date_strings_of_the_card_system) {
  // The rows sit on both sides of each limit. 1900 is divisible by 100 but not by 400, so its 29
  // February is refused, while 2000 and the two-digit year 00 have one. Minute 60 and hour 24 are
  // the first values out of range, and "2023-1-1" has a valid length but not only digits.
  const CasDate cas[] = {
      {"", 1, 0, 0, 0, 0},                // no date: valid, but nothing to split
      {"000229", 1, 1, 0, 2, 29},         // year 00 is a leap year
      {"010229", 0, 0, 0, 0, 0},
      {"20000229", 1, 1, 2000, 2, 29},
      {"19000229", 0, 0, 0, 0, 0},
      {"20240229", 1, 1, 2024, 2, 29},
      {"20230431", 0, 0, 0, 0, 0},
      {"20231231", 1, 1, 2023, 12, 31},
      {"20231301", 0, 0, 0, 0, 0},
      {"20230100", 0, 0, 0, 0, 0},
      {"202312312359", 1, 1, 2023, 12, 31},
      {"202312312360", 0, 0, 0, 0, 0},
      {"202312312400", 0, 0, 0, 0, 0},
      {"2023123", 0, 0, 0, 0, 0},          // 7 digits is never a date
      {"2023-1-1", 0, 0, 0, 0, 0},
      {"99123", 0, 0, 0, 0, 0},
      {"991231", 1, 1, 99, 12, 31},        // the two-digit year stays as it is
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    EXPECT_EQ(MC_bEstDateChaineValide(c.texte), c.valide);
    // Cleared for each row, so that a date split from the row before cannot satisfy this one.
    uint16_t annee = 0;
    uint8_t mois = 0, jour = 0;
    EXPECT_EQ(MC_bDateChaineANumerique(c.texte, &annee, &mois, &jour), c.decoupee);
    if (c.decoupee) {
      EXPECT_EQ(annee, c.annee);
      EXPECT_EQ(mois, c.mois);
      EXPECT_EQ(jour, c.jour);
    }
  }
  EXPECT_EQ(MC_bEstDateChaineValide(nullptr), 0);
  EXPECT_EQ(MC_bEstDateNumeriqueValide(9999, 12, 31), 1);
  EXPECT_EQ(MC_bEstDateNumeriqueValide(10000, 1, 1), 0);
  EXPECT_EQ(MC_bEstDateNumeriqueValide(2023, 0, 1), 0);
}

TEST(TexteDate, dates_and_numbers_are_written_at_fixed_width) {
  // The longest text written here is INT64_MIN at 20 characters, 21 bytes with its NUL.
  char tampon[32];
  EXPECT_EQ(MC_bDateNumeriqueAChaine(2024, 2, 29, 12, tampon), 1);
  EXPECT_STREQ(tampon, "202402290000");
  EXPECT_EQ(MC_bDateNumeriqueAChaine(2024, 2, 29, 8, tampon), 1);
  EXPECT_STREQ(tampon, "20240229");
  EXPECT_EQ(MC_bDateNumeriqueAChaine(7, 3, 5, 6, tampon), 1);
  EXPECT_STREQ(tampon, "070305");
  // Three separate refusals follow: a day that 2023 does not have, a length that is no date form,
  // and a null destination.
  EXPECT_EQ(MC_bDateNumeriqueAChaine(2023, 2, 29, 8, tampon), 0);
  EXPECT_EQ(MC_bDateNumeriqueAChaine(2024, 2, 29, 10, tampon), 0);
  EXPECT_EQ(MC_bDateNumeriqueAChaine(2024, 2, 29, 8, nullptr), 0);

  // The width counts the sign: -5 in 4 gives "-005", and in 1 it does not fit. INT64_MIN is the
  // delicate row, since its magnitude is one more than INT64_MAX and a plain negation would
  // overflow.
  struct {
    int64_t valeur;
    uint16_t largeur;
    const char* attendu;  // nullptr: does not fit
  } const cas[] = {
      {42, 5, "00042"},    {99999, 5, "99999"},  {100000, 5, nullptr}, {0, 1, "0"},
      {0, 3, "000"},       {-5, 4, "-005"},      {-5, 1, nullptr},
      {INT64_MAX, 19, "9223372036854775807"},    {INT64_MAX, 18, nullptr},
      {INT64_MIN, 20, "-9223372036854775808"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.valeur);
    // Filled with 'x' so that a forgotten terminator cannot be hidden by a NUL left from an
    // earlier row.
    std::memset(tampon, 'x', sizeof tampon);
    EXPECT_EQ(MC_bLongAChaine(c.valeur, tampon, c.largeur), c.attendu != nullptr);
    if (c.attendu != nullptr) {
      EXPECT_STREQ(tampon, c.attendu);
    }
  }
  EXPECT_EQ(MC_bLongAChaine(1, nullptr, 3), 0);
}

// The two expected texts part only for 'N' with leading zeros: "007" becomes "7" in place and
// stays "007" in the copy. The value is a std::string because one row holds a NUL in its middle,
// which a C string would cut.
struct CasReduction {
  std::string valeur;
  char format;
  int passe;
  std::string en_place;   // MC_bReduireChaine
  std::string en_copie;   // MC_bReduireChaineCtrl
};

TEST(TexteDate, values_are_reduced_by_their_control_format) {
  const CasReduction cas[] = {
      {"0000", 'N', 1, "0", "0000"},
      {"007", 'N', 1, "7", "007"},
      {"", 'N', 1, "", ""},
      {"12a", 'N', 0, "", ""},
      {"AB  ", 'A', 1, "AB", "AB"},
      {"A-B", 'A', 0, "", ""},
      {"  A1", 'A', 1, "  A1", "  A1"},
      {"ab c ", 'L', 1, "ab c", "ab c"},
      {"ab1", 'L', 0, "", ""},
      {"20230230", 'D', 1, "20230230", "20230230"},  // the reduction checks digits only
      {"2023-02", 'D', 0, "", ""},
      {"x-y  ", '?', 1, "x-y  ", "x-y  "},
      {std::string("1\0" "2", 3), 'N', 0, "", ""},   // an embedded NUL is not a digit
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.valeur + "/" + c.format);
    std::string tampon = c.valeur + "#";  // room for the terminator, poisoned
    // 999 is the length of no row, so finding it again after a refusal proves that the output was
    // not written.
    uint64_t longueur = 999;
    EXPECT_EQ(MC_bReduireChaine(tampon.data(), c.valeur.size(), c.format, &longueur), c.passe);
    if (c.passe) {
      EXPECT_EQ(longueur, c.en_place.size());
      // Read up to the first NUL: if the terminator were missing, the '#' would show up at the end
      // of an unshortened value.
      EXPECT_EQ(std::string(tampon.c_str()), c.en_place);
    } else {
      EXPECT_EQ(longueur, 999u);
    }

    char* copie = nullptr;
    longueur = 999;
    EXPECT_EQ(MC_bReduireChaineCtrl(c.valeur.data(), &copie, c.valeur.size(), c.format, &longueur),
              c.passe);
    ASSERT_NE(copie, nullptr);  // given even on failure; the caller frees it
    if (c.passe) {
      EXPECT_EQ(longueur, c.en_copie.size());
      EXPECT_EQ(std::string(copie), c.en_copie);
    }
    MC_Liberer(copie);
  }
}

struct CasControle {
  const char* valeur;
  char format;
  int passe;
  uint64_t significative;
};

TEST(TexteDate, format_check_gives_the_significant_length) {
  // "20230230" fails 'D' here although the reduction test accepts it, because this check also
  // wants a real date. 'Z' is no known format, so "a b-" counts whole, 4 characters.
  const CasControle cas[] = {
      {"AB ", 'A', 1, 2}, {"AB ", 'N', 0, 0},       {"", 'D', 1, 0},
      {"20230230", 'D', 0, 0}, {"20240229", 'D', 1, 8}, {"010229", 'D', 0, 0},
      {"007", 'N', 1, 3}, {"ab  ", 'L', 1, 2},      {"a b-", 'Z', 1, 4},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.valeur) + "/" + c.format);
    uint64_t longueur = 999;
    EXPECT_EQ(bChaineCtrlFormat(c.valeur, std::strlen(c.valeur), c.format, &longueur), c.passe);
    if (c.passe) {
      EXPECT_EQ(longueur, c.significative);
    }
  }
}

TEST(TexteDate, accented_letters_fold_to_plain_capitals) {
  // Accented letters become capitals whatever their case, while plain letters keep theirs, hence
  // "HElEne". One byte gives one letter, even for the ligatures: 0xC6 and 0xE6 both give a single
  // A.
  struct {
    const char* source;
    int supprimer;
    const char* attendu;
  } const cas[] = {
      {"H\xE9l\xE8ne d'Arc", 0, "HElEne d Arc"},
      {"H\xE9l\xE8ne d'Arc", 1, "HElEne dArc"},
      {"\xC0\xC6\xE6\xC7\xD0\xF0\xCB\xEF\xF1\xD8\xF8\xFC\xDD\xFD\xFF\xDF", 0, "AAACDDEINOOUYYYB"},
      {"\xD7\xF7\xDE\xFE\x80\xBF.", 0, "       "},
      {"\xD7\xF7\xDE\xFE\x80\xBF.", 1, ""},
      {"a1 ", 1, "a1 "},  // trailing spaces stay
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.attendu);
    char* resultat = nullptr;
    uint64_t longueur = 0;
    // ASSERT rather than EXPECT, because the result is read as a string just below.
    ASSERT_EQ(MC_bConvertirEtenduEnAlpha(c.source, &resultat, &longueur, c.supprimer), 1);
    EXPECT_STREQ(resultat, c.attendu);
    EXPECT_EQ(longueur, std::strlen(c.attendu));
    MC_Liberer(resultat);
  }
  // A dummy non-null pointer for the refused calls; it is neither dereferenced nor freed.
  char* resultat = reinterpret_cast<char*>(1);
  uint64_t longueur = 0;
  EXPECT_EQ(MC_bConvertirEtenduEnAlpha(nullptr, &resultat, &longueur, 0), 0);
  EXPECT_EQ(MC_bConvertirEtenduEnAlpha("a", nullptr, &longueur, 0), 0);
}

TEST(TexteDate, comparison_ignores_ascii_case_only) {
  EXPECT_EQ(MC_bCompareChaine("abc", "ABC"), 1);
  EXPECT_EQ(MC_bCompareChaine("abc", "abcd"), 0);
  EXPECT_EQ(MC_bCompareChaine("", ""), 1);
  // 0xE9 and 0xC9 are the same Latin-1 letter in its two cases, and still differ because only
  // ASCII case is ignored.
  EXPECT_EQ(MC_bCompareChaine("\xE9", "\xC9"), 0);
  EXPECT_EQ(MC_bCompareChaine(nullptr, "a"), 0);
  EXPECT_EQ(MC_bCompareChaine("a", nullptr), 0);
}

}  // namespace
