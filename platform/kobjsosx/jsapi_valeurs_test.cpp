// Value words as the callers read them raw, and the 8-bit / 16-bit text bridges.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <string>

#include "environnement_test.h"
#include "jsapi.h"

namespace thelvane::kobjs::test {
namespace {

struct CasNombre {
  const char* expression;
  bool entier;  // an integer word; otherwise a double word
  double valeur;
};

// A case shows as its expression in test listings.
void PrintTo(const CasNombre& c, std::ostream* os) { *os << c.expression; }

class ValeursNombres : public ::testing::TestWithParam<CasNombre> {};

TEST_P(ValeursNombres, numbers_cross_as_integer_words_within_30_bits_else_doubles) {
  const CasNombre& cas = GetParam();
  Environnement env;
  jsval v = JSVAL_VOID;
  ASSERT_TRUE(env.executer(std::string("(") + cas.expression + ")", &v));
  if (cas.entier) {
    ASSERT_TRUE(JSVAL_IS_INT(v)) << cas.expression;
    EXPECT_EQ(v & 1, 1);
    // For example, 1 travels as 3 and -1 as -1. The shift back must keep the sign.
    EXPECT_EQ(v >> 1, static_cast<jsval>(cas.valeur));  // n travels as (n << 1) | 1
    EXPECT_EQ(JSVAL_TO_INT(v), static_cast<jsint>(cas.valeur));
  } else {
    ASSERT_EQ(JSVAL_TAG(v), JSVAL_DOUBLE) << cas.expression;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(JSVAL_TO_DOUBLE(v)) % 8, 0u);
    // NaN is not equal even to itself, so it needs its own test.
    if (std::isnan(cas.valeur)) {
      EXPECT_TRUE(std::isnan(*JSVAL_TO_DOUBLE(v)));
    } else {
      EXPECT_EQ(*JSVAL_TO_DOUBLE(v), cas.valeur);
      // -0 and 0 compare equal, so only the sign bit shows that -0 kept its sign.
      EXPECT_EQ(std::signbit(*JSVAL_TO_DOUBLE(v)), std::signbit(cas.valeur));
    }
  }
  jsdouble d = 0;
  ASSERT_TRUE(JS_ValueToNumber(env.cx(), v, &d));
  if (!std::isnan(cas.valeur)) {
    EXPECT_EQ(d, cas.valeur);
  }
  EXPECT_EQ(JS_TypeOfValue(env.cx(), v), JSTYPE_NUMBER);
}

// The cases sit on both sides of each limit: 1073741823 is the last integer word and 1073741824
// the first double. -0 is a double although it is whole, because an integer word has no way to
// hold its sign.
INSTANTIATE_TEST_SUITE_P(
    Limites, ValeursNombres,
    ::testing::Values(CasNombre{"0", true, 0}, CasNombre{"1", true, 1}, CasNombre{"-1", true, -1},
                      CasNombre{"1073741823", true, 1073741823.0},     // 2^30 - 1
                      CasNombre{"-1073741823", true, -1073741823.0},   // -(2^30 - 1)
                      CasNombre{"1073741824", false, 1073741824.0},    // 2^30
                      CasNombre{"-1073741824", false, -1073741824.0},  // -2^30 is void's word
                      CasNombre{"1.5", false, 1.5}, CasNombre{"-0", false, -0.0},
                      CasNombre{"0/0", false, NAN}));

TEST(Valeurs, void_null_booleans_and_objects_have_the_classic_words) {
  Environnement env;
  struct Cas {
    const char* expression;
    jsval attendu;
    JSType type;
  } cas[] = {{"undefined", INT_TO_JSVAL(-(1 << 30)), JSTYPE_VOID},
             {"null", 0, JSTYPE_OBJECT},
             {"true", (1 << 3) | 6, JSTYPE_BOOLEAN},
             {"false", 6, JSTYPE_BOOLEAN}};
  for (const Cas& c : cas) {
    // 1 is the word of the integer 0 and matches none of the expected words, so a result that was
    // never written fails the test.
    jsval v = 1;
    ASSERT_TRUE(env.executer(std::string("(") + c.expression + ")", &v)) << c.expression;
    EXPECT_EQ(v, c.attendu) << c.expression;
    EXPECT_EQ(JS_TypeOfValue(env.cx(), v), c.type) << c.expression;
  }
  jsval objet = JSVAL_VOID, fonction = JSVAL_VOID, chaine = JSVAL_VOID;
  // The parentheses matter: without them the braces would be read as a block, and the unnamed
  // function below would be a syntax error.
  ASSERT_TRUE(env.executer("({a: 1})", &objet));
  ASSERT_TRUE(env.executer("(function () {})", &fonction));
  ASSERT_TRUE(env.executer("'abc'", &chaine));
  EXPECT_EQ(JSVAL_TAG(objet), JSVAL_OBJECT);
  // Null also has the type object and its word is 0, so a real object must never give 0.
  EXPECT_NE(objet, 0);
  EXPECT_EQ(JS_TypeOfValue(env.cx(), objet), JSTYPE_OBJECT);
  EXPECT_EQ(JS_TypeOfValue(env.cx(), fonction), JSTYPE_FUNCTION);
  EXPECT_EQ(JSVAL_TAG(chaine), JSVAL_STRING);
  EXPECT_EQ(JS_TypeOfValue(env.cx(), chaine), JSTYPE_STRING);
}

TEST(Valeurs, words_written_by_callers_reach_scripts_as_their_values) {
  Environnement env;
  ASSERT_TRUE(env.executer("function decrire(a, b, c, d, e) {"
                           "  return typeof a + ':' + a + ',' + typeof b + ':' + b + ',' +"
                           "         typeof c + ',' + d + ',' + e; }"));
  JSString* s = JS_NewStringCopyZ(env.cx(), "texte");
  // A native builds its results by hand: 2n + 1 for an integer, handle | 4 for a string.
  jsval args[] = {static_cast<jsval>(2 * 1073741823L + 1), JSVAL_TRUE, JSVAL_VOID, JSVAL_NULL,
                  reinterpret_cast<jsval>(s) | 4};
  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env.appeler("decrire", {args, args + 5}, &r));
  EXPECT_EQ(env.texte(r), "number:1073741823,boolean:true,undefined,null,texte");
}

