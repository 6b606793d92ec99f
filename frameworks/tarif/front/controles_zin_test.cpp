/*
 * Builds requests as raw zones and compares the status of the three checks, or the result of one
 * function, with an expected value. The request cases start from one passing request, change a
 * copy of it and send it through essai::controler, which opens the tables and stops at the first
 * non-zero status. Repeated blocks run against small tables written here; dates, field contents,
 * numbers, the exclusion zone and the scratch buffer are tried by direct calls. The front's state
 * is shared, so a Paquet must be alive while controler runs: the tables are opened from the
 * package it installs there.
 */
#include "controles_zin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "essai/essai_front.h"

namespace thelvane::tarif {
namespace {

using essai::Groupe;

// A request of the test norm that passes every check: groups the front does not describe (1,
// 1910, 3500) around two acts, the second a travel allowance.
std::vector<Groupe> requete() {
  // The cases address these groups by index, p - 1, so a group added or moved here shifts their
  // indexes and expected statuses. Values must agree within an act: field 1 is the same in the
  // 1600 and the groups below it, field 2 of the 1600 names the act line's group, and the 1810
  // repeats the day of the 1610 (20240115 and 202401150000).
  return {
      {1, {"ps"}},
      {107, {"12345678", "", "01", "20240101", "20241231", ""}},
      {1410, {"3"}},
      {1600, {"1", "1610", "1", "", "", "", "", "", "", "5000", "", ""}},
      {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70",
              "1750", "", ""}},
      {1810, {"1", "202401150000"}},
      {2020, {"1", "2500"}},
      {3710, {"1", "011", "1", "1", "2500"}},
      {1600, {"2", "1620", "1", "", "", "", "", "", "", "250", "", ""}},
      {1620, {"2", "20240115", "IFD", "250", "1", "250", "250", "70", "175", "", "", ""}},
      {2020, {"2", "250"}},
      {1910, {"", "2750"}},
      {3700, {"0", ""}},
      {3730, {"386400"}},
      {3500, {"05"}},
  };
}

// Positions in requete(): 1 -> p 1, 107 -> 2, 1410 -> 3, 1600 -> 4, 1610 -> 5, 1810 -> 6,
// 2020 -> 7, 3710 -> 8, second act 9 to 11, 1910 -> 12, 3700 -> 13, 3730 -> 14.
// Running field count before 1610: 1 + 6 + 1 + 12 = 20.
using Changement = std::function<void(std::vector<Groupe>&)>;

// Takes the request by value, so the caller's stays whole. Every group with the number goes, not
// just the first: 1600 would remove both act references.
std::vector<Groupe> sans(std::vector<Groupe> r, uint16_t numero) {
  std::erase_if(r, [&](const Groupe& g) { return g.numero == numero; });
  return r;
}

class ControlesZin : public ::testing::Test {
 protected:
  // Built anew for each test. Its constructor makes it the front's package and its destructor
  // takes it away again, so no test inherits another's tables.
  essai::Paquet norme{essai::source_norme()};
};

TEST_F(ControlesZin, the_norm_package_is_built_and_a_whole_request_passes) {
  // Fatal, because without a package the tables of the next check could not be opened.
  ASSERT_EQ(norme.cr, ZUV_OK);
  EXPECT_EQ(essai::controler(essai::zone(requete())), ZUV_OK);
}

TEST_F(ControlesZin, request_cases_give_their_status) {
  struct Cas {
    const char* nom;
    Changement changer;
    // A base plus a position: 0xB000 + group number, 0xA800 + p, 0x9000 + c, 0xF900 + p, 0xE000 +
    // a. For the 1610's field 6, c = 20 + 6 = 26; the 1610 has 16 fields, so field 2 of the 1810
    // gives 20 + 16 + 2 = 38. An inserted group counts too: a 3720 put at index 13 has p 14 and
    // pushes the 3730 it excludes to p 15.
    uint16_t attendu;
  } cas[] = {
      {"no group at all: the first mandatory group", [](auto& r) { r.clear(); }, 0xB000 + 1410},
      {"mandatory 3700 absent", [](auto& r) { r = sans(r, 3700); }, 0xB000 + 3700},
      {"mandatory 3700 before mandatory 1410",
       [](auto& r) { r = sans(r, 3700); r.insert(r.begin(), Groupe{3700, {"0", ""}}); },
       0xB000 + 3700},
      {"one field more", [](auto& r) { r[2].champs.push_back("1"); }, 0xA800 + 3},
      {"one field less", [](auto& r) { r[6].champs.pop_back(); }, 0xA800 + 7},
      {"empty mandatory field of minimum 1", [](auto& r) { r[2].champs[0] = ""; }, 0x9000 + 8},
      {"empty mandatory field of minimum 0", [](auto& r) { r[12].champs[1] = ""; }, ZUV_OK},
      {"empty field of minimum 1 without 0x04", [](auto& r) { r[4].champs[3] = ""; }, ZUV_OK},
      {"maximum 0 is no limit", [](auto& r) { r[12].champs[1] = std::string(300, 'x'); }, ZUV_OK},
      {"longer than its maximum", [](auto& r) { r[4].champs[5] = "12345678"; }, 0x9000 + 26},
      {"29 February 2024", [](auto& r) { r[4].champs[1] = "20240229"; r[5].champs[1] = "20240229"; }, ZUV_OK},
      {"29 February 2000", [](auto& r) { r[4].champs[1] = "20000229"; r[5].champs[1] = "20000229"; }, ZUV_OK},
      {"29 February 2023", [](auto& r) { r[4].champs[1] = "20230229"; }, 0x9000 + 22},
      {"29 February 2100 in the 12-character form", [](auto& r) { r[5].champs[1] = "210002290000"; }, 0x9000 + 38},
      {"a NUL ends an upper-case test", [](auto& r) { r[4].champs[3] = std::string("C\0c", 3); }, ZUV_OK},
      {"a lower-case letter", [](auto& r) { r[4].champs[3] = "Cc"; }, 0x9000 + 24},
      {"trailing count 1 without its block", [](auto& r) { r[7].champs = {"1", "011", "1"}; }, 0xA800 + 8},
      {"trailing count 0", [](auto& r) { r[7].champs = {"1", "011", "0"}; }, ZUV_OK},
      {"two act lines under one act reference (TEXC)",
       [](auto& r) { r.insert(r.begin() + 5, Groupe{1620, {"1", "20240115", "IFD", "", "", "", "", "", "", "", "", ""}}); },
       0xF900 + 6},
      {"PMSS and the insurer's ceiling together (TEXC)",
       [](auto& r) { r.insert(r.begin() + 13, Groupe{3720, {""}}); }, 0xF900 + 15},
      {"a formula twice in a row (0x80)", [](auto& r) { r.insert(r.begin() + 8, r[7]); }, 0xB000 + 3710},
      {"a repeatable child twice in a row", [](auto& r) { r.insert(r.begin() + 7, r[6]); }, ZUV_OK},
      {"a formula at the top level", [](auto& r) { r.push_back(Groupe{3710, {"1", "011", "0"}}); }, 0xF900 + 16},
      {"a child listed before the last one (TGRP order)",
       [](auto& r) { std::swap(r[5], r[6]); }, 0xF900 + 7},
      {"act number differs from the act reference's", [](auto& r) { r[6].champs[0] = "9"; }, 0xE001},
      {"second 1610 whose execution differs from its date",
       [](auto& r) {
         // The first act keeps its matching dates, so the fault must come from the second act
         // line, hence a = 2 in 0xE002.
         r[9] = Groupe{1610, {"2", "20240116", "", "C", "", "", "", "", "", "", "", "", "", "", "", ""}};
         // The act reference must name the new act line, which leaves the date as the one
         // disagreement.
         r[8].champs[1] = "1610";
         // Index 10 puts the 1810 straight after its 1610 and before the 2020, the order TGRP asks
         // for; elsewhere the order could fail first.
         r.insert(r.begin() + 10, Groupe{1810, {"2", "20240117"}});
       },
       0xE002},
  };
  for (const auto& c : cas) {
    // A fresh copy each time, so the indexes in a change refer to requete() and not to what an
    // earlier case left.
    auto r = requete();
    c.changer(r);
    EXPECT_EQ(essai::controler(essai::zone(r)), c.attendu) << c.nom;
  }
}

// Static, so that a trace writer that captures nothing can reach it.
std::vector<std::string>& traces() {
  static std::vector<std::string> lignes;
  return lignes;
}

TEST_F(ControlesZin, traces_say_which_group_is_at_fault) {
  // The list outlives a test run, so lines of an earlier run could otherwise satisfy the search.
  traces().clear();
  etat_front().bActivationTrace = true;
  etat_front().ecrivain = [](int, const char* texte) { traces().push_back(texte); };
  auto r = requete();
  r.insert(r.begin() + 13, Groupe{3720, {""}});
  // p is 15, 0x0F, which is why the trace expected below ends in F90F. The message names 3730, the
  // later group of the excluded pair.
  EXPECT_EQ(essai::controler(essai::zone(r)), 0xF900 + 15);
  EXPECT_EQ(essai::controler(essai::zone(sans(requete(), 3700))), 0xB000 + 3700);
  // Tracing belongs to the shared state and is switched off before the search. The expectations
  // above do not leave the test when they fail, so these lines are still reached.
  etat_front().bActivationTrace = false;
  etat_front().ecrivain = nullptr;
  for (const char* attendu :
       {"Ce groupe 1 n est pas dans la table TCHPZIN",
        "... usSTSI_ControlerC9_A_C12 : info : ce groupe 3730 est exclu par un autre groupe",
        "... usSTSI_ControlerC9_A_C12 cr=0xF90F", "Le groupe 3700 est obligatoire dans la ZIN."})
    EXPECT_NE(std::find(traces().begin(), traces().end(), attendu), traces().end()) << attendu;
}

// A zero month or day is accepted: 20240099 passes although its day is 99, and 20240400 passes,
// while 20240431 fails because April has 30 days. The 12-character form passes with time 0000 and
// fails with 0001; a length of 10 is refused.
TEST(DateEtContenu, dates_types_and_sizes_follow_their_rules) {
  struct Date {
    const char* valeur;
    bool attendu;
  } dates[] = {
      {"20240229", true},      {"20000229", true},      {"20230229", false},
      {"21000229", false},     {"202402290000", true},  {"200002290000", true},
      {"202302290000", false}, {"210002290000", false}, {"202402290001", false},
      {"20241301", false},     {"20240099", true},      {"20240400", true},
      {"20240431", false},     {"2024010100", false},   {"2024O101", false},
  };
  for (const auto& d : dates)
    EXPECT_EQ(bSTSI_TesterDate(reinterpret_cast<const uint8_t*>(d.valeur), std::strlen(d.valeur)),
              d.attendu)
        << d.valeur;
  // Unlike bSTSI_TesterDate, this function takes a time of day, up to 23:59.
  EXPECT_TRUE(bSTSI_ValiderDate(2024, 2, 29, 23, 59));
  EXPECT_FALSE(bSTSI_ValiderDate(2024, 2, 29, 24, 0));
  EXPECT_FALSE(bSTSI_ValiderDate(2024, 13, 1, 0, 0));

  // The type sits in bits 4 to 6: 0xA0 gives (0xA0 >> 4) & 7 = 2, digits. An empty value fails
  // only if 0x04 is set and the minimum is above 0, so 0x80 passes and 0x84 fails with minimum 1.
  // Sizes bind free content too: "abc" is too short for a minimum of 5.
  struct Champ {
    uint16_t min, max;
    uint8_t descripteur;
    std::string valeur;
    bool attendu;
  } champs[] = {
      {1, 0, 0x80, "", true},           {1, 0, 0x84, "", false},         {0, 0, 0x84, "", true},
      {0, 3, 0x80, "AB 9", false},      {0, 0, 0x80, "AB 9", true},      {0, 0, 0x80, "ab", false},
      {0, 0, 0xA0, "1 2", false},       {0, 0, 0xA0, std::string("1\0x", 3), true},
      {0, 0, 0x90, "\x1f", false},      {0, 0, 0x90, "é-1", true},      {0, 0, 0xC0, std::string("\0\1", 2), true},
      {0, 0, 0xD0, "x", false},         {0, 0, 0xF0, "x", false},        {5, 0, 0xC0, "abc", false},
  };
  for (const auto& c : champs)
    EXPECT_EQ(bSTSI_FaireControle6_7_8_15(c.min, c.max, c.descripteur,
                                          reinterpret_cast<const uint8_t*>(c.valeur.data()),
                                          c.valeur.size()),
              c.attendu)
        << std::hex << int(c.descripteur) << " " << c.valeur;
}

TEST(DateEtContenu, numbers_never_keep_only_their_low_bits) {
  uint16_t v = 7;
  auto convertir = [&](const char* t) {
    return bSTSI_ConvertirEntier(&v, reinterpret_cast<const uint8_t*>(t), static_cast<uint8_t>(std::strlen(t)));
  };
  EXPECT_TRUE(convertir("65535"));
  EXPECT_EQ(v, 65535);
  EXPECT_FALSE(convertir("65536"));
  // A refused conversion leaves the result untouched; the low 16 bits of 65536 would have given 0.
  EXPECT_EQ(v, 65535);
  // Empty text is a valid 0, in line with the repeated blocks, where an empty count means no
  // block.
  EXPECT_TRUE(convertir(""));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(convertir("1a"));
  EXPECT_FALSE(bSTSI_ConvertirEntier(nullptr, reinterpret_cast<const uint8_t*>("1"), 1));
  char texte[16];
  uint64_t n = 0;
  // The largest 32-bit value takes ten characters. The text is read back through the returned
  // length, so the test does not rely on a final NUL.
  vSTSI_ConvertirChaine(texte, &n, 4294967295u);
  EXPECT_EQ(std::string(texte, n), "4294967295");
}

// Repeated blocks: a count before 3 members and a simple field after them; a count at the end
// of a group before 2 members.
const char* const TABLES_BLOCS = R"(TABLE TCHPZIN CLE 1
COLONNES U2 B1 U2 U2
L 5000|xA0|0|6
L 5000|x20|1|2
L 5000|x00|0|4
L 5000|x10|0|8
L 5000|x90|0|10
L 5001|x80|0|5
L 5001|xA0|0|3
L 5001|x20|0|2
L 5001|x20|0|2
TABLE TGRP
COLONNES U2 U2 B1
L 0|5000|x00
L 0|5001|x00
TABLE TEXC
COLONNES U1 U2
L 1|5000
)";

