#include "conversion_decimale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct CasReel {
  const char* texte;
  int code;
  double valeur;
};

TEST(ConversionDecimale, texts_to_doubles_with_their_codes) {
  const CasReel cas[] = {
      {"12,50", 0, 12.5},   {"12.50", 0, 12.5},  {"  -3  ", 0, -3},   {".5", 0, 0.5},
      {"5.", 0, 5},         {"+0,25", 0, 0.25},  {"1e3", 0, 1000},    {"2,5E-1", 0, 0.25},
      {"12e", 0, 12},       {"1.5e+2", 0, 150},  {"1,2.3", 3, 0},     // '.' is the mark: ',' is in the integer part
      {"1E2e3", 3, 0},      // 'e' is the mark: "1E2" is the integer part
      {".", 0, 0},          {"-,5", 0, -0.5},
      {"", 1, 0},           {"    ", 1, 0},      // 1 empty
      {"+", 2, 0},          {" - ", 2, 0},       // 2 a sign alone
      {"12a", 3, 0},        {"1 2", 3, 0},       {"--1", 3, 0},       // 3 integer part
      {"1.2x", 4, 0},       {"1.2.3", 4, 0},     // 4 decimal part
      {"1e ", 0, 1},        // trailing blanks go first: the mark stands alone
      {"1e+", 6, 0},        // 4 + 2: the exponent is a sign alone
      {"1ex", 7, 0},        // 4 + 3
      {"1e99999999999", 8, 0},  // 4 + 4: the exponent is too large
      {"1e2.5", 7, 0},      // a mark after the exponent's is part of the exponent
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string("[") + c.texte + "]");
    std::string texte = c.texte;
    double v = -99;
    EXPECT_EQ(ChaineZVersReel(texte.data(), &v), c.code);
    EXPECT_DOUBLE_EQ(v, c.valeur);
  }
}

TEST(ConversionDecimale, trims_in_place) {
  char texte[] = "  12,5  ";
  double v = 0;
  ASSERT_EQ(ChaineZVersReel(texte, &v), 0);
  EXPECT_STREQ(texte, "12,5");
}

TEST(ConversionDecimale, huge_exponents_end_at_infinity_or_zero) {
  char grand[] = "1e2000000000";
  char petit[] = "1e-2000000000";
  char zero[] = "0e2000000000";
  double v = 0;
  EXPECT_EQ(ChaineZVersReel(grand, &v), 0);
  EXPECT_TRUE(std::isinf(v));
  EXPECT_EQ(ChaineZVersReel(petit, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ChaineZVersReel(zero, &v), 0);
  EXPECT_EQ(v, 0);
}

TEST(ConversionDecimale, single_precision_follows_the_same_rules) {
  char a[] = "2,5E-1";
  char b[] = "1.x";
  float v = 0;
  EXPECT_EQ(ChaineZVersFlottant(a, &v), 0);
  EXPECT_FLOAT_EQ(v, 0.25f);
  EXPECT_EQ(ChaineZVersFlottant(b, &v), 4);
  EXPECT_EQ(v, 0.0f);
}

}  // namespace
