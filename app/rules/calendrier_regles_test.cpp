// The weekday tests against python3's calendar (a reader nobody here wrote), over every date from
// 1900 to 2099 in one process, and on the act date texts the rules hand them.
#include "calendrier_regles.h"

#include <gtest/gtest.h>

#include <string>

#include "calendrier.h"
#include "oracle_python_test.h"

namespace {

// Prints every date from 1900-01-01 to 2099-12-31 as "AAAAMMJJ <weekday, 0 Sunday>".
constexpr const char* kModeleCalendrier = R"(
import datetime, sys
sys.stdin.read()
d = datetime.date(1900, 1, 1)
fin = datetime.date(2099, 12, 31)
un = datetime.timedelta(days=1)
lignes = []
while d <= fin:
    lignes.append('%04d%02d%02d %d' % (d.year, d.month, d.day, d.isoweekday() % 7))
    d += un
sys.stdout.write('\n'.join(lignes) + '\n')
)";

TEST(CalendrierRegles, every_day_from_1900_to_2099_has_python_s_weekday) {
  const auto sortie = thelvane::test::executer_python(kModeleCalendrier, "");
  ASSERT_TRUE(sortie);
  const auto lignes = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(lignes.size(), 73049u);  // 200 years, 49 of them leap years (2000 is, 1900 is not)
  int dimanches = 0;
  for (const auto& ligne : lignes) {
    ASSERT_EQ(ligne.size(), 10u) << ligne;
    const int annee = std::stoi(ligne.substr(0, 4));
    const int mois = std::stoi(ligne.substr(4, 2));
    const int jour = std::stoi(ligne.substr(6, 2));
    const int attendu = ligne[9] - '0';
    ASSERT_EQ(JourDeLaSemaine(annee, mois, jour), attendu) << ligne;
    const std::string date = ligne.substr(0, 8);
    ASSERT_EQ(EstDimanche(date.c_str()), attendu == 0 ? 1 : 0) << ligne;
    ASSERT_EQ(EstSamedi(date.c_str()), attendu == 6 ? 1 : 0) << ligne;
    dimanches += EstDimanche(date.c_str());
  }
  EXPECT_EQ(dimanches, 10435);
}

TEST(CalendrierRegles, reads_the_first_eight_characters_of_an_act_date_and_nothing_else) {
  struct Cas {
    const char* date;
    int32_t dimanche;
    int32_t samedi;
  };
  const Cas cas[] = {
      {"20261213", 1, 0},      {"20261212", 0, 1},     {"20261214", 0, 0},
      {"202612131030", 1, 0},  // a date-time: the time is not read
      {"2026121", 0, 0},       // seven characters: no date
      {"2026-12-13", 0, 0},    {"2026121X", 0, 0},     {"", 0, 0},
      {" 0261213", 0, 0},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(EstDimanche(c.date), c.dimanche) << c.date;
    EXPECT_EQ(EstSamedi(c.date), c.samedi) << c.date;
  }
  EXPECT_EQ(EstDimanche(nullptr), 0);
  EXPECT_EQ(EstSamedi(nullptr), 0);
}

}  // namespace
