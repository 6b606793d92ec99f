/*
 * Checks the load on real temporary folders: a file with text before and after its block, then a
 * folder without the file, then a file without the block. Each result is compared through lignes,
 * which turns the shared array into plain strings.
 */
#include "prescripteurs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conteneurs.h"
#include "support_test.h"
#include "tables_tab.h"

namespace {

// Joins the items of an element with '|', so alpha followed by 9 twice reads "alpha|9|9"; a null
// array gives an empty vector.
std::vector<std::string> lignes() {
  std::vector<std::string> r;
  Tableau* t = Prescripteurs_Liste();
  for (int32_t i = 0; t != nullptr && i < Tableau_Nombre(t); ++i) {
    auto* l = static_cast<ListeChaines*>(Tableau_Lire(t, i));
    std::string s;
    for (int32_t k = 0; k < ListeChaines_Nombre(l); ++k)
      s += (k != 0 ? "|" : "") + std::string(ListeChaines_Element(l, k));
    r.push_back(s);
  }
  return r;
}

TEST(Prescripteurs, the_lines_are_sorted_by_their_first_item_and_short_lines_repeat_the_last) {
  thelvane::test::DossierTemporaire d;
  thelvane::test::ecrire_fichier(
      d / "Prescripteur.par",
      "Prescripteurs\r\nVersion: 1\r\nhors bloc,x,y\r\n#DEBUT\r\nbeta,1,2,3\r\nalpha,9\r\n"
      "gamma\r\nbeta+autre\r\n#FIN\r\napres,1,2\r\n");
  // The first beta line loses its fourth item and stays ahead of the other, as in the file. In
  // "beta+autre" the '+' separates items as a comma does.
  const std::vector<std::string> attendu = {"alpha|9|9", "beta|1|2", "beta|autre|autre",
                                            "gamma|gamma|gamma"};
  // Twice: the second load replaces the first.
  for (int fois = 0; fois < 2; ++fois) {
    EXPECT_EQ(ChargerPrescripteurs(d.chemin().c_str()), 1);
    EXPECT_EQ(lignes(), attendu);
  }
  // A folder without the file, or a file without a block, leaves the list empty.
  thelvane::test::DossierTemporaire vide;
  EXPECT_EQ(ChargerPrescripteurs(vide.chemin().c_str()), 1);
  EXPECT_TRUE(lignes().empty());
  thelvane::test::ecrire_fichier(vide / "Prescripteur.par", "Prescripteurs\r\nalpha,1\r\n");
  EXPECT_EQ(ChargerPrescripteurs(vide.chemin().c_str()), 1);
  EXPECT_TRUE(lignes().empty());
  // The tables folder is the default again.
  EXPECT_STREQ(Table_FichierDefini(), "");
}

}  // namespace
