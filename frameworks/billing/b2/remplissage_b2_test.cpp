// The fill of the B2 records from input groups, over tables 100, 101, 210, 211, 213 and 293 laid
// out in memory and the test scripts of fixtures/scripts/kobosx (module "factb2").
#include "remplissage_b2.h"

#include "codec_zone.h"
#include "essai_b2.h"
#include "jsapi.h"
#include "pont_script.h"
#include "recherches_b2.h"
#include "tables_reference.h"

namespace {

using kob::PositionZData;
using kob::essai::ZoneEssai;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;
using kob::test::TableEnPlace;
using kob::test::texte;

// One B2 field as the tests describe it: pos counts from 1 within the record. The defaults
// describe a plain field: blank default, no correspondences, no condition, overwriting allowed,
// and 0x99 in partie and genre, which lets the field through for the invoice and type the tests
// pass.
struct DefChpB2 {
  uint8_t pos, lg, type;
  uint8_t defaut = ' ';
  // Pairs an input byte with its two-character replacement. The constructor reads v[0] and v[1],
  // so each text must hold two characters.
  std::vector<std::pair<uint8_t, std::string>> corresp = {};
  // Rank of the condition, counted from 1 in the list given to TablesB2; 0 means unconditional. In
  // CONDITIONS, 2 therefore selects the row that compares with "3".
  uint8_t cond = 0;
  uint8_t blanc = 0;
  uint8_t partie = 0x99;
  uint8_t genre = 0x99;
  uint8_t decal = 0;
};
// One B2 type fed by an input field. final may be null, and nb_max comes after champs so that the
// descriptions can leave it out.
struct DefTypeB2 {
  const char* id;
  uint8_t relation;
  uint8_t mode;
  const char* final;
  std::vector<DefChpB2> champs;
  uint8_t nb_max = 0;
};
struct DefChampIn {
  uint8_t type;
  std::vector<DefTypeB2> types;
};
struct DefGrp {
  uint16_t id;
  std::vector<DefChampIn> champs;
};
// One row of table 213. Unlike B2 positions, pos counts from 0 here: pos 0 with lg 1 compares the
// first byte of the input field. sinon is the text written when the comparison does not hold.
struct DefCond {
  uint16_t groupe;
  uint8_t champ, pos, lg;
  std::string valeur;
  uint8_t blanc;
  std::string sinon;
};

// The B2 tables of a description, in place while the object lives.
class TablesB2 {
 public:
  // Flattens the nested description into the linked tables. Each parent row is pushed before its
  // children and stores the child table's size at that moment as its first index. With GROUPES,
  // the rows of 101, 102, 104 and 130 start at 0, 3, 6 and 7 in table 101, since the first three
  // hold 3, 3 and 1 fields.
  TablesB2(const std::vector<DefGrp>& groupes, const std::vector<DefCond>& conditions) {
    for (const DefGrp& g : groupes) {
      t100_.push_back({g.id, 3, 0, static_cast<uint8_t>(g.champs.size()),
                       static_cast<uint16_t>(t101_.size())});
      for (const DefChampIn& c : g.champs) {
        t101_.push_back({c.type, 0, 0, 0, static_cast<uint8_t>(c.types.size()), 0,
                         static_cast<uint16_t>(t210_.size()), 0});
        for (const DefTypeB2& t : c.types) {
          const char* f = t.final != nullptr ? t.final : "  ";
          // Child counts are narrowed to 8 bits and first indexes to 16, without a check. A
          // description must stay within 255 children per row and 65535 rows per table, or the
          // links would wrap silently.
          t210_.push_back({{t.id[0], t.id[1]}, 0, t.relation, t.mode, {f[0], f[1]}, t.nb_max,
                           static_cast<uint8_t>(t.champs.size()), static_cast<uint16_t>(t211_.size())});
          for (const DefChpB2& b : t.champs) {
            t211_.push_back({b.partie, b.genre, b.pos, b.lg, b.type, b.decal, b.defaut,
                             static_cast<uint8_t>(b.corresp.size()), b.cond, b.blanc,
                             static_cast<uint16_t>(t293_.size())});
            for (const auto& [cle, v] : b.corresp) t293_.push_back({cle, {v[0], v[1]}});
          }
        }
      }
    }
    // All the texts are stored before any row of table 213 is built. The rows keep raw pointers
    // from data(), and a later push_back could move the strings and leave those pointers dangling.
    for (const DefCond& c : conditions) {
      textes_.push_back(c.valeur);
      textes_.push_back(c.sinon);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      const DefCond& c = conditions[i];
      // Each condition owns two neighbouring texts: condition i takes 2i for the compared value
      // and 2i + 1 for the replacement, so the second condition uses texts 2 and 3.
      t213_.push_back({c.groupe, c.champ, c.pos, c.lg, textes_[2 * i].data(), c.blanc,
                       textes_[2 * i + 1].data()});
    }
    // Put in place only when every vector has its final content, so that rows and counts agree.
    p100_ = std::make_unique<TableEnPlace<ComGrp, uint16_t>>(g_stComGrp, g_usNbComGrp, t100_);
    p101_ = std::make_unique<TableEnPlace<ComChpGrp, uint16_t>>(g_stComChpGrp, g_usNbComChpGrp, t101_);
    p210_ = std::make_unique<TableEnPlace<MefDefTypeB2, uint16_t>>(g_stMefDefTypeB2, g_usNbMefDefTypeB2, t210_);
    p211_ = std::make_unique<TableEnPlace<MefDefChpB2, uint16_t>>(g_stMefDefChpB2, g_usNbMefDefChpB2, t211_);
    p213_ = std::make_unique<TableEnPlace<MefDefChpB2Cond, uint16_t>>(g_stMefDefChpB2Cond, g_usNbMefDefChpB2Cond, t213_);
    p293_ = std::make_unique<TableEnPlace<ValChpB2, uint16_t>>(g_stMefCRL2Val, g_usNbMefCRL2Val, t293_);
  }

