/*
 * Tests the routing decision and the filtered zone. Routing cases build small zones from group
 * helpers and compare status and identifier with a table. Filtering is checked first against a
 * request edited by hand, then against a Python model over that request and pseudo-random zones.
 * Filter results travel as hexadecimal text, so a mismatch prints readably.
 */
#include "aiguillage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "essai/essai_front.h"
#include "essai/modele.h"

namespace thelvane::tarif {
namespace {

using essai::Groupe;

// The helpers place their arguments at the field numbers the router reads; here the tested value
// is field 1.
Groupe g3700(std::string top) { return {3700, {std::move(top), ""}}; }
// The routing character is the sixth and last field.
Groupe g107(std::string aiguillage) {
  return {107, {"12345678", "", "01", "", "", std::move(aiguillage)}};
}
// The complementary number is field 1 and the routing character field 10, with empty fields
// between them to keep the numbering.
Groupe g109(std::string numero, std::string aiguillage) {
  return {109, {std::move(numero), "", "", "", "", "", "", "", "", std::move(aiguillage)}};
}

struct Routage {
  uint16_t cr;
  uint8_t identifiant;
};

Routage router(const std::vector<Groupe>& groupes) {
  essai::ZoneLue z(essai::zone(groupes));
  // No case expects 99, so an identifier that the function failed to write would show up.
  Routage r{0, 99};
  r.cr = usSTSI_Aiguillage(&z.ctx, &r.identifiant);
  return r;
}

TEST(Aiguillage, routes_as_the_routing_table_says) {
  // Built by length because a literal "\0" converted to std::string would give an empty string,
  // which takes another route than one byte of value 0.
  const std::string trois(1, '\x03'), zero(1, '\0');
  struct Cas {
    const char* nom;
    std::vector<Groupe> groupes;
    uint16_t cr;
    uint8_t identifiant;
  } cas[] = {
      {"3700.1 = 1 whatever 107 and 109 hold", {g107("4"), g109("123", "8"), g3700("1")}, 0, 1},
      {"3700.1 = 0 falls through", {g109("123", "M"), g3700("0")}, 0, 4},
      {"3700.1 empty falls through", {g109("123", "M"), g3700("")}, 0, 4},
      {"3700.1 = 01 falls through", {g109("123", "M"), g3700("01")}, 0, 4},
      {"107 and 109 both", {g107("4"), g109("123", "4"), g3700("0")}, 0, 17},
      {"neither 107 nor 109", {g3700("0")}, 0, 18},
      {"109.10 = M", {g109("12", "M"), g3700("0")}, 0, 4},
      {"109.10 = 4", {g109("12", "4"), g3700("0")}, 0, 2},
      {"109.10 = 8", {g109("12", "8"), g3700("0")}, 0, 3},
      {"109.10 = R", {g109("12", "R"), g3700("0")}, 0, 5},
      {"109.1 of 9 characters", {g109("123456789", ""), g3700("0")}, 0, 4},
      {"109.1 of 10 characters", {g109("1234567890", ""), g3700("0")}, 0, 2},
      {"109.1 of 2 characters", {g109("12", ""), g3700("0")}, 0, 19},
      {"109.1 of 8 characters, third 8", {g109("12812345", ""), g3700("0")}, 0, 3},
      {"109.1 of 8 characters, third X", {g109("12X12345", ""), g3700("0")}, 0, 20},
      {"109.10 of two characters routes by 109.1", {g109("12M", "RR"), g3700("0")}, 0, 4},
      {"107.6 = R", {g107("R"), g3700("0")}, 0, 5},
      {"107.6 = RR", {g107("RR"), g3700("0")}, 0, 5},
      {"107.6 = U", {g107("U"), g3700("0")}, 0, 20},
      {"107.6 a byte of value 3", {g107(trois), g3700("0")}, 0, 3},
      {"107.6 a byte of value 0", {g107(zero), g3700("0")}, 0, 0},
      {"107.6 a byte above 0x7F", {g107("\xC9"), g3700("0")}, 0, 20},
      {"no group 3700", {g107("4"), g109("123", "4")}, ZUV_ERR_ARGUMENT, 0},
      {"109 without field 10", {{109, {"123", "", ""}}, g3700("0")}, ZUV_ERR_ARGUMENT, 0},
      {"107 without field 6", {{107, {"12345678", "", "01"}}, g3700("0")}, ZUV_ERR_ARGUMENT, 0},
  };
  for (const auto& c : cas) {
    const Routage r = router(c.groupes);
    EXPECT_EQ(r.cr, c.cr) << c.nom;
    EXPECT_EQ(r.identifiant, c.identifiant) << c.nom;
  }
  // Starts from 7 to show that a refused call resets the identifier rather than leaving the
  // caller's value.
  uint8_t identifiant = 7;
  EXPECT_EQ(usSTSI_Aiguillage(nullptr, &identifiant), ZUV_ERR_ARGUMENT);
  EXPECT_EQ(identifiant, 0);
  EXPECT_EQ(etat_front().GINbAlloc, 0u);  // the routing's own buffer is released on every path
}

// A request of the norm with what the filter must drop or empty: groups TCHPZIN does not
// describe, fields marked 0x08 (1600.4 to 9, 11, 12; the act lines' AMC amount).
std::vector<Groupe> requete() {
  return {
      {1, {"ps"}},
      {109, {"123456789", "Mutuelle", "", "", "", "", "", "", "libre", "M"}},
      {1410, {"3"}},
      {1600, {"1", "1610", "1", "a", "b", "c", "d", "e", "f", "5000", "g", "h"}},
      {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70",
              "1750", "999", "7"}},
      {1840, {"1", "AB", "202401150000", "accord"}},
      {3710, {"1", "011", "2", "1", "2500", "2", "-10"}},
      {1910, {"", "2500"}},
      {3700, {"0", "x"}},
      {3730, {"386400"}},
  };
}

// Runs the filter over a zone given as bytes and keeps both the status and what was written, so
// refused requests can be compared too.
class Filtrage : public ::testing::Test {
 protected:
  essai::Paquet norme{essai::source_norme()};

