// The zone controller over descriptions built in memory: the walk of groups and super-groups
// with its occurrence counts, the field counts, the field checks and conversions, the statuses
// that point into the zone, and malformed zones.
#include "controleur_zone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "essai_zones_test.h"
#include "scalaires.h"
#include "texte.h"

namespace {

using namespace vod::test;

// Statuses are compared as text such as 0xBC1C, so a failed expectation prints the same form as
// the tables below. The six characters and the terminator fit in the eight bytes.
std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

// The descriptions of the cases: groups 3100 (act), 3101 (act, activity), 3102 (act, activity,
// phase), 3103 (two numbers).
struct Descriptions {
  // The groups stay owned by these pointers: the constructor hands only g.get() to the
  // super-groups, and g3103 serves four of them at once. They are declared before the
  // super-groups, so they are destroyed after the trees that point at them.
  std::unique_ptr<Groupe> g3100 = groupe(3100, {CODE_ACTE});
  std::unique_ptr<Groupe> g3101 = groupe(3101, {CODE_ACTE, {Champ::ALPHANUMERIQUE, Champ::CODE, 1, 1}});
  std::unique_ptr<Groupe> g3102 =
      groupe(3102, {CODE_ACTE, {Champ::ALPHANUMERIQUE, Champ::CODE, 1, 1}, CODE_UN});
  std::unique_ptr<Groupe> g3103 = groupe(3103, {NOMBRE_CINQ, NOMBRE_CINQ});

  // 3100 (1, 1), then S (0, unbounded) holding 3102 (1, 1) and 3103 (0, 1).
  SuperGroupe exemple{1, "EXEMPLE", 2};
  // 3100 (1, 1), then 3103 (0, 2).
  SuperGroupe borne{2, "BORNE", 2};
  // 3101 (1, 1), then 3103 (1, 1).
  SuperGroupe deux{3, "DEUX", 2};
  // 3100 (1, 1), then 3103 (1, 1).
  SuperGroupe final_{4, "FINAL", 2};

