/*
 * Pins down the ini dialect with tables of cases, working on texts in memory so that no file is
 * opened. The reader cases give lire_cle a text, a section and a key; the writer cases give
 * texte_reecrit an old text and compare the result byte for byte. Reader and writer are then
 * chained, the text written being read back, since the two must agree on what counts as a header,
 * a key and a line end. Separate tests cover the conversion of a value to an integer and the place
 * given to a bare file name.
 */
#include "fichier_ini.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

using mc::ini::lire_cle;
using mc::ini::texte_reecrit;
using mc::ini::valeur_entiere;
using namespace std::string_literals;

struct CasLecture {
  const char* nom;
  // A std::string, not a char pointer, so that a text built with the s suffix keeps the NULs
  // inside it.
  std::string texte;
  const char* section;
  const char* cle;
  // Null means the key must not be found; an empty string means it is found with nothing after its
  // '='. The test treats the two as different results.
  std::optional<std::string> attendu;
};

// A case shows as its name in test listings.
void PrintTo(const CasLecture& c, std::ostream* os) { *os << c.nom; }

class LectureIni : public ::testing::TestWithParam<CasLecture> {};

TEST_P(LectureIni, finds_the_value_the_dialect_gives) {
  const CasLecture& c = GetParam();
  const auto valeur = lire_cle(c.texte, c.section, c.cle);
  if (c.attendu) {
    // Stops this case before the next line dereferences an empty optional.
    ASSERT_TRUE(valeur.has_value()) << c.nom;
    EXPECT_EQ(std::string(*valeur), *c.attendu) << c.nom;
  } else {
    // The message is built only when the check fails, so it shows the value that was wrongly
    // found.
    EXPECT_FALSE(valeur.has_value()) << c.nom << ": " << std::string(valeur.value_or(""));
  }
}

// The key is the text up to '=', so "RepertoireTravail = /tmp/w" does not answer to
// "RepertoireTravail", whose blank before '=' counts. A value loses its leading blanks only: "   v
// a  " gives "v a  ". Bytes such as 0xE9 count as blanks too, so E9 FF "val" E9 gives "val"
// followed by E9. The literal "\x80" "Cle" is split because C is a hexadecimal digit and would
// otherwise join the escape.
const CasLecture kCasLecture[] = {
    {"section_and_key_in_any_case", "[commun]\nRepertoireTravail=/tmp/w\n", "COMMUN",
     "repertoiretravail", "/tmp/w"},
    {"header_in_mixed_case", "[CoMmUn]\nREPERTOIRETRAVAIL=/tmp/w\n", "commun",
     "RepertoireTravail", "/tmp/w"},
    {"blanks_around_equals_belong_to_the_key", "[commun]\nRepertoireTravail = /tmp/w\n", "commun",
     "RepertoireTravail", std::nullopt},
    {"leading_blanks_skipped_trailing_kept", "[commun]\nCle=   v a  \nX=1\n", "commun", "Cle",
     "v a  "},
    {"cr_before_lf_ends_the_value", "[commun]\r\nCle=val\r\nX=1\r\n", "commun", "Cle", "val"},
    {"nul_ends_a_line", "[commun]\0Cle=1\0"s, "commun", "Cle", "1"},
    {"one_character_key_never_found", "[commun]\nA=1\n", "commun", "A", std::nullopt},
    {"one_character_section_never_matches", "[a]\nCle=1\n", "a", "Cle", std::nullopt},
    {"comments_are_skipped", "[commun]\n# Cle=1\n  ; Cle=2\nCle=3\n", "commun", "Cle", "3"},
    {"first_key_of_the_section_wins", "[commun]\nCle=1\nCle=2\n", "commun", "Cle", "1"},
    {"first_section_holding_it_wins", "[commun]\nX=0\n[autre]\nCle=x\n[COMMUN]\nCle=2\n[commun]\nCle=3",
     "commun", "Cle", "2"},
    {"lines_before_any_header_are_in_no_section", "Cle=0\n[commun]\nCle=1\n", "commun", "Cle", "1"},
    {"key_of_another_section_not_found", "[autre]\nCle=1\n[commun]\nX=2\n", "commun", "Cle",
     std::nullopt},
    {"section_names_are_not_trimmed", "[ commun ]\nCle=1\n", "commun", "Cle", std::nullopt},
    {"bracket_without_close_leaves_the_section", "[commun]\n[casse\nCle=1\n", "commun", "Cle",
     std::nullopt},
    {"text_after_the_bracket_is_a_line", "[commun]Cle=1\n", "commun", "Cle", "1"},
    {"line_without_equals_skipped", "[commun]\nCle\nCle=2\n", "commun", "Cle", "2"},
    {"empty_value_does_not_run_into_next_line", "[commun]\nCle=\nAutre=2\n", "commun", "Cle", ""},
    {"blank_value_is_empty", "[commun]\nCle=  \t\n", "commun", "Cle", ""},
    {"high_bytes_are_blanks", "\xE9[commun]\n\xA0\x80" "Cle=\xE9\xFFval\xE9\n", "commun", "Cle",
     "val\xE9"},
    {"missing_section", "[kob]\ntempoaccesfichier=500\n", "commun", "tempoaccesfichier",
     std::nullopt},
    {"empty_text", "", "commun", "Cle", std::nullopt},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LectureIni, ::testing::ValuesIn(kCasLecture),
                         [](const auto& info) { return std::string(info.param.nom); });

