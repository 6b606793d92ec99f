// The detail message of a rule error made from a format of the referential: each conversion
// takes a value of its kind, a missing value renders empty, a conversion it does not know is
// copied as written, and the result never passes its room, whatever the format.
#include "substitution.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using regles::substituer;
using regles::TAILLE_DETAIL;

TEST(Substitution, fills_each_conversion_with_a_value_of_its_kind) {
  struct Cas {
    const char* format;
    std::string attendu;
  } cas[] = {
      {"Acte %s activite %s", "Acte AAFA001 activite 1"},
      {"%s/%s/%s", "AAFA001/1/"},                     // no third text: empty
      {"montant %f", "montant 12.345000"},            // the number, apart from the texts
      {"montant %.2f pour %s", "montant 12.35 pour AAFA001"},
      {"%.0f%% %.12f", "12% "},                        // one number only
      {"%f %f", "12.345000 "},                        // a single number
      {"100 %% %n %x %d %5s %", "100 % %n %x %d %5s %"},  // what it does not know, as written
      {"%.99f %.f %.3", "%.99f %.f %.3"},
      {"", ""},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(substituer(c.format, {"AAFA001", 12.345, "1"}), c.attendu) << c.format;
  EXPECT_EQ(substituer("[%s]", {static_cast<const char*>(nullptr)}), "[]");
}

TEST(Substitution, never_passes_its_room_nor_reads_a_value_that_is_not_there) {
  const std::string longue(300, 'x');
  struct Cas {
    std::string format;
    std::size_t longueur;
  } cas[] = {
      {"%s %s %s %s %n %x", 9},  // four empty texts, then "%n %x" as written
      {longue, TAILLE_DETAIL - 1},
      {"%s" + longue, TAILLE_DETAIL - 1},
      {"%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f", 0},
      {"%.20f", 0},
  };
  for (const Cas& c : cas) {
    const std::string d = substituer(c.format, {});
    EXPECT_EQ(d.size(), c.longueur) << c.format;
  }
  // A huge number and a long text are cut at the room.
  EXPECT_EQ(substituer("%.20f", {1e308}).size(), TAILLE_DETAIL - 1);
  EXPECT_EQ(substituer("%s%s", {longue.c_str(), "fin"}), longue.substr(0, TAILLE_DETAIL - 1));
}

}  // namespace
