/*
 * Pins the date, time and number conversions, the dialog field checks, the calendar helpers and
 * the Luhn key to literal expected results. Most tests walk a table of inputs with the return code
 * and value wanted, and name the failing row in their message. Tests that read the time run on a
 * fixture that replaces the process's clock source and time zone, then puts both back. Each of
 * them first sets the scripted instant, then calls the functions, sometimes moving the instant by
 * hand in between. That clock lives in file-level variables, because the replacement source is a
 * plain function with no object to carry state.
 */
#include "dates_nombres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "calendrier.h"
#include "horloge.h"

using thelvane::runtime::horloge_remplacer;
using thelvane::runtime::Instant;
using thelvane::runtime::SourceHorloge;

namespace {

// ---------------------------------------------------------------------------------------------
// A scripted clock and a fixed time zone (France: CET, CEST in summer), restored afterwards.

constexpr const char* kFuseauFrance = "CET-1CEST,M3.5.0,M10.5.0/3";

// What the next reading will answer. Tests also change its fields directly to let time pass
// without a reading.
Instant g_instant{};
int64_t g_pas_microsecondes = 0;  // added after each reading
// Readings since the last reset; lets a test prove how often a function looked at the clock.
int g_lectures = 0;

// Answers the instant as it stood before the step, so the first reading after regler is exactly
// the time that was set. Microseconds are carried into seconds: from 59 s and 0 µs, a step of 1
// 000 000 leaves 60 s worth of seconds and 0 µs. With a negative step, quotient and remainder both
// truncate toward zero, so the total stays exact although microsecondes itself may drop below
// zero.
Instant horloge_scriptee() {
  Instant lu = g_instant;
  ++g_lectures;
  g_instant.microsecondes += g_pas_microsecondes;
  g_instant.secondes += g_instant.microsecondes / 1000000;
  g_instant.microsecondes %= 1000000;
  return lu;
}

// Puts the scripted clock and the French zone in place around each test. Both are process-wide, so
// TearDown must undo them or later tests would run on a frozen clock.
class HorlogeFixe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    if (const char* tz = std::getenv("TZ")) tz_avant_ = tz;
    fuseau(kFuseauFrance);
    // The replacement hands back the source it displaced, which TearDown reinstalls.
    precedente_ = horloge_remplacer(horloge_scriptee);
  }
  void TearDown() override {
    horloge_remplacer(precedente_);
    // A variable that was absent is removed again rather than set to an empty text, and tzset
    // makes the C library take up the restored zone.
    if (tz_avant_)
      ::setenv("TZ", tz_avant_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Also called in the middle of a test to change zone; tzset follows setenv so that the next
  // local-time conversion uses the new value.
  static void fuseau(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // The instant of a UTC date and time.
  static void regler(int annee, int mois, int jour, int h, int mi, int s, int64_t us = 0,
                     int64_t pas_us = 0) {
    // Zeroed first, so the fields not set below hold no stray values. tm_year counts from 1900 and
    // tm_mon from 0, hence the two subtractions.
    std::tm tm{};
    tm.tm_year = annee - 1900;
    tm.tm_mon = mois - 1;
    tm.tm_mday = jour;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC whatever TZ says, so the instant does not depend on the zone
    // and the expected local times differ from the arguments: 21:59:58 in July is 23:59:58 in
    // France.
    g_instant = {static_cast<int64_t>(::timegm(&tm)), us};
    g_pas_microsecondes = pas_us;
    // Reset last, so a count checked later covers only what the test itself triggered.
    g_lectures = 0;
  }

 private:
  // Empty when TZ was not set at all, which TearDown must tell apart from a set value.
  std::optional<std::string> tz_avant_;
  SourceHorloge precedente_ = nullptr;
};

TEST_F(HorlogeFixe, current_date_and_time_forms) {
  regler(2024, 7, 14, 21, 59, 58, 123456);  // 23:59:58 in Paris (summer time)
  EXPECT_STREQ(DateHeureCourante(), "14/07/24 23:59:58");
  char jour[9];
  DateDuJour(jour);
  EXPECT_STREQ(jour, "20240714");
  char hm[13], hms[15];
  MaintenantAAAAMMJJHHMM(hm);
  EXPECT_STREQ(hm, "202407142359");
  MaintenantAAAAMMJJHHMMSS(hms);
  EXPECT_STREQ(hms, "20240714235958");

  EXPECT_STREQ(Date_Iso8601Utc(), "2024-07-14T21:59:58Z");
  EXPECT_STREQ(Date_Iso8601UtcBis(), "2024-07-14T21:59:58Z");
  EXPECT_STREQ(Date_Iso8601Locale(), "2024-07-14T23:59:58Z");  // local time, "Z" all the same
  EXPECT_STREQ(Date_MaintenantIso8601Local(), "2024-07-14T23:59:58+02:00");
  EXPECT_STREQ(Date_Compacte(), "20240714235958");
  // The same forms in strings of the caller's, for writers on several threads.
  EXPECT_EQ(thelvane::runtime::date_heure_courante(), "14/07/24 23:59:58");
  EXPECT_EQ(thelvane::runtime::maintenant_compact(), "20240714235958");
  EXPECT_STREQ(Date_CompacteUtc(), "20240714215958");
  EXPECT_STREQ(Date_Iso8601UtcMillisecondes(), "2024-07-14T21:59:58.123Z");
}

// The first pointer is read only after the second stamp is made. With one shared buffer, a would
// show 11:00:00 as well.
TEST_F(HorlogeFixe, each_stamp_keeps_its_own_buffer) {
  regler(2024, 1, 15, 10, 0, 0);
  char* a = Date_Iso8601Utc();
  regler(2024, 1, 15, 11, 0, 0);
  char* b = Date_Iso8601UtcBis();
  EXPECT_STREQ(a, "2024-01-15T10:00:00Z");
  EXPECT_STREQ(b, "2024-01-15T11:00:00Z");
}

TEST_F(HorlogeFixe, local_offset_is_one_hour_plus_daylight_saving_whatever_the_zone) {
  regler(2024, 1, 15, 10, 0, 0);
  EXPECT_STREQ(Date_MaintenantIso8601Local(), "2024-01-15T11:00:00+01:00");
  fuseau("UTC0");  // a machine on UTC: no daylight saving, so +01:00 over UTC time
  EXPECT_STREQ(Date_MaintenantIso8601Local(), "2024-01-15T10:00:00+01:00");
}

// A second reading would fall at 00:00:00 on 6 March, so a date and a time taken separately could
// pair 20240305 with 000000. The expected text and the count of one reading both exclude that.
TEST_F(HorlogeFixe, a_stamp_taken_across_midnight_reads_the_clock_once) {
  // 23:59:59 local, and the clock moves one second at each reading.
  regler(2024, 3, 5, 22, 59, 59, 0, 1000000);
  char hms[15];
  MaintenantAAAAMMJJHHMMSS(hms);
  EXPECT_STREQ(hms, "20240305235959");
  EXPECT_EQ(g_lectures, 1);
  // Set again because the first stamp has already moved the clock to midnight; this also clears
  // the count.
  regler(2024, 3, 5, 22, 59, 59, 0, 1000000);
  char hm[13];
  MaintenantAAAAMMJJHHMM(hm);
  EXPECT_STREQ(hm, "202403052359");
  EXPECT_EQ(g_lectures, 1);
}

TEST_F(HorlogeFixe, todays_year_follows_the_pivot) {
  regler(2049, 6, 1, 10, 0, 0);
  char jour[9];
  DateDuJour(jour);
  EXPECT_STREQ(jour, "20490601");
  regler(2050, 6, 1, 10, 0, 0);
  DateDuJour(jour);
  EXPECT_STREQ(jour, "19500601");  // the two-digit year 50 is 1950
}

// The chronometer's origin is fixed once per process and may come from another test, so readings
// are only compared by difference.
TEST_F(HorlogeFixe, chronometer_counts_a_delay_down) {
  regler(2024, 1, 1, 0, 0, 0, 500000);
  int64_t t0 = Chrono_Millisecondes();
  g_instant.microsecondes += 250000;
  EXPECT_EQ(Chrono_Millisecondes() - t0, 250);

  // The clock has no automatic step here, so starting and reading see the same instant and the
  // whole delay remains. Moving on by 1 s and 1 000 µs makes 1 001 ms, hence 1000 - 1001 = -1.
  Chrono_Demarrer();
  EXPECT_EQ(Chrono_Restant(1000), 1000);
  g_instant.secondes += 1;
  g_instant.microsecondes += 1000;
  EXPECT_EQ(Chrono_Restant(1000), -1);
  g_instant.secondes -= 5;  // the clock went back before the start
  EXPECT_EQ(Chrono_Restant(1000), 0);

  g_instant.secondes += 5;
  Chrono_Demarrer();
  // Set after Chrono_Demarrer, so the start reading does not move the clock and the wait's first
  // reading still falls at +0. The remaining time then goes 1000, 900, ... 0, and the eleventh
  // reading, at 0, ends the loop.
  g_pas_microsecondes = 100000;  // each reading moves the clock 100 ms on
  g_lectures = 0;
  Chrono_Attendre(1000);
  EXPECT_EQ(g_lectures, 11);  // readings at +0, +100 ... +1000 ms

  // This start still steps the clock by 100 ms. The wait's first reading is therefore at +100 ms
  // with 59 900 ms left, and the second at -1 900 ms, before the start, which ends the wait long
  // before the 60 s are up.
  Chrono_Demarrer();
  g_pas_microsecondes = -2000000;  // the clock goes back: the wait ends
  g_lectures = 0;
  Chrono_Attendre(60000);
  EXPECT_EQ(g_lectures, 2);
}

// ---------------------------------------------------------------------------------------------
// Conversions between forms

// Runs a conversion into a buffer full of 'x' and answers what it wrote up to its NUL.
std::string sortie(const std::function<void(char*)>& conversion) {
  char tampon[32];
  // Filled with a non-zero byte so that a conversion which forgets its terminator is noticed
  // instead of being hidden by a zero already in the buffer.
  std::memset(tampon, 'x', sizeof tampon);
  conversion(tampon);
  EXPECT_NE(std::memchr(tampon, '\0', sizeof tampon), nullptr);
  return tampon;
}

TEST(DatesConversion, two_digit_years_pivot_at_50) {
  const std::pair<const char*, const char*> cas[] = {
      {"05/03/49", "20490305"}, {"05/03/50", "19500305"}, {"05/03/00", "20000305"},
      {"05/03/99", "19990305"}, {"31/12/24", "20241231"},
  };
  for (auto [date, attendu] : cas) {
    SCOPED_TRACE(date);
    EXPECT_EQ(sortie([&](char* s) { DateJJMMAAVersAAAAMMJJ(date, s); }), attendu);
  }
}

TEST(DatesConversion, every_form) {
  // Each result becomes a std::string while the table is built, so the static buffers behind the
  // last two conversions are copied at once. The literal for the two-character input is written in
  // two pieces because a question mark pair followed by a slash is a trigraph, which older C++
  // standards turn into a backslash.
  const std::pair<std::string, std::string> cas[] = {
      {sortie([](char* s) { DateJJMMAAAAVersAAAAMMJJ("05/03/2024", s); }), "20240305"},
      {sortie([](char* s) { DateHeureVersAAAAMMJJHHMM("05/03/24", "13:45", s); }),
       "202403051345"},
      {sortie([](char* s) { DateHeureVersAAAAMMJJHHMMSS("05/03/49", "13:45:07", s); }),
       "20490305134507"},
      {sortie([](char* s) { DateIsoVersAAAAMMJJHHMMSS("2024-03-05", "13:45:07", s); }),
       "20240305134507"},
      {sortie([](char* s) { DateVersAAAAMMJJHHMM("05/03/2024", s); }), "202403050000"},
      {sortie([](char* s) { DateVersAAAAMMJJHHMM("05/03/24", s); }), "202403050000"},
      {sortie([](char* s) { DateVersAAAAMMJJHHMM("05/03/51", s); }), "195103050000"},
      {sortie([](char* s) { DateAAAAMMJJVersJJMMAAAA("20240305", s); }), "05/03/2024"},
      {sortie([](char* s) { DateAAAAMMJJVersJJMMAA("19990305", s); }), "05/03/99"},
      {sortie([](char* s) { DateHeureVersJJMMAAAAHHMMSS("20240305134507", s); }),
       "05/03/2024 13:45:07"},
      {sortie([](char* s) { DateVersJJMMAA("05/03/24", s); }), "05/03/24"},
      {sortie([](char* s) { DateVersJJMMAA("05/03/2024", s); }), "05/03/24"},
      {sortie([](char* s) { DateVersJJMMAA("05/03/202", s); }), "05/03/??"},
      {sortie([](char* s) { DateVersJJMMAA("05", s); }), "05???" "/??"},  // not read past its end
      {DateJJMMAAAAVersIso("05/03/2024"), "2024-03-05"},
      {DateIsoVersJJMMAAAA("2024-03-05"), "05/03/2024"},
  };
  for (const auto& [obtenu, attendu] : cas) EXPECT_EQ(obtenu, attendu);
  EXPECT_EQ(DateJJMMAAAAVersIso(nullptr), nullptr);
  EXPECT_EQ(DateIsoVersJJMMAAAA(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dates as numbers

TEST(DatesNumeriques, validity) {
  // Covers both ends of the year range and the century rule: 2000 is divisible by 400 and has a
  // February 29, 1900 is not and has none. A date of 0 is refused like any other bad one.
  const std::pair<uint64_t, int> cas[] = {
      {20240229, 1}, {20230229, 0}, {21010101, 0}, {18000101, 1}, {17991231, 0},
      {21001231, 1}, {20241301, 0}, {20240100, 0}, {20240431, 0}, {20000229, 1},
      {19000229, 0}, {0, 0},
  };
  for (auto [date, attendu] : cas) EXPECT_EQ(DateNumeriqueValide(date), attendu) << date;
}

TEST(DatesNumeriques, adding_and_subtracting_days) {
  // 146 097 days are exactly 400 Gregorian years, so the day and month come back unchanged. The
  // last row lands in year 4737: adding is not held to the 2100 limit of DateNumeriqueValide.
  const std::tuple<uint64_t, uint32_t, uint64_t> ajouts[] = {
      {20240228, 2, 20240301},   {20230228, 1, 20230301},   {20231231, 1, 20240101},
      {20240131, 30, 20240301},  {20240101, 366, 20250101}, {20240305, 0, 20240305},
      {20000101, 146097, 24000101}, {20000101, 1000000, 47371128},
  };
  for (auto [date, n, attendu] : ajouts) EXPECT_EQ(DateAjouterJours(date, n), attendu) << date << "+" << n;

  // Going back 366 days from 1 March 2024 gives the same day of 2023 because 29 February 2024 lies
  // between. The 100 000-day row ends in 1750, below the years DateNumeriqueValide accepts.
  const std::tuple<uint64_t, uint32_t, uint64_t> retraits[] = {
      {20240301, 1, 20240229},   {20240101, 1, 20231231},   {20240305, 0, 20240305},
      {20240301, 366, 20230301},  // a whole year back across February 29
      {20240229, 366, 20230228},
      {20240331, 30, 20240301},   // from the end of a long month
      {20240331, 40, 20240220},
      {20240305, 100000, 17500521},
      {24000101, 146097, 20000101},
  };
  for (auto [date, n, attendu] : retraits) {
    EXPECT_EQ(DateRetrancherJours(date, n), attendu) << date << "-" << n;
  }
}

TEST(DatesNumeriques, day_by_day_the_counts_agree) {
  // Every day from 1997 to 2104: one day on is valid, one day back returns, and the minute
  // count grows by one day.
  uint64_t date = 19970101;
  // The walk crosses 2000, a leap year, and 2100, which is not one. ASSERT stops at the first
  // wrong day, since each step starts from the previous result and thousands of failures would
  // follow.
  for (int i = 0; i < 39500; ++i) {
    uint64_t suivante = DateAjouterJours(date, 1);
    ASSERT_EQ(DateRetrancherJours(suivante, 1), date) << suivante;
    ASSERT_EQ(DateMinutesDepuis(suivante, 0, 1997) - DateMinutesDepuis(date, 0, 1997), 1440u)
        << date;
    // The walk runs on past 2100, where DateNumeriqueValide answers 0 for any date.
    if (suivante / 10000 <= 2100) {
      ASSERT_EQ(DateNumeriqueValide(suivante), 1) << suivante;
    }
    date = suivante;
  }
  // The single steps and one jump of the same length must meet on the same day.
  EXPECT_EQ(date, DateAjouterJours(19970101, 39500));
}

// The time is HHMI, not a count of minutes: 130 is 01:30, so 90 minutes. Differences are used
// where only elapsed time matters, as absolute counts include the day number starting at 1.
TEST(DatesNumeriques, minute_counts) {
  EXPECT_EQ(DateMinutesDepuis(20240101, 0, 1997) - DateMinutesDepuis(20231231, 2359, 1997), 1u);
  EXPECT_EQ(DateMinutesDepuis(19970101, 0, 1997), 1440u);  // day 1 of the base year
  EXPECT_EQ(DateMinutesDepuis(19980101, 130, 1997), (1u + 365) * 1440 + 90);  // 1997 counted whole
  EXPECT_EQ(DateMinutesDepuis(19960101, 130, 1997), 1440u + 90);  // a year before the base adds none
  EXPECT_EQ(DateMinutesDepuis(20240301, 0, 1997) - DateMinutesDepuis(20240228, 0, 1997), 2u * 1440);
}

// ---------------------------------------------------------------------------------------------
// Texts to integers

struct CasEntier {
  // One input with the code and value expected; the value is 0 whenever the code is not.
  std::string texte;
  int code;
  int64_t valeur;
};

// The length limit is checked before the magnitude: eleven nines are short enough to be converted
// and fail with 4, while twelve characters are refused with 11. A blank inside the number counts
// as a bad character, unlike those around it.
TEST(Nombres, counted_texts_to_integers) {
  const CasEntier cas[] = {
      {"  42 ", 0, 42},         {"+7", 0, 7},       {"0", 0, 0},
      {"2147483647", 0, 2147483647},
      {"", 1, 0},               {"   ", 1, 0},      {"+", 2, 0},     {" - ", 2, 0},
      {"12a", 3, 0},            {"1 2", 3, 0},      {"-x", 3, 0},
      {"2147483648", 4, 0},     {"99999999999", 4, 0},
      {"123456789012", 11, 0},  // 12 characters
      {"-3", 12, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE("[" + c.texte + "]");
    // Starts at a value no case expects, so a failure that leaves the output unwritten is caught.
    int64_t v = -99;
    EXPECT_EQ(ChaineVersEntier(c.texte.data(), c.texte.size(), &v), c.code);
    EXPECT_EQ(v, c.valeur);
  }
  int64_t v = 0;
  EXPECT_EQ(ChaineVersEntier("123xyz", 3, &v), 0);  // only the n characters count
  EXPECT_EQ(v, 123);
}

TEST(Nombres, terminated_texts_are_trimmed_in_place) {
  // An array, not a pointer to a literal, because the converter writes into the text.
  char texte[] = "  -2147483647  ";
  int64_t v = 0;
  EXPECT_EQ(ChaineZVersEntier(texte, &v), 0);
  EXPECT_EQ(v, -2147483647);
  EXPECT_STREQ(texte, "-2147483647");
  // This would fit a 32-bit integer, but the limit is on the magnitude, the same for both signs,
  // so the lowest value is -2147483647.
  char trop[] = "-2147483648";
  EXPECT_EQ(ChaineZVersEntier(trop, &v), 4);
  EXPECT_EQ(v, 0);

  const std::tuple<const char*, int, int32_t> courts[] = {
      {"32767", 0, 32767}, {"-32767", 0, -32767}, {"32768", 4, 0}, {" 12 ", 0, 12}, {"", 1, 0},
  };
  for (auto [t, code, valeur] : courts) {
    char tampon[16];
    std::strcpy(tampon, t);
    int32_t c = -1;
    EXPECT_EQ(ChaineZVersEntierCourt(tampon, &c), code) << t;
    EXPECT_EQ(c, valeur) << t;
  }
  int32_t c = 0;
  EXPECT_EQ(ChaineVersEntierCourt("-5", 2, &c), 12);
  EXPECT_EQ(ChaineVersEntierCourt(" 300", 4, &c), 0);
  EXPECT_EQ(c, 300);
}

TEST(Nombres, percentages_intervals_and_lists) {
  // Only one percent sign is removed: "15%%" leaves "15%", whose sign is then a bad character, and
  // "%" alone leaves an empty text.
  const std::tuple<const char*, int, int64_t> pourcents[] = {
      {"15 %", 0, 15}, {"15%", 0, 15}, {" 15 %  ", 0, 15}, {"15%%", 3, 0}, {"15", 0, 15},
      {"%", 1, 0},
  };
  for (auto [t, code, valeur] : pourcents) {
    int64_t v = -1;
    EXPECT_EQ(ChaineVersEntierPourcent(t, std::strlen(t), &v), code) << t;
    EXPECT_EQ(v, valeur) << t;
  }

  // The code adds up both halves: "[;]" has two empty numbers, 1 + 1 = 2, and "[3;x]" gives 0 + 3
  // while keeping the 3 already converted.
  const std::tuple<const char*, int, int64_t, int64_t> intervalles[] = {
      {"[ 3 ; 12 ]", 0, 3, 12}, {"3;12", 0, 3, 12}, {"3,12", 0, 3, 12}, {"3-12", 0, 3, 12},
      {"  [4 , 5]  ", 0, 4, 5}, {"7", 1, 7, 0},     {"[3;x]", 3, 3, 0}, {"[;]", 2, 0, 0},
  };
  for (auto [t, code, a, b] : intervalles) {
    int64_t premier = -1, second = -1;
    EXPECT_EQ(IntervalleVersEntiers(t, std::strlen(t), &premier, &second), code) << t;
    EXPECT_EQ(premier, a) << t;
    EXPECT_EQ(second, b) << t;
  }

  // Counting is all or nothing, so one empty or bad item makes the whole list 0.
  EXPECT_EQ(ListeNombres_Compter("1+2,3"), 3);
  EXPECT_EQ(ListeNombres_Compter("5"), 1);
  EXPECT_EQ(ListeNombres_Compter("1,,2"), 0);
  EXPECT_EQ(ListeNombres_Compter(""), 0);
  EXPECT_EQ(ListeNombres_Compter("1+a"), 0);
  EXPECT_EQ(ListeNombres_Element("10-20", 0), 10);
  EXPECT_EQ(ListeNombres_Element("10-20", 1), 20);
  EXPECT_EQ(ListeNombres_Element("10-20", 5), 20);  // past the end: the last item
  // A bad item matters only to itself and those after it: item 0 is still read, item 2 is not
  // reached.
  EXPECT_EQ(ListeNombres_Element("10,x,30", 0), 10);
  EXPECT_EQ(ListeNombres_Element("10,x,30", 2), 0);
}

TEST(Nombres, decimal_percentages) {
  // Unlike the integer form, blanks after the percent sign are not dropped here: in "15% " the
  // sign is no longer last, so it reaches the converter as a bad character and gives 3. A comma is
  // accepted as the decimal mark.
  const std::tuple<std::string, int, double> cas[] = {
      {"15 %", 0, 0.15},  {"15% ", 3, 0},    {"12,5", 0, 12.5}, {"-1", 12, 0},
      {"", 1, 0},         {"123456789012345.25", 0, 123456789012345.25},
      {"1234567890.123456789", 11, 0},  // 20 characters
      {"+", 2, 0},        {"1.x", 4, 0},
  };
  for (const auto& [t, code, valeur] : cas) {
    SCOPED_TRACE("[" + t + "]");
    double v = -1;
    EXPECT_EQ(ChaineVersReelPourcent(t.data(), t.size(), &v), code);
    EXPECT_DOUBLE_EQ(v, valeur);
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers to texts

TEST(Nombres, zero_padded_integers) {
  char s[24];
  std::memset(s, 'x', sizeof s);
  EXPECT_EQ(LongVersTexteZeros(42, s, 5), 0);
  // Reads one byte beyond the width to show that it was left alone.
  EXPECT_EQ(std::string(s, 6), "00042x");  // no terminator
  std::memset(s, 'x', sizeof s);
  EXPECT_EQ(LongVersTexteZeros(42, s, 1), 11);
  EXPECT_EQ(s[0], 'x');
  EXPECT_EQ(LongVersTexteZeros(-5, s, 4), 0);
  EXPECT_EQ(std::string(s, 4), "00-5");
  EXPECT_EQ(LongVersTexteZeros(0, s, 2), 0);
  EXPECT_EQ(std::string(s, 2), "00");
  // The width of 20 would be enough; the code 2 comes from the text itself being longer than 11
  // characters.
  EXPECT_EQ(LongVersTexteZeros(-12345678901, s, 20), 2);  // 12 characters
  // Written as a subtraction because 2147483648 does not fit an int literal. Its 11 characters
  // just fill the width.
  EXPECT_EQ(EntierVersTexteZeros(-2147483647 - 1, s, 11), 0);
  EXPECT_EQ(std::string(s, 11), "-2147483648");
  EXPECT_EQ(EntierVersTexteZeros(123, s, 2), 11);
}

// taille is the size announced to the function, at most that of the real buffer, so that cutting
// can be provoked.
struct CasReel {
  double valeur;
  int decimales;
  uint64_t taille;
  const char* texte;
  int code;
};

TEST(Nombres, decimals_to_text) {
  // The same 3.14 gives code 1 in 8 bytes and 0 in 21 or 32, so 1 still means a complete text. The
  // size includes the terminator: 5 bytes leave room for "123." and 2 bytes for the sign alone.
  const CasReel cas[] = {
      {-2.5, 0, 32, "-3", 0},
      {2.5, 0, 32, "3", 0},
      {3.14159, 2, 8, "3.14", 1},
      {3.14159, 2, 32, "3.14", 0},
      {3.14159, 2, 21, "3.14", 0},
      {-0.001, 2, 32, "-0.00", 0},  // rounds to zero, keeps its sign
      {0, 2, 32, "0.00", 0},
      {1234.5678, 3, 32, "1234.568", 0},
      {0.05, 2, 32, "0.05", 0},
      {1e20, 0, 32, "100000000000000000000", 0},
      {123.456, 2, 5, "123.", 2},  // cut: what fitted stays
      {-7.0, 1, 2, "-", 2},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.valeur) + " k=" + std::to_string(c.decimales));
    char s[32];
    EXPECT_EQ(ReelVersTexte(s, c.taille, c.decimales, c.valeur), c.code);
    EXPECT_STREQ(s, c.texte);
  }
  char s[32];
  // Only the code is pinned for not-a-number and infinity; the text is left open.
  EXPECT_EQ(ReelVersTexte(s, sizeof s, 2, std::nan("")), 0);
  EXPECT_EQ(ReelVersTexte(s, sizeof s, 2, HUGE_VAL), 0);

  std::memset(s, 'x', sizeof s);
  EXPECT_EQ(ReelVersTexteZeros(s, 8, 2, 3.14159), 0);
  EXPECT_EQ(std::string(s, 9), "00003.14x");
  EXPECT_EQ(ReelVersTexteZeros(s, 3, 2, 3.14159), 11);

  // The count excludes the leading digit: 3 gives four digits, 1.234, where rounding 12345.678
  // would give 1.235. In the same way 9.999 stays 9.9 and never carries into the exponent.
  const std::tuple<double, int, const char*> exposants[] = {
      {12345.678, 3, "1.234e4"}, {0.0078125, 2, "7.81e-3"}, {5.5, 2, "5.50"},
      {-250, 0, "-2e2"},         {0, 2, "0.00"},            {9.999, 1, "9.9"},
  };
  for (auto [valeur, n, attendu] : exposants) {
    EXPECT_EQ(ReelVersTexteExposant(s, sizeof s, n, valeur), 0) << valeur;
    EXPECT_STREQ(s, attendu);
  }
  // Cutting removes the end, exponent included, so what remains no longer shows the scale of the
  // number.
  EXPECT_EQ(ReelVersTexteExposant(s, 4, 3, 12345.678), 2);
  EXPECT_STREQ(s, "1.2");
}

TEST(Nombres, integer_and_fraction_parts) {
  double e = 0, f = 0;
  // The values are exact in binary, which allows strict equality instead of a tolerance.
  Reel_SeparerEntierFraction(-3.75, &e, &f);
  EXPECT_EQ(e, -3);
  EXPECT_EQ(f, -0.75);
  Reel_SeparerEntierFraction(-0.5, &e, &f);
  EXPECT_EQ(e, 0);
  // Needed because +0 and -0 compare equal, so the check above cannot tell them apart.
  EXPECT_FALSE(std::signbit(e));  // +0, not -0
  EXPECT_EQ(f, -0.5);
  float ef = 0, ff = 0;
  Flottant_SeparerEntierFraction(2.25f, &ef, &ff);
  EXPECT_EQ(ef, 2.0f);
  EXPECT_EQ(ff, 0.25f);
}

// ---------------------------------------------------------------------------------------------
// Checks of dialog integer fields

using Controle = int (*)(char*, int32_t*);

// valeur is what the check leaves in its output: a number that converts but is out of range is
// still stored, while a failed conversion stores 0.
struct CasControle {
  const char* nom;
  Controle controle;
  const char* texte;
  int code;
  int32_t valeur;
};

TEST(Nombres, dialog_field_checks) {
  // Conversion comes before the range: for the four-digit check 10000 converts and gives 1, but
  // 40000 exceeds the short limit of 32 767 and gives 4. A -1 seen as unsigned is 4 294 967 295,
  // above any limit. The exact-length check counts after trimming, so " 123 " has three characters
  // and gives 1.
  const CasControle cas[] = {
      {"Entier1", Controle_Entier1, "1", 0, 1},
      {"Entier1", Controle_Entier1, "2", 1, 2},
      {"Entier9", Controle_Entier9, "10", 1, 10},
      {"Entier99", Controle_Entier99, " 99 ", 0, 99},
      {"Entier99", Controle_Entier99, "100", 1, 100},
      {"Entier99", Controle_Entier99, "-1", 1, -1},  // compared unsigned
      {"Entier99", Controle_Entier99, "", 1, 0},      // the conversion's code
      {"Entier99", Controle_Entier99, "7a", 3, 0},
      {"Entier999", Controle_Entier999, "999", 0, 999},
      {"Entier9999", Controle_Entier9999, "10000", 1, 10000},
      {"Entier9999", Controle_Entier9999, "40000", 4, 0},
      {"Entier99999", Controle_Entier99999, "99999", 0, 99999},
      {"Entier99999", Controle_Entier99999, "100000", 1, 100000},
      {"EntierLong", Controle_EntierLong, "-2147483647", 0, -2147483647},
      {"EntierLong", Controle_EntierLong, "2147483648", 4, 0},
      {"Quatre", ChaineVersEntierQuatre, "0012", 0, 12},
      {"Quatre", ChaineVersEntierQuatre, "-123", 0, -123},
      {"Quatre", ChaineVersEntierQuatre, " 123 ", 1, 123},
      {"Quatre", ChaineVersEntierQuatre, "12345", 1, 12345},
      {"Quatre", ChaineVersEntierQuatre, "99999", 4, 0},
      {"Date", Controle_DateNumerique, "20240229", 0, 20240229},
      {"Date", Controle_DateNumerique, "20240230", 2, 20240230},
      {"Date", Controle_DateNumerique, "20241301", 2, 20241301},  // month 13 is refused
      {"Date", Controle_DateNumerique, "20249901", 2, 20249901},
      {"Date", Controle_DateNumerique, "20240001", 2, 20240001},
      {"Date", Controle_DateNumerique, "17991231", 2, 17991231},
      {"Date", Controle_DateNumerique, "21001231", 0, 21001231},
      {"Date", Controle_DateNumerique, "-20240101", 1, -20240101},
      {"Date", Controle_DateNumerique, "2024-01", 3, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.nom) + " [" + c.texte + "]");
    char tampon[32];
    std::strcpy(tampon, c.texte);
    int32_t v = -99;
    EXPECT_EQ(c.controle(tampon, &v), c.code);
    EXPECT_EQ(v, c.valeur);
  }
}

// The same checks in the form a dialog's integer field takes; the five-digit one converts through
// the short conversion, so 32 768 and above fail as a conversion.
TEST(Nombres, dialog_field_checks_of_one_to_five_digits) {
  using ControleDialogue = int32_t (*)(char*, void*);
  // Holds no expected value: these rows pin only the code, the output being required by the
  // signature.
  struct Cas {
    ControleDialogue controle;
    const char* texte;
    int32_t code;
  };
  const Cas cas[] = {
      {ChaineVersEntierUnChiffre, "9", 0},       {ChaineVersEntierUnChiffre, "10", 1},
      {ChaineVersEntierUnChiffre, "-1", 1},      {ChaineVersEntierDeuxChiffres, "99", 0},
      {ChaineVersEntierDeuxChiffres, "100", 1},  {ChaineVersEntierDeuxChiffres, "", 1},
      {ChaineVersEntierDeuxChiffres, "+", 2},    {ChaineVersEntierTroisChiffres, "999", 0},
      {ChaineVersEntierTroisChiffres, "1000", 1}, {ChaineVersEntierQuatreChiffres, "9999", 0},
      {ChaineVersEntierQuatreChiffres, "x", 3},  {ChaineVersEntierCinqChiffres, "32767", 0},
      {ChaineVersEntierCinqChiffres, "40000", 4},
  };
  for (const Cas& c : cas) {
    char tampon[32];
    std::strcpy(tampon, c.texte);
    int32_t v = 0;
    EXPECT_EQ(c.controle(tampon, &v), c.code) << "[" << c.texte << "]";
  }
}

TEST(Nombres, application_version) {
  // Six characters and the terminator; the answer counts the characters only.
  char s[7];
  EXPECT_EQ(VersionApplication(nullptr, s), 6);
  EXPECT_STREQ(s, "1.75.2");
}

// ---------------------------------------------------------------------------------------------
// Calendar and Luhn key

TEST(Calendrier, month_lengths_and_leap_years) {
  // A month outside 1 to 12 gives 0 days, so no day number can pass as valid in it.
  const std::tuple<int, int, int> cas[] = {
      {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2024, 4, 30},
      {2024, 12, 31}, {2024, 0, 0}, {2024, 13, 0},
  };
  for (auto [annee, mois, jours] : cas) EXPECT_EQ(JoursDansMois(annee, mois), jours) << annee << "/" << mois;
  EXPECT_EQ(EstBissextile(2024), 1);
  EXPECT_EQ(EstBissextile(2100), 0);
  EXPECT_EQ(EstBissextile(2000), 1);
  EXPECT_EQ(EstBissextile(2023), 0);
}

TEST(Calendrier, luhn_key) {
  // Doubling starts from the last digit, as the key will stand to its right. For "1" the sum is 2
  // and the key 10 - 2 = 8. For 7992739871 the digits add up to 67, with 9 taken from doubles
  // above 9, and 3 completes 70. A sum already at a multiple of ten, the empty text included,
  // gives '0'.
  const std::pair<const char*, char> cas[] = {
      {"7992739871", '3'},        // the textbook example: 79927398713
      {"123456781234567", '0'},   // the test card number 1234 5678 1234 5670
      {"", '0'},
      {"0", '0'},
      {"1", '8'},
  };
  for (auto [chiffres, cle] : cas) EXPECT_EQ(CleLuhn_Calculer(chiffres, std::strlen(chiffres)), cle) << chiffres;
}

}  // namespace
