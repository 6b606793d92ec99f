// The yes/no controls through VOD_ControlerDonnees on the test norm: the answer character and
// the status, for every control, its refusals of input and the statuses the frame translates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_reponses_test.h"
#include "essai_zones_test.h"

namespace {

using vod::test::CadreVOD;
using vod::test::GroupeZone;
using vod::test::hex;

// One call and the two results it must give. They are checked apart, because an error status does
// not imply the answer 'N'.
struct Cas {
  const char* quoi;
  const char* identifiant;
  const char* date;
  // Each group is its number and its field texts in order; "" is an empty field, as in the Age
  // rows.
  std::vector<GroupeZone> entree;
  // Compared as text with what hex() returns, so it needs the same form: 0x and four digits,
  // letters in upper case.
  const char* statut;
  char reponse;
};

TEST_F(CadreVOD, every_yes_no_control_answers_o_or_n_with_its_status) {
  vod::test::NormeInstallee n;
  const char* J = "20240603";
  // Neighbouring rows often differ in one input, which pins the answer on it: the first two Ccam
  // rows send the same zone and move only the date, from 20061231 to 20070101, and the answer
  // turns from 'O' to 'N'.
  const Cas cas[] = {
      {"Ccam: coding not yet compulsory", "C-Ccam", "20061231", {{3200, {"05", "ACO"}}}, "0x0000", 'O'},
      {"Ccam: coding compulsory", "C-Ccam", "20070101", {{3200, {"05", "ACO"}}}, "0x0000", 'N'},
      {"Ccam: a grouping code", "C-Ccam", J, {{3200, {"05", "ADC"}}}, "0xD110", 'N'},
      {"Ccam: an extra group is refused after the fields are read",
       "C-Ccam",
       "20061231",
       {{3200, {"05", "ACO"}}, {3200, {"05", "ACO"}}},
       "0xA002",
       'N'},
      {"Age1: within the limits", "C-Age-1", "20200104", {{3201, {"20190101", "K"}}}, "0x0000", 'O'},
      {"Age1: above the maximum", "C-Age-1", "20200104", {{3201, {"20190101", "Z"}}}, "0x0000", 'N'},
      {"Age1: an empty birth date is refused, the check not run",
       "C-Age-1",
       "20200104",
       {{3201, {"", "K"}}},
       "0x9001",
       'N'},
      {"Executant: an allowed class", "C-Executant", J, {{3204, {"12", "HBGD035", "1"}}}, "0x0000", 'O'},
      {"Executant: another class", "C-Executant", J, {{3204, {"01", "HBGD035", "1"}}}, "0x0000", 'N'},
      {"Assurance: allowed", "C-Assurance", J, {{3203, {"30", "AAFA001"}}}, "0x0000", 'O'},
      {"Assurance: not allowed", "C-Assurance", J, {{3203, {"13", "AAFA001"}}}, "0x0000", 'N'},
      {"Assurance: an unknown act, 0xD002 translated", "C-Assurance", J, {{3203, {"10", "ZZZZ999"}}}, "0xD102", 'N'},
      {"Radio: an approval", "C-Radio", J, {{3205, {"1", "AAFA001", "1"}}}, "0x0000", 'O'},
      {"Radio: none for an act that needs one", "C-Radio", J, {{3205, {"0", "AAFA001", "1"}}}, "0x0000", 'N'},
      {"ForfaitCMU: allowed", "C-ForfaitCMU", "20200101", {{3206, {"AAFA001", "CMU"}}}, "0x0000", 'O'},
      {"ForfaitCMU: not yet", "C-ForfaitCMU", "20200101", {{3206, {"AAFA001", "CM2"}}}, "0x0000", 'N'},
      {"Age2: at the phase's minimum",
       "C-Age-2",
       "20200601",
       {{3202, {"20020601", "AAFA001", "1", "1"}}},
       "0x0000",
       'O'},
      {"Age2: an empty phase is the phase 0",
       "C-Age-2",
       "20200601",
       {{3202, {"20020601", "AAFA001", "1", ""}}},
       "0x0000",
       'O'},
      {"Age2: an unknown phase", "C-Age-2", "20200601", {{3202, {"20020601", "AAFA001", "1", "7"}}}, "0xD102", 'O'},
      {"Age2: an empty birth date", "C-Age-2", "20200601", {{3202, {"", "AAFA001", "1", "1"}}}, "0x9001", 'N'},
  };
  for (const Cas& c : cas) {
    const std::vector<uint8_t> z = vod::test::zone(c.entree);
    char r = '?';
    // EXPECT rather than ASSERT, so that the rows after a failing one still run; the label tells
    // which row failed.
    EXPECT_EQ(hex(VOD_ControlerDonnees(c.identifiant, c.date, const_cast<uint8_t*>(z.data()), z.size(), &r)), c.statut)
        << c.quoi;
    // r starts as '?', so a control that returns without writing its answer fails here. This holds
    // for error statuses too: a refused birth date must give 'N', while the unknown phase of Age2
    // gives 0xD102 with 'O'.
    EXPECT_EQ(r, c.reponse) << c.quoi;
  }
}

}  // namespace
