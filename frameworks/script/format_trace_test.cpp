#include "format_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ms::formater_trace;
using ms::ValeurTrace;

ValeurTrace E(long long v) { return ValeurTrace::de_entier(v); }
ValeurTrace R(double v) { return ValeurTrace::de_reel(v); }
ValeurTrace T(std::string v) { return ValeurTrace::de_texte(std::move(v)); }

const std::string kInconnu =
    ">>>> type inconnu (0) (0 undefined, 1 object, 2 function, 3 string, 4 number, 5 boolean) "
    "dans les traces";

TEST(FormatTrace, formats_each_conversion_with_a_value_of_its_type) {
  struct Cas {
    const char* format;
    std::vector<ValeurTrace> valeurs;
    std::string attendu;
  } cas[] = {
      {"valeur %d et %s", {E(3), T("texte")}, "valeur 3 et texte"},
      {"%05d|x", {E(42)}, "00042|x"},
      {"taux %d%%", {E(5)}, "taux 5%"},
      {"%.2f", {R(2.5)}, "2.50"},
      {"%x %X %o %ld %lli %u", {E(255), E(255), E(8), E(7), E(-1), E(9)}, "ff FF 10 7 -1 9"},
      {"%f", {E(3)}, "3.000000"},               // an integer number meets a real conversion
      {"%-4s|", {T("ab")}, "ab  |"},
      {"a %d b", {E(1), E(2)}, "a 1 b"},        // values beyond the conversions are ignored
      {"%%d sans conversion", {E(1)}, "%%d sans conversion"},
      {"", {E(1)}, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.format);
    const auto m = formater_trace(c.format, c.valeurs);
    EXPECT_EQ(m.texte, c.attendu);
    EXPECT_TRUE(m.complet);
  }
}

// A format from a script never reaches printf unchecked: a conversion that is not accepted
// for its value stops the formatting and the rest of the format is kept as it stands.
TEST(FormatTrace, refuses_conversions_that_do_not_match_their_value) {
  struct Cas {
    const char* format;
    std::vector<ValeurTrace> valeurs;
    std::string attendu;
  } cas[] = {
      {"ecrit %n ici", {E(1)}, "ecrit %n ici"},
      {"largeur %*d", {E(5), E(7)}, "largeur %*d"},
      {"adresse %p", {E(1)}, "adresse %p"},
      {"entier %d", {R(2.5)}, "entier %d"},
      {"texte %s", {E(12)}, "texte %s"},
      {"nombre %d", {T("12")}, "nombre %d"},
      {"un %d puis %s", {E(1)}, "un 1 puis %s"},       // values run out
      {"%d%s", {E(1), T("x")}, "%d%s"},                // two conversions in one piece
      {"a %d b %1000d", {E(1), E(2)}, "a 1 b %1000d"}, // width beyond the message
      {"%5.2f", {R(2.5)}, "%5.2f"},                    // the piece stops at '.': "%5"
      {"fin %", {E(1)}, "fin %"},
      {"%ls", {T("x")}, "%ls"},
      {"%hd", {E(1)}, "%hd"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.format);
    const auto m = formater_trace(c.format, c.valeurs);
    EXPECT_EQ(m.texte, c.attendu);
    EXPECT_FALSE(m.complet);
  }
}

TEST(FormatTrace, a_value_of_another_type_gives_the_unknown_type_text) {
  const auto m = formater_trace("n=%d fin", std::vector{ValeurTrace::autre_type(0)});
  EXPECT_FALSE(m.complet);
  // The text, then the rest of the format from the piece, ended before its last '%'.
  EXPECT_EQ(m.texte, kInconnu + "n=");
  const auto objet = formater_trace("v=%s", std::vector{E(1), ValeurTrace::autre_type(1)});
  EXPECT_FALSE(objet.complet);
  EXPECT_EQ(objet.texte, "v=%s");  // "%s" with an integer: stops before the object
}

TEST(FormatTrace, the_message_holds_at_most_200_characters) {
  const auto long_texte = formater_trace("%s", std::vector{T(std::string(250, 'a'))});
  EXPECT_EQ(long_texte.texte, std::string(200, 'a'));
  EXPECT_TRUE(long_texte.complet);

  const auto deborde =
      formater_trace("%s %s", std::vector{T(std::string(150, 'a')), T(std::string(100, 'b'))});
  EXPECT_EQ(deborde.texte, std::string(150, 'a') + " %s");
  EXPECT_FALSE(deborde.complet);

  const auto reste = formater_trace(std::string(300, 'r'), std::vector{E(1)});
  EXPECT_EQ(reste.texte, std::string(200, 'r'));
}

}  // namespace