// A group's field count must equal what its counts announce. For 5000 that is 1 + 3 x count + 1,
// so a count of 2 needs 8 fields; for 5001 it is 2 + 2 x count, so 2 needs 6. The count field
// itself must be there even when nothing follows it.
TEST(BlocsRepetes, counts_decide_the_fields_of_a_block) {
  essai::Paquet paquet(essai::source_essai(TABLES_BLOCS));
  ASSERT_EQ(paquet.cr, ZUV_OK);
  // Each zone holds a single group, so p is 1 and c is the field's rank in the group. No
  // descriptor of these tables has 0x04, so neither group is missed when the other stands alone.
  struct Cas {
    Groupe groupe;
    uint16_t attendu;
  } cas[] = {
      {{5000, {"2", "1", "A", "x", "2", "B", "y", "fin"}}, ZUV_OK},
      {{5000, {"1", "1", "A", "x", "fin"}}, ZUV_OK},
      {{5000, {"2", "1", "A", "x", "2", "B", "y"}}, 0xA800 + 1},        // the field after the block
      {{5000, {"2", "1", "A", "x", "2", "B", "fin"}}, 0xA800 + 1},      // 5 block fields, not 6
      {{5000, {"2", "1", "A", "x", "Z", "B", "y", "fin"}}, 0x9000 + 5}, // second repetition's first
      {{5000, {"0", "fin"}}, ZUV_OK},
      {{5000, {"", "fin"}}, ZUV_OK},
      {{5000, {"0"}}, 0xA800 + 1},
      {{5000, {"X", "fin"}}, 0x9000 + 1},
      {{5000, {"65537", "1", "A", "x", "fin"}}, 0xA800 + 1},            // no 16-bit wrap to 1
      {{5000, {"86", "1", "A", "x", "fin"}}, 0xA800 + 1},               // 86 x 3 + 2 > 255: no 8-bit wrap
      {{5001, {"AB", "2", "12", "34", "56", "78"}}, ZUV_OK},
      {{5001, {"AB", "1"}}, 0xA800 + 1},
      {{5001, {"AB", "0"}}, ZUV_OK},
      {{5001, {"AB"}}, 0xA800 + 1},
  };
  for (const auto& c : cas)
    EXPECT_EQ(essai::controler(essai::zone({c.groupe})), c.attendu) << essai::hex(essai::zone({c.groupe}));
}

