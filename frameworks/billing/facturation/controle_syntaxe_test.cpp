// The syntax control of input zones over a small dictionary laid out for the tests, each zone
// tried whole and cut into blocks of every kind.
#include "controle_syntaxe.h"

#include "essai_facturation.h"

namespace {

using kob::essai::blocs_de;
using kob::essai::coupes;
using kob::essai::groupe;
using kob::essai::Octets;
using kob::essai::ZoneEssai;
using kob::test::DefChamp;
using kob::test::DefGroupe;
using kob::test::DictionnaireEnPlace;
using kob::test::octets;

// The cases build zones as bytes, cut them into blocks and compare the status returned with one
// worked out by hand. The ControleSyntaxe tests share the dictionary below, while ConformiteChamp
// installs a dictionary of one field for each verdict. Both fill the same module-global tables,
// and taking a dictionary down leaves those tables null instead of restoring what stood there
// before. A test that installs a second dictionary, or calls the fuzz harness, can therefore no
// longer count on the fixture's.
constexpr uint8_t F = kob::FONCTION_CHARGER_APPLI;  // 31

// Function 31 lists groups 100 (once at most) and 200 (any number of times). Groups 300 and 400
// are accepted for it too, but their records come after one of another function, where the
// presence step stops: they are not required.
std::vector<DefGroupe> dictionnaire() {
  // A field reads type, shortest length, longest length, presence, then its listed values. Group
  // 200 thus takes a mandatory number of 1 to 5 digits equal to 1, 2 or 3, a conditional
  // 8-character date, an optional 12-character date and an optional strict text of up to 4. The
  // record of group 900 must stay ahead of 300 and 400: without it those two would become required
  // and the well-formed zones would fail on presence.
  return {
      {100, F, 1, {{3, 1, 10, 1}, {3, 0, 10, 0}}},
      {200, F, 0,
       {{1, 1, 5, 1, {"1", "2", "3"}}, {9, 8, 8, 2}, {5, 12, 12, 0}, {8, 0, 4, 0}}},
      {900, 99, 0, {{14, 0, 0, 0}}},
      {300, F, 0, {{2, 0, 10, 0}}},
      {400, F, 0, {}},
  };
}

Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The number 0x0064 is 100; the length 4 covers 1 + 2 bytes for the field AB and 1 byte for the
// empty second field.
const Octets G100 = {0x00, 0x64, 0x04, 0x02, 'A', 'B', 0x00};
// With the default arguments the fields take 2 + 9 + 13 + 4 = 28 bytes, coded lengths included, so
// the group length is the single byte 0x1C.
Octets g200(const std::string& f1 = "2", const std::string& f3 = "202402291359") {
  return groupe(200, {octets(f1), octets("20000229"), octets(f3), octets("X Y")});
}

// Every way of cutting the zone into blocks: one block, every cut in two, blocks of 1, 2, 3, 7.
std::vector<std::vector<uint64_t>> decoupes(uint64_t total) {
  if (total == 0) return {{}};
  std::vector<std::vector<uint64_t>> c{{total}};
  // A zone of 7 bytes gets 6 cuts in two, hence 11 layouts with the others.
  for (uint64_t o = 1; o < total; ++o) c.push_back(coupes(total, {o}));
  // Blocks of one byte put each group number, and each length coded on several bytes, across a
  // block boundary.
  for (uint64_t t : {1, 2, 3, 7}) c.push_back(blocs_de(total, t));
  return c;
}

class ControleSyntaxe : public kob::test::AvecFrame {
 protected:
  // The zone is rebuilt for each call. Mode 0 leaves the conditional date of group 200 optional.
  kob::Statut controler(const Octets& zone, const std::vector<uint64_t>& blocs,
                        uint8_t fonction = F, uint8_t mode = 0) {
    ZoneEssai z = ZoneEssai::decoupee(zone, blocs);
    return kob::usCTControleDataIn(fonction, mode, z.zdata());
  }
  DictionnaireEnPlace dictionnaire_{dictionnaire()};
};

TEST_F(ControleSyntaxe, gives_each_status_of_the_control_whatever_the_blocks) {
  // Ordinals run over the whole zone: 0x9007 is the four fields of the first group plus the third
  // of the second, and 0x9003 the two fields of group 100 plus one. In the case of the length one
  // too long, group 100 swallows the first 0x00 of the next group as an empty field; the walk then
  // reads number 0xC81C, length 1, and a field length of 0x32 (the character 2), which is 50 bytes
  // where none are left.
  const struct {
    const char* cas;
    Octets zone;
    kob::Statut attendu;
  } cas[] = {
      {"well formed", G100 + g200(), 0},
      {"groups in another order, group 200 twice", g200() + G100 + g200("3"), 0},
      {"one byte too many", G100 + g200() + Octets{0x00}, 0xF810},
      {"group length one too long", Octets{0x00, 0x64, 0x05, 0x02, 'A', 'B', 0x00} + g200(),
       0xF810},
      {"group of length 0", g200() + Octets{0x00, 0x64, 0x00}, 0xF810},
      {"field length running past its group", Octets{0x00, 0x64, 0x03, 0x03, 'A', 'B'} + g200(),
       0xF810},
      {"a length on five bytes", Octets{0x00, 0x64, 0x85, 0, 0, 0, 0, 4} + g200(), 0xF810},
      {"the zone ends inside a group number", G100 + g200() + Octets{0x01}, 0xF810},
      {"group 100 missing", g200(), 0xB064},
      {"group 100 twice", G100 + g200() + G100, 0xB064},
      {"second group not accepted", G100 + groupe(500, {octets("X")}) + g200(), 0xA002},
      {"third field of the second group refused, after four fields",
       g200() + g200("2", "2024022913") + G100, 0x9007},
      {"elementary value refused", G100 + g200("4"), 0x9003},
      {"fewer fields than the dictionary's", G100 +
           groupe(200, {octets("1"), octets("20000229"), octets("202402291359")}), 0xA802},
      {"more fields than the dictionary's", G100 + groupe(200, {octets("1"), octets("20000229"),
                                                         octets("202402291359"), {}, {}}),
       0xA802},
      {"a field of unknown type", G100 + g200() + groupe(300, {octets("x")}), 0xFFFF},
      {"an empty optional field of unknown type", G100 + g200() + groupe(300, {{}}), 0},
      {"a group with no field in the dictionary", G100 + g200() + groupe(400, {{}}), 0xFFFF},
  };
  // No zone of the table is empty, so blocs[0] exists. The assertion stops at the first wrong
  // layout, which avoids one failure for each remaining cut.
  for (const auto& c : cas)
    for (const auto& blocs : decoupes(c.zone.size()))
      ASSERT_EQ(controler(c.zone, blocs), c.attendu)
          << c.cas << " in " << blocs.size() << " blocks, the first of " << blocs[0];
}

TEST_F(ControleSyntaxe, a_zone_without_blocks_passes_only_a_function_that_lists_no_group) {
  // The dictionary has no record for function 77, so nothing is required of the zone.
  EXPECT_EQ(controler({}, {}, 77), 0);
  EXPECT_EQ(controler({}, {}, F), 0xB064);
  // Called alone, the format and group steps find nothing to walk and accept; the 0xB064 above
  // comes from the presence step.
  ZoneEssai vide({});
  EXPECT_EQ(kob::usCTCtrlFormat(vide.zdata()), 0);
  EXPECT_EQ(kob::usCTCtrlGrpEtTLChp(F, 0, vide.zdata()), 0);
}

TEST_F(ControleSyntaxe, the_format_walk_of_the_documented_bytes) {
  // The accepted long zone codes its group length as 0x81 0x81, that is 129: one byte for the
  // field length 0x80 plus 128 bytes of data. With 0x81 0x80 the group holds 128 bytes and the
  // same field no longer fits.
  const Octets sept = {0x00, 0x64, 0x04, 0x02, 0x41, 0x42, 0x00};
  for (const auto& [zone, attendu] : std::vector<std::pair<Octets, kob::Statut>>{
           {sept, 0},
           {sept + Octets{0x00}, 0xF810},
           {{0x00, 0x64, 0x05, 0x02, 0x41, 0x42, 0x00}, 0xF810},
           {Octets{0x00, 0x07, 0x81, 0x81, 0x80} + Octets(128, 'x'), 0},  // 0x80: 128 bytes
           {{0x00, 0x07, 0x81, 0x80, 0x80}, 0xF810},
           {{0x00}, 0xF810},
           {{0x00, 0x07}, 0xF810},
       }) {
    ZoneEssai z = ZoneEssai::decoupee(zone, {zone.size()});
    EXPECT_EQ(kob::usCTCtrlFormat(z.zdata()), attendu) << zone.size();
  }
}

// One field of the definition given, in a group of its own (function 50): the field's verdict.
class ConformiteChamp : public kob::test::AvecFrame {
 protected:
  // Presence and format are skipped by calling steps 3 and 4 directly. The field is the first of
  // the zone, so a refusal reads 0x9001. The dictionary lasts for this call alone.
  kob::Statut verdict(const DefChamp& def, const std::string& valeur, uint8_t mode = 0) {
    DictionnaireEnPlace d({{700, 50, 0, {def}}});
    const Octets zone = groupe(700, {octets(valeur)});
    // Blocks of 3 bytes end the first block right after the group's number and length, and split
    // longer values.
    ZoneEssai z = ZoneEssai::decoupee(zone, blocs_de(zone.size(), 3));
    return kob::usCTCtrlGrpEtTLChp(50, mode, z.zdata());
  }
};

TEST_F(ConformiteChamp, lengths_classes_dates_presence_and_values) {
  constexpr kob::Statut OK = 0, REFUS = 0x9001;
  // The shortest length of date8 is 7 on purpose: "2023010" passes the length check and has to be
  // refused by the date check. An empty field that is not mandatory is accepted even below its
  // shortest length, as min3_fac and cond in mode 0 show. "000" counts as significant for a
  // mandatory number, whereas three spaces do not for a mandatory text.
  const DefChamp num{1, 1, 5, 1}, alpha_obl{3, 1, 10, 1}, alpha_fac{3, 0, 10, 0},
      strict{8, 0, 10, 0}, date8{9, 7, 8, 0}, date12{5, 12, 12, 0}, min3{1, 3, 4, 1},
      min3_fac{1, 3, 4, 0}, cond{3, 1, 10, 2}, valeurs{1, 1, 5, 1, {"1", "2", "3"}},
      valeurs_alpha{3, 1, 10, 1, {"AB"}}, valeurs_strict{8, 1, 10, 1, {"AB"}};
  const struct {
    DefChamp def;
    std::string valeur;
    uint8_t mode;
    kob::Statut attendu;
  } cas[] = {
      {num, "000", 0, OK},           {num, "12A", 0, REFUS},
      {alpha_obl, "   ", 0, REFUS},  {alpha_fac, "   ", 0, OK},
      {alpha_fac, "AZ 09", 0, OK},   {alpha_fac, "ab", 0, REFUS},
      {alpha_fac, "A-B", 0, REFUS},  {alpha_fac, "\xC9T", 0, REFUS},
      {strict, "AB  ", 0, OK},       {strict, "Ab", 0, REFUS},
      {date8, "20000229", 0, OK},    {date8, "19000229", 0, REFUS},
      {date8, "20230431", 0, REFUS}, {date8, "00000101", 0, OK},
      {date8, "20230100", 0, REFUS}, {date8, "2023010", 0, REFUS},
      {date12, "202312312359", 0, OK}, {date12, "202301011260", 0, REFUS},
      {date12, "202301012400", 0, REFUS},
      {min3, "12", 0, REFUS},        {min3, "12345", 0, REFUS},
      {min3_fac, "", 0, OK},         {min3_fac, "12", 0, REFUS},
      {cond, "", 0, OK},             {cond, "", 1, REFUS},
      {valeurs, "2", 0, OK},         {valeurs, "02", 0, OK},
      {valeurs, "4", 0, REFUS},      {valeurs, "21", 0, REFUS},
      {valeurs_alpha, "AB  ", 0, OK}, {valeurs_strict, "AB  ", 0, REFUS},
      {{2, 0, 10, 0}, "x", 0, 0xFFFF}, {{2, 0, 10, 0}, "", 0, OK},
      {{6, 0, 10, 0}, "a-\x01", 0, OK},
  };
  for (const auto& c : cas)
    EXPECT_EQ(verdict(c.def, c.valeur, c.mode), c.attendu)
        << "type " << int(c.def.type) << " \"" << c.valeur << "\" mode " << int(c.mode);
}

TEST_F(ConformiteChamp, a_value_the_tables_lack_refuses_the_field) {
  DictionnaireEnPlace d({{700, 50, 0, {{1, 1, 5, 1, {"1", "22"}}}}});
  // The values 1 and 22 occupy three characters, 22 at indices 1 and 2; a count of 2 leaves its
  // last digit outside the table, so the field is refused although its text matches.
  g_usNbComValElem = 2;  // the second value's characters are cut off
  const Octets zone = groupe(700, {octets("22")});
  ZoneEssai z = ZoneEssai::decoupee(zone, {zone.size()});
  EXPECT_EQ(kob::usCTCtrlGrpEtTLChp(50, 0, z.zdata()), 0x9001);
}

// A refusal far into a large zone keeps its family: the ordinal is capped, never wrapped round
// to 0 (which would read as success) or into the next family.
TEST_F(ControleSyntaxe, a_refusal_after_many_thousand_groups_or_fields_stays_a_refusal) {
  // Group 800 passes with one empty field, 801 fails on its field, and 802 is left out so that the
  // group itself is refused.
  DictionnaireEnPlace d({{800, 60, 0, {{14, 0, 0, 0}}}, {801, 60, 0, {{1, 1, 1, 1}}}});
  const Octets un_champ = {0x03, 0x20, 0x01, 0x00};  // group 800, one empty field
  Octets zone;
  // After 0x7000 groups of one field, the refused item has ordinal 0x7001. Uncapped, 0x9000 +
  // 0x7001 is 0x10001, which reads 0x0001 on 16 bits. The caps are 0x9000 + 0xFFF for a field and
  // 0xA000 + 0x7FF for a group, just below the 0xA800 family.
  for (int i = 0; i < 0x7000; ++i) zone.insert(zone.end(), un_champ.begin(), un_champ.end());
  Octets refus_champ = zone + groupe(801, {octets("A")});
  ZoneEssai z1 = ZoneEssai::decoupee(refus_champ, blocs_de(refus_champ.size(), 4096));
  EXPECT_EQ(kob::usCTCtrlGrpEtTLChp(60, 0, z1.zdata()), 0x9FFF);
  Octets refus_groupe = zone + groupe(802, {octets("A")});
  ZoneEssai z2 = ZoneEssai::decoupee(refus_groupe, blocs_de(refus_groupe.size(), 4096));
  EXPECT_EQ(kob::usCTCtrlGrpEtTLChp(60, 0, z2.zdata()), 0xA7FF);
}

TEST_F(ControleSyntaxe, reports_its_failures_in_the_trace) {
  kob::test::CaptureTraces traces;
  const Octets zone = G100 + g200() + G100;
  ZoneEssai z = ZoneEssai::decoupee(zone, {zone.size()});
  EXPECT_EQ(kob::usCTControleDataIn(F, 0, z.zdata()), 0xB064);
  EXPECT_TRUE(traces.contient("Le groupe 100 doit etre unique"));
  // The status counts the field over the zone (3), while the traces below count it within its
  // group (1).
  const Octets refuse = G100 + g200("4");
  ZoneEssai r = ZoneEssai::decoupee(refuse, {refuse.size()});
  EXPECT_EQ(kob::usCTControleDataIn(F, 0, r.zdata()), 0x9003);
  EXPECT_TRUE(traces.contient("Champ 1: Ne correspond a aucune valeur elementaire"));
  EXPECT_TRUE(traces.contient("Le champ 1 du groupe 200 n'est pas valide"));
  EXPECT_TRUE(traces.contient("usResultat = 0x9003"));
}

}  // namespace

