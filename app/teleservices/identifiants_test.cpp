// Message and assertion identifiers and the assertion time stamp, on a clock that stands still:
// identifiers drawn within one instant must still all differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include "heure_fixe_test.h"
#include "horloge.h"
#include "horodatage.h"
#include "identifiants.h"

namespace {

// 2024-01-15 10:30:00 UTC.
constexpr int64_t kInstant = 1705314600;

TEST(Identifiants, DixMilleIdentifiantsAleatoiresDUneMemeSecondeSontDistinctsEtDeVersion4) {
  thelvane::test::HeureFixeUtc heure(kInstant);
  const std::regex forme("^_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> vus;
  unsigned cinquieme_max = 0;
  for (int i = 0; i < 10000; ++i) {
    char id[kTailleIdentifiantAleatoire];
    const std::string t = Identifiant_Aleatoire(id);
    ASSERT_TRUE(std::regex_match(t, forme)) << t;
    const unsigned cinquieme = std::stoul(t.substr(20, 4), nullptr, 16);
    ASSERT_GE(cinquieme, 0x8000u);
    ASSERT_LE(cinquieme, 0xBFFEu) << t;
    cinquieme_max = std::max(cinquieme_max, cinquieme);
    vus.insert(t);
  }
  EXPECT_EQ(vus.size(), 10000u);
  // The whole range is drawn, not a corner of it.
  EXPECT_GT(cinquieme_max, 0xB000u);
}

// The text of t, the 100-nanosecond count since 15 October 1582, in the version-1 layout.
std::string champs_de_temps(uint64_t t) {
  char texte[32];
  std::snprintf(texte, sizeof texte, "%08x-%04x-1%03x", static_cast<unsigned>(t & 0xFFFFFFFF),
                static_cast<unsigned>((t >> 32) & 0xFFFF), static_cast<unsigned>((t >> 48) & 0x0FFF));
  return texte;
}

TEST(Identifiants, LIdentifiantDeMessageGardeLaFormeTemporelleDeVersion1) {
  static thelvane::runtime::Instant instant{kInstant, 123456};
  const auto avant = thelvane::runtime::horloge_remplacer([] { return instant; });
  const std::regex forme("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  // 1582-10-15 to 1970-01-01 is 12219292800 s.
  const uint64_t t = (static_cast<uint64_t>(kInstant) + 12219292800ULL) * 10000000ULL + 1234560ULL;
  std::set<std::string> vus;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = UUID_Generer();
    ASSERT_TRUE(std::regex_match(id, forme)) << id;
    ASSERT_EQ(id.substr(0, 18), champs_de_temps(t)) << id;
    vus.insert(id);
  }
  // The same instant: the clock sequence and the node tell them apart.
  EXPECT_EQ(vus.size(), 1000u);
  // One process-wide buffer, overwritten by the next call.
  EXPECT_EQ(UUID_Generer(), UUID_Generer());
  thelvane::runtime::horloge_remplacer(avant);
}

TEST(Identifiants, LHorodatageEstLHeureUniverselleAuxMillisecondes) {
  struct Cas {
    int64_t secondes;
    int64_t microsecondes;
    const char* attendu;
  };
  static Cas courant{};
  for (const Cas& c : {Cas{kInstant, 987654, "2024-01-15T10:30:00.987Z"},
                       Cas{951782400, 999, "2000-02-29T00:00:00.000Z"},
                       Cas{1719791999, 1000, "2024-06-30T23:59:59.001Z"}}) {
    courant = c;
    const auto avant = thelvane::runtime::horloge_remplacer(
        [] { return thelvane::runtime::Instant{courant.secondes, courant.microsecondes}; });
    char t[kTailleHorodatage];
    EXPECT_STREQ(Horodatage_Assertion(t), c.attendu);
    thelvane::runtime::horloge_remplacer(avant);
  }
}

}  // namespace