 private:
  std::vector<ComGrp> t100_;
  std::vector<ComChpGrp> t101_;
  std::vector<MefDefTypeB2> t210_;
  std::vector<MefDefChpB2> t211_;
  std::vector<MefDefChpB2Cond> t213_;
  std::vector<ValChpB2> t293_;
  // Backing storage for the pointers held in t213_; it must not change once the constructor has
  // run.
  std::vector<std::string> textes_;
  // Declared after the row vectors on purpose of order: members are destroyed in reverse, so these
  // holders go away while the rows and texts still exist.
  std::unique_ptr<TableEnPlace<ComGrp, uint16_t>> p100_;
  std::unique_ptr<TableEnPlace<ComChpGrp, uint16_t>> p101_;
  std::unique_ptr<TableEnPlace<MefDefTypeB2, uint16_t>> p210_;
  std::unique_ptr<TableEnPlace<MefDefChpB2, uint16_t>> p211_;
  std::unique_ptr<TableEnPlace<MefDefChpB2Cond, uint16_t>> p213_;
  std::unique_ptr<TableEnPlace<ValChpB2, uint16_t>> p293_;
};

class Remplissage : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "factb2"));
    // Setting 2 governs the occurrence script: 0 lets it answer normally, 1 makes it refuse and 2
    // makes it fail in the engine. Starting from 0 keeps one test's choice from reaching the next.
    regler(2, 0);
  }
  void TearDown() override { scripts_.arreter(); }
  // Calls the script function EssaiRegler in the current context, so the scripts must already be
  // started. A failed assertion here ends only this helper, not the test that called it.
  void regler(int quoi, int valeur) {
    const kob::EnvironnementScripts& env = kob::environnement_scripts();
    jsval args[2] = {INT_TO_JSVAL(quoi), INT_TO_JSVAL(valeur)};
    jsval r = JSVAL_VOID;
    ASSERT_TRUE(KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, "EssaiRegler", 2, args, &r));
  }

  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
};

