/*
 * Calls the date checks, the validator and the comma writer on tables of cases and compares the
 * status, the buffer or the traced lines with what is expected. Each test runs on the fixture
 * EssaiCodec, which also supplies the trace switch and the captured lines. Those lines are cleared
 * between two traced calls, so that index 0 is again the entry line of the call under test.
 */
#include <cstring>
#include <string>

#include "codec_zone.h"
#include "essai_codec.h"

namespace {

using namespace kob::essai;

using ControlesZone = EssaiCodec;

TEST_F(ControlesZone, checks_dates_of_6_8_and_12_digits) {
  struct Cas {
    const char* date;
    kob::Statut attendu;
  };
  // February 29 separates the leap rules: 2000 divides by 400 and passes, 2100 divides by 100 but
  // not by 400 and fails.
  const Cas huit[] = {{"20240229", 0}, {"20000229", 0}, {"20230229", 1}, {"21000229", 1},
                      {"20241231", 0}, {"20241301", 1}, {"20240001", 1}, {"20240100", 1},
                      {"20240431", 1}, {"2024013A", 1}, {"2024 131", 1}};
  for (const Cas& c : huit) EXPECT_EQ(usMANIsDate8(c.date), c.attendu) << c.date;
  // The two year digits are used as they stand, so "00" is year 0, which divides by 400 and
  // accepts February 29.
  const Cas six[] = {{"000229", 0}, {"010229", 1}, {"991231", 0}, {"040229", 0}, {"99123A", 1}};
  for (const Cas& c : six) EXPECT_EQ(usMANIsDate6(c.date), c.attendu) << c.date;
  const Cas douze[] = {{"202401011260", 1}, {"202401012359", 0}, {"202401012400", 1},
                       {"202401010000", 0}, {"2024010112 0", 1}, {"20240101A200", 1}};
  for (const Cas& c : douze) EXPECT_EQ(usMANIsDate12(c.date), c.attendu) << c.date;
  EXPECT_EQ(usMANIsDate8(nullptr), 1);
}

TEST_F(ControlesZone, the_validator_traces_the_date_it_checks) {
  activer_traces(true);
  EXPECT_FALSE(bMANIsDateValide(2023, 2, 29, 10, 5));
  EXPECT_EQ(textes_traces(),
            (std::vector<std::string>{"bMANIsDateValide >> IN", "date = 29/02/2023, 10:05",
                                      "Date invalide", "bMANIsDateValide << OUT"}));
  effacer_lignes();
  usMANIsDate12("202401312359");
  ASSERT_FALSE(lignes().empty());
  EXPECT_EQ(lignes()[0].texte, "usMANIsDate12 >> IN");
  EXPECT_EQ(lignes()[0].module, 0);
  EXPECT_EQ(lignes()[1].texte, "date = 31/1/2024");
  EXPECT_EQ(lignes()[2].texte, "heure = 23:59");
  effacer_lignes();
  usMANIsDate6("240131");
  // No century is added to a 6-digit date: the year 24 is traced on four digits as 0024.
  EXPECT_EQ(lignes()[1].texte, "date = 31/01/0024");
}

TEST_F(ControlesZone, puts_the_comma_before_the_cents_of_an_amount) {
  struct Cas {
    const char* montant;
    kob::Statut statut;
    const char* resultat;
  };
  const Cas cas[] = {{"12345", 0, "123,45"},
                     {"07", 0, ",07"},
                     {"100", 0, "1,00"},
                     {"5", 0xF802, "5"},
                     {"", 0xF802, ""}};
  for (const Cas& c : cas) {
    char b[16] = {};
    std::strcpy(b, c.montant);
    uint16_t n = static_cast<uint16_t>(std::strlen(c.montant));
    EXPECT_EQ(usMANMontantLec(b, &n), c.statut) << c.montant;
    EXPECT_EQ(std::string(b, n), c.resultat);
  }
  uint16_t n = 2;
  EXPECT_EQ(usMANMontantLec(nullptr, &n), 0xF802);
}

}  // namespace