// Digits are read up to the first other character: "12abc" gives 12, while "abc" and a lone "-"
// give 0. Only the empty text gives -1, the default MC_lLireLongIni uses for a missing key, so
// that call returns -1 for both. Numbers out of range stop at the limit instead of wrapping:
// "99999999999" gives 2147483647.
TEST(ValeurEntiereIni, gives_the_leading_number_or_minus_one_when_empty) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const struct {
    const char* valeur;
    int32_t attendu;
  } cas[] = {
      {"", -1},           {"12abc", 12},       {"500", 500},          {"-7", -7},
      {"+5", 5},          {"abc", 0},          {"-", 0},              {"0", 0},
      {"2147483647", kMax}, {"-2147483648", kMin}, {"99999999999", kMax}, {"-99999999999", kMin},
  };
  // The quotes make the empty value visible in a failure message.
  for (const auto& c : cas) EXPECT_EQ(valeur_entiere(c.valeur), c.attendu) << '"' << c.valeur << '"';
}

struct CasEcriture {
  const char* nom;
  std::string ancien;
  // Null and empty both ask for the whole section to be removed, and the value is then ignored.
  std::optional<std::string> cle;
  // Null removes the key's line. When the key is absent the text stays as it was, but when the
  // section is absent its bare header is still appended.
  std::optional<std::string> valeur;
  std::string attendu;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// CasEcriture; without it a listing would show the raw bytes of the case.
void PrintTo(const CasEcriture& c, std::ostream* os) { *os << c.nom; }

class EcritureIni : public ::testing::TestWithParam<CasEcriture> {};

TEST_P(EcritureIni, rewrites_the_file_text) {
  const CasEcriture& c = GetParam();
  // The views borrow the strings of the case, which outlives the call. A null stays null here:
  // turning a null value into an empty one would ask for a different operation.
  std::optional<std::string_view> cle, valeur;
  if (c.cle) cle = *c.cle;
  if (c.valeur) valeur = *c.valeur;
  // The section is asked for in mixed case, so every match with [COMMUN] or [commun] ignores case,
  // and an appended header shows that the writer puts the name in capitals.
  EXPECT_EQ(texte_reecrit(c.ancien, "Commun", cle, valeur), c.attendu) << c.nom;
}

// Makes lines of 303 characters with their "L1=" prefix, which a 256-byte line buffer would cut.
// It must stay above the table: objects of one source file are initialized in order of definition,
// and the table concatenates it.
const std::string kLongue(300, 'x');

// Copied lines keep their own ending, while a written line ends with LF:
// "[COMMUN]\rCle=old\rA1=x\r" becomes "[COMMUN]\rCle=new\nA1=x\r". A changed key also loses its
// indent. A new key goes at the end of its section, which is the next header, the end of the text
// or an empty line ended by CR; an empty line ended by LF alone does not close it. Deleting a
// section stops at the same places, so "\r\nB1=2\r\n" survives.
const CasEcriture kCasEcriture[] = {
    {"new_key_at_the_end_of_the_file", "[COMMUN]\nA1=x\n", "Cle", "v", "[COMMUN]\nA1=x\nCle=v\n"},
    {"new_key_before_the_next_section", "[COMMUN]\nA1=x\n[KOB]\nB1=1\n", "Cle", "v",
     "[COMMUN]\nA1=x\nCle=v\n[KOB]\nB1=1\n"},
    {"changed_key_matched_case_blind_written_as_given", "[COMMUN]\ncle=old\nZZ=1\n", "Cle", "new",
     "[COMMUN]\nCle=new\nZZ=1\n"},
    {"key_prefix_does_not_replace_a_longer_key", "[COMMUN]\nRepertoireTravail=/tmp/w\n",
     "Repertoire", "/r", "[COMMUN]\nRepertoireTravail=/tmp/w\nRepertoire=/r\n"},
    {"same_key_in_a_later_section_untouched", "[COMMUN]\nA1=x\n[KOB]\nCle=old\n", "Cle", "v",
     "[COMMUN]\nA1=x\nCle=v\n[KOB]\nCle=old\n"},
    {"last_line_without_lf_replaced", "[COMMUN]\nA1=x\nCle=old", "Cle", "new",
     "[COMMUN]\nA1=x\nCle=new\n"},
    {"last_line_after_the_change_keeps_no_lf", "[COMMUN]\nCle=old\n[KOB]\nB1=1", "Cle", "new",
     "[COMMUN]\nCle=new\n[KOB]\nB1=1"},
    {"last_line_before_an_insertion_gets_lf", "[COMMUN]\nA1=x", "Cle", "v",
     "[COMMUN]\nA1=x\nCle=v\n"},
    {"null_value_deletes_the_key", "[COMMUN]\nCle=old\nA1=x\n", "Cle", std::nullopt,
     "[COMMUN]\nA1=x\n"},
    {"null_value_deletes_the_last_line", "[COMMUN]\nA1=x\nCle=old", "Cle", std::nullopt,
     "[COMMUN]\nA1=x\n"},
    {"null_value_on_a_missing_key_changes_nothing", "[COMMUN]\nA1=x\n", "Cle", std::nullopt,
     "[COMMUN]\nA1=x\n"},
    {"null_key_deletes_the_section", "[KOB]\nB1=1\n[COMMUN]\nA1=x\nCle=y\n[AUTRE]\nC1=1\n",
     std::nullopt, std::nullopt, "[KOB]\nB1=1\n[AUTRE]\nC1=1\n"},
    {"null_key_deletes_the_section_to_its_last_line", "[KOB]\nB1=1\n[COMMUN]\nA1=x\nCle=y",
     std::nullopt, "ignored", "[KOB]\nB1=1\n"},
    {"empty_key_deletes_the_section", "[COMMUN]\nA1=x\n[KOB]\nB1=1\n", "", "v", "[KOB]\nB1=1\n"},
    {"section_deletion_stops_at_a_cr_line", "[COMMUN]\r\nA1=1\r\n\r\nB1=2\r\n", std::nullopt,
     std::nullopt, "\r\nB1=2\r\n"},
    {"empty_lf_line_does_not_end_the_section", "[COMMUN]\nA1=x\n\nB1=y\n[KOB]\n", "Cle", "v",
     "[COMMUN]\nA1=x\n\nB1=y\nCle=v\n[KOB]\n"},
    {"cr_line_ends_the_section", "[COMMUN]\r\nA1=x\r\n\r\nB1=y\r\n", "Cle", "v",
     "[COMMUN]\r\nA1=x\r\nCle=v\n\r\nB1=y\r\n"},
    {"missing_section_appended", "[KOB]\nB1=1", "Cle", "v", "[KOB]\nB1=1\n[COMMUN]\nCle=v\n"},
    {"missing_section_appended_without_key_line_for_null_value", "[KOB]\nB1=1\n", "Cle",
     std::nullopt, "[KOB]\nB1=1\n[COMMUN]\n"},
    {"empty_file_gets_the_section", "", "Cle", "v", "[COMMUN]\nCle=v\n"},
    {"lower_case_header_receives_the_key", "[commun]\nA1=x\n[kob]\nB1=1\n", "Cle", "v",
     "[commun]\nA1=x\nCle=v\n[kob]\nB1=1\n"},
    {"lower_case_header_key_changed_in_place", "[commun]\nCle=old\n", "Cle", "new",
     "[commun]\nCle=new\n"},
    {"header_followed_by_a_comment_is_found", "[COMMUN] ; note\nCle=1\n", "Cle", "2",
     "[COMMUN] ; note\nCle=2\n"},
    {"longer_header_name_is_another_section", "[COMMUNS]\nCle=1\n", "Cle", "2",
     "[COMMUNS]\nCle=1\n[COMMUN]\nCle=2\n"},
    {"lines_before_the_header_copied", "; note\nX1=1\n[COMMUN]\nCle=1\n", "Cle", "2",
     "; note\nX1=1\n[COMMUN]\nCle=2\n"},
    {"indented_header_receives_the_key", "  [COMMUN]\nCle=old\n", "Cle", "new",
     "  [COMMUN]\nCle=new\n"},
    {"header_after_a_byte_order_mark_receives_the_key", "\xEF\xBB\xBF[COMMUN]\nCle=old\n", "Cle",
     "new", "\xEF\xBB\xBF[COMMUN]\nCle=new\n"},
    {"indented_key_changed_in_place", "[COMMUN]\n\tCle=old\nA1=x\n", "Cle", "new",
     "[COMMUN]\nCle=new\nA1=x\n"},
    {"indented_key_deleted", "[COMMUN]\n  Cle=old\nA1=x\n", "Cle", std::nullopt,
     "[COMMUN]\nA1=x\n"},
    {"indented_header_ends_the_section", "[COMMUN]\nA1=x\n  [KOB]\nCle=old\n", "Cle", "new",
     "[COMMUN]\nA1=x\nCle=new\n  [KOB]\nCle=old\n"},
    {"indented_header_ends_a_deleted_section", "[COMMUN]\nA1=x\n\t[KOB]\nB1=1\n", std::nullopt,
     std::nullopt, "\t[KOB]\nB1=1\n"},
    {"lone_cr_lines_kept", "[COMMUN]\rCle=old\rA1=x\r", "Cle", "new",
     "[COMMUN]\rCle=new\nA1=x\r"},
    {"nul_ended_lines_kept", "[COMMUN]\0Cle=old\0A1=x\0"s, "Cle", "new",
     "[COMMUN]\0Cle=new\nA1=x\0"s},
    {"lone_cr_empty_line_ends_the_section", "[COMMUN]\rA1=x\r\rB1=y\r", "Cle", "v",
     "[COMMUN]\rA1=x\rCle=v\n\rB1=y\r"},
    {"lone_cr_section_deleted", "[KOB]\rB1=1\r[COMMUN]\rA1=x\r", std::nullopt, std::nullopt,
     "[KOB]\rB1=1\r"},
    {"key_after_the_header_on_its_line", "[COMMUN]Cle=old\nA1=x\n", "Cle", "new",
     "[COMMUN]Cle=new\nA1=x\n"},
    {"header_after_another_on_its_line", "[KOB][COMMUN]\nCle=old\n", "Cle", "new",
     "[KOB][COMMUN]\nCle=new\n"},
    {"long_lines_kept_whole", "L1=" + kLongue + "\n[COMMUN]\nL2=" + kLongue + "\nCle=1\nL3=" + kLongue,
     "Cle", "2", "L1=" + kLongue + "\n[COMMUN]\nL2=" + kLongue + "\nCle=2\nL3=" + kLongue},
};

// The prefix names this suite Table/EcritureIni, so the plain tests below form a separate suite,
// EcritureIni; a filter on EcritureIni.* runs those and leaves the table out.
INSTANTIATE_TEST_SUITE_P(Table, EcritureIni, ::testing::ValuesIn(kCasEcriture),
                         [](const auto& info) { return std::string(info.param.nom); });

// What the writer leaves must be what the reader finds, whatever the header's case.
TEST(EcritureIni, a_written_key_is_read_back_from_a_lower_case_section) {
  // A writer that missed the lower-case header would append a second section at the end, and the
  // reader, which takes the first match, would still return "/old".
  const std::string texte =
      texte_reecrit("[commun]\nRepertoireTravail=/old\n[kob]\n", "commun",
                    std::string_view("RepertoireTravail"), std::string_view("/new"));
  const auto valeur = lire_cle(texte, "commun", "RepertoireTravail");
  ASSERT_TRUE(valeur.has_value());
  EXPECT_EQ(*valeur, "/new");
}

// Lines the reader takes for a header or a key (after leading blanks such as an indent or a byte
// order mark, ended by CR or NUL alone, or following a header on its line) are the writer's too:
// otherwise the old line stays first and the new value is never read, or another section's key
// is overwritten.
TEST(EcritureIni, a_written_key_is_read_back_whatever_the_line_layout) {
  const struct {
    std::string ancien;
    const char* kob;  // the key of the other section, which must stay as it was
  } cas[] = {
      {"  [commun]\nRepertoireTravail=/old\n", nullptr},
      {"\xEF\xBB\xBF[COMMUN]\r\nRepertoireTravail=/old\r\n", nullptr},
      {"[COMMUN]\n  RepertoireTravail=/old\n", nullptr},
      {"[COMMUN]\nA1=x\n [KOB]\nRepertoireTravail=/kob\n", "/kob"},
      {"[commun]\rRepertoireTravail=/old\r[kob]\rRepertoireTravail=/kob", "/kob"},
      {"[commun]\0RepertoireTravail=/old\0"s, nullptr},
      {"[commun]RepertoireTravail=/old\n", nullptr},
      {"[kob]RepertoireTravail=/kob\n[commun]\n", "/kob"},
      {"[kob][commun]\nRepertoireTravail=/old\n", nullptr},
  };
  for (const auto& c : cas) {
    const std::string texte = texte_reecrit(c.ancien, "commun", std::string_view("RepertoireTravail"),
                                            std::string_view("/new"));
    // A missing key shows as "(absent)" in the failure, and the loop goes on to the remaining
    // layouts.
    EXPECT_EQ(lire_cle(texte, "commun", "RepertoireTravail").value_or("(absent)"), "/new") << c.ancien;
    if (c.kob != nullptr) {
      // With " [KOB]" indented, a writer blind to that header would take the line below it for its
      // own and turn "/kob" into "/new".
      EXPECT_EQ(lire_cle(texte, "kob", "RepertoireTravail").value_or("(absent)"), c.kob) << c.ancien;
    }
  }
}

// Any '/' in the name leaves it unchanged, so "./korum.ini" is how a caller names a file in the
// current directory.
TEST(CheminIni, a_bare_name_lies_in_library_preferences) {
  EXPECT_EQ(mc::ini::chemin_logique("korum.ini"), "/Library/Preferences/korum.ini");
  EXPECT_EQ(mc::ini::chemin_logique("./korum.ini"), "./korum.ini");
  EXPECT_EQ(mc::ini::chemin_logique("/etc/x.ini"), "/etc/x.ini");
}

}  // namespace
