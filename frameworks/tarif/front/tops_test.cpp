/*
 * Checks the tops written behind each answer group, first on small tables made for the purpose,
 * then against the python model run on the norm's package source. The helpers run
 * usSTSI_EcrireTops on a built answer and return both its status and the output bytes as hex.
 * Failing cases therefore also pin down what was written before the fault. The last test covers
 * the declared field counts, which the dispatcher uses for padding.
 */
#include "tops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai/essai_front.h"
#include "essai/modele.h"

namespace thelvane::tarif {
namespace {

using essai::Groupe;

// Output groups made for the cases: 5000 three simple fields; 5001 a count, a block of two
// members and a field after the block; 5002 a field shown "N" that the module must leave
// empty.
const char* const TABLES_TOPS = R"(TABLE TCHPZOUT CLE 1
COLONNES U2 B1
L 5000|xA8
L 5000|xC0
L 5000|x80
L 5001|xC0
L 5001|x28
L 5001|x50
L 5001|xB0
L 5002|xE0
)";

struct Tops {
  uint16_t cr;
  std::string octets;
};

// The output zone, table and scratch buffer are new for each call, so the cases cannot affect one
// another. The bytes are returned whatever the status is.
Tops tops(ContexteZone* normalisee) {
  essai::ZoneConstruite sortie;
  essai::Table tchpzout("TCHPZOUT");
  essai::Tampon tampon;
  const uint16_t cr = usSTSI_EcrireTops(normalisee, &sortie.ctx, tchpzout.t, &tampon.b, &tampon.capacite);
  return {cr, sortie.octets()};
}

Tops tops(const std::vector<Groupe>& groupes) {
  essai::ZoneLue z(essai::zone(groupes));
  return tops(&z.ctx);
}

TEST(EcrireTopsCas, each_group_is_followed_by_the_tops_of_its_fields) {
  essai::Paquet paquet(essai::source_essai(TABLES_TOPS));
  ASSERT_EQ(paquet.cr, ZUV_OK);
  // Eight fields: the count "3", three repetitions of two members, and the field after the block.
  // Descriptors xC0, x28, x50 and xB0 give "F ", "OF", "FN" and "ON", so the middle pair must
  // appear three times in the expected tops.
  const Groupe bloc{5001, {"3", "a1", "b1", "a2", "b2", "a3", "b3", "fin"}};
  struct Cas {
    const char* nom;
    std::vector<Groupe> entree;
    uint16_t cr;
    // What the output must hold at the end. With a fault in the walk that is the copied group
    // without its tops; with an undescribed group it is only the groups before it.
    std::vector<Groupe> sortie;
  } cas[] = {
      {"descriptors A8, C0, 80", {{5000, {"a", "b", ""}}}, 0,
       {{5000, {"a", "b", ""}}, {3790, {"3", "OF", "F ", ""}}}},
      {"a 2-member block repeated 3 times", {bloc}, 0,
       {bloc, {3790, {"8", "F ", "OF", "FN", "OF", "FN", "OF", "FN", "ON"}}}},
      {"a block of count 0", {{5001, {"0", "fin"}}}, 0,
       {{5001, {"0", "fin"}}, {3790, {"2", "F ", "ON"}}}},
      {"a block of count 1 and no field after it", {{5001, {"1", "a", "b"}}}, 0xA800 + 1,
       {{5001, {"1", "a", "b"}}}},
      {"display N left empty", {{5002, {""}}}, 0, {{5002, {""}}, {3790, {"1", "N "}}}},
      {"display N filled", {{5002, {"x"}}}, ZUV_ERR_ARGUMENT, {{5002, {"x"}}}},
      {"display blank filled", {{5000, {"a", "b", "c"}}}, ZUV_ERR_ARGUMENT, {{5000, {"a", "b", "c"}}}},
      {"an undescribed group stops everything", {{5002, {""}}, {5003, {"x"}}}, STSI_GROUPE_SORTIE_INCONNU,
       {{5002, {""}}, {3790, {"1", "N "}}}},
      {"two groups", {{5002, {""}}, {5000, {"", "", ""}}}, 0,
       {{5002, {""}}, {3790, {"1", "N "}}, {5000, {"", "", ""}}, {3790, {"3", "OF", "F ", ""}}}},
  };
  for (const auto& c : cas) {
    const Tops t = tops(c.entree);
    EXPECT_EQ(t.cr, c.cr) << c.nom;
    // Compared for the failing cases too. The block of count 1 with nothing behind it, for
    // instance, uses its three fields, leaves the last simple line without one, and must give
    // 0xA801 with the group already copied.
    EXPECT_EQ(t.octets, essai::hex(essai::zone(c.sortie))) << c.nom;
  }
}

TEST(EcrireTopsCas, an_empty_answer_and_a_group_of_no_field) {
  essai::Paquet paquet(essai::source_essai(TABLES_TOPS));
  essai::ZoneConstruite vide;
  EXPECT_EQ(tops(&vide.ctx).cr, ZUV_OK);
  // The same zone serves twice, which works because usSTSI_EcrireTops goes back to its start
  // before reading.
  EXPECT_EQ(tops(&vide.ctx).octets, "");
  // A group whose content is empty, as a module could hand it over.
  uint8_t octets[] = {0x13, 0x88, 0x00};
  // Built by hand over a local array, which has to stay in scope while the zone is read.
  ContexteZone z{};
  z.buffer = octets;
  z.capacite = z.utilise = sizeof octets;
  z.mode = ZONE_LECTURE;
  const Tops t = tops(&z);
  EXPECT_EQ(t.cr, ZUV_OK);
  // The group must come through unchanged, followed by tops whose only field is the count "0".
  EXPECT_EQ(t.octets, "138800" + essai::hex(essai::zone({{3790, {"0"}}})));
}

TEST(EcrireTopsCas, a_group_of_255_fields_has_no_room_for_its_tops) {
  std::string tables = "TABLE TCHPZOUT CLE 1\nCOLONNES U2 B1\n";
  // Descriptor xC0 shows the field as "F", so the filled values below are accepted and only the
  // number of fields can make the first call fail.
  for (int k = 0; k < 255; ++k) tables += "L 5000|xC0\n";
  for (int k = 0; k < 254; ++k) tables += "L 5001|xC0\n";
  essai::Paquet paquet(essai::source_essai(tables));
  ASSERT_EQ(paquet.cr, ZUV_OK);
  // 255 fields would need a tops group of 256; the 254 of the next call need exactly 255.
  EXPECT_EQ(tops({{5000, std::vector<std::string>(255, "v")}}).cr, ZUV_ERR_ARGUMENT);
  EXPECT_EQ(tops({{5001, std::vector<std::string>(254, "v")}}).cr, ZUV_OK);
}

// An answer of the universal-coverage module as the dispatcher normalises it, and the assistance
// answer of proposed formulas, against the norm's TCHPZOUT; and random answers with blocks.
TEST(EcrireTopsCas, equal_the_python_model_byte_for_byte) {
  essai::Paquet norme(essai::source_norme());
  std::vector<std::string> sixteen(16, "");
  sixteen[0] = "1";
  // Index 14 is field 15, so its top is expected in field 16 of the tops group, next to last.
  sixteen[14] = "3000";
  std::vector<std::vector<Groupe>> reponses = {
      {{1450, {"U", "0204"}}, {1610, sixteen}, {2010, {"1", ""}}, {1910, {"", "", "", "", "3000", "3000"}},
       {3750, {"2U0102", "Plafond", ""}}},
      {{3750, {"1U0109", "Tiers payant", "1"}},
       {3760, {"1", "011", "Pourcentage", "2", "1", "Taux", "P", "100", "2", "Plafond", "M", "5000"}},
       {3760, {"0", "052", "Forfait", "0"}}},
      {{1620, std::vector<std::string>(12, "")}, {3715, {"1", "011 2500"}}},
      {{1610, {"1", "x"}}},
      {{3760, {"1", "011", "t", "1", "1", "Taux", "P"}}},
      {{3760, {"1", "011", "t", "X", "1"}}},
      {{1321, std::vector<std::string>(10, "")}, {9999, {"x"}}},
  };
  std::vector<std::string> cas;
  for (const auto& r : reponses) cas.push_back("T " + essai::hex(essai::zone(r)));
  const auto attendu = essai::modele(TARIF_SOURCE_NORME, cas);
  // The model returns no line when the python run fails, so this must stop the test before
  // attendu[k] is read.
  ASSERT_EQ(attendu.size(), reponses.size());
  for (std::size_t k = 0; k < reponses.size(); ++k) {
    essai::ZoneLue z(essai::zone(reponses[k]));
    const Tops t = tops(&z.ctx);
    char statut[8];
    // Four upper-case hex digits, to match the form of the model's answer lines.
    std::snprintf(statut, sizeof statut, "%04X", t.cr);
    EXPECT_EQ(std::string(statut) + " " + t.octets, attendu[k]) << cas[k];
  }
  // The first answer's tops, written out: the act number and the AMC amount.
  essai::ZoneLue z(essai::zone(reponses[0]));
  const Tops t = tops(&z.ctx);
  // Searched for inside the whole output, since the tops of the other groups surround it. This
  // check states the expected markers itself and does not depend on the model.
  EXPECT_NE(t.octets.find(essai::hex(essai::zone(
                {{3790, {"16", "F ", "", "", "", "", "", "", "", "", "", "", "", "", "", "OF", ""}}}))),
            std::string::npos);
}

TEST(EcrireTopsCas, declared_field_counts_leave_groups_with_a_block_as_they_are) {
  essai::Paquet norme(essai::source_norme());
  // For a described group without a block, nombre is the number of its lines. The others must give
  // false and 0, among them 3760, whose field count depends on the answer.
  struct Cas {
    uint16_t groupe;
    bool declare;
    uint8_t nombre;
  } cas[] = {{1610, true, 16}, {1620, true, 12}, {1910, true, 6}, {3750, true, 3},
             {3760, false, 0}, {3790, false, 0}, {1, false, 0}};
  for (const auto& c : cas) {
    // Starts at a value that no case expects, so a refusal that left the count unwritten would
    // show.
    uint8_t n = 99;
    EXPECT_EQ(bSTSI_RechercherNombreChamps(c.groupe, &n), c.declare) << c.groupe;
    EXPECT_EQ(n, c.nombre) << c.groupe;
  }
}

}  // namespace
}  // namespace thelvane::tarif
