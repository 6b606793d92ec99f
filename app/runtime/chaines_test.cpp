/*
 * Exercises the string helpers of the runtime on text held in single-byte code page 1252, where an
 * accented letter is one byte. Most cases sit in tables of input and expected result, and
 * SCOPED_TRACE names the row that fails. Helpers that edit in place get a writable copy of the
 * row, and the tests check both the return value and the bytes left in the buffer. The line-walk
 * tests pass plain functions as callbacks, so these report through globals at namespace level, and
 * each test must reset the ones it depends on before it walks.
 */
#include "chaines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cp1252.h"
#include "support_test.h"

using namespace thelvane::cp1252;

namespace {

// Makes an owned, writable string of the literal's bytes, the type that the tables hold.
std::string bytes(std::string_view s) { return std::string(s); }

// A NUL-separated list as one string with its embedded NULs (the final empty item included).
std::string multi(std::initializer_list<std::string_view> elements) {
  // Each item brings its own NUL and the list one more, so multi({"a"}) is "a", NUL, NUL: three
  // bytes. The expected lengths below count all of them.
  std::string s;
  for (auto e : elements) {
    s += e;
    s += '\0';
  }
  s += '\0';
  return s;
}

// ---------------------------------------------------------------------------------------------
// Fixed-field filters

struct CasFiltre {
  std::string entree;
  std::string attendu;
  // 1 when every byte was kept or converted, 0 as soon as one had to be blanked.
  int resultat;
};

TEST(ChainesFiltre, upper_cases_folds_accents_and_blanks_the_rest) {
  const CasFiltre cas[] = {
      // é and è fold, letters go up, the apostrophe cannot and becomes a blank.
      {bytes("l'été à Noël"_w1252), "L ETE A NOEL", 0},
      {"ABC 123", "ABC 123", 1},
      {"@", " ", 1},                            // '@' - 32 is a blank: a kept character
      {bytes("É"_w1252), " ", 0},                // upper-case accented letters are not folded
      {bytes("ç"_w1252), " ", 0},                // nor ç
      {"\x82\x85\x8C\x93\x81", "EAIOU", 1},     // the DOS code page 850 vowels
      {bytes("âäîïôöùûüêë"_w1252), "AAIIOOUUUEE", 1},
      {"a-b.c_d", "A B C D", 0},                // the plain filter keeps no punctuation
      {"\x7F", " ", 0},
      {"", "", 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree);
    std::string champ = c.entree;
    // The filter takes a pointer and a length and rewrites the bytes in place, so the field keeps
    // its size: a refused character turns into a blank instead of being removed.
    EXPECT_EQ(FiltrerChampMajuscule(champ.data(), champ.size()), c.resultat);
    EXPECT_EQ(champ, c.attendu);
  }
}

// Same conversion as the plain filter with a wider set of kept characters. That is why 0x7F gives
// 1 here and 0 there: the subtraction yields '_', which only this filter keeps.
TEST(ChainesFiltre, extended_filter_also_keeps_dash_point_and_underscore) {
  const CasFiltre cas[] = {
      {"AB-12.C_D", "AB-12.C_D", 1},
      {"a-b.c_d", "A-B.C_D", 1},
      {"\x7F", "_", 1},                         // 0x7F less 32 is '_'
      {bytes("é'"_w1252), "E ", 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree);
    std::string champ = c.entree;
    EXPECT_EQ(FiltrerChampMajusculeEtendu(champ.data(), champ.size()), c.resultat);
    EXPECT_EQ(champ, c.attendu);
  }
}

TEST(ChainesFiltre, case_helpers_change_only_their_letters) {
  std::string s = bytes("élève-ça 12"_w1252);
  EXPECT_EQ(Chaine_MajusculesSansAccents(s.data(), s.size()), 1);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // written in one piece, the 'A' would become part of the escape.
  EXPECT_EQ(s, "ELEVE-\xE7" "A 12");  // ç stays as it is
  std::string dos = "\x82";
  Chaine_MajusculesSansAccents(dos.data(), dos.size());
  EXPECT_EQ(dos, "\x82");  // the DOS table is only for the fixed-field filters

  char ascii[] = "\xE9t\xE9 ab";
  // The function returns its own argument. On two char pointers EXPECT_EQ compares addresses; the
  // text is checked by EXPECT_STREQ on the next line.
  EXPECT_EQ(MajusculesAscii(ascii), ascii);
  EXPECT_STREQ(ascii, "\xE9T\xE9 AB");

  std::string m = "ABC d\xC9";
  EXPECT_EQ(Chaine_Minuscules(m.data(), m.size()), 1);
  // 0xC9 is an upper-case É, which lower-casing leaves alone.
  EXPECT_EQ(m, "abc d\xC9");
}

struct CasTest {
  const char* texte;
  // Expected results, in the order in which the loop calls the five tests.
  int majuscule_numerique, majuscule, numerique, decimal, sans_double_tiret;
};

// The tests look at the characters and not at their arrangement, so "--" passes as decimal
// although it is no number, and "-1.5,+2" does too. An empty text passes all five. The double-dash
// test wants two adjacent dashes, hence 1 for "-A-".
TEST(ChainesFiltre, character_class_tests) {
  const CasTest cas[] = {
      {"", 1, 1, 1, 1, 1},
      {"ABC", 1, 1, 0, 0, 1},
      {"AB 12", 1, 0, 0, 0, 1},
      {"0123", 1, 0, 1, 1, 1},
      {"-1.5,+2", 0, 0, 0, 1, 1},
      {"ab", 0, 0, 0, 0, 1},
      {"A--B", 0, 0, 0, 0, 0},
      {"--", 0, 0, 0, 1, 0},
      {"-A-", 0, 0, 0, 0, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    auto n = std::strlen(c.texte);
    EXPECT_EQ(Chaine_EstMajusculeNumerique(c.texte, n), c.majuscule_numerique);
    EXPECT_EQ(Chaine_EstMajuscule(c.texte, n), c.majuscule);
    EXPECT_EQ(Chaine_EstNumerique(c.texte, n), c.numerique);
    EXPECT_EQ(Chaine_EstNombreDecimal(c.texte, n), c.decimal);
    EXPECT_EQ(Chaine_SansDoubleTiret(c.texte, n), c.sans_double_tiret);
  }
}

// Separators must stand alone between letters: two in a row are refused even when they differ, as
// in "O' NEIL". At the start a dash or a blank is refused, but an apostrophe is accepted. Lower
// case and digits are refused.
TEST(ChainesFiltre, person_names) {
  const std::pair<const char*, int> cas[] = {
      {"D'ARTAGNAN", 1}, {"LE BRUN", 1},   {"JEAN-PIERRE", 1}, {"", 1},
      {"-MARTIN", 0},    {" MARTIN", 0},   {"LE  BRUN", 0},    {"O''NEIL", 0},
      {"O' NEIL", 0},    {"Martin", 0},    {"DUPONT2", 0},     {"'ARC", 1},
  };
  for (auto [nom, attendu] : cas) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(NomPersonneValide(nom, std::strlen(nom)), attendu);
  }
}

// Both kinds of slash and the point are accepted separately, as the second row shows, but not a
// point right before a slash: this refuses "../secret" and "a.\\b". An empty name passes here;
// nom_valide in chemins.cpp refuses it through its second test.
TEST(ChainesFiltre, file_names) {
  const std::pair<std::string, int> cas[] = {
      {"Facture (1).pdf", 1},
      {"dossier/sous_dossier\\f+g-h@i.txt", 1},
      {bytes("élève.txt"_w1252), 1},  // è and é are allowed
      {"../secret", 0},
      {"a.\\b", 0},
      {"a:b", 0},
      {bytes("à.txt"_w1252), 0},
      {"", 1},
  };
  for (const auto& [nom, attendu] : cas) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(NomFichierValide(nom.data(), nom.size()), attendu);
  }
}