// The description of the invoice of the tests (1-based positions within the records).
const std::vector<DefGrp> GROUPES = {
    {101,
     {{1, {{"1A", 0, 0, nullptr, {{3, 5, 1}}}}},                       // 42 -> 00042
      {3, {{"1A", 0, 0, nullptr, {{10, 5, 3}, {60, 2, 3, ' ', {}, 0, 0, 2}}}}},  // AB; DRE only
      {1, {{"1A", 0, 0, nullptr, {{20, 6, 4}}}}}}},                    // 12-character date
    {102,
     {{1, {{"2A", 0, 0, nullptr, {{2, 2, 3, ' ', {{'1', "C1"}, {'2', "C2"}}}}}}},
      {3, {{"2A", 0, 0, nullptr, {{10, 3, 1, '0'}}}}},                  // default 0 -> 000
      {3,
       {{"2A", 0, 0, nullptr,
         {{20, 2, 3, ' ', {}, 1}, {30, 2, 3, ' ', {}, 2}, {41, 3, 3, ' ', {}, 0, 1}}},
        {"3A", 0, 1, nullptr, {{50, 2, 3}}}}}}},                         // every 3A
    {104, {{9, {{"1A", 0, 0, nullptr, {{30, 6, 4}}}}}}},                // 8-character date
    {130,
     {{3, {{"4A", 1, 0, nullptr, {{2, 5, 3}}}}},                        // the act's record
      {1, {{"4D", 1, 2, "4X", {{10, 6, 1}}}}}}},                        // its detail records
};
// Both rows look at the first byte of field 1 of group 102. The test input holds "2" there, so
// condition 1 is met and condition 2 is not, which covers both outcomes in one fill.
const std::vector<DefCond> CONDITIONS = {{102, 1, 0, 1, "2", 0, " "}, {102, 1, 0, 1, "3", 0, "NO"}};

// Ten records, 1280 bytes. The acts are records 4 and 7, so the first run holds details 5 and 6
// and the second holds 8. No 4X exists, so the runs must end without meeting their final
// identifier. QQQ sits at offset 40, position 41, to oppose the blank-only field.
Octets partie_vierge() {
  return concat({enregistrement("1A"), enregistrement("2A", {{40, "QQQ"}}), enregistrement("3A"),
                 enregistrement("3A"), enregistrement("4A"), enregistrement("4D"),
                 enregistrement("4D"), enregistrement("4A"), enregistrement("4D"),
                 enregistrement("5A")});
}

// The two groups 130 are two successive acts, and each must reach its own 4A and 4D records.
Octets entree_type() {
  return concat({groupe(101, {octets("42"), octets("AB"), octets("202612141830")}),
                 groupe(102, {octets("2"), octets("X"), octets("ZZ")}),
                 groupe(104, {octets("20261214")}),
                 groupe(130, {octets("C1"), octets("150")}),
                 groupe(130, {octets("C2"), octets("275")})});
}

TEST_F(Remplissage, EnregistrementsRemplisDepuisLesGroupes) {
  TablesB2 tables(GROUPES, CONDITIONS);
  const Octets in = entree_type();
  const Octets vierge = partie_vierge();
  const Octets prefixe(13, 0xEE);  // the part starts inside the zone, across two blocks
  const Octets sortie = concat({prefixe, vierge});
  ZoneEssai zin = ZoneEssai::decoupee(in, {10, in.size() - 10});
  // The cut at 300 falls at byte 31 of record 2, because 300 - 13 - 256 = 31. The identifier of
  // that 3A lies in the first block and the field at position 50 in the second, so locating and
  // writing must both cross blocks.
  ZoneEssai zout = ZoneEssai::decoupee(sortie, {300, sortie.size() - 300});
  ASSERT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', zout.position(13), vierge.size(), zin.zdata(),
                                      zout.zdata()),
            0);
  Octets attendu = vierge;
  // Takes a record counted from 0 and a position counted from 1: record 3, position 50 gives 3 *
  // 128 + 49 = 433 in the part.
  const auto ecrire = [&](int rec, int pos1, const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
      attendu[rec * 128 + pos1 - 1 + i] = static_cast<uint8_t>(t[i]);
  };
  ecrire(0, 3, "00042");
  // Position 60 has no expected write: that field is limited to partie 2 while the call passes
  // invoice 1.
  ecrire(0, 10, "AB   ");
  // Characters 3 to 8 of the 12 are kept, dropping the century and the time; the 8-character form
  // gives the same six.
  ecrire(0, 20, "261214");
  ecrire(0, 30, "261214");
  ecrire(1, 2, "C2");
  // The input "X" does not appear: a default of '0' fills the whole length.
  ecrire(1, 10, "000");
  ecrire(1, 20, "ZZ");
  ecrire(1, 30, "NO");    // condition not met: the replacement text
  ecrire(2, 50, "ZZ");    // mode 1: every 3A
  ecrire(3, 50, "ZZ");
  ecrire(4, 2, "C1   ");  // act 1
  // Mode 2 repeats the amount in every 4D of the act's run. Record 8 belongs to the next act and
  // must get 275 instead.
  ecrire(5, 10, "000150");
  ecrire(6, 10, "000150");
  ecrire(7, 2, "C2   ");  // act 2
  ecrire(8, 10, "000275");
  const Octets obtenu = zout.octets();
  EXPECT_EQ(Octets(obtenu.begin(), obtenu.begin() + 13), prefixe);
  // Comparing the whole part also catches a write to a place no expectation mentions.
  EXPECT_EQ(Octets(obtenu.begin() + 13, obtenu.end()), attendu);
  EXPECT_EQ(texte(obtenu, 13 + 128 + 40, 3), "QQQ");  // blank-only field kept
}

