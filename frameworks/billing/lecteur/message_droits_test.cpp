// The reader message of a patient card built from the card management's record: the serial
// number in decimal, the record's data behind it, and records too short for their header refused
// before they are read (with the harness run over its seeds).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lecteur_kob.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "message_droits_fuzz.cpp"

namespace {

using Octets = std::vector<uint8_t>;

TEST(MessageDroits, writes_the_serial_number_in_twenty_decimal_digits) {
  struct Cas {
    Octets octets;
    uint16_t chiffres;
    std::string attendu;
  } const cas[] = {
      {{0x00, 0x01, 0xE2, 0x40}, 20, std::string(14, '0') + "123456"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 20, "00000000004294967295"},
      {{0x00, 0x01, 0xE2, 0x40}, 4, "3456"},  // the high digits do not fit
      {{0x12}, 0, ""},
  };
  for (const Cas& c : cas) {
    char texte[32];
    std::memset(texte, 'x', sizeof texte);
    kob::BufHexaToAsciiDecimal(c.octets.data(), texte, static_cast<uint16_t>(c.octets.size()), c.chiffres);
    EXPECT_EQ(std::string(texte), c.attendu);
  }
}

TEST(MessageDroits, the_message_is_the_type_the_serial_number_and_the_data) {
  const Octets record{'T', 0x00, 0x01, 0xE2, 0x40, 0x02, 'A', 'B'};
  Octets m(64, 0xEE);
  std::size_t lg = 0;
  ASSERT_EQ(kob::construire_message_orbile(record.data(), record.size(), m.data(), m.size(), &lg), 0);
  ASSERT_EQ(lg, record.size() + 16);
  EXPECT_EQ(std::string(m.begin(), m.begin() + static_cast<long>(lg)),
            "T" + std::string(14, '0') + "123456" + std::string("\x02" "AB"));
  // A record of its header alone gives exactly 21 bytes; one byte short of it is refused, and so
  // is a message buffer too small.
  lg = 0;
  EXPECT_EQ(kob::construire_message_orbile(record.data(), 5, m.data(), m.size(), &lg), 0);
  EXPECT_EQ(lg, 21u);
  EXPECT_EQ(kob::construire_message_orbile(record.data(), 4, m.data(), m.size(), &lg), 0xF0FF);
  EXPECT_EQ(kob::construire_message_orbile(nullptr, 0, m.data(), m.size(), &lg), 0xF0FF);
  EXPECT_EQ(kob::construire_message_orbile(record.data(), record.size(), m.data(), record.size() + 15, &lg), 0xF801);
}

TEST(MessageDroits, the_message_harness_runs_its_seeds_and_damaged_records) {
  std::vector<Octets> graines = message_droits_fuzz::graines();
  for (const auto& f : std::filesystem::directory_iterator(std::string(GRAINES_LECTEUR) + "/message_droits_fuzz")) {
    const std::string t = thelvane::test::lire_fichier(f.path().string());
    graines.emplace_back(t.begin(), t.end());
  }
  EXPECT_EQ(graines.size(), 2 * message_droits_fuzz::graines().size()) << "a file per seed";
  for (const Octets& graine : graines)
    for (std::size_t n = 0; n <= graine.size(); ++n) message_droits_fuzz::exercer(graine.data(), n);
}

}  // namespace