// ---------------------------------------------------------------------------------------------
// Bounded copies

TEST(ChainesCopie, copies_report_whether_the_source_fitted_and_never_overrun) {
  char d[8];
  // The 'x' filling shows any byte written beyond the size of 4 given to the calls.
  std::memset(d, 'x', sizeof d);
  // Six bytes into four: the first four are copied, no terminator is added, and 0 reports the cut.
  EXPECT_EQ(Chaine_Copier(d, 4, "abcdef", 6), 0);
  EXPECT_EQ(std::string(d, 8), "abcdxxxx");
  EXPECT_EQ(Chaine_Copier(d, 4, "ab", 2), 1);
  // "ab" landed on the "ab" already there. The "cd" after it survives, so a short source is
  // neither padded nor terminated.
  EXPECT_EQ(std::string(d, 8), "abcdxxxx");

  std::memset(d, 'x', sizeof d);
  // The terminator counts in the size: of 4 bytes, 3 hold text and the last is the NUL, so "abc"
  // is the longest source that fits.
  EXPECT_EQ(Chaine_CopierZ(d, 4, "abcdef", 6), 0);
  EXPECT_EQ(std::string(d, 8), std::string("abc\0xxxx", 8));
  EXPECT_EQ(Chaine_CopierZ(d, 4, "abc", 3), 1);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(Chaine_CopierZ(d, 0, "abc", 3), 0);

  char chevauche[] = "0123456789";
  // The ranges overlap with the destination ahead: bytes 0 to 5 land on 2 to 7. Copying from the
  // front would overwrite bytes 2 to 5 before they were read and give "0101010189".
  EXPECT_EQ(Chaine_Deplacer(chevauche + 2, 8, chevauche, 6), 1);
  EXPECT_STREQ(chevauche, "0101234589");
  char chevauche2[] = "0123456789";
  // The opposite overlap, with the destination behind the source: bytes 3 to 7 land on 0 to 4.
  // Here copying from the back would spoil the source.
  EXPECT_EQ(Chaine_Deplacer(chevauche2, 10, chevauche2 + 3, 5), 1);
  EXPECT_STREQ(chevauche2, "3456756789");
}

