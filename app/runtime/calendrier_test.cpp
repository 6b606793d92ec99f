// The day of the week over the dates the tariff rules meet: January and February (counted with
// the year before), leap days, century years that are and are not leap years, month and year
// ends. The whole range 1900-2099 is compared with python3's calendar in the rules' tests.
#include "calendrier.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(Calendrier, day_of_the_week_on_leap_days_month_ends_and_century_years) {
  // (year, month, day, day of the week: 0 Sunday ... 6 Saturday)
  const std::tuple<int, int, int, int> cas[] = {
      {1900, 1, 1, 1},   {1900, 2, 28, 3},  {1900, 3, 1, 4},   {1999, 12, 31, 5},
      {2000, 1, 1, 6},   {2000, 2, 29, 2},  {2000, 3, 1, 3},   {2024, 2, 29, 4},
      {2024, 3, 1, 5},   {2023, 2, 28, 2},  {2023, 3, 1, 3},   {2026, 12, 13, 0},
      {2026, 12, 14, 1}, {2026, 12, 12, 6}, {2026, 12, 31, 4}, {2027, 1, 1, 5},
      {2026, 4, 30, 4},  {2026, 6, 30, 2},  {2099, 12, 31, 4}, {2100, 3, 1, 1},
  };
  for (auto [annee, mois, jour, attendu] : cas)
    EXPECT_EQ(JourDeLaSemaine(annee, mois, jour), attendu) << annee << "/" << mois << "/" << jour;
}

TEST(Calendrier, consecutive_days_follow_each_other_across_month_and_year_ends) {
  // Walking day by day from 1 March 1900 to the end of 2099 with the month lengths, each day is
  // the next of the one before: the month term and the leap days agree with JoursDansMois.
  int attendu = JourDeLaSemaine(1900, 3, 1);
  for (int annee = 1900; annee <= 2099; ++annee)
    for (int mois = annee == 1900 ? 3 : 1; mois <= 12; ++mois)
      for (int jour = 1; jour <= JoursDansMois(annee, mois); ++jour) {
        ASSERT_EQ(JourDeLaSemaine(annee, mois, jour), attendu)
            << annee << "/" << mois << "/" << jour;
        attendu = (attendu + 1) % 7;
      }
}

}  // namespace
