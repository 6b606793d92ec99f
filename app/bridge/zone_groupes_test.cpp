/*
 * Checks a library that searches and edits, in place, zones of bytes made of groups laid end to
 * end: a two-byte id, a coded length, then fields that each carry their own coded length. Small
 * encoders build zones from lists of groups without calling the library, so results can be
 * compared byte for byte. Edits return the signed change in used length, and the caller adds it to
 * its own count before the next call. Fixed cases cover boundaries and refusals, while seeded
 * random runs compare the library with a list model and with a separate walk. The fixtures swap
 * two pieces of global state, the services table and ZoneFacture, and put them back after the
 * test.
 */
#include "zone_groupes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "services_pont.h"

// The fuzz harness, driven here over seeded inputs so that every test run exercises it.
#include "zone_groupes_fuzz.cpp"

namespace {

using Octets = std::vector<uint8_t>;

// A coded length written from the layout, independently of the library: one byte below 128,
// else 0x80 + n and n big-endian bytes, n moving at 256, 65536 and 0x1000000.
Octets lg(uint64_t v) {
  if (v < 128) return {static_cast<uint8_t>(v)};
  // For 300, n is 2: the first byte is 82, then the shifts by 8 and by 0 give 01 and 2C. Values
  // above 0xFFFFFFFF have no coded form, so callers must stay below that.
  const int n = v < 256 ? 1 : v < 65536 ? 2 : v < 0x1000000 ? 3 : 4;
  Octets o{static_cast<uint8_t>(0x80 + n)};
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return o;
}

// A group as the tests describe it. The library numbers fields from 1, so its field n is champs[n
// - 1]; the id is 16 bits wide because a zone stores it on two bytes.
struct G {
  uint16_t id;
  std::vector<std::string> champs;
  bool operator==(const G&) const = default;
};

// The content is built first because its length is written ahead of it. {104, {"a"}} has the
// content 01 61, two bytes, and comes out as 00 68 02 01 61. An empty field still takes one byte,
// its zero length.
Octets groupe(const G& g) {
  Octets contenu;
  for (const auto& c : g.champs) {
    const Octets l = lg(c.size());
    contenu.insert(contenu.end(), l.begin(), l.end());
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  Octets o{static_cast<uint8_t>(g.id >> 8), static_cast<uint8_t>(g.id)};
  const Octets l = lg(contenu.size());
  o.insert(o.end(), l.begin(), l.end());
  o.insert(o.end(), contenu.begin(), contenu.end());
  return o;
}

// A zone has no header, separator or end mark, so a group's offset is the sum of the sizes of the
// groups before it. An empty list gives an empty zone.
Octets zone(const std::vector<G>& gs) {
  Octets o;
  for (const auto& g : gs) {
    const Octets b = groupe(g);
    o.insert(o.end(), b.begin(), b.end());
  }
  return o;
}

// Reads two digits per byte; an odd last digit is dropped. Callers often split the text into
// adjacent literals, one per id, length or content, which the language joins before the call.
Octets hex(const std::string& h) {
  Octets o;
  for (size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return o;
}

// Gives a marker text for a missing field, so that it differs from a field that is present but
// empty, which comes back as "". The bytes are copied out, so the result stays valid when the zone
// changes.
std::string champ(int32_t g, int32_t o, int32_t n, const Octets& z) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (!KOB_Find_field(g, o, n, z.data(), z.size(), &d, &l)) return "<absent>";
  return std::string(reinterpret_cast<const char*>(d), l);
}

// Message boxes shown during a test.
std::vector<std::pair<std::string, std::string>> g_boites;
// Takes the place of the real message box: it keeps the text first and the title second, the order
// in which the expected pairs are written, and answers 1 at once instead of waiting for a user.
int32_t noter_boite(int64_t, const char* texte, const char* titre, int32_t) {
  g_boites.emplace_back(texte, titre);
  return 1;
}

// Base for the tests that look at message boxes. SetUp installs a table with noter_boite in it and
// keeps the one it replaced; TearDown puts that one back, so the change does not leak into other
// tests. The record is emptied each time, so a test sees its own boxes alone.
struct ZoneGroupesTest : ::testing::Test {
  ServicesPont avant;
  void SetUp() override {
    ServicesPont s;
    s.boite_message = noter_boite;
    avant = Pont_DefinirServices(s);
    g_boites.clear();
  }
  void TearDown() override { Pont_DefinirServices(avant); }
};

// The values come in pairs on either side of each point where the code grows: 127 and 128, 255 and
// 256, 65535 and 65536, 0xFFFFFF and 0x1000000.
TEST(ZoneGroupesLongueurs, codes_lengths_at_the_applications_thresholds_and_reads_them_back) {
  const struct {
    uint64_t valeur;
    const char* code;
  } cas[] = {
      {0, "00"},           {127, "7F"},           {128, "8180"},
      {255, "81FF"},       {256, "820100"},       {65535, "82FFFF"},
      {65536, "83010000"}, {0xFFFFFF, "83FFFFFF"}, {0x1000000, "8401000000"},
      {0xFFFFFFFF, "84FFFFFFFF"},
  };
  for (const auto& c : cas) {
    const Octets attendu = hex(c.code);
    uint8_t place[8] = {};
    // With no destination the call just returns the size, which lets a caller measure a length
    // before writing it.
    EXPECT_EQ(KOB_Put_length(c.valeur, nullptr), attendu.size()) << c.valeur;
    ASSERT_EQ(KOB_Put_length(c.valeur, place), attendu.size()) << c.valeur;
    EXPECT_EQ(Octets(place, place + attendu.size()), attendu) << c.valeur;
    EXPECT_EQ(KOB_Get_length(attendu.data()), c.valeur);
    // The test's own encoder is held to the same literal codes, because the expected zones of the
    // other tests are built with it.
    EXPECT_EQ(lg(c.valeur), attendu) << "test encoder";
  }
  // The 0x55 mark shows whether a refused value touched the destination. 0x100000000 would need
  // five length bytes, one more than the largest form.
  uint8_t place[8] = {0x55};
  EXPECT_EQ(KOB_Put_length(0x100000000ull, place), 0u);  // no coded form: nothing written
  EXPECT_EQ(place[0], 0x55);
}

TEST(ZoneGroupesLongueurs, reads_a_lone_80_as_zero_on_one_byte_and_81_80_as_128) {
  const Octets z = hex("0068" "80" "0069" "03" "80" "0141");  // group 104 empty; 105: "", "A"
  EXPECT_EQ(KOB_Get_struct_length(z.data()), 0u);
  // The next group starts after two id bytes, one length byte and no content, hence 3.
  EXPECT_EQ(KOB_Next_struct(z.data()), z.data() + 3);
  EXPECT_EQ(champ(104, 1, 1, z), "<absent>");
  EXPECT_EQ(champ(105, 1, 1, z), "");
  EXPECT_EQ(champ(105, 1, 2, z), "A");
  // The byte 80 means different things by position: alone it is the length 0, while after 81,
  // which announces one byte, it is the value 128.
  EXPECT_EQ(KOB_Get_length(hex("8180").data()), 128u);
  EXPECT_EQ(KOB_Get_binary(hex("01020304").data(), 3), 0x010203u);
  EXPECT_EQ(KOB_Get_binary(hex("01").data(), 0), 0u);
}

TEST(ZoneGroupesRecherche, counts_occurrences_per_id_and_reports_absence_as_the_used_length) {
  // The groups start at 0, 5, 10, 17 and 20 and the zone is 25 bytes long; the offsets expected
  // below follow from this.
  const Octets z = zone({{104, {"a"}}, {106, {"b"}}, {104, {"c", "d"}}, {1650, {}}, {1610, {"x"}}});
  const uint64_t u = z.size();
  EXPECT_EQ(KOB_Find_struct(104, 2, z.data(), u), 10u);
  EXPECT_EQ(champ(104, 2, 2, z), "d");
  // Two groups have id 104, so occurrence 3 is absent. Occurrences count from 1, so 0 is absent as
  // well. Offset 0 is a real position, which is why absence is reported as the used length
  // instead.
  EXPECT_EQ(KOB_Find_struct(104, 3, z.data(), u), u);
  EXPECT_EQ(KOB_Find_struct(104, 0, z.data(), u), u);
  EXPECT_EQ(KOB_Struct_exists(106, 1, z.data(), u), 1);
  EXPECT_EQ(KOB_Struct_exists(107, 1, z.data(), u), 0);
  // Any id in the range counts as an occurrence, in zone order and not in id order: 1650 at offset
  // 17 is the first and 1610 at offset 20 the second.
  EXPECT_EQ(KOB_Find_struct_in_range(1600, 100, 2, z.data(), u), 20u);  // 1650, then 1610
  EXPECT_EQ(KOB_Find_struct_in_range(1600, 0, 1, z.data(), u), u);
  Octets copie = z;
  // An offset equal to the size is accepted, since it is where an append writes; one more gives
  // null.
  EXPECT_EQ(KOB_Zone_at(copie.data(), u, u), copie.data() + u);
  EXPECT_EQ(KOB_Zone_at(copie.data(), u, u + 1), nullptr);
  EXPECT_EQ(KOB_Zone_rest(10, 4), 6u);
  // These differences are unsigned, so a start beyond the end must give 0 rather than wrap to a
  // huge length.
  EXPECT_EQ(KOB_Zone_rest(4, 10), 0u);
  EXPECT_EQ(KOB_Zone_span(0, 3, 9), 6u);
  EXPECT_EQ(KOB_Zone_span(0, 9, 3), 0u);
  EXPECT_EQ(KOB_End_of_zone(z.data(), u), u);
  // A sub-zone starting at a group is a zone.
  EXPECT_EQ(KOB_Find_struct(104, 1, z.data() + 5, u - 5), 5u);

  // Fields: past the last, of an empty group, field 0: absent, outputs untouched.
  const uint8_t* d = reinterpret_cast<const uint8_t*>(1);
  // Both outputs start with values no successful search here would give, so any write by a failed
  // one would show.
  uint64_t l = 77;
  EXPECT_EQ(KOB_Find_field(104, 1, 2, z.data(), u, &d, &l), 0);
  EXPECT_EQ(KOB_Find_field(1650, 1, 1, z.data(), u, &d, &l), 0);
  EXPECT_EQ(KOB_Find_field(104, 1, 0, z.data(), u, &d, &l), 0);
  EXPECT_EQ(d, reinterpret_cast<const uint8_t*>(1));
  EXPECT_EQ(l, 77u);

  // Used length 0: nothing, whatever the buffer holds.
  EXPECT_EQ(KOB_Find_struct(104, 1, z.data(), 0), 0u);
  EXPECT_EQ(KOB_For_each_struct(z.data(), 0, [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 9; }), 0);
}

TEST(ZoneGroupesRecherche, walks_every_group_in_order_until_the_function_answers) {
  // The groups take 5, 3 and 3 bytes. The third argument handed to the function counts from the
  // start of the group to the end of the zone, hence 11, 6 and 3.
  const Octets z = zone({{104, {"a"}}, {106, {}}, {104, {}}});
  // Static because a lambda without captures cannot reach an ordinary local. It outlives the test,
  // so it is cleared before use.
  static std::vector<std::pair<int32_t, uint64_t>> vus;
  vus.clear();
  EXPECT_EQ(KOB_For_each_struct(z.data(), z.size(), [](int32_t id, const uint8_t*, uint64_t reste) -> int64_t {
              vus.emplace_back(id, reste);
              return 0;
            }),
            static_cast<int64_t>(z.size()));
  EXPECT_EQ(vus, (std::vector<std::pair<int32_t, uint64_t>>{{104, 11}, {106, 6}, {104, 3}}));
  // An answer other than 0 ends the walk and becomes its result; when all answers are 0, as above,
  // the result is the offset reached.
  EXPECT_EQ(KOB_For_each_struct(z.data(), z.size(), [](int32_t id, const uint8_t*, uint64_t) -> int64_t {
              return id == 106 ? 42 : 0;
            }),
            42);
}

TEST(ZoneGroupesRecherche, reads_a_field_as_a_number_only_when_it_is_a_plain_positive_number) {
  const Octets z = zone({{5, {"12", "-3", "1A", "123456789012", " 7 ", "", "2147483648"}}});
  // Spaces around the digits are accepted, so " 7 " gives 7. A sign, a letter, an empty field and
  // 2147483648, one above the largest int32_t, are refused even though the output has 64 bits.
  const struct {
    int32_t n;
    int32_t resultat;
    int64_t nombre;
  } cas[] = {{1, 1, 12}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 1, 7}, {6, 0, 0}, {7, 0, 0}, {8, 0, -99}};
  for (const auto& c : cas) {
    // The -99 separates two failures: a field that is present but not acceptable sets the output
    // to 0, while the absent field 8 leaves it as it was.
    int64_t nombre = -99;
    EXPECT_EQ(KOB_Get_field_int(5, 1, c.n, z.data(), z.size(), &nombre), c.resultat) << c.n;
    EXPECT_EQ(nombre, c.nombre) << c.n;
  }
}

// One edit: the zone before, the operation (zone, capacity, used), the zone after and the
// change returned.
struct CasEdition {
  const char* nom;
  Octets avant;
  std::function<int64_t(uint8_t*, uint64_t, uint64_t)> operation;
  Octets apres;
  int64_t ecart;
};

std::string lettres(size_t n, char c = 'x') { return std::string(n, c); }

TEST_F(ZoneGroupesTest, edits_zones_byte_for_byte) {
  // Three groups of five bytes, at offsets 0, 5 and 10. Inserting a group of k empty fields, with
  // k up to 127, adds 3 + k bytes: 5 for two fields and 130 for 127.
  const Octets trois = zone({{104, {"a"}}, {106, {"b"}}, {104, {"c"}}});
  const std::vector<CasEdition> cas = {
      {"insert before occurrence 1 of the first group goes to offset 0", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_before(104, 1, z, c, u, 2020, 2); },
       zone({{2020, {"", ""}}, {104, {"a"}}, {106, {"b"}}, {104, {"c"}}}), 5},
      {"insert before occurrence 2", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_before(104, 2, z, c, u, 105, 0); },
       zone({{104, {"a"}}, {106, {"b"}}, {105, {}}, {104, {"c"}}}), 3},
      {"insert before an absent group appends", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_before(110, 1, z, c, u, 110, 1); },
       zone({{104, {"a"}}, {106, {"b"}}, {104, {"c"}}, {110, {""}}}), 4},
      {"insert after occurrence 1", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_after(104, 1, z, c, u, 105, 2); },
       zone({{104, {"a"}}, {105, {"", ""}}, {106, {"b"}}, {104, {"c"}}}), 5},
      {"insert after an absent group appends", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_after(104, 3, z, c, u, 7, 0); },
       zone({{104, {"a"}}, {106, {"b"}}, {104, {"c"}}, {7, {}}}), 3},
      {"insert at the used length", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_at(u, z, c, u, 65535, 127); },
       [&] { auto z = zone({{104, {"a"}}, {106, {"b"}}, {104, {"c"}}, {65535, std::vector<std::string>(127)}}); return z; }(),
       130},
      {"insert at an offset inside a group is refused", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Insert_struct_at(2, z, c, u, 1, 1); }, trois, 0},
      {"delete occurrence 2", trois,
       [](uint8_t* z, uint64_t, uint64_t u) { return KOB_Delete_struct(104, 2, z, u); },
       zone({{104, {"a"}}, {106, {"b"}}}), -5},
      {"delete an absent occurrence", trois,
       [](uint8_t* z, uint64_t, uint64_t u) { return KOB_Delete_struct(106, 2, z, u); }, trois, 0},
      {"replace a field by a longer value", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Replace_field(106, 1, 1, z, c, u, "1234", 4); },
       zone({{104, {"a"}}, {106, {"1234"}}, {104, {"c"}}}), 3},
      {"replace by nothing", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Replace_field(104, 2, 1, z, c, u, nullptr, 0); },
       zone({{104, {"a"}}, {106, {"b"}}, {104, {""}}}), -1},
      {"replace an absent field", trois,
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Replace_field(104, 2, 2, z, c, u, "q", 1); }, trois, 0},
      {"127 to 128 bytes grows the field's and the group's coded lengths",
       zone({{1, {lettres(127), lettres(126, 'y')}}, {2, {"z"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) {
         // The field gains one data byte and its length goes from 7F to 81 80. The content passes
         // from 255 to 257 bytes, so the group's length goes from 81 FF to 82 01 01: one byte more
         // again, 3 in all. The next case runs the other way, from 306 bytes behind the id down to
         // 2.
         const std::string v = lettres(128, 'w');
         return KOB_Replace_field(1, 1, 1, z, c, u, v.data(), v.size());
       },
       zone({{1, {lettres(128, 'w'), lettres(126, 'y')}}, {2, {"z"}}}), 3},
      {"300 bytes to none shrinks both coded lengths", zone({{1, {lettres(300)}}, {2, {"z"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Replace_field(1, 1, 1, z, c, u, "", 0); },
       zone({{1, {""}}, {2, {"z"}}}), -304},
      {"extend mode 1 pads in front", zone({{5, {"5"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Extend_field(5, 1, 1, z, c, u, 1, "0", 1); },
       zone({{5, {"05"}}}), 1},
      {"extend mode 0 appends", zone({{5, {"5", "k"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Extend_field(5, 1, 1, z, c, u, 0, "67", 2); },
       zone({{5, {"567", "k"}}}), 2},
      {"extend mode 0 across 128 moves the data behind the longer coded length",
       zone({{5, {lettres(127)}}, {6, {"k"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Extend_field(5, 1, 1, z, c, u, 0, "E", 1); },
       zone({{5, {lettres(127) + "E"}}, {6, {"k"}}}), 2},
      {"extend mode 1 across 128", zone({{5, {lettres(127)}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Extend_field(5, 1, 1, z, c, u, 1, "S", 1); },
       zone({{5, {"S" + lettres(127)}}}), 2},
      {"extend with another mode", zone({{5, {"5"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) { return KOB_Extend_field(5, 1, 1, z, c, u, 2, "0", 1); },
       zone({{5, {"5"}}}), 0},
      {"numbers without leading zeros", zone({{5, {"", "", "", "xx"}}}),
       [](uint8_t* z, uint64_t c, uint64_t u) {
         // Each call needs the used length left by the one before, hence u + e. The changes are 1,
         // 1, 4 and 0, since "-5" is as long as the "xx" it replaces.
         int64_t e = KOB_Replace_field_int(5, 1, 1, z, c, u, 0);
         e += KOB_Replace_field_int(5, 1, 2, z, c, u + e, 7);
         e += KOB_Replace_field_int(5, 1, 3, z, c, u + e, 1234);
         return e + KOB_Replace_field_int(5, 1, 4, z, c, u + e, -5);
       },
       zone({{5, {"0", "7", "1234", "-5"}}}), 6},
  };
  for (const auto& c : cas) {
    Octets z = c.avant;
    // The spare bytes are filled with EE, so an edit that reports more growth than it wrote brings
    // them into the comparison.
    z.resize(c.avant.size() + 400, 0xEE);
    const int64_t ecart = c.operation(z.data(), z.size(), c.avant.size());
    EXPECT_EQ(ecart, c.ecart) << c.nom;
    z.resize(c.avant.size() + ecart);
    EXPECT_EQ(z, c.apres) << c.nom;
  }
  // Among the cases are refusals, such as an offset inside a group or an unknown mode. They return
  // 0 without telling the user.
  EXPECT_TRUE(g_boites.empty());
}

TEST(ZoneGroupesEdition, rewrites_a_groups_length_and_writes_groups_within_their_room) {
  // The content is 121 bytes long, written 79: one length byte, 78, then 120 letters.
  Octets z = zone({{9, {lettres(120)}}, {3, {}}});
  const uint64_t u = z.size();
  // The call below takes no capacity, so the caller has to leave the room itself. Going from one
  // length byte to three uses two of these three spare bytes.
  z.resize(u + 3);
  EXPECT_EQ(KOB_Set_struct_length(300, z.data(), u), 2);  // 79 -> 82 01 2C
  EXPECT_EQ(Octets(z.begin(), z.begin() + 5), hex("0009" "82012C"));
  // What followed the old length has moved up by two. Both bytes are 78, the first being the
  // field's length, 120, and the second the letter x.
  EXPECT_EQ(Octets(z.begin() + 5, z.begin() + 7), hex("7878"));
  // The used length given must be the current one, two bytes longer since the first call. Going
  // back to 121 must restore every byte.
  EXPECT_EQ(KOB_Set_struct_length(121, z.data(), u + 2), -2);
  EXPECT_EQ(Octets(z.begin(), z.begin() + u), zone({{9, {lettres(120)}}, {3, {}}}));

  uint8_t place[140];
  EXPECT_EQ(KOB_Init_struct(0x1234, 2, place, sizeof place), 5u);
  EXPECT_EQ(Octets(place, place + 5), hex("1234" "02" "0000"));
  // 128 empty fields take 128 bytes of content, so the group's length needs two bytes: 2 + 2 + 128
  // = 132.
  EXPECT_EQ(KOB_Init_struct(7, 128, place, sizeof place), 132u);
  EXPECT_EQ(Octets(place, place + 4), hex("0007" "8180"));
  // The count is cut to what fits. Three bytes go to the id and length, which leaves three fields,
  // and the length written is that of the reduced group.
  EXPECT_EQ(KOB_Init_struct(7, 10, place, 6), 6u);  // three fields fit
  EXPECT_EQ(Octets(place, place + 6), hex("0007" "03" "000000"));
  // Two bytes cannot hold even an empty group, so nothing is laid out and 0 is returned.
  EXPECT_EQ(KOB_Init_struct(7, 1, place, 2), 0u);
}

// Zones received from the frameworks carry coded lengths longer than this library writes (255
// as 82 00 FF) and readers take any form: a field extended is rewritten in the short form, so
// its data moves down while the value goes behind it, and no byte of it may be lost.
TEST_F(ZoneGroupesTest, extends_a_field_whose_coded_length_is_longer_than_needed) {
  // Builds group 5 around a field whose length bytes are given literally, so they may be longer
  // than lg would write. The group's own length stays in the short form. Group 6 behind it shows
  // whether the tail was moved by the right distance.
  const auto avec_long = [](const std::string& entete_champ, const std::string& donnees) {
    Octets contenu = hex(entete_champ);
    contenu.insert(contenu.end(), donnees.begin(), donnees.end());
    Octets z{0x00, 0x05};
    const Octets l = lg(contenu.size());
    z.insert(z.end(), l.begin(), l.end());
    z.insert(z.end(), contenu.begin(), contenu.end());
    const Octets suite = zone({{6, {"k"}}});
    z.insert(z.end(), suite.begin(), suite.end());
    return z;
  };
  // In the second case the field takes 5 length bytes and 5 data bytes, 10 in all; after the edit
  // it takes 1 and 6. The change is -3 although a byte was added, so the sign of the change does
  // not follow from the value's size.
  const struct {
    const char* nom;
    Octets avant;
    int32_t mode;
    std::string valeur;
    Octets apres;
    int64_t ecart;
  } cas[] = {
      {"255 bytes as 82 00 FF, nothing appended", avec_long("8200FF", lettres(255)), 0, "",
       zone({{5, {lettres(255)}}, {6, {"k"}}}), -1},
      {"five bytes on four length bytes, one appended", avec_long("8400000005", "ABCDE"), 0, "X",
       zone({{5, {"ABCDEX"}}, {6, {"k"}}}), -3},
      {"five bytes on two length bytes, nothing appended", avec_long("8105", "ABCDE"), 0, "",
       zone({{5, {"ABCDE"}}, {6, {"k"}}}), -1},
      {"five bytes on four length bytes, one put in front", avec_long("8400000005", "ABCDE"), 1, "X",
       zone({{5, {"XABCDE"}}, {6, {"k"}}}), -3},
  };
  for (const auto& c : cas) {
    Octets z = c.avant;
    // The edits need at most the room already used; the EE bytes show up in the result if the tail
    // is moved too little.
    z.resize(c.avant.size() + 16, 0xEE);
    const int64_t ecart = KOB_Extend_field(5, 1, 1, z.data(), z.size(), c.avant.size(), c.mode,
                                           c.valeur.data(), c.valeur.size());
    EXPECT_EQ(ecart, c.ecart) << c.nom;
    z.resize(c.avant.size() + ecart);
    EXPECT_EQ(z, c.apres) << c.nom;
  }
}

TEST_F(ZoneGroupesTest, refuses_an_edit_that_does_not_fit_and_leaves_the_zone_unchanged) {
  const Octets avant = zone({{104, {"a"}}, {106, {"b"}}});
  Octets z = avant;
  // Four spare bytes, one fewer than the first edits below need: a group of two empty fields takes
  // 5, and replacing "a" by six characters also adds 5.
  z.resize(avant.size() + 4, 0xEE);
  const Octets copie = z;
  const uint64_t c = z.size(), u = avant.size();
  EXPECT_EQ(KOB_Insert_struct_before(106, 1, z.data(), c, u, 5, 2), 0);  // needs 5
  EXPECT_EQ(KOB_Insert_struct_after(106, 1, z.data(), c, u, 5, 2), 0);
  // The call is told of 500 more bytes than the buffer has, so that the count of 128 is the one
  // reason to refuse. It must therefore refuse before writing.
  EXPECT_EQ(KOB_Insert_struct_before(106, 1, z.data(), c + 500, u, 5, 128), 0);  // k above 127
  EXPECT_EQ(KOB_Replace_field(104, 1, 1, z.data(), c, u, "abcdef", 6), 0);
  EXPECT_EQ(KOB_Extend_field(104, 1, 1, z.data(), c, u, 0, "abcde", 5), 0);
  EXPECT_EQ(KOB_Replace_field_int(104, 1, 1, z.data(), c, u, 123456), 0);
  // The value has the same size as the field and would need no room; the edit is refused because
  // the lengths given contradict each other.
  EXPECT_EQ(KOB_Replace_field(104, 1, 1, z.data(), u - 1, u, "a", 1), 0);  // used above capacity
  // The copy includes the spare bytes, so a partial write behind the used length would be caught
  // too.
  EXPECT_EQ(z, copie);
  // Of all the refusals above, the three insertions show a box, in call order, with the function's
  // name as the title. Refused field edits are reported by their result alone.
  EXPECT_EQ(g_boites, (std::vector<std::pair<std::string, std::string>>{
                          {"Erreur interne", "KOB_Insert_struct_before"},
                          {"Erreur interne", "KOB_Insert_struct_after"},
                          {"Erreur interne", "KOB_Insert_struct_before"}}));
  // A group length written on more bytes than needed (82 00 02) shrinks when rewritten, but only
  // after the tail has moved: the move itself must fit.
  Octets long_non_minimal = hex("0005" "820002" "0141");
  const Octets avant_nm = long_non_minimal;
  long_non_minimal.resize(avant_nm.size() + 1);
  // The field grows by two bytes, then the group's length shrinks from three bytes to one, for a
  // net change of 0. With one spare byte the first move does not fit, so the edit is refused.
  EXPECT_EQ(KOB_Replace_field(5, 1, 1, long_non_minimal.data(), long_non_minimal.size(), avant_nm.size(), "ABC", 3), 0);
  EXPECT_EQ(Octets(long_non_minimal.begin(), long_non_minimal.begin() + avant_nm.size()), avant_nm);
  // With two spare bytes the same edit succeeds, yet also returns 0. The result cannot tell the
  // two outcomes apart, so the bytes are compared.
  long_non_minimal.resize(avant_nm.size() + 2);
  EXPECT_EQ(KOB_Replace_field(5, 1, 1, long_non_minimal.data(), long_non_minimal.size(), avant_nm.size(), "ABC", 3), 0);
  EXPECT_EQ(Octets(long_non_minimal.begin(), long_non_minimal.begin() + 5), hex("0005" "04" "03" "41"));
  // Exactly the room needed is enough.
  EXPECT_EQ(KOB_Replace_field(104, 1, 1, z.data(), c, u, "abcde", 5), 4);
}

TEST_F(ZoneGroupesTest, refuses_malformed_zones_without_reading_past_them) {
  const Octets bon = zone({{106, {"b"}}});
  const struct {
    const char* nom;
    Octets queue;
  } cas[] = {
      {"one byte left for an id", hex("00")},
      {"no coded length", hex("0068")},
      {"content past the used length", hex("0068" "05" "0141")},
      {"coded length bytes past the used length", hex("0068" "82" "01")},
      {"more than four length bytes", hex("0068" "85" "0000000001" "00")},
      {"a huge content length", hex("0068" "84" "FFFFFFFF" "00")},
  };
  // Each bad tail is put behind a sound group. A walk has to stop at the tail, since without a
  // usable length it cannot know where a next group would start.
  for (const auto& c : cas) {
    Octets avant = bon;
    avant.insert(avant.end(), c.queue.begin(), c.queue.end());
    const uint64_t u = avant.size();
    // Exact capacity: the address checker catches any access past it.
    std::vector<uint8_t> z(avant);
    EXPECT_EQ(KOB_Struct_exists(104, 1, z.data(), u), 0) << c.nom;
    EXPECT_EQ(KOB_Find_field(104, 1, 1, z.data(), u, nullptr, nullptr), 0) << c.nom;
    // Absence is the full used length, not the place where the walk had to stop.
    EXPECT_EQ(KOB_Find_struct(104, 1, z.data(), u), u) << c.nom;
    // The return value does give that place: 5, the end of the sound group. A null function is
    // accepted and the walk then simply measures.
    EXPECT_EQ(KOB_For_each_struct(z.data(), u, nullptr), static_cast<int64_t>(bon.size())) << c.nom;
    EXPECT_EQ(KOB_Insert_struct_before(104, 1, z.data(), u, u, 1, 0), 0) << c.nom;
    EXPECT_EQ(KOB_Insert_struct_after(110, 1, z.data(), u, u, 1, 0), 0) << c.nom;
    EXPECT_EQ(KOB_Delete_struct(104, 1, z.data(), u), 0) << c.nom;
    // Replacing by nothing and extending by nothing need no room, so lack of room cannot explain
    // these refusals.
    EXPECT_EQ(KOB_Replace_field(104, 1, 1, z.data(), u, u, "", 0), 0) << c.nom;
    EXPECT_EQ(KOB_Extend_field(104, 1, 1, z.data(), u, u, 1, "", 0), 0) << c.nom;
    EXPECT_EQ(z, avant) << c.nom;
    // The sound group in front stays usable.
    EXPECT_EQ(champ(106, 1, 1, z), "b") << c.nom;
  }
  // A sound group whose fields are not: the group is there, its fields are not readable.
  const Octets champs_faux[] = {hex("0068" "02" "0541"), hex("0068" "02" "8500"),
                                hex("0068" "03" "0041" "02")};
  // Field 2 is asked for each time. In the first two groups it cannot be reached because field 1
  // announces 5 bytes with one left, or five length bytes. In the third, field 1 is empty and
  // field 2 announces 65 bytes with one left.
  for (const Octets& faux : champs_faux) {
    Octets z = bon;
    z.insert(z.end(), faux.begin(), faux.end());
    const Octets avant = z;
    const uint64_t u = z.size();
    // Finding a group checks its own extent and not the lengths inside it, so the group exists
    // while its field edits are refused.
    EXPECT_EQ(KOB_Struct_exists(104, 1, z.data(), u), 1);
    EXPECT_EQ(KOB_Find_field(104, 1, 2, z.data(), u, nullptr, nullptr), 0);
    EXPECT_EQ(KOB_Replace_field(104, 1, 2, z.data(), u, u, "", 0), 0);
    EXPECT_EQ(KOB_Extend_field(104, 1, 2, z.data(), u, u, 0, "", 0), 0);
    EXPECT_EQ(z, avant);
  }
}

// A field edit of a group handed from its own start takes a short path; the same edit with a
// group in front of it (found by a walk) takes the general one. Both must give the same result
// and the same bytes, with lengths crossing 128 either way, long forms already in the group,
// values read from the zone itself, exact and missing room and malformed groups.
TEST_F(ZoneGroupesTest, a_group_edited_from_its_start_gives_what_a_walk_to_it_gives) {
  struct Cas {
    const char* nom;
    Octets cible;       // the group's bytes (and what may follow it)
    int32_t n;          // the field replaced
    std::string valeur;
    int64_t valeur_dans_zone = -1;  // >= 0: the value is read from the zone at this offset
    uint64_t marge = 256;           // room behind the used zone
  };
  // The last three cases set the room to the byte: replacing "a" by "abcd" adds 3 and fits in 3,
  // "abcde" adds 4 and does not, and a shorter value needs none.
  const Cas cas[] = {
      {"first field", zone({{7, {"", "", ""}}}), 1, "20261214"},
      {"last field", zone({{7, {"a", "bb", ""}}}), 3, "CONSULTATION DE REFERENCE"},
      {"shorter", zone({{7, {"abcdef", "x"}}}), 1, "ab"},
      {"emptied", zone({{7, {"abcdef", "x"}}}), 1, ""},
      {"same size", zone({{7, {"abc", "x"}}}), 1, "xyz"},
      {"field to 128", zone({{7, {"a", "b"}}}), 1, lettres(128)},
      {"field from 128", zone({{7, {lettres(128), "b"}}}), 1, "c"},
      {"group to 128", zone({{7, {lettres(120), ""}}}), 2, lettres(5)},
      {"group from 128", zone({{7, {lettres(120), lettres(6)}}}), 2, ""},
      {"long form earlier", zone({{7, {lettres(200), "", ""}}}), 3, "abc"},
      {"lone 80 length", hex("0007" "03" "80" "0141"), 2, "xyz"},
      {"field absent", zone({{7, {"a"}}}), 2, "x"},
      {"field zero", zone({{7, {"a"}}}), 0, "x"},
      {"group past the zone", hex("0007" "09" "0141"), 1, "x"},
      {"field past its group", hex("0007" "02" "0541" "42"), 1, "x"},
      {"field past its group later", hex("0007" "03" "00" "0541" "4242"), 2, "x"},
      {"followed by groups", zone({{7, {"a", "b"}}, {7, {"c"}}, {8, {"d"}}}), 2, "long value"},
      {"value from the tail", zone({{7, {"", "x"}}, {8, {"moved"}}}), 1, "", 9},
      {"exact room", zone({{7, {"a", "b"}}}), 1, "abcd", -1, 3},
      {"one short", zone({{7, {"a", "b"}}}), 1, "abcde", -1, 3},
      {"no room needed", zone({{7, {"abcd", "b"}}}), 1, "ab", -1, 0},
  };
  // Its id is not 7, so the group edited remains occurrence 1 of 7 in both buffers and the two
  // calls differ only in where that group lies.
  const Octets devant = zone({{3, {"front"}}});
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Short path: the group at the zone's start.
    Octets seul = c.cible;
    const uint64_t u_seul = seul.size();
    // Both buffers get the same number of spare bytes with the same filling, which lets them be
    // compared to their very end.
    seul.resize(u_seul + c.marge, 0xEE);
    // General path: the same group behind another one.
    Octets apres = devant;
    apres.insert(apres.end(), c.cible.begin(), c.cible.end());
    const uint64_t u_apres = apres.size();
    apres.resize(u_apres + c.marge, 0xEE);

    std::string valeur_seul = c.valeur, valeur_apres = c.valeur;
    const void* v_seul = valeur_seul.data();
    const void* v_apres = valeur_apres.data();
    uint64_t l = c.valeur.size();
    // The offset counts from the edited group, so the second buffer adds the size of the group in
    // front. The five bytes lie behind the field that grows: the edit moves its own source, and
    // both paths must still store the same value.
    if (c.valeur_dans_zone >= 0) {
      v_seul = seul.data() + c.valeur_dans_zone;
      v_apres = apres.data() + devant.size() + c.valeur_dans_zone;
      l = 5;
    }
    const int64_t e_seul =
        KOB_Replace_field(7, 1, c.n, seul.data(), seul.size(), u_seul, v_seul, l);
    const int64_t e_apres =
        KOB_Replace_field(7, 1, c.n, apres.data(), apres.size(), u_apres, v_apres, l);
    EXPECT_EQ(e_seul, e_apres);
    // Spare bytes are included, so the paths must also agree on what they leave behind the used
    // length. The group in front must not change at all.
    EXPECT_EQ(Octets(seul.begin(), seul.end()),
              Octets(apres.begin() + static_cast<std::ptrdiff_t>(devant.size()), apres.end()));
    EXPECT_EQ(Octets(apres.begin(), apres.begin() + static_cast<std::ptrdiff_t>(devant.size())),
              devant);
  }
  EXPECT_TRUE(g_boites.empty());
}

// Numbers are written in their own decimal text, at most 11 characters; a group is laid out
// with its empty fields whatever room and count it is given.
TEST_F(ZoneGroupesTest, writes_numbers_and_lays_out_groups_at_their_limits) {
  // The limit counts the sign: 99999999999 and -9999999999 both have 11 characters and pass, while
  // one more digit is refused on either side. INT64_MIN is worth its own case because its opposite
  // does not fit in int64_t.
  const struct {
    int64_t nombre;
    const char* texte;  // nullptr: refused
  } nombres[] = {
      {0, "0"},
      {7, "7"},
      {99999999, "99999999"},
      {100000000, "100000000"},
      {-1, "-1"},
      {99999999999, "99999999999"},
      {-9999999999, "-9999999999"},
      {100000000000, nullptr},
      {-99999999999, nullptr},
      {INT64_MIN, nullptr},
      {INT64_MAX, nullptr},
  };
  for (const auto& c : nombres) {
    SCOPED_TRACE(c.nombre);
    Octets z = zone({{7, {"x"}}});
    const uint64_t u = z.size();
    z.resize(u + 32);
    const int64_t e = KOB_Replace_field_int(7, 1, 1, z.data(), z.size(), u, c.nombre);
    z.resize(u + e);
    // A refusal returns 0, but so does writing "7" over "x", which has the same size. The field's
    // text is therefore checked either way.
    if (c.texte == nullptr) {
      EXPECT_EQ(e, 0);
      EXPECT_EQ(z, zone({{7, {"x"}}}));
    } else {
      EXPECT_EQ(z, zone({{7, {c.texte}}}));
    }
  }
  uint8_t place[200];
  // The room given is exactly k + 3 bytes: two for the id, one for the length and one per empty
  // field. The counts lie around 16 and 32, and at 127, the last with a one-byte length.
  for (const int32_t k : {0, 1, 16, 17, 32, 33, 127}) {
    SCOPED_TRACE(k);
    std::memset(place, 0xEE, sizeof place);
    EXPECT_EQ(KOB_Init_struct(9, k, place, static_cast<uint64_t>(k) + 3), static_cast<uint64_t>(k) + 3);
    EXPECT_EQ(Octets(place, place + k + 3), zone({{9, std::vector<std::string>(static_cast<size_t>(k))}}));
    // The first byte behind the group must keep its filling, even if the fields are cleared
    // several at a time.
    EXPECT_EQ(place[k + 3], 0xEE);
  }
  std::memset(place, 0xEE, sizeof place);
  EXPECT_EQ(KOB_Init_struct(9, 5, place, 7), 7u);  // four fields fit
  EXPECT_EQ(Octets(place, place + 8), hex("0009" "04" "00000000" "EE"));
  // A negative count is taken as zero and gives an empty group of three bytes.
  EXPECT_EQ(KOB_Init_struct(9, -2, place, 7), 3u);
  EXPECT_EQ(Octets(place, place + 3), hex("0009" "00"));
}

// The reference model: a list of groups, each a list of field texts.
struct Modele {
  // The order of the list is the order of the groups in the zone, so encoding it with zone() gives
  // the exact bytes the library should have produced.
  std::vector<G> groupes;
  // Index of occurrence o of id g, or -1.
  int trouver(int g, int o) const {
    int compte = 0;
    for (size_t i = 0; i < groupes.size(); ++i)
      if (groupes[i].id == g && ++compte == o) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(ZoneGroupesTest, matches_a_reference_model_over_random_edits) {
  // The seed is fixed so that a failing step can be reached again; the messages below give its
  // number.
  std::mt19937 alea(20261214);
  auto tirer = [&](int n) { return static_cast<int>(alea() % n); };
  const uint16_t ids[] = {101, 104, 105, 106, 1600, 1610};
  Modele m;
  // A mebibyte is far more than 1500 steps can fill. No edit is refused for lack of room, a case
  // the model does not represent.
  Octets z(1 << 20);
  uint64_t u = 0;
  for (int pas = 0; pas < 1500; ++pas) {
    // Occurrences go up to 3 and fields up to 4, so some draws name things that do not exist and
    // the handling of absence is compared as well.
    const int g = ids[tirer(6)], o = 1 + tirer(3), n = 1 + tirer(4);
    const int i = m.trouver(g, o);
    const int k = tirer(5);
    // About one value in ten may reach 399 characters, which makes coded lengths grow and shrink
    // past 128; the others have at most five.
    std::string v = lettres(tirer(10) == 0 ? tirer(400) : tirer(6), static_cast<char>('a' + tirer(26)));
    int64_t ecart = 0;
    switch (tirer(6)) {
      case 0: {
        const uint16_t id = ids[tirer(6)];
        ecart = KOB_Insert_struct_before(g, o, z.data(), z.size(), u, id, k);
        // For an absent group the library appends, before and after alike, so the model inserts at
        // its end. Otherwise the new group goes to index i here and to i + 1 in the next case.
        m.groupes.insert(i < 0 ? m.groupes.end() : m.groupes.begin() + i, G{id, std::vector<std::string>(k)});
        break;
      }
      case 1: {
        const uint16_t id = ids[tirer(6)];
        ecart = KOB_Insert_struct_after(g, o, z.data(), z.size(), u, id, k);
        m.groupes.insert(i < 0 ? m.groupes.end() : m.groupes.begin() + i + 1, G{id, std::vector<std::string>(k)});
        break;
      }
      case 2:
        // Skips the comparison too, which loses nothing since neither side has changed.
        if (tirer(2) != 0) continue;  // deletions rarer, so the zone grows
        ecart = KOB_Delete_struct(g, o, z.data(), u);
        if (i >= 0) m.groupes.erase(m.groupes.begin() + i);
        break;
      case 3:
        ecart = KOB_Replace_field(g, o, n, z.data(), z.size(), u, v.data(), v.size());
        // When the group or field is absent the model stays as it is, and the library must then
        // return 0.
        if (i >= 0 && n <= static_cast<int>(m.groupes[i].champs.size())) m.groupes[i].champs[n - 1] = v;
        break;
      case 4: {
        const int mode = tirer(2);
        ecart = KOB_Extend_field(g, o, n, z.data(), z.size(), u, mode, v.data(), v.size());
        if (i >= 0 && n <= static_cast<int>(m.groupes[i].champs.size())) {
          auto& c = m.groupes[i].champs[n - 1];
          c = mode == 1 ? v + c : c + v;
        }
        break;
      }
      case 5: {
        // Draws from -1000000 to 1000000, so signs and various digit counts occur.
        const int64_t x = static_cast<int64_t>(alea() % 2000001) - 1000000;
        ecart = KOB_Replace_field_int(g, o, n, z.data(), z.size(), u, x);
        if (i >= 0 && n <= static_cast<int>(m.groupes[i].champs.size()))
          m.groupes[i].champs[n - 1] = std::to_string(x);
        break;
      }
    }
    // u is unsigned and the change may be negative; the conversion wraps modulo 2^64 and the sum
    // still comes out right.
    u += ecart;
    const Octets attendu = zone(m.groupes);
    ASSERT_EQ(u, attendu.size()) << "step " << pas;
    ASSERT_TRUE(std::equal(attendu.begin(), attendu.end(), z.begin())) << "step " << pas;
  }
  // Guards the test itself: had the zone stayed nearly empty, the steps above would have compared
  // very little.
  EXPECT_GT(u, 2000u);
  EXPECT_TRUE(g_boites.empty());
}

TEST(ZoneGroupesFuzz, harness_holds_over_seeded_inputs) {
  // Group 5 holding "ABCDE" with its length on two bytes (81 05), extended by nothing in mode 0,
  // then group 6.
  const Octets long_non_minimal = hex("1000" "0005" "07" "8105" "4142434445" "0006" "02" "016B");
  // The input is two leading bytes, 10 00, followed by the zone; the inputs built below have the
  // same shape.
  zone_groupes_fuzz::exercer(long_non_minimal.data(), long_non_minimal.size());

  std::mt19937 alea(7);
  // Holds empty groups and fields, a repeated id, and lengths of 130 and 300, coded on two and
  // three bytes, so that the damage done below can fall on every form.
  const Octets sain = zone({{104, {"DUPONT", "", "JEAN", lettres(130)}}, {105, {"20240101", "0"}},
                            {106, {}}, {104, {"12", "-3"}}, {1610, {"x", lettres(300)}}});
  for (int i = 0; i < 3000; ++i) {
    Octets entree{static_cast<uint8_t>(alea()), static_cast<uint8_t>(alea())};
    // Even rounds overwrite up to three bytes of the sound zone, then cut it anywhere from nothing
    // to its full length. Such inputs stay close to a real zone and get past the first group more
    // often than pure noise.
    if (i % 2 == 0) {
      Octets z = sain;
      for (int n = alea() % 4; n > 0; --n) z[alea() % z.size()] = static_cast<uint8_t>(alea());
      z.resize(alea() % (z.size() + 1));
      entree.insert(entree.end(), z.begin(), z.end());
    } else {
      for (int n = alea() % 64; n > 0; --n) {
        const uint32_t r = alea();
        // A third of the bytes are 0 and a third run from 80 to 85, which a reader takes as the
        // start of a long length, 85 being one beyond the four bytes allowed. Evenly drawn bytes
        // would rarely hit these.
        entree.push_back(static_cast<uint8_t>(r % 3 == 0 ? 0 : r % 3 == 1 ? 0x80 + (r >> 8) % 6 : r >> 8));
      }
    }
    zone_groupes_fuzz::exercer(entree.data(), entree.size());
  }
  // A sound zone as it stands, too.
  Octets entree{0x31, 0x25};
  entree.insert(entree.end(), sain.begin(), sain.end());
  zone_groupes_fuzz::exercer(entree.data(), entree.size());
}

// The invoice zone, restored after each test.
struct EntentePrealable : ZoneGroupesTest {
  Octets tampon;
  ZoneGroupes avant_facture;
  void SetUp() override {
    ZoneGroupesTest::SetUp();
    avant_facture = ZoneFacture;
  }
  void TearDown() override {
    ZoneFacture = avant_facture;
    ZoneGroupesTest::TearDown();
  }
  // The spare room becomes part of the capacity, so marge decides whether the code under test can
  // insert anything.
  void facture(const std::vector<G>& gs, uint64_t marge = 1000) {
    tampon = zone(gs);
    const uint64_t u = tampon.size();
    tampon.resize(u + marge);
    ZoneFacture = ZoneGroupes{tampon.data(), tampon.size(), u, 0};
  }
  // Cuts at the used length held in ZoneFacture and not at the one facture started with, because
  // the code under test moves it.
  Octets contenu() const { return Octets(tampon.begin(), tampon.begin() + ZoneFacture.utilise); }
};

// Two lines, each a 1600 followed by a 1610; only the first is followed by an 1840. The arguments
// fill fields 4 and 8 of the second 1610, to be compared with "AMI1234567" and "2" in the first.
std::vector<G> deux_lignes(const std::string& code2, const std::string& champ8_2) {
  return {{1100, {"F"}},
          {1600, {"1", "1610", "1"}},
          {1610, {"", "", "", "AMI1234567", "", "", "", "2"}},
          {1840, {"", "AP01", "20260101"}},
          {1600, {"2", "1610", "2"}},
          {1610, {"", "", "", code2, "", "", "", champ8_2}}};
}

TEST_F(EntentePrealable, carries_the_prior_agreement_to_the_next_line_of_the_same_act) {
  facture(deux_lignes("AMI1234999", "2"));  // same first 7 characters
  EXPECT_EQ(Acte_ReporterEntentePrealable(2, 2), 1);
  auto attendu = deux_lignes("AMI1234999", "2");
  // The new group goes behind the second line's 1610, here the end of the zone. Fields 2 and 3 are
  // those of the first 1840, field 1 becomes "2", and a fourth, empty field is added to the three
  // of the source.
  attendu.push_back({1840, {"2", "AP01", "20260101", ""}});
  EXPECT_EQ(contenu(), zone(attendu));
}

TEST_F(EntentePrealable, leaves_the_invoice_alone_when_the_acts_differ_or_there_is_no_room) {
  // Each case departs in one point from a call that would carry the agreement over: "AMI1234" has
  // exactly the seven characters compared. In the case without room, 6 spare bytes are one short
  // of an empty group of four fields, which takes 3 + 4.
  const struct {
    const char* nom;
    std::vector<G> gs;
    int32_t b;
    uint64_t marge;
  } cas[] = {
      {"first line", deux_lignes("AMI1234", "2"), 1, 1000},
      {"other act code", deux_lignes("AMI9999", "2"), 2, 1000},
      {"other field 8", deux_lignes("AMI1234", "3"), 2, 1000},
      {"no room for the group", deux_lignes("AMI1234", "2"), 2, 6},
      {"previous line not an act", [] {
         // Element 1 is the first line's 1600; its second field no longer names 1610, so that line
         // does not count as an act.
         auto g = deux_lignes("AMI1234", "2");
         g[1].champs[1] = "1620";
         return g;
       }(), 2, 1000},
      {"no agreement", [] {
         auto g = deux_lignes("AMI1234", "2");
         // Element 3 is the 1840 group, the only one there is to copy.
         g.erase(g.begin() + 3);
         return g;
       }(), 2, 1000},
  };
  for (const auto& c : cas) {
    facture(c.gs, c.marge);
    EXPECT_EQ(Acte_ReporterEntentePrealable(2, c.b), 0) << c.nom;
    // The bytes are compared as well as the result, so a group inserted and then left half filled
    // would be noticed.
    EXPECT_EQ(contenu(), zone(c.gs)) << c.nom;
  }
}

// Searches remember the groups of the zone last walked; whatever changes the zone in between
// (its owner writing bytes in place, the used length moving, another zone at the same place, an
// edit of this library), every answer is the one a walk from the start gives. The walk below
// is written from the layout, independently of the library.
uint64_t occurrence_par_marche(const Octets& z, uint64_t u, int32_t g, int32_t o) {
  uint64_t p = 0;
  int32_t compte = 0;
  while (p < u) {
    // The smallest group has three bytes, two for the id and one for the length. Returning u
    // stands for both an absent occurrence and a malformed zone, as in the library.
    if (u - p < 3) return u;
    const uint8_t b = z[p + 2];
    uint64_t longueur = 0, t = 1;
    if (b > 0x80) {
      const uint64_t n = b - 0x80u;
      // From the first length byte on, n + 1 bytes are needed, so having n or fewer left is too
      // few. The byte 80 alone enters neither branch and keeps length 0 on one byte.
      if (n > 4 || u - (p + 2) <= n) return u;
      for (uint64_t i = 0; i < n; ++i) longueur = longueur << 8 | z[p + 3 + i];
      t = 1 + n;
    } else if (b < 0x80) {
      longueur = b;
    }
    // Written as a subtraction so that a length such as FFFFFFFF cannot overflow a sum. The right
    // side cannot go below zero, since the checks above made sure that the id and length bytes are
    // inside the zone.
    if (longueur > u - p - 2 - t) return u;
    // Counted only once the group is known to fit, so a matching id on a truncated group is not an
    // answer.
    if ((z[p] << 8 | z[p + 1]) == g && ++compte == o) return p;
    p += 2 + t + longueur;
  }
  return u;
}

TEST(ZoneGroupesRecherches, answer_as_a_walk_from_the_start_whatever_changed_the_zone) {
  std::mt19937 alea(67);
  auto tirer = [&](uint32_t n) { return static_cast<uint32_t>(alea() % n); };
  constexpr uint64_t kCapacite = 2048;
  Octets zones[2] = {Octets(kCapacite), Octets(kCapacite)};
  uint64_t utilises[2] = {0, 0};
  auto remplir = [&](int i) {
    // At most 39 groups of 21 bytes, 819 in all, well inside the capacity. With three ids for so
    // many groups, high occurrence numbers are often present.
    std::vector<G> gs;
    for (uint32_t k = tirer(40); k > 0; --k) {
      G g{static_cast<uint16_t>(1 + tirer(3)), {}};
      for (uint32_t c = tirer(4); c > 0; --c) g.champs.push_back(std::string(tirer(6), 'a'));
      gs.push_back(g);
    }
    const Octets z = zone(gs);
    // The new zone takes the same address as the old one, so an address alone cannot tell that
    // remembered groups are out of date. The zeros behind it are what a search meets when the used
    // length later moves up.
    std::fill(zones[i].begin(), zones[i].end(), 0);
    std::copy(z.begin(), z.end(), zones[i].begin());
    utilises[i] = z.size();
  };
  remplir(0);
  remplir(1);
  int courante = 0;
  for (int pas = 0; pas < 20000; ++pas) {
    Octets& z = zones[courante];
    // A reference, so the changes below are kept for this zone while the other one is current.
    uint64_t& u = utilises[courante];
    switch (tirer(12)) {
      case 0:  // the owner writes a byte in place
        // Three writes in four use a value from 0 to 7, which often makes another valid id or a
        // short length; the rest may be anything and often break the zone.
        if (u > 0) z[tirer(static_cast<uint32_t>(u))] = static_cast<uint8_t>(tirer(4) == 0 ? alea() : tirer(8));
        break;
      case 1:  // the used length moves
        // Goes from 0 to 15 bytes past the current value, below the capacity. The cut may fall
        // inside a group, or old bytes behind the zone may come into it.
        u = tirer(static_cast<uint32_t>(std::min<uint64_t>(u + 16, kCapacite)));
        break;
      // The zone may be malformed by now; the edit is then refused, returns 0 and leaves u as it
      // was.
      case 2:  // the library edits a field
        u += KOB_Replace_field(static_cast<int32_t>(1 + tirer(3)), static_cast<int32_t>(1 + tirer(5)),
                               static_cast<int32_t>(1 + tirer(3)), z.data(), kCapacite, u, "xyz",
                               tirer(4));
        break;
      case 3:  // a new zone laid over the old one
        remplir(courante);
        break;
      case 4:  // the other zone
        courante = 1 - courante;
        break;
      // Seven draws in twelve search, so several searches often run between two changes and
      // remembered positions really get used.
      default: {
        const auto g = static_cast<int32_t>(1 + tirer(3));
        const auto o = static_cast<int32_t>(1 + tirer(12));
        const uint64_t attendu = occurrence_par_marche(z, u, g, o);
        ASSERT_EQ(KOB_Find_struct(g, o, z.data(), u), attendu) << "step " << pas;
        // An empty zone gives 0 for both the answer and u, which counts as absent.
        ASSERT_EQ(KOB_Struct_exists(g, o, z.data(), u), attendu < u ? 1 : 0) << "step " << pas;
      }
    }
  }
}

TEST(ZoneGroupesRecherches, a_group_rewritten_in_place_is_found_where_it_now_is) {
  // Occurrence 2 of 7 is found, then the zone is laid again in place with the same length.
  Octets z = zone({{7, {"ab"}}, {8, {}}, {7, {"c"}}});
  // The groups start at 0, 6 and 9 and the zone is 14 bytes long.
  const uint64_t u = z.size();
  EXPECT_EQ(KOB_Find_struct(7, 2, z.data(), u), 9u);
  const Octets autre = zone({{7, {}}, {7, {"abcd"}}, {8, {}}});
  // The same length is essential: with address and used length unchanged, the contents alone show
  // that the groups have moved. The second 7 now follows an empty group of three bytes, hence
  // offset 3.
  ASSERT_EQ(autre.size(), u);
  std::copy(autre.begin(), autre.end(), z.begin());
  EXPECT_EQ(KOB_Find_struct(7, 2, z.data(), u), 3u);
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(KOB_Find_field(7, 2, 1, z.data(), u, &d, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), l), "abcd");
  // Id 8 occurs once in either layout, so a second occurrence must not appear from what was
  // remembered of the first.
  EXPECT_EQ(KOB_Struct_exists(8, 2, z.data(), u), 0);
}

}  // namespace