TEST(ChainesCopie, appends_within_the_size) {
  char d[8] = "ab";
  EXPECT_EQ(Chaine_AjouterZ(d, sizeof d, "cde", 3), 1);
  EXPECT_STREQ(d, "abcde");
  // Five characters are held and 8 bytes leave room for 7 and a NUL, so "fg" is added, the rest
  // dropped, and 0 returned.
  EXPECT_EQ(Chaine_AjouterZ(d, sizeof d, "fghij", 5), 0);
  EXPECT_STREQ(d, "abcdefg");
  char plein[4] = {'a', 'b', 'c', 'd'};  // full, no terminator
  // With no NUL within the size there is nowhere to append. The last byte is given up for a
  // terminator, so the buffer is a valid string afterwards.
  EXPECT_EQ(Chaine_AjouterZ(plein, sizeof plein, "e", 1), 0);
  EXPECT_EQ(std::string(plein, 4), std::string("abc\0", 4));

  char s[6] = "xy";
  EXPECT_EQ(Chaine_CopierSiPlace(s, sizeof s, "abcdef"), 6u);  // does not fit: its length
  EXPECT_STREQ(s, "xy");
  // The result is either the buffer's address, on success, or the length of the source. Both are
  // non-zero, so a caller must compare with the address and not just test for zero. Five
  // characters and a NUL fill the 6 bytes exactly.
  EXPECT_EQ(Chaine_CopierSiPlace(s, sizeof s, "abcde"), reinterpret_cast<uintptr_t>(s));
  EXPECT_STREQ(s, "abcde");

  char t[6] = "ab";
  Chaine_AjouterSiPlace(t, sizeof t, "cdef");  // 2 + 4 + NUL > 6
  EXPECT_STREQ(t, "ab");
  Chaine_AjouterSiPlace(t, sizeof t, "cde");
  EXPECT_STREQ(t, "abcde");

  char u[10] = "ab";
  // The second argument is the room left after the present text and not the size of the buffer: 3
  // characters are accepted for a room of 4, since the NUL needs the last place.
  EXPECT_EQ(Chaine_Concatener(u, 4, "cde"), 1);
  EXPECT_STREQ(u, "abcde");
  EXPECT_EQ(Chaine_Concatener(u, 1, "f"), -1);  // not shorter than the room left
  EXPECT_STREQ(u, "abcde");
}

// ---------------------------------------------------------------------------------------------
// Comparisons

TEST(ChainesComparaison, plain_and_case_blind) {
  EXPECT_EQ(Chaine_Egale("ab", 2, "ab", 2), 1);
  EXPECT_EQ(Chaine_Egale("", 0, "", 0), 1);
  EXPECT_EQ(Chaine_Egale("ab", 2, "abc", 3), 0);
  EXPECT_EQ(Chaine_Egale("a\0c", 3, "a\0d", 3), 0);  // counted: NULs are bytes like others

  EXPECT_EQ(Chaine_Comparer("abc", "abc"), 0);
  // The result is the difference of the first two bytes that differ, here 'd' - 'c'. In the next
  // check the shorter text offers its NUL, so it is 0 - 'c'. Only the sign and zero have a general
  // meaning.
  EXPECT_EQ(Chaine_Comparer("abd", "abc"), 1);
  EXPECT_EQ(Chaine_Comparer("ab", "abc"), -'c');
  EXPECT_LT(Chaine_Comparer("\xE9", "a"), 0);  // signed bytes: 0xE9 is negative

  // Unlike Chaine_Comparer, the case-blind version reduces its result to -1, 0 or 1. It shares the
  // signed order, which puts 0xE9 before 'a'.
  const std::tuple<const char*, const char*, int> cas[] = {
      {"abc", "ABC", 0}, {"abc", "abd", -1}, {"ABD", "abc", 1}, {"ab", "abc", -1},
      {"abc", "ab", 1},  {"", "", 0},        {"\xE9", "a", -1}, {"a", "\xE9", 1},
  };
  for (auto [a, b, attendu] : cas) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_EQ(ComparerSansCasse(a, b), attendu);
  }
}