// The fuzz harness, driven here over zones damaged on purpose, so that every test run exercises
// it: a byte changed, the zone cut short, a length byte made long, random bytes.
#define CONTROLE_SYNTAXE_FUZZ_DANS_LES_TESTS
#include "controle_syntaxe_fuzz.cpp"

#include <random>

namespace {

TEST_F(ControleSyntaxe, damaged_zones_give_statuses_never_a_read_past_a_block) {
  // A fixed seed makes each run damage the same bytes, so a failure can be reproduced.
  std::mt19937 g(21);
  // The fourth field is empty because the harness's dictionary gives it a longest length of 0.
  const Octets saine = G100 + groupe(200, {octets("2"), octets("20000229"),
                                           octets("202402291359"), {}});
  for (int essai = 0; essai < 1500; ++essai) {
    Octets o = saine;
    switch (essai % 4) {
      case 0: o[g() % o.size()] = static_cast<uint8_t>(g()); break;
      case 1: o.resize(g() % o.size()); break;
      // Values 0x80 to 0x87 cover the longest one-byte length, the four prefixes of longer lengths
      // and three refused codes.
      case 2: o[g() % o.size()] = static_cast<uint8_t>(0x80 + g() % 8); break;
      default:
        o.resize(g() % 64);
        for (uint8_t& b : o) b = static_cast<uint8_t>(g());
    }
    Octets entree{static_cast<uint8_t>(g())};
    // Bits 2 to 4 of the first byte announce 0 to 7 cuts, and as many cut bytes must follow or the
    // harness would take them from the zone. Values below 12 keep these blocks at 1 to 12 bytes.
    for (int c = (entree[0] >> 2) & 7; c > 0; --c) entree.push_back(static_cast<uint8_t>(g() % 12));
    entree.insert(entree.end(), o.begin(), o.end());
    controle_syntaxe_fuzz::exercer(entree.data(), entree.size());
  }
  // The harness's own dictionary accepts the sound zone.
  const Octets entree = Octets{0x01} + saine;
  controle_syntaxe_fuzz::exercer(entree.data(), entree.size());
}

}  // namespace