TEST_F(Remplissage, EchecsQuiArretentOuNon) {
  // Group 105: its first field's B2 field leaves the record (refused, rest of the group
  // skipped); group 106 is still filled.
  std::vector<DefGrp> g = GROUPES;
  // Position 126 with length 5 would reach byte 130 of a 128-byte record. The second field is
  // valid by itself, so its absence from the output shows that the rest of the group was skipped.
  g.push_back({105, {{3, {{"5A", 0, 0, nullptr, {{126, 5, 3}}}}}, {3, {{"5A", 0, 0, nullptr, {{10, 2, 3}}}}}}});
  g.push_back({106, {{3, {{"5A", 0, 1, nullptr, {{20, 2, 3}}}}}}});  // mode 1: no script
  TablesB2 tables(g, CONDITIONS);
  const Octets vierge = partie_vierge();
  {
    const Octets in = concat({groupe(105, {octets("AA"), octets("BB")}), groupe(106, {octets("CC")})});
    ZoneEssai zin = ZoneEssai::decoupee(in, {in.size()});
    ZoneEssai zout = ZoneEssai::decoupee(vierge, {vierge.size()});
    EXPECT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, vierge.size(), zin.zdata(), zout.zdata()), 0);
    const Octets o = zout.octets();
    EXPECT_EQ(texte(o, 9 * 128 + 9, 2), "  ");
    EXPECT_EQ(texte(o, 9 * 128 + 19, 2), "CC");
    EXPECT_EQ(Octets(o.begin(), o.begin() + 9 * 128), Octets(vierge.begin(), vierge.begin() + 9 * 128));
  }
  // A group that table 100 does not know, and a zone without groups, fail the fill.
  for (const Octets& in : {concat({groupe(101, {octets("1")}), groupe(999, {octets("x")})}), Octets{}}) {
    ZoneEssai zin = ZoneEssai::decoupee(in, {in.size()});
    ZoneEssai zout = ZoneEssai::decoupee(vierge, {vierge.size()});
    // Only the status is checked here; nothing is asserted about what group 101 may have written
    // before 999 was met.
    EXPECT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, vierge.size(), zin.zdata(), zout.zdata()),
              0xFFFF);
  }
  // The occurrence script refuses, or fails in the engine: no record of the group is written,
  // the fill goes on and succeeds.
  for (int refus : {1, 2}) {
    regler(2, refus);
    // Group 106 comes after the failing group and needs no script, so its CC proves that the walk
    // continued.
    const Octets in = concat({groupe(130, {octets("C1"), octets("150")}), groupe(106, {octets("CC")})});
    ZoneEssai zin = ZoneEssai::decoupee(in, {in.size()});
    ZoneEssai zout = ZoneEssai::decoupee(vierge, {vierge.size()});
    EXPECT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, vierge.size(), zin.zdata(), zout.zdata()), 0);
    const Octets o = zout.octets();
    EXPECT_EQ(Octets(o.begin(), o.begin() + 9 * 128), Octets(vierge.begin(), vierge.begin() + 9 * 128));
    EXPECT_EQ(texte(o, 9 * 128 + 19, 2), "CC");
  }
  // Back to normal answers, because the 2A fields of group 102 use mode 0 and ask the script
  // again.
  regler(2, 0);
  // A part that holds no record of a mode-1 identifier is left as it was, without error.
  const Octets in = groupe(102, {octets("2"), octets("X"), octets("ZZ")});
  const Octets sans3A = concat({enregistrement("2A"), enregistrement("5A")});
  ZoneEssai zin = ZoneEssai::decoupee(in, {in.size()});
  ZoneEssai zout = ZoneEssai::decoupee(sans3A, {sans3A.size()});
  EXPECT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, sans3A.size(), zin.zdata(), zout.zdata()), 0);
}