TEST(Textes, latin1_bytes_and_an_embedded_nul_round_trip_through_a_script) {
  Environnement env;
  ASSERT_TRUE(env.executer("function echo(s) { return s.length + ':' + s; }"
                           "function code(s, i) { return s.charCodeAt(i); }"));
  std::string octets;
  for (int b = 0x80; b <= 0xFF; ++b) octets.push_back(static_cast<char>(b));
  // The length 3 is given explicitly, since a string built from the literal alone would stop at
  // the NUL. With the 128 bytes above, the text has 131.
  octets += std::string("A\0B", 3);
  JSString* s = JS_NewStringCopyN(env.cx(), octets.data(), octets.size());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(JS_GetStringLength(s), octets.size());
  EXPECT_EQ(JS_GetStringChars(s)[0], 0x80);  // inflated as Latin-1, one unit per byte

  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env.appeler("echo", {STRING_TO_JSVAL(s)}, &r));
  JSString* retour = JS_ValueToString(env.cx(), r);
  // The script counts 131 units and puts "131:" in front, so 135 bytes are expected back.
  const std::string attendu = std::to_string(octets.size()) + ":" + octets;
  ASSERT_EQ(JS_GetStringLength(retour), attendu.size());
  // The length is passed again because the bytes contain a NUL in the middle, where reading them
  // as a C string would stop.
  EXPECT_EQ(std::string(JS_GetStringBytes(retour), attendu.size()), attendu);
  EXPECT_EQ(JS_GetStringBytes(retour)[attendu.size()], '\0');  // NUL-terminated

  // Index 0x7F is 127, the last of the 128 high bytes. Index 0x81 below is 129: "A" stands at 128
  // and the NUL follows it.
  ASSERT_TRUE(env.appeler("code", {STRING_TO_JSVAL(s), INT_TO_JSVAL(0x7F)}, &r));
  EXPECT_EQ(r, INT_TO_JSVAL(0xFF));  // the script sees U+00FF for the byte 0xFF
  ASSERT_TRUE(env.appeler("code", {STRING_TO_JSVAL(s), INT_TO_JSVAL(0x81)}, &r));
  EXPECT_EQ(r, INT_TO_JSVAL(0));
}

TEST(Textes, uc_strings_keep_their_16_bit_units_and_give_question_marks_as_bytes) {
  Environnement env;
  ASSERT_TRUE(env.executer("function echo(s) { return s; }"
                           "function euro() { return '\\u20ac\\u00e9'; }"));
  // The units include a surrogate pair, a zero, 0xFFFF and a low surrogate without its partner.
  // None may be replaced or dropped, although the sequence is not well-formed UTF-16.
  const jschar unites[] = {0x20AC, 0x00E9, 0xD83D, 0xDE00, 0x0000, 0xFFFF, 0xDC00};
  const size_t n = sizeof unites / sizeof unites[0];
  // The buffer comes from JS_malloc because the string becomes its owner. The test must not free
  // it, nor pass an array from the stack in its place.
  auto* memoire = static_cast<jschar*>(JS_malloc(env.cx(), sizeof unites));
  std::memcpy(memoire, unites, sizeof unites);
  JSString* s = JS_NewUCString(env.cx(), memoire, n);  // takes the memory over
  ASSERT_NE(s, nullptr);

  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env.appeler("echo", {STRING_TO_JSVAL(s)}, &r));
  JSString* retour = JS_ValueToString(env.cx(), r);
  ASSERT_EQ(JS_GetStringLength(retour), n);
  // The comparison covers raw memory, as a search for a terminator would end at the zero unit.
  EXPECT_EQ(std::memcmp(JS_GetStringChars(retour), unites, sizeof unites), 0);

  ASSERT_TRUE(env.appeler("euro", {}, &r));
  // The euro sign lies above 0xFF and has no single byte, so it becomes "?". U+00E9 fits and
  // becomes the byte 0xE9.
  EXPECT_STREQ(JS_GetStringBytes(JSVAL_TO_STRING(r)), "?\xE9");
}

TEST(Textes, conversions_to_string_and_number_follow_the_language) {
  Environnement env;
  struct Cas {
    const char* expression;
    const char* texte;
  } cas[] = {{"12", "12"}, {"1.5", "1.5"}, {"true", "true"}, {"null", "null"},
             {"undefined", "undefined"}, {"({toString: function () { return 'x'; }})", "x"},
             {"[1, 2]", "1,2"}};
  for (const Cas& c : cas) {
    jsval v = JSVAL_VOID;
    ASSERT_TRUE(env.executer(std::string("(") + c.expression + ")", &v)) << c.expression;
    // The object case goes through its own toString method, so this conversion can run script
    // code.
    EXPECT_EQ(env.texte(v), c.texte) << c.expression;
  }
  JSString* s = JS_NewStringCopyZ(env.cx(), " 42 ");
  jsdouble d = 0;
  // The blanks around the digits are ignored, as in the language's own conversion, so " 42 " gives
  // 42.
  ASSERT_TRUE(JS_ValueToNumber(env.cx(), STRING_TO_JSVAL(s), &d));
  EXPECT_EQ(d, 42);
}

}  // namespace
}  // namespace thelvane::kobjs::test