struct CasMasque {
  const char* a;
  const char* b;
  // Result with '?' alone, then with a final '*' as well. A '*' is an ordinary character to the
  // first.
  int masque, etoile;
};

// The wildcard may be on either side, so the two texts play the same part. What precedes the star
// must match in full: "AB*" against "A" fails for want of a 'B', whereas "*" accepts even an empty
// text.
TEST(ChainesComparaison, question_marks_and_trailing_stars) {
  const CasMasque cas[] = {
      {"ABC", "ABC", 1, 1},   {"A?C", "ABC", 1, 1}, {"ABC", "?B?", 1, 1},
      {"ABC", "ABCD", 0, 0},  {"AB*", "ABCD", 0, 1}, {"ABCD", "AB*", 0, 1},
      {"AB*", "A", 0, 0},     {"A?*", "AXYZ", 0, 1}, {"*", "", 0, 1},
      {"", "", 1, 1},         {"AC*", "ABCD", 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    auto la = std::strlen(c.a), lb = std::strlen(c.b);
    EXPECT_EQ(Chaine_EgaleMasque(c.a, la, c.b, lb), c.masque);
    EXPECT_EQ(Chaine_EgaleMasqueEtoile(c.a, la, c.b, lb), c.etoile);
  }
}

// The subject comes first and the mask second; they cannot be swapped. The mask is cut at its
// first star, then the left part is compared with the start of the subject and the right part with
// its end. For "A*B*C" the right part is "B*C", which is how "AXB*C" ends. Without a star the
// lengths must be equal.
TEST(ChainesComparaison, joker_matches_head_and_tail_around_one_star) {
  const std::tuple<const char*, const char*, int> cas[] = {
      {"FSE20240305.b2", "FSE*.b2", 1},
      {"FSE20240305.b2", "FSE*.?2", 1},
      {"FSE20240305.b2", "*", 1},
      {"FSE20240305.b2", "FSE*", 1},  // a trailing star: a prefix test
      {"FSE20240305.b2", "*.b2", 1},
      {"FSE20240305.b2", "FSE*.b3", 0},
      {"FSE20240305.b2", "LOT*.b2", 0},
      {"AB", "AB*B", 1},              // head and tail overlap in a short subject
      {"A", "AB*B", 0},
      {"AXB*C", "A*B*C", 1},          // the second star is an ordinary character
      {"AXBYC", "A*B*C", 0},
      {"", "", 1},
      {"A", "", 0},
      {"", "*", 1},
      {"ABC", "A?C", 1},
      {"ABC", "A?", 0},
  };
  for (auto [sujet, masque, attendu] : cas) {
    SCOPED_TRACE(std::string(sujet) + " ~ " + masque);
    EXPECT_EQ(Chaine_Joker(sujet, std::strlen(sujet), masque, std::strlen(masque)), attendu);
  }
}

TEST(ChainesComparaison, searches) {
  EXPECT_EQ(Chaine_Contient("cd", 2, "abcdef", 6), 1);
  // Only "abc" is searched, although the text goes on to "cd".
  EXPECT_EQ(Chaine_Contient("cd", 2, "abcdef", 3), 0);  // within the length only
  EXPECT_EQ(Chaine_Contient("", 0, "abc", 3), 1);
  EXPECT_EQ(Chaine_Contient("x", 1, "", 0), 0);

  // The first occurrence wins: position 2, not 4.
  EXPECT_EQ(Chaine_ChercherSousChaine("cd", "abcdcd"), 2);
  EXPECT_EQ(Chaine_ChercherSousChaine("x", "abc"), -1);
  EXPECT_EQ(Chaine_ChercherSousChaine("", "abc"), 0);
  // An empty search text is found at 0 in a text with characters, but nothing is found in an empty
  // text, not even an empty one.
  EXPECT_EQ(Chaine_ChercherSousChaine("", ""), -1);
  EXPECT_EQ(Chaine_ChercherSousChaine("a", ""), -1);

  EXPECT_EQ(Chaine_ChercherCaractere('c', "abcc"), 2);
  EXPECT_EQ(Chaine_ChercherCaractere('z', "abc"), -1);
  // The 'c' is at index 2, and a limit of 2 covers indexes 0 and 1.
  EXPECT_EQ(Chaine_ChercherCaractereN('c', "abc", 2), -1);
  EXPECT_EQ(Chaine_ChercherCaractereN('b', "abc", 2), 1);
}

// ---------------------------------------------------------------------------------------------
// In-place editing

TEST(ChainesEdition, trimming) {
  char a[] = "  ab  ";
  // Trimming the end returns the length that remains: 4 for "  ab", and 0 for the text made of
  // blanks below.
  EXPECT_EQ(Chaine_SupprimerBlancsFin(a), 4u);
  EXPECT_STREQ(a, "  ab");
  EXPECT_EQ(Chaine_SupprimerBlancsDebut(a), 2u);
  EXPECT_STREQ(a, "ab");
  char blancs[] = "   ";
  EXPECT_EQ(Chaine_SupprimerBlancsFin(blancs), 0u);
  char zeros[] = "000120";
  // Only the leading run goes; the zero after "12" stays until the call that trims the end.
  EXPECT_EQ(Chaine_SupprimerCaractereDebut(zeros, '0'), 3u);
  EXPECT_STREQ(zeros, "120");
  Chaine_SupprimerCaractereFin(zeros, '0');
  EXPECT_STREQ(zeros, "12");
}

// Each row is text, count, position, result. A position below 0 becomes 0, and one past the end
// becomes the last character: 2 at 10 in "abcde" starts at 4 and removes just the 'e'. A count
// above the whole length is refused outright, while one that merely runs past the end is cut.
TEST(ChainesEdition, deletion_clamps_its_position) {
  const std::tuple<const char*, int64_t, int64_t, const char*> cas[] = {
      {"abcde", 2, 10, "abcd"},  // past the end: the last character
      {"abcde", 9, 0, "abcde"},  // more than the whole length: nothing
      {"abcde", 5, 0, ""},
      {"abcde", 2, -3, "cde"},
      {"abcde", 2, 1, "ade"},
      {"abcde", 3, 3, "abc"},    // stops at the end
      {"abcde", 0, 1, "abcde"},
      {"", 1, 0, ""},
  };
  for (auto [texte, n, position, attendu] : cas) {
    SCOPED_TRACE(std::string(texte) + " " + std::to_string(n) + "@" + std::to_string(position));
    char s[16];
    // Literals cannot be edited, so each row works on a copy; 16 bytes hold the longest text of
    // the table with its NUL.
    std::strcpy(s, texte);
    Chaine_Supprimer(s, n, position);
    EXPECT_STREQ(s, attendu);
  }
}

TEST(ChainesEdition, insertion_only_when_it_fits) {
  char s[8] = "abc";
  // Returns the number of characters inserted.
  EXPECT_EQ(Chaine_Inserer(s, sizeof s, "XY", 1), 2u);
  EXPECT_STREQ(s, "aXYbc");
  // Position 99 is brought back to the end, so this appends. The 7 characters and the NUL now fill
  // the 8 bytes.
  EXPECT_EQ(Chaine_Inserer(s, sizeof s, "12", 99), 2u);
  EXPECT_STREQ(s, "aXYbc12");
  EXPECT_EQ(Chaine_Inserer(s, sizeof s, "Z", 0), 0u);  // 8 characters and a NUL: too long
  EXPECT_STREQ(s, "aXYbc12");
  char t[4] = "bc";
  // A negative position means the front. "abc" and its NUL take all 4 bytes, which is why the next
  // insertion returns 0 and changes nothing.
  EXPECT_EQ(Chaine_InsererCaractere(t, sizeof t, 'a', -5), 1);
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(Chaine_InsererCaractere(t, sizeof t, 'd', 3), 0);
  EXPECT_STREQ(t, "abc");
}

// ---------------------------------------------------------------------------------------------
// Code lists

TEST(ChainesListes, codes_are_found_whole) {
  const char* liste = "12+34-56";
  for (const char* code : {"12", "34", "56"}) EXPECT_EQ(Liste_Contient(liste, code, 2), 1) << code;
  for (const char* code : {"1", "3", "5", "", "34-", "12+34"})
    EXPECT_EQ(Liste_Contient(liste, code, std::strlen(code)), 0) << code;
  EXPECT_EQ(Liste_Contient("12;34", "34", 2), 0);  // ';' separates only the other family
  EXPECT_EQ(Liste_Contient("", "", 0), 1);          // an empty list holds one empty item

  // The '?' may be in the list or in the code looked for.
  EXPECT_EQ(Liste_ContientMasque("1?+34", "17", 2), 1);
  EXPECT_EQ(Liste_ContientMasque("12+34", "3?", 2), 1);
  EXPECT_EQ(Liste_ContientMasque("12+34", "4?", 2), 0);

  // The first 5 characters are "12+34", so "56" lies outside the list.
  EXPECT_EQ(Liste_ContientN("12+34+56", 5, "34", 2), 1);
  EXPECT_EQ(Liste_ContientN("12+34+56", 5, "56", 2), 0);  // beyond the length
}

TEST(ChainesListes, items_by_rank_in_static_buffers) {
  EXPECT_EQ(Liste_NombreElements(""), 1);
  // '+', ',' and '-' separate, ';' does not: the fourth item is "d;e".
  EXPECT_EQ(Liste_NombreElements("a+b,c-d;e"), 4);
  // Ranks start at 0; a negative rank or one past the last item gives a null pointer.
  EXPECT_STREQ(Liste_Element("a+bb,ccc-d", 2), "ccc");
  EXPECT_STREQ(Liste_Element("a+bb,ccc-d", 3), "d");
  EXPECT_EQ(Liste_Element("a+bb,ccc-d", 4), nullptr);
  EXPECT_EQ(Liste_Element("a+b", -1), nullptr);
  std::string long_element(100, 'x');
  // An item of 100 characters is cut to 63 when it is copied to the static buffer. The result
  // points there and not into the list, so it outlives the temporary string built for the call.
  EXPECT_EQ(std::strlen(Liste_Element(("a+" + long_element).c_str(), 1)), 63u);

  const char* liste = "un+deux;trois";
  EXPECT_EQ(Liste_NombreElementsTexte(liste), 3);
  EXPECT_STREQ(Liste_ElementTexte(liste, 1), "deux");
  // A rank equal to the number of items is a special case of this family: it returns the whole
  // text with its separators turned into blanks. Liste_Element gives null for that rank.
  EXPECT_STREQ(Liste_ElementTexte(liste, 3), "un deux trois");
  EXPECT_EQ(Liste_ElementTexte(liste, 4), nullptr);
  EXPECT_STREQ(Liste_ElementTexte("a-b", 0), "a-b");  // '-' is not a separator here

  // Each family keeps its own buffer.
  char* a = Liste_Element("x+y", 0);
  char* b = Liste_ElementTexte("z", 0);
  EXPECT_STREQ(a, "x");
  EXPECT_STREQ(b, "z");
}

// ---------------------------------------------------------------------------------------------
// NUL-separated lists

TEST(ChainesMultiChaine, built_from_a_code_list) {
  char s[16] = "A+BB,C";
  // Must come first: the conversion takes no size, so it has to find the end of the list in the
  // text itself.
  MultiChaine_Terminer(s, sizeof s);
  MultiChaine_DepuisListe(s);
  // "A", "BB" and "C" with one NUL each take 7 bytes, and the final NUL makes 8.
  EXPECT_EQ(std::string(s, 8), multi({"A", "BB", "C"}));
  EXPECT_EQ(MultiChaine_Nombre(s), 3);

  char* e = s;
  EXPECT_EQ(MultiChaine_EstDerniere(e), 0);
  e = MultiChaine_Suivante(e);
  EXPECT_STREQ(e, "BB");
  e = MultiChaine_Suivante(e);
  EXPECT_STREQ(e, "C");
  EXPECT_EQ(MultiChaine_EstDerniere(e), 1);
  // On the last item the walk stays where it is and does not return null. A loop must stop on
  // MultiChaine_EstDerniere or it would never end.
  EXPECT_EQ(MultiChaine_Suivante(e), e);

  MultiChaine_Joindre(s, ';');
  EXPECT_STREQ(s, "A;BB;C");
  MultiChaine_Decouper(s, ';');
  // The items are joined with '+' whatever separated them before, so the ',' of the starting text
  // does not come back.
  MultiChaine_VersListe(s);
  EXPECT_STREQ(s, "A+BB+C");
}

TEST(ChainesMultiChaine, termination_cuts_to_the_buffer) {
  char s[8] = "abcdef";
  // A size of 5 keeps two bytes for the closing NULs, which leaves "abc".
  MultiChaine_Terminer(s, 5);
  EXPECT_EQ(std::string(s, 5), multi({"abc"}));
  char t[4] = "ab";
  // A stray byte after the text's NUL would pass for the start of another item; the call
  // overwrites it.
  t[3] = 'x';
  MultiChaine_Terminer(t, 4);
  EXPECT_EQ(std::string(t, 4), std::string("ab\0\0", 4));
  char u[2] = {'z', 'z'};
  // With a size of 0 nothing may be written; with 1 there is room for a single NUL, an empty list
  // that counts as one item.
  MultiChaine_Terminer(u, 0);
  EXPECT_EQ(u[0], 'z');
  MultiChaine_Terminer(u, 1);
  EXPECT_EQ(u[0], '\0');
  EXPECT_EQ(MultiChaine_Nombre(u), 1);
}

TEST(ChainesMultiChaine, removing_the_first_item) {
  std::string l = multi({"un", "deux", "trois"});
  MultiChaine_SupprimerPremiere(l.data());
  // The items move forward inside the same bytes and the std::string keeps its size of 15, so only
  // the 12 bytes in use are compared: 5 for "deux", 6 for "trois", 1 for the end.
  EXPECT_EQ(l.substr(0, 12), multi({"deux", "trois"}));
  MultiChaine_SupprimerPremiere(l.data());
  // Removing the only item left gives an empty list.
  MultiChaine_SupprimerPremiere(l.data());
  EXPECT_EQ(l[0], '\0');
  EXPECT_EQ(MultiChaine_Nombre(l.c_str()), 1);
}

TEST(ChainesMultiChaine, keeps_the_items_that_are_existing_files) {
  thelvane::test::DossierTemporaire dossier;
  thelvane::test::ecrire_fichier(dossier / "a.txt", "x");
  thelvane::test::ecrire_fichier(dossier / "c.txt", "x");
  thelvane::test::creer_dossiers(dossier / "d");  // a folder is not a regular file

  std::string l = multi({"a.txt", "b.txt", "c.txt", "d"});
  const char* absent = nullptr;
  // Items are taken as names inside the folder. Both "b.txt" and "d" fail the test, and the first
  // in list order is reported.
  EXPECT_EQ(MultiChaine_PremierAbsent(dossier.chemin().c_str(), l.c_str(), &absent), 1);
  EXPECT_STREQ(absent, "b.txt");

  MultiChaine_GarderExistants(dossier.chemin().c_str(), l.data());
  // The list is shortened in place, which is why it has to be writable. 6 + 6 + 1 = 13 bytes
  // remain in use.
  EXPECT_EQ(l.substr(0, 13), multi({"a.txt", "c.txt"}));
  EXPECT_EQ(MultiChaine_PremierAbsent(dossier.chemin().c_str(), l.c_str(), &absent), 0);
}

// ---------------------------------------------------------------------------------------------
// Line walk

std::vector<std::string> g_lignes;
int g_arret = -1;  // stop at this line

int noter_ligne(const char* ligne, uint64_t longueur) {
  // The line is given by pointer and length, so it is copied with its length and not read up to a
  // NUL.
  g_lignes.emplace_back(ligne, longueur);
  // A non-zero return stops the walk. The line is stored before the test, so its index is the size
  // less one, and a g_arret of -1 can never match.
  return static_cast<int>(g_lignes.size()) - 1 == g_arret ? 1 : 0;
}

// CR LF counts as one line end, a lone CR or LF as one each: "\r\r\n" is a CR and then a CR LF,
// two empty lines. A line end closing the text opens no further line. A line of blanks alone
// arrives empty.
TEST(ChainesLignes, every_line_once_without_its_end_or_leading_blanks) {
  const std::tuple<std::string, std::vector<std::string>> cas[] = {
      {"un\r\n  deux\r\ntrois", {"un", "deux", "trois"}},
      {"a\nb\rc\r\n", {"a", "b", "c"}},
      {"a\n\n   \nb\n", {"a", "", "", "b"}},
      {"\r\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR: two line ends, an empty line between
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", {"GET / HTTP/1.1", "Host: x", ""}},
      {"   abc", {"abc"}},
      {"", {""}},  // an empty text is one empty line
      {"x  ", {"x  "}},  // trailing blanks stay
  };
  for (const auto& [texte, attendu] : cas) {
    SCOPED_TRACE(texte);
    g_lignes.clear();
    g_arret = -1;
    EXPECT_EQ(Texte_ParcourirLignes(texte.data(), texte.size(), noter_ligne), 1);
    EXPECT_EQ(g_lignes, attendu);
  }
}

TEST(ChainesLignes, a_callback_stops_the_walk) {
  std::string texte = "a\nb\nc\n";
  g_lignes.clear();
  g_arret = 1;
  // 0 says that the callback broke off the walk. The line it stopped on has been recorded; "c" is
  // never passed.
  EXPECT_EQ(Texte_ParcourirLignes(texte.data(), texte.size(), noter_ligne), 0);
  EXPECT_EQ(g_lignes, (std::vector<std::string>{"a", "b"}));
  g_arret = -1;
}

// Repeats the block between "{" and "}" once, as a template expansion does.
const char* g_debut_bloc = nullptr;
bool g_repete = false;

int repeter_bloc(const char* ligne, uint64_t longueur) {
  std::string l(ligne, longueur);
  g_lignes.push_back(l);
  // Points at the first character after the line end, which is one byte here since the text uses a
  // lone LF. The arithmetic works because the walk passes pointers into the text itself.
  if (l == "{") g_debut_bloc = ligne + longueur + 1;
  if (l == "}" && !g_repete) {
    // Without this flag the second "}" would send the walk back again, without end.
    g_repete = true;
    ParcourirLignes_Reprendre(g_debut_bloc);
  }
  return 0;
}

TEST(ChainesLignes, a_callback_moves_the_walk_back) {
  std::string texte = "debut\n{\nligne\n}\nfin";
  g_lignes.clear();
  g_repete = false;
  EXPECT_EQ(Texte_ParcourirLignes(texte.data(), texte.size(), repeter_bloc), 1);
  // The walk resumes after the "{" line, so "ligne" and "}" come twice and "{" once.
  EXPECT_EQ(g_lignes, (std::vector<std::string>{"debut", "{", "ligne", "}", "ligne", "}", "fin"}));
}

int reprendre_hors_texte(const char* ligne, uint64_t longueur) {
  g_lignes.emplace_back(ligne, longueur);
  // Static, so that its address is valid and certain to be outside the text being walked.
  static const char ailleurs[] = "x";
  ParcourirLignes_Reprendre(ailleurs);  // not in the text: ignored
  return 0;
}

TEST(ChainesLignes, a_place_outside_the_text_is_ignored) {
  std::string texte = "a\nb";
  g_lignes.clear();
  EXPECT_EQ(Texte_ParcourirLignes(texte.data(), texte.size(), reprendre_hors_texte), 1);
  EXPECT_EQ(g_lignes, (std::vector<std::string>{"a", "b"}));
  ParcourirLignes_Reprendre(texte.data());  // no walk in progress: nothing happens
}

// ---------------------------------------------------------------------------------------------
// Numbers and memory

TEST(ChainesNombres, rounding_goes_halfway_up) {
  const std::pair<double, int64_t> cas[] = {
      {2.5, 3},   {-2.5, -2}, {2.4999, 2}, {-2.4999, -2}, {-2.5001, -3},
      {0.49999999999999994, 0},  // x + 0.5 would round this one up
      {1e30, INT64_MAX}, {-1e30, INT64_MIN}, {0.0, 0},
  };
  for (auto [valeur, attendu] : cas) {
    SCOPED_TRACE(valeur);
    EXPECT_EQ(ArrondiEntier(valeur), attendu);
  }
  EXPECT_EQ(ArrondiEntier(std::nan("")), 0);
  EXPECT_EQ(ArrondiEntier16(40000.7), 32767);
  EXPECT_EQ(ArrondiEntier16(-40000.0), -32768);
  EXPECT_EQ(ArrondiEntier16(-2.5), -2);
}

TEST(ChainesNombres, memory_block_grows_as_documented) {
  void* bloc = nullptr;
  uint64_t capacite = 0, utilise = 0;
  // The used size is passed by value: the caller must add what was appended after each call, or
  // the next one would overwrite it. ASSERT stops the test on failure, since the later steps use
  // the block.
  ASSERT_EQ(Memoire_Ajouter(&bloc, &capacite, utilise, "abc", 3), 1);
  EXPECT_EQ(capacite, 3u);  // an empty block becomes exactly n bytes
  utilise += 3;
  ASSERT_EQ(Memoire_Ajouter(&bloc, &capacite, utilise, "de", 2), 1);
  // When room runs out, the new capacity is twice the old one plus twice the addition: 10 here, so
  // the next 3 bytes fit after the 5 in use.
  EXPECT_EQ(capacite, 2u * 3 + 2 * 2);
  utilise += 2;
  ASSERT_EQ(Memoire_Ajouter(&bloc, &capacite, utilise, "fgh", 3), 1);
  EXPECT_EQ(capacite, 10u);  // there was room
  utilise += 3;
  EXPECT_EQ(std::string(static_cast<char*>(bloc), utilise), "abcdefgh");
  // The block belongs to the caller, who releases it with free.
  std::free(bloc);
}

}  // namespace
