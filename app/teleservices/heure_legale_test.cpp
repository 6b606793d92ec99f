/*
 * Checks the conversions against fixed expected texts, against Python's zoneinfo, and against each
 * other. The tests of Reponse_DateHeureLocale and HeureLegale_DecalageSecondes go through the zone
 * kept for the process, while those of the two HeureLegale_DecalageDepuis functions parse their
 * own input at each call. The Python comparison and the zone-image tests need the system's zone
 * file, and the former also needs /usr/bin/python3. The remaining cases cover refused input and
 * the fixed-position date forms.
 */
#include "heure_legale.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support_test.h"

namespace {

using thelvane::test::executer_commande;

struct CasUtc {
  const char* utc;
  const char* attendu;
};

// Both sides of each change: summer time starts and ends at 01:00 UTC on the last Sundays of
// March and October, whatever the month table of old would say (31 March 2024 00:59 UTC is
// still winter, 27 October 2024 00:59 UTC still summer).
TEST(HeureLegale, converts_universal_times_on_both_sides_of_each_change) {
  // In March the local clock jumps from 01:59:59 to 03:00:00; in October it falls back from
  // 02:59:59 to 02:00:00. The late-evening cases carry into the next month and year, and 2041 lies
  // beyond signed 32-bit times, which end in January 2038.
  const CasUtc cas[] = {
      {"20240715103000", "15/07/2024 12:30:00"},
      {"20240115103000", "15/01/2024 11:30:00"},
      {"20240331005959", "31/03/2024 01:59:59"},
      {"20240331010000", "31/03/2024 03:00:00"},
      {"20241027005959", "27/10/2024 02:59:59"},
      {"20241027010000", "27/10/2024 02:00:00"},
      {"20230326005959", "26/03/2023 01:59:59"},
      {"20230326010000", "26/03/2023 03:00:00"},
      {"20231029010000", "29/10/2023 02:00:00"},
      // April 1st before the change of a late Easter month: the change, not the month, decides.
      {"20250330003000", "30/03/2025 01:30:00"},
      {"20251031233000", "01/11/2025 00:30:00"},
      {"20241231233000", "01/01/2025 00:30:00"},
      {"20410331005959", "31/03/2041 01:59:59"},
      {"20410331010000", "31/03/2041 03:00:00"},
  };
  for (const auto& c : cas) EXPECT_EQ(Reponse_DateHeureLocale(c.utc), c.attendu) << c.utc;
}

TEST(HeureLegale, agrees_with_python_zoneinfo_over_a_span_of_years) {
  std::string sortie;
  // Prints one instant and its offset per line. The step of 97 hours 13 minutes shifts the time of
  // day at each sample, so the changes are approached at varying hours.
  const std::string script =
      "import datetime,zoneinfo\n"
      "z=zoneinfo.ZoneInfo('Europe/Paris')\n"
      "t=datetime.datetime(1996,1,1,tzinfo=datetime.timezone.utc)\n"
      "while t.year<2045:\n"
      " print(int(t.timestamp()), int(t.astimezone(z).utcoffset().total_seconds()))\n"
      " t+=datetime.timedelta(hours=97,minutes=13)\n";
  // Debian's interpreter, with the system's time-zone database (no version manager's shim).
  ASSERT_EQ(executer_commande("/usr/bin/python3 -c " + thelvane::test::entre_apostrophes(script),
                              &sortie),
            0)
      << sortie;
  std::istringstream lignes(sortie);
  int64_t utc = 0;
  int decalage = 0;
  int compte = 0;
  while (lignes >> utc >> decalage) {
    ASSERT_EQ(HeureLegale_DecalageSecondes(utc), decalage) << utc;
    ++compte;
  }
  // Guards against an empty or cut output, with which the loop would pass having compared little
  // or nothing; the full span gives about 4400 lines.
  EXPECT_GT(compte, 4000);
}

TEST(HeureLegale, rule_text_and_zone_file_give_the_same_offsets) {
  const std::string image = thelvane::test::lire_fichier("/usr/share/zoneinfo/Europe/Paris");
  const std::span<const uint8_t> octets(reinterpret_cast<const uint8_t*>(image.data()),
                                        image.size());
  // From September 2001 to March 2049 in steps of 15 days 11 hours, a span in which the single
  // rule must match the file's table as well as its footer.
  for (int64_t t = 1000000000; t < 2500000000; t += 3600 * 371) {
    const auto parRegle = HeureLegale_DecalageDepuisRegle("CET-1CEST,M3.5.0,M10.5.0/3", t);
    ASSERT_TRUE(parRegle.has_value());
    const auto parFichier = HeureLegale_DecalageDepuisTzif(octets, t);
    ASSERT_TRUE(parFichier.has_value());
    ASSERT_EQ(*parRegle, *parFichier) << t;
  }
}

TEST(HeureLegale, refuses_cut_and_malformed_zone_data) {
  const std::string image = thelvane::test::lire_fichier("/usr/share/zoneinfo/Europe/Paris");
  // 43 is one byte short of a header. 44 is a whole header with no tables, and as at least one
  // type is required, its block cannot fit.
  for (std::size_t taille : {std::size_t{0}, std::size_t{4}, std::size_t{43}, std::size_t{44},
                             std::size_t{200}, image.size() / 2}) {
    const std::span<const uint8_t> octets(reinterpret_cast<const uint8_t*>(image.data()), taille);
    EXPECT_FALSE(HeureLegale_DecalageDepuisTzif(octets, 0).has_value()) << taille;
  }
  std::string faux = image;
  // Byte 35 is the low byte of the first header's transition count. Changing it changes the
  // computed size of the first block, and so the place where a second header is looked for.
  faux[35] = '\x7f';  // a transition count far beyond the bytes there
  EXPECT_FALSE(HeureLegale_DecalageDepuisTzif(
                   {reinterpret_cast<const uint8_t*>(faux.data()), faux.size()}, 0)
                   .has_value());
  // In turn these lack a name, an offset and the second day rule, then give month 13, week 6, an
  // offset without digits, and text after a complete rule.
  for (const char* regle : {"", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0/3",
                            "CET-1CEST,M3.6.0,M10.5.0", "CET-x", "CET-1CEST,M3.5.0,M10.5.0/3x"})
    EXPECT_FALSE(HeureLegale_DecalageDepuisRegle(regle, 0).has_value()) << regle;
  // An offset without summer time is a full rule; an empty optional would not compare equal to 0.
  EXPECT_EQ(HeureLegale_DecalageDepuisRegle("UTC0", 0), 0);
}

TEST(HeureLegale, date_forms_take_fixed_positions_and_write_nothing_for_short_values) {
  // The last three entries fail at different steps: month 13 and 31 February pass the digit check
  // and are refused by HeureLegale_DepuisUtc, while the "x" stops at chiffres.
  const struct {
    std::string (*forme)(std::string_view);
    const char* entree;
    const char* attendu;
  } cas[] = {
      {Reponse_DateJJMMAAAA, "20240315", "15/03/2024"},
      {Reponse_DateJJMMAAAA, "2024031", ""},
      {Reponse_DateHeureFuseau, "20240315103000+0100", "15/03/2024 10:30:00 UTC+1"},
      {Reponse_DateHeureFuseau, "20240715103000+0200", "15/07/2024 10:30:00 UTC+2"},
      {Reponse_DateHeureFuseau, "20240115103000+0100", "15/01/2024 10:30:00 UTC+1"},
      {Reponse_DateHeureFuseau, "20240315103000", "15/03/2024 10:30:00"},
      {Reponse_DateHeureFuseau, "20240315103000+0300", "15/03/2024 10:30:00"},
      {Reponse_DateHeureFuseau, "2024031510300", ""},
      {Reponse_DateHeureLocale, "2024031510300", ""},
      {Reponse_DateHeureLocale, "20241315103000", ""},
      {Reponse_DateHeureLocale, "20240231103000", ""},
      {Reponse_DateHeureLocale, "2024x315103000", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(c.forme(c.entree), c.attendu) << c.entree;
}

}  // namespace
