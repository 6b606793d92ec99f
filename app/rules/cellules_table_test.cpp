/*
 * Runs the cell check over one list of values, with lengths 79 and 80 on either side of the limit.
 */
#include "cellules_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CellulesTable, refuses_what_would_add_a_column_or_a_line) {
  struct Cas {
    std::string valeur;
    std::size_t maximum;
    bool acceptee;
  };
  // The NUL case passes its length 3, since a plain literal would end at "A" and be accepted.
  const Cas cas[] = {
      {"MUTUELLE UN", 79, true},
      {"", 79, true},
      {std::string(79, 'x'), 79, true},
      {std::string(80, 'x'), 79, false},
      {"A,B", 79, false},
      {"A+B", 79, false},
      {"A\r\n#FIN", 79, false},
      {"A\n", 79, false},
      {std::string("A\0B", 3), 79, false},
      {"Libell\xE9 ; 12.50 / 01-02", 79, true},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(Cellule_Acceptable(c.valeur, c.maximum), c.acceptee) << c.valeur;
}

}  // namespace