  struct Filtre {
    uint16_t cr;
    std::string octets;
  };
  // Each call has its own reader, output zone, table and buffer, so no result depends on the zone
  // filtered before it.
  static Filtre filtrer(const essai::Octets& entree) {
    essai::ZoneLue zin(entree);
    essai::ZoneConstruite filtre;
    essai::Table tchpzin("TCHPZIN");
    essai::Tampon tampon;
    const uint16_t cr = usSTSI_Filtrage(&zin.ctx, &filtre.ctx, tchpzin.t, &tampon.b, &tampon.capacite);
    return {cr, filtre.octets()};
  }
};

// The expected zone is the request itself with edits, which also checks that order, group numbers
// and field counts survive.
TEST_F(Filtrage, keeps_described_groups_and_empties_fields_not_passed_on) {
  const Filtre f = filtrer(essai::zone(requete()));
  ASSERT_EQ(f.cr, ZUV_OK);
  auto r = requete();
  // Removing groups 1 and 1910 shifts the indices used below: r[2] becomes group 1600 and r[3]
  // group 1610.
  std::erase_if(r, [](const Groupe& g) { return g.numero == 1 || g.numero == 1910; });
  // Indices start at 0 and field numbers at 1: 3 to 8, 10 and 11 are fields 4 to 9, 11 and 12.
  // Field 10, "5000", must come through.
  for (int k : {3, 4, 5, 6, 7, 8, 10, 11}) r[2].champs[k] = "";
  // Index 14 is field 15, the "999" of the act line.
  r[3].champs[14] = "";
  EXPECT_EQ(f.octets, essai::hex(essai::zone(r)));
}

// Zones made of the norm's groups with field counts around their description and values that
// hit every branch of the walk (counts, empty fields, long ones), and groups it does not know.
std::vector<essai::Octets> zones_au_hasard(unsigned graine, int nombre) {
  // A fixed seed gives the same sequence on every run, since the standard defines the output of
  // mt19937 and only remainders are taken from it.
  std::mt19937 alea(graine);
  const std::vector<std::pair<uint16_t, int>> groupes = {
      {107, 6}, {109, 10}, {1321, 10}, {1410, 1}, {1600, 12}, {1610, 16}, {1620, 12},
      {1630, 12}, {1810, 2}, {1840, 4}, {2020, 2}, {3700, 2}, {3710, 3}, {3710, 5}, {3710, 7}, {3720, 1}, {3730, 1},
      {1, 2}, {3500, 1}};
  const std::vector<std::string> valeurs = {"", "0", "1", "2", "3", "12", "A", "x", "-5",
                                            "20240115", std::string(130, 'v'), "99999"};
  std::vector<essai::Octets> zones;
  for (int z = 0; z < nombre; ++z) {
    std::vector<Groupe> r;
    const int n = 1 + static_cast<int>(alea() % 6);
    for (int k = 0; k < n; ++k) {
      const auto& [numero, champs] = groupes[alea() % groupes.size()];
      // Three times in four the listed count is kept; otherwise it moves by -4 to +4 with a floor
      // of 1. For group 1410, listed with 1 field, the result lies between 1 and 5.
      const int m = alea() % 4 != 0 ? champs : std::max(1, champs + static_cast<int>(alea() % 9) - 4);
      Groupe g{numero, {}};
      for (int j = 0; j < m; ++j) g.champs.push_back(valeurs[alea() % valeurs.size()]);
      r.push_back(g);
    }
    zones.push_back(essai::zone(r));
  }
  return zones;
}

TEST_F(Filtrage, equals_the_python_model_byte_for_byte) {
  std::vector<essai::Octets> zones = {essai::zone(requete())};
  for (const auto& z : zones_au_hasard(57, 300)) zones.push_back(z);
  std::vector<std::string> cas;
  // The model takes one line per zone, "F" and the bytes in hexadecimal, and its answers are
  // matched to the zones by index.
  for (const auto& z : zones) cas.push_back("F " + essai::hex(z));
  const auto attendu = essai::modele(TARIF_SOURCE_NORME, cas);
  ASSERT_EQ(attendu.size(), zones.size());
  // The random zones reach both ends of the walk: complete filters and refused groups.
  const auto reussis = std::count_if(attendu.begin(), attendu.end(),
                                     [](const std::string& l) { return l.rfind("0000", 0) == 0; });
  // Out of 301 zones, 61 to 239 must succeed. Outside these bounds the comparison would hardly
  // exercise one of the two outcomes, even if every line agreed.
  EXPECT_GT(reussis, 60);
  EXPECT_LT(reussis, 240);
  int echecs = 0;
  for (std::size_t k = 0; k < zones.size(); ++k) {
    const Filtre f = filtrer(zones[k]);
    // The obtained line copies the model's format, four hexadecimal digits, a space, then the
    // zone, so that status and bytes are compared together, on failures as well.
    char statut[8];
    std::snprintf(statut, sizeof statut, "%04X", f.cr);
    const std::string obtenu = std::string(statut) + " " + f.octets;
    EXPECT_EQ(obtenu, attendu[k]) << cas[k];
    echecs += obtenu != attendu[k];
  }
  EXPECT_EQ(echecs, 0);
}

}  // namespace
}  // namespace thelvane::tarif
