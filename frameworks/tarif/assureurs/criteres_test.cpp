// Criteria: a value normalised to its criterion's form, and an expression tested on a value.
#include <gtest/gtest.h>

#include <string>

#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {
namespace {

// Each case gives the value, the criterion's width and type, then the return and the text left
// behind; a refused value must come back empty, not merely return 0.
TEST(CriteresAssureurs, ValuesTakeTheirCriterionsForm) {
  struct Cas {
    const char* texte;
    uint16_t largeur;
    char type;
    uint8_t reste;
    const char* attendu;
  } cas[] = {
      {"007", 3, 'N', 1, "7  "},     {"7", 3, 'N', 1, "7  "},       {"000", 3, 'N', 1, "0  "},
      {"0 0", 3, 'N', 1, "0  "},     {"10", 3, 'N', 1, "10 "},      {"1234", 3, 'N', 0, ""},
      {"", 3, 'N', 0, ""},           {"  C", 4, 'A', 1, "C   "},    {"   ", 3, 'A', 0, ""},
      {"00000000", 8, 'D', 0, ""},   {"20260105", 8, 'D', 1, "20260105"},
      {"2026", 8, 'D', 1, "2026    "},
  };
  for (const auto& c : cas) {
    // A writable copy with room for padding: "2026" grows to eight characters in place.
    char texte[32];
    std::snprintf(texte, sizeof texte, "%s", c.texte);
    EXPECT_EQ(usZUV4_FormaterDonneeCritere(texte, c.largeur, c.type), c.reste) << c.texte;
    EXPECT_STREQ(texte, c.attendu) << c.texte;
  }
}

TEST(CriteresAssureurs, ExpressionsHoldAsTheirOperatorSays) {
  struct Cas {
    // A std::string, because the position byte can be 0: a C string built from ".\x00X" would stop
    // after the operator, and the case would then test a length of 1.
    std::string expression;
    uint16_t largeur;
    // Values come as the normalisation leaves them, padded to the width; the operands do not, as
    // "007" shows.
    const char* valeur;
    char type;
    uint8_t tient;
  } cas[] = {
      {"=007", 3, "7  ", 'N', 1},  {"#007", 3, "7  ", 'N', 0},  {"=C", 4, "C   ", 'A', 1},
      {"{0102", 2, "01", 'A', 1},  {"{0102", 2, "02", 'A', 1},  {"{0102", 2, "03", 'A', 0},
      {"{0102", 2, "10", 'A', 0},  {"}0102", 2, "03", 'A', 1},  {"}0102", 2, "01", 'A', 0},
      // Numbers order by value, not as left-aligned texts: "10 " is above "9  ".
      {"<10", 3, "9  ", 'N', 1},   {">10", 3, "9  ", 'N', 0},   {"(10", 3, "10 ", 'N', 1},
      {")10", 3, "9  ", 'N', 0},   {")10", 3, "12 ", 'N', 1},   {">9", 3, "10 ", 'N', 1},
      {"<B", 1, "A", 'A', 1},      {")B", 1, "C", 'A', 1},
      {std::string(".\x02X", 3), 3, "AXB", 'A', 1},  {std::string("/\x02X", 3), 3, "AXB", 'A', 0},
      {std::string(".\x03X", 3), 3, "AXB", 'A', 0},  {std::string("/\x03X", 3), 3, "AXB", 'A', 1},
      // A position outside the value never holds.
      {std::string(".\x04 ", 3), 3, "AXB", 'A', 0},  {std::string("/\x04X", 3), 3, "AXB", 'A', 0},
      {std::string(".\x00X", 3), 3, "AXB", 'A', 0},  {".\x02XY", 3, "AXB", 'A', 0},
      {"!C", 4, "C   ", 'A', 0},
  };
  for (const auto& c : cas) {
    // Evaluation writes normalised operands back into the expression, so each case runs on a copy
    // and the message still shows the original.
    std::string e = c.expression;
    EXPECT_EQ(usZUV4_EvaluerCritere(uint16_t(e.size()), e.data(), c.largeur, c.valeur, c.type), c.tient)
        << c.expression << " on " << c.valeur;
  }
  // A width of 0 never holds and reads nothing.
  std::string e = "{01";
  // Splitting operands by a width of 0 would loop for ever, so the call must return before
  // reaching it.
  EXPECT_EQ(usZUV4_EvaluerCritere(3, e.data(), 0, "", 'A'), 0);
}

}  // namespace
}  // namespace thelvane::tarif::assureurs