// Checks the decision and the converted value directly, without locating or writing a record.
TEST_F(Remplissage, ValeursDesChampsB2) {
  // One B2 field at a time: the input field, its type, the B2 field's type, length and default.
  struct Cas {
    const char* nom;
    uint8_t type_in;
    std::string valeur;
    DefChpB2 b2;
    uint8_t maj;
    std::string ecrit;
  };
  // The filter rows fail against the invoice 1 and type '1' passed below. In the row without a
  // correspondence, key '9' is not listed, so the default 'D' is written and padded to "D ". When
  // maj is 0, ecrit is not compared.
  const Cas cas[] = {
      {"numerique", 1, "42", {1, 5, 1}, 1, "00042"},
      {"alphanumerique", 3, "AB", {1, 5, 3}, 1, "AB   "},
      {"trop long", 3, "ABCDEFG", {1, 5, 3}, 1, "ABCDE"},
      {"defaut 0", 1, "9", {1, 3, 1, '0'}, 1, "000"},
      {"date 12", 1, "202612141830", {1, 6, 4}, 1, "261214"},
      {"date 12 type 5", 5, "202612141830", {1, 6, 4}, 1, "261214"},
      {"date 8", 1, "20261214", {1, 6, 4}, 1, "261214"},
      {"date vide", 9, "", {1, 6, 4}, 0, ""},
      {"vide", 3, "", {1, 3, 3}, 0, ""},
      {"filtre partie", 3, "AB", {1, 2, 3, ' ', {}, 0, 0, 2}, 0, ""},
      {"filtre genre", 3, "AB", {1, 2, 3, ' ', {}, 0, 0, 0x99, '2'}, 0, ""},
      {"correspondance absente", 3, "9", {1, 2, 3, 'D', {{'1', "C1"}}}, 1, "D "},
      {"autre type", 3, "AB", {1, 4, 6}, 1, "AB  "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    TablesB2 tables({{101, {{c.type_in, {{"1A", 0, 0, nullptr, {c.b2}}}}}}}, {});
    const Octets in = groupe(101, {octets(c.valeur)});
    ZoneEssai zin = ZoneEssai::decoupee(in, {in.size()});
    uint8_t fct = 0, occ = 0, nb = 0, nbt = 0, t = 0;
    // These lookups depend on their order: the group is selected first, then its field 1, then
    // that field's B2 type 1. The later calls pass only ranks, and the function under test works
    // on the B2 type selected last.
    ASSERT_EQ(usGTGetGrpDef(101, &fct, &occ, &nb), 0);
    ASSERT_EQ(usGTGetNbTypeB2Def(1, &nbt), 0);
    char id[2], fin[2];
    uint8_t rel, mode, nbmax, nbchp;
    ASSERT_EQ(usGTGetTypeB2Def(1, id, &rel, &mode, fin, &nbmax, &nbchp), 0);
    PositionZData pc{};
    uint64_t lc = 0;
    ASSERT_EQ(usMANGetAdresseChampGroupeCourant(1, zin.zdata(), {0, 0}, &pc, &lc), 0);
    // 9 is neither decision, so a call that left maj unset would fail the comparison.
    uint8_t maj = 9, pos = 0, lg = 0, blanc = 0;
    uint8_t valeur[128];
    std::memset(valeur, ' ', sizeof valeur);
    ASSERT_EQ(kob::usFSEGetInfoPourMiseAJour(1, 0, 0, 1, '1', lc, zin.zdata(), pc, c.type_in, 0, 0,
                                             &maj, &pos, &lg, valeur, &blanc),
              0);
    (void)t;
    EXPECT_EQ(maj, c.maj);
    if (maj == 1) {
      // The length comes from the function, so this checks the returned length as well as the
      // bytes.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(valeur), lg), c.ecrit);
    }
  }
}

TEST_F(Remplissage, LocalisationDesEnregistrements) {
  // 0:2A 1:4A 2:4S 3:4d 4:4D 5:4S 6:4k 7:4D 8:4D 9:5A; the acts are 1, 3 and 6 (4A, 4d, 4k),
  // the continuations 2 and 5, the details 4, 7 and 8.
  const Octets p = concat({enregistrement("2A"), enregistrement("4A"), enregistrement("4S"),
                           enregistrement("4d"), enregistrement("4D"), enregistrement("4S"),
                           enregistrement("4k"), enregistrement("4D"), enregistrement("4D"),
                           enregistrement("5A")});
  struct Cas {
    // "zz" matches no record, which shows that mode 0 ignores the identifier once an act number is
    // given and follows act, detail and continuation instead.
    const char* cherche;
    uint8_t mode;
    const char* final;
    // Occurrence wanted in modes 1 and 2, counted from 1; in mode 2 it counts within the act's
    // run. For act 3, which is record 6, occurrence 2 of 4D is record 8.
    uint16_t n;
    kob::OccurrencesB2 occ;
    kob::Statut statut;
    int enregistrement;
  };
  const Cas cas[] = {
      {"4D", 0, nullptr, 0, {}, 0, 4},            // the first 4D
      {"zz", 0, nullptr, 0, {2, 0, 0, 0}, 0, 3},  // act 2 itself
      {"zz", 0, nullptr, 0, {1, 1, 0, 0}, 0, 2},  // act 1, continuation 1
      {"zz", 0, nullptr, 0, {2, 1, 1, 0}, 0, 5},  // act 2: detail 1 then continuation 1
      {"zz", 0, nullptr, 0, {4, 0, 0, 0}, 1, -1},
      {"4D", 1, nullptr, 3, {}, 0, 8},            // the third 4D
      {"4D", 1, nullptr, 4, {}, 1, -1},
      {"4D", 2, "4X", 1, {1, 0, 0, 0}, 1, -1},    // act 1's run ends at act 2 without a 4D
      {"4D", 2, "4X", 1, {2, 0, 0, 0}, 0, 4},
      {"4D", 2, "4X", 2, {2, 0, 0, 0}, 1, -1},    // act 3 ends act 2's run
      {"4D", 2, "4X", 2, {3, 0, 0, 0}, 0, 8},
      {"4D", 2, "4S", 1, {1, 0, 0, 0}, 1, -1},    // the final identifier ends it at 2
      {"4D", 2, nullptr, 3, {0, 0, 0, 0}, 1, -1}, // no run: an act comes first
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.cherche) + " mode " + std::to_string(c.mode) + " n " +
                 std::to_string(c.n));
    // A fresh zone for each case, so marks from an earlier one cannot satisfy a later one.
    ZoneEssai z = ZoneEssai::decoupee(p, {p.size()});
    const uint8_t v[3] = {'#', '#', '#'};
    EXPECT_EQ(kob::usFSEMajChampB2({0, 0}, p.size(), c.cherche, c.mode, c.final, z.zdata(), c.n,
                                   c.occ, 100, 3, v, 0),
              c.statut);
    const Octets o = z.octets();
    // Every record is examined at offset 99, which is position 100. With -1 no index matches, so a
    // status of 1 must also mean that nothing was written.
    for (int r = 0; r < 10; ++r)
      EXPECT_EQ(texte(o, r * 128 + 99, 3), r == c.enregistrement ? "###" : "   ") << r;
  }
}

}  // namespace