TEST(Exclusions, each_set_becomes_a_group_of_its_members) {
  essai::Paquet norme(essai::source_norme());
  essai::ZoneConstruite exclu;
  ASSERT_EQ(usSTSI_ChargerTableExclusionMemoire(&exclu.ctx), ZUV_OK);
  // Takes the bytes as they lie in memory, so the expected text follows the host's byte order, as
  // the members do.
  auto u16 = [](uint16_t g) { return essai::hex(reinterpret_cast<const uint8_t*>(&g), 2); };
  // Each member costs a length byte and two value bytes, so three members make 09 and two make 06.
  // The whole zone is compared: a set added to the norm's TEXC changes this text.
  EXPECT_EQ(exclu.octets(), "0001" "09" "02" + u16(1610) + "02" + u16(1620) + "02" + u16(1630) +
                                "0002" "06" "02" + u16(3720) + "02" + u16(3730));
  // Only the front's pointer is cleared; norme keeps its own and still releases the package at the
  // end.
  etat_front().GIPackage = nullptr;
  essai::ZoneConstruite vide;
  EXPECT_EQ(usSTSI_ChargerTableExclusionMemoire(&vide.ctx), ZUV_ERR_ARGUMENT);
}

TEST(LectureChamp, the_scratch_buffer_is_allocated_then_grown_once) {
  const auto o = essai::zone({{7, {"ab", std::string(3000, 'z')}}});
  essai::ZoneLue z(o);
  uint16_t g = 0;
  uint8_t n = 0;
  // A field is read from the current group, so the zone must first be moved onto one.
  ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z.ctx, &g, &n));
  essai::Tampon t;
  uint64_t lu = 0;
  ASSERT_TRUE(bSTSI_LireChampZone(&z.ctx, 1, &t.b, &t.capacite, &lu));
  // The initial size is used although the field has 2 bytes.
  EXPECT_EQ(t.capacite, 1024u);
  ASSERT_TRUE(bSTSI_LireChampZone(&z.ctx, 2, &t.b, &t.capacite, &lu));
  EXPECT_EQ(lu, 3000u);
  // Growth goes to the exact length of the field, with no margin.
  EXPECT_EQ(t.capacite, 3000u);
  // The group has two fields; a number beyond them is refused.
  EXPECT_FALSE(bSTSI_LireChampZone(&z.ctx, 3, &t.b, &t.capacite, &lu));
}

}  // namespace
}  // namespace thelvane::tarif