  // Builds the trees noted beside the members. The two numbers of ajouterFils are the minimum and
  // the maximum of the slot, with 0 as maximum for no limit, and the order of the calls is the
  // order in which the walk expects the groups.
  Descriptions() {
    auto* s = new SuperGroupe(10, "S", 2);
    s->ajouterFils(g3102.get(), 1, 1);
    s->ajouterFils(g3103.get(), 0, 1);
    exemple.ajouterFils(g3100.get(), 1, 1);
    exemple.ajouterFils(s, 0, 0);
    borne.ajouterFils(g3100.get(), 1, 1);
    borne.ajouterFils(g3103.get(), 0, 2);
    deux.ajouterFils(g3101.get(), 1, 1);
    deux.ajouterFils(g3103.get(), 1, 1);
    final_.ajouterFils(g3100.get(), 1, 1);
    final_.ajouterFils(g3103.get(), 1, 1);
  }
};

// A handler's reading: `n` typed fields, then the end-of-data check; the first failure.
uint16_t lire(std::vector<uint8_t> octets, const SuperGroupe& description, int n, bool strict = true) {
  // octets is taken by value because the zone works on modifiable bytes. It has to outlive z, and
  // z has to outlive c, which keeps only a pointer to it.
  ZoneVOD z(octets.data(), octets.size());
  ControleurZone c(z, description, strict);
  uint16_t cr = 0;
  // n has to equal the number of fields the handler would read. With fewer, the end check finds
  // data left over; with more, the extra read makes the walk go on past the last field.
  for (int i = 0; cr == 0 && i < n; ++i) {
    uint16_t g = 0, r = 0;
    std::unique_ptr<TypeSimple> v;
    cr = c.extraireChamp(g, r, v);
  }
  // The end check runs only after n good reads, so it cannot hide the status of an earlier
  // failure.
  if (cr == 0) cr = c.verifierFinDonnees();
  return cr;
}

// Each case is a whole zone read by lire. The expected status is one of the bases of
// controleur_zone.h plus a position or an identifier: 3100 is 0xC1C, so a missing 3100 gives
// 0xB000 + 0xC1C = 0xBC1C, and 3103 in the same way gives 0xBC1F.
TEST(ControleurZone, walks_zones_against_their_description_and_points_at_the_first_fault) {
  Descriptions d;
  const GroupeZone acte{3100, {"AAFA001"}};
  const GroupeZone phase{3102, {"AAFA001", "1", "0"}};
  const GroupeZone contextes{3103, {"1", "2"}};
  struct Cas {
    const char* nom;
    std::vector<uint8_t> zone;
    const SuperGroupe& description;
    int champs;
    const char* attendu;
  };
  // Field numbers run over the whole zone: the two fields of 3101 come first, so the blank in the
  // first field of 3103 is reported as 0x9003. 0xA002 is reached in two ways: a group left over
  // after group 1 gives 0xA001 + 1, while an unexpected second group gives 0xA000 + 2. In the
  // first case the second 3102 opens a new occurrence of S, since the walk inside S only goes
  // forward.
  const std::vector<Cas> cas = {
      {"3100 then S{3102, 3103}, S again", zone({acte, phase, contextes, {3102, {"AAFA001", "4", ""}}}), d.exemple, 9,
       "0x0000"},
      {"the mandatory 3100 missing", zone({phase}), d.exemple, 3, "0xBC1C"},
      {"a mandatory group missing before a later one", zone({contextes}), d.borne, 2, "0xBC1C"},
      {"3103 beyond its maximum, at the first extra occurrence", zone({acte, contextes, contextes, contextes}),
       d.borne, 7, "0xBC1F"},
      {"a field more than described", zone({{3100, {"AAFA001", "X"}}}), d.exemple, 1, "0xA801"},
      {"a field less than described", zone({acte, {3102, {"AAFA001", "1"}}, contextes}), d.exemple, 4, "0xA802"},
      {"a group left over", zone({acte, {3100, {"AAFA001"}}}), d.exemple, 1, "0xA002"},
      {"a group the description does not place", zone({acte, {3999, {"X"}}}), d.exemple, 2, "0xA002"},
      {"a blank in the numeric third field", zone({{3101, {"AAFA001", "1"}}, {3103, {"1 2", "3"}}}), d.deux, 4,
       "0x9003"},
      {"lower case in an alphanumeric field", zone({{3100, {"aafa001"}}}), d.exemple, 1, "0x9001"},
      {"a field shorter than its minimum", zone({{3101, {"AAFA001", ""}}, contextes}), d.deux, 4, "0x9002"},
      {"a field longer than its maximum", zone({{3101, {"AAFA001", "12"}}, contextes}), d.deux, 4, "0x9002"},
      {"the zone ends right after a group: the mandatory trailing group reported at once", zone({acte}), d.final_,
       1, "0xBC1F"},
  };
  for (const Cas& c : cas) EXPECT_EQ(hex(lire(c.zone, c.description, c.champs)), c.attendu) << c.nom;
}

// Lengths here contradict the bytes really present, so the zones are written byte by byte: the
// helper zone() always writes lengths that agree with the content. 0x0C 0x1C is group 3100. No end
// check is made, so each status has to come from extraireChamp itself.
TEST(ControleurZone, reports_a_malformed_zone_where_it_goes_wrong_and_reads_nothing_past_it) {
  Descriptions d;
  struct Cas {
    const char* nom;
    std::vector<uint8_t> zone;
    int champs;
    const char* attendu;
  };
  // A length byte above 0x80 tells how many length bytes follow: 0x85 announces five, which is
  // refused as a fault of group 1 (0xA001). In the last case 0x82 announces two, but the group of
  // two bytes has only one left after it, so the fault belongs to field 1 (0x9001).
  const std::vector<Cas> cas = {
      // The group says 32 bytes, the zone holds 8 after its header.
      {"a group longer than the zone", {0x0C, 0x1C, 0x20, 7, 'A', 'A', 'F', 'A', '0', '0', '1'}, 1, "0xA001"},
      // The field says 7 bytes, its group holds 3.
      {"a field longer than its group", {0x0C, 0x1C, 0x03, 7, 'A', 'B', 0x0C, 0x1F, 0}, 1, "0x9001"},
      {"a second group cut in its header", {0x0C, 0x1C, 0x08, 7, 'A', 'A', 'F', 'A', '0', '0', '1', 0x0C}, 2,
       "0xA002"},
      {"a coded length of five bytes", {0x0C, 0x1C, 0x85, 0, 0, 0, 0, 1}, 1, "0xA001"},
      {"a field length coded past the group", {0x0C, 0x1C, 0x02, 0x82, 0x00}, 1, "0x9001"},
  };
  for (const Cas& c : cas) {
    // A copy of exactly the zone's bytes, so that the sanitizer sees any read past them.
    auto* octets = new uint8_t[c.zone.size()];
    std::copy(c.zone.begin(), c.zone.end(), octets);
    ZoneVOD z(octets, c.zone.size());
    ControleurZone ctl(z, d.exemple, true);
    uint16_t cr = 0;
    // The cut second group needs two reads: the first returns the good field of group 1, the
    // second tries to enter group 2 and gives 0xA000 + 2.
    for (int i = 0; cr == 0 && i < c.champs; ++i) {
      uint16_t g = 0, r = 0;
      std::unique_ptr<TypeSimple> v;
      cr = ctl.extraireChamp(g, r, v);
    }
    EXPECT_EQ(hex(cr), c.attendu) << c.nom;
    delete[] octets;
  }
}

// The same zone is read in both modes. Four reads cover the one field of 3100 and the three of
// 3102, so X and Y of group 3999 must not come out as fields, and the end check must still pass.
TEST(ControleurZone, tolerant_mode_passes_over_unexpected_groups_without_counting_them) {
  Descriptions d;
  const auto z = zone({{3100, {"AAFA001"}}, {3999, {"X", "Y"}}, {3102, {"AAFA001", "1", "0"}}});
  EXPECT_EQ(hex(lire(z, d.exemple, 4, false)), "0x0000");
  EXPECT_EQ(hex(lire(z, d.exemple, 4, true)), "0xA002");
}

TEST(ControleurZone, positions_on_the_next_group_before_its_fields_are_read) {
  Descriptions d;
  auto octets = zone({{3100, {"AAFA001"}}, {3102, {"AAFA001", "1", "0"}}});
  ZoneVOD z(octets.data(), octets.size());
  ControleurZone c(z, d.exemple, true);
  uint16_t id = 0, g = 0, r = 0;
  // No group is current yet, so this call enters the first one without reading any of its fields;
  // the next extraireChamp still returns the first field.
  EXPECT_EQ(c.positionnerGroupeSuivant(id), 0);
  EXPECT_EQ(id, 3100);
  const uint8_t* o = nullptr;
  uint64_t l = 0;
  EXPECT_EQ(c.extraireChamp(g, r, o, l), 0);
  // o points into the zone, where the next group follows directly, so the text has to be built
  // with its length and not up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o), l), "AAFA001");
  // The only field of 3100 has been read, so no group is current any more and the call moves on to
  // 3102.
  EXPECT_EQ(c.positionnerGroupeSuivant(id), 0);
  EXPECT_EQ(id, 3102);
  // A copy walks on from the same place.
  ControleurZone copie(c);
  // The original had entered 3102 but read nothing there. The copy has to take over the current
  // group as well as the place in the description, or this read would not give field 1 of 3102.
  EXPECT_EQ(copie.extraireChamp(g, r, o, l), 0);
  EXPECT_EQ(g, 3102);
  EXPECT_EQ(r, 1);
}

// ---- field descriptors ----

std::string valeur(const DescripteurChamp& d, const std::string& octets, uint16_t& cr) {
  // A group with a single field is the shortest way to a Champ built from the descriptor.
  // lireChamp counts from 0, unlike the ranks the controller returns, which start at 1.
  auto g = groupe(1, {d});
  std::unique_ptr<TypeSimple> v;
  cr = g->lireChamp(0).transformer(reinterpret_cast<const uint8_t*>(octets.data()), octets.size(), v);
  // Keeps a missing value apart from an empty one: blanks that reduce to an empty code give "", a
  // refused field gives "(none)".
  if (!v) return "(none)";
  uint64_t n = 0;
  auto b = v->lireBytes(n);
  return b ? std::string(reinterpret_cast<const char*>(b.get()), n) : std::string();
}

// transformer is called without a controller, so a refused field gives the bare 0x9000: a
// descriptor does not know the field's number in a zone.
TEST(Champ, checks_reduces_and_converts_a_field_by_its_descriptor) {
  struct Cas {
    const char* nom;
    DescripteurChamp d;
    std::string octets;
    const char* statut;
    std::string forme;  // the value's zone form
  };
  const DescripteurChamp coefficient{Champ::NUMERIQUE, Champ::COEFFICIENT, 1, 9};
  const DescripteurChamp taux{Champ::NUMERIQUE, Champ::TAUX, 1, 9};
  // Coefficients and rates are both written back in thousandths but read differently: 1500 is 1.5
  // as a coefficient and returns as 1500, while as a rate it is in hundredths, so 15, and returns
  // as 15000. Allowed values are compared before trailing blanks are dropped, which is why "4 " is
  // refused although "4" is listed. 20190229 fails because 2019 is no leap year, while 29 February
  // 2020 passes.
  const std::vector<Cas> cas = {
      {"1500 as a coefficient is 1.5", coefficient, "1500", "0x0000", "1500"},
      {"1500 as a rate is 15", taux, "1500", "0x0000", "15000"},
      {"four zeros reduce to one", NOMBRE_CINQ, "0000", "0x0000", "0"},
      {"leading zeros dropped", NOMBRE_CINQ, "00042", "0x0000", "42"},
      {"trailing blanks of a code dropped", CODE_ACTE, "AB  ", "0x0000", "AB"},
      {"blanks only reduce to an empty code", {Champ::ALPHANUMERIQUE, Champ::CODE, 0, 4}, "   ", "0x0000", ""},
      {"an amount in cents", {Champ::NUMERIQUE, Champ::MONTANT, 1, 9}, "20266", "0x0000", "20266"},
      {"a date of 12 digits", {Champ::DATE, Champ::TYPE_DATE, 8, 12}, "202002290000", "0x0000", "202002290000"},
      {"a day the calendar lacks", {Champ::DATE, Champ::TYPE_DATE, 8, 12}, "20190229", "0x9000", "(none)"},
      {"a boolean O", {Champ::ALPHANUMERIQUE, Champ::BOOLEEN, 0, 1}, "O", "0x0000", "O"},
      {"a boolean that is neither O nor N", {Champ::ALPHANUMERIQUE, Champ::BOOLEEN, 0, 1}, "X", "0x9000", "(none)"},
      {"a free text keeps lower case and accents", {Champ::TEXTE_LIBRE, Champ::TEXTE, 0, 20}, "Lib\xE9ll\xE9 ",
       "0x0000", "Lib\xE9ll\xE9"},
      {"an allowed value", {Champ::ALPHANUMERIQUE, Champ::CODE, 0, 2, {"1", "4"}}, "4", "0x0000", "4"},
      {"allowed values compare blanks too", {Champ::ALPHANUMERIQUE, Champ::CODE, 0, 2, {"1", "4"}}, "4 ", "0x9000",
       "(none)"},
      {"an empty field against allowed values", {Champ::ALPHANUMERIQUE, Champ::CODE, 0, 2, {"1"}}, "", "0x9000",
       "(none)"},
      {"an empty field passes its format", {Champ::NUMERIQUE, Champ::NOMBRE, 0, 2}, "", "0x0000", "0"},
      {"a byte of 0x80 or above in an alphanumeric field", CODE_ACTE, "A\xC9", "0x9000", "(none)"},
      {"a type without value", {Champ::BRUT, Champ::AUCUN, 0, 2}, "ab", "0xDFFF", "(none)"},
  };
  for (const Cas& c : cas) {
    uint16_t cr = 0xFFFF;
    const std::string forme = valeur(c.d, c.octets, cr);
    EXPECT_EQ(hex(cr), c.statut) << c.nom;
    EXPECT_EQ(forme, c.forme) << c.nom;
  }
}

}  // namespace
