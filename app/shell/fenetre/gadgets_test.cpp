/*
 * Checks the gadget table on its own, with an empty table for each test: events go in through
 * Gadget_Evenement at chosen points, and the answers, states, status line and recorded drawing are
 * compared. Several points sit on an edge, such as the last pixel inside a zone. A maximum of 999
 * is above the capacity, so the table's own count is then the limit.
 */
#include "gadgets.h"

#include <gtest/gtest.h>

#include <string>

#include "dessin.h"
#include "fenetre_essai_test.h"
#include "panneaux.h"

namespace {

class Gadgets : public FenetreEssai {
 protected:
  void SetUp() override {
    FenetreEssai::SetUp();
    Gadget_Initialiser(0, &table_);
  }
  std::string ligne_etat() { return Panneaux_Lire().etat_texte.data(); }

  TableGadgets table_;
};

TEST_F(Gadgets, a_press_answers_the_enabled_zone_of_lowest_index_under_the_pointer) {
  Gadget_AjouterSimple(&table_, 1, 101, 0, 0, 100, 100);
  Gadget_AjouterSimple(&table_, 2, 102, 50, 50, 100, 100);
  Gadget_AjouterSimple(&table_, 3, 103, 200, 0, 10, 10);
  Gadget_Activer(&table_, 3, 0);
  struct Cas {
    int32_t x, y, identifiant;
    Curseur curseur;
  };
  // Zone 1 covers 0 to 99 and zone 2 covers 50 to 149, both ways. At (99, 99) both match and the
  // lower index wins; at (100, 100) only zone 2 is left; (205, 5) lies in the disabled zone 3.
  for (const Cas& c : {Cas{60, 60, 101, Curseur::Main}, Cas{120, 120, 102, Curseur::Main},
                       Cas{99, 99, 101, Curseur::Main}, Cas{100, 100, 102, Curseur::Main},
                       Cas{150, 150, -1, Curseur::Fleche}, Cas{205, 5, -1, Curseur::Fleche}}) {
    Curseur curseur = Curseur::Fleche;
    EXPECT_EQ(Gadget_Evenement(&table_, kGadgetAppui, 999, c.x, c.y, &curseur), c.identifiant)
        << c.x << "," << c.y;
    EXPECT_EQ(curseur, c.curseur) << c.x << "," << c.y;
    Gadget_DefinirEtat(&table_, 1, 1);
    Gadget_DefinirEtat(&table_, 2, 1);
  }
  // The maximum count limits the zones looked at; a release is not an accepted event.
  EXPECT_EQ(Gadget_Evenement(&table_, kGadgetAppui, 1, 120, 120), -1);
  EXPECT_EQ(Gadget_Evenement(&table_, kGadgetRelache, 999, 10, 10), -1);
  EXPECT_EQ(Gadget_Evenement(&table_, kGadgetAppui, 0, 10, 10), -1);
}

TEST_F(Gadgets, a_zone_is_pressed_by_a_press_and_springs_back_on_release) {
  Gadget_AjouterSimple(&table_, 1, 7, 0, 0, 10, 10);
  Gadget_AjouterSimple(&table_, 2, 8, 20, 0, 10, 10);
  // 0x42 is 0x02, which answers the press, plus 0x40, which makes the zone a toggle; without 0x20
  // no release resets it.
  Gadget_DefinirEvenements(&table_, 2, 0x42);
  Gadget_Evenement(&table_, kGadgetAppui, 999, 5, 5);
  EXPECT_EQ(Gadget_LireEnfonce(&table_, 1), 1);
  Gadget_Evenement(&table_, kGadgetRelache, 999, 5, 5);
  EXPECT_EQ(Gadget_LireEtat(&table_, 1), 1);
  // Without 0x20 the zone stays pressed on release; with 0x40 a second press releases it.
  Gadget_Evenement(&table_, kGadgetAppui, 999, 25, 5);
  Gadget_Evenement(&table_, kGadgetRelache, 999, 25, 5);
  EXPECT_EQ(Gadget_LireEtat(&table_, 2), 2);
  Gadget_Evenement(&table_, kGadgetAppui, 999, 25, 5);
  EXPECT_EQ(Gadget_LireEtat(&table_, 2), 1);
}

// A press on a springing zone released once the pointer has left it: the zone springs back
// and its tooltip goes; a toggling zone keeps its state.
TEST_F(Gadgets, a_release_away_from_a_pressed_zone_lets_it_spring_back) {
  Gadget_AjouterSimple(&table_, 1, 7, 0, 0, 10, 10);
  Gadget_AjouterSimple(&table_, 2, 8, 20, 0, 10, 10);
  Gadget_DefinirEvenements(&table_, 2, 0x42);
  Gadget_DefinirInfoBulle(&table_, 1, "Aide");
  Gadget_Evenement(&table_, kGadgetAppui, 999, 25, 5);
  // Zone 2 is already pressed. This move gives zone 1 state 5 and shows its tooltip, and the press
  // that follows sets it to 2.
  Gadget_Evenement(&table_, kGadgetDeplacement, 999, 5, 5);
  Gadget_Evenement(&table_, kGadgetAppui, 999, 5, 5);
  EXPECT_EQ(ligne_etat(), "Aide");
  // (50, 50) is over no zone, so both get the away event: zone 1 has 0x20 and goes from 2 to 1,
  // zone 2 lacks it and stays at 2.
  Gadget_Evenement(&table_, kGadgetRelache, 999, 50, 50);
  EXPECT_EQ(Gadget_LireEtat(&table_, 1), 1);
  EXPECT_EQ(Gadget_LireEtat(&table_, 2), 2);
  EXPECT_NE(ligne_etat(), "Aide");
}

TEST_F(Gadgets, moving_from_one_zone_to_another_moves_hover_and_tooltip_in_that_order) {
  Gadget_AjouterSimple(&table_, 1, 1, 0, 0, 10, 10);
  Gadget_AjouterSimple(&table_, 2, 2, 20, 0, 10, 10);
  Gadget_DefinirInfoBulle(&table_, 1, "Bulle A");
  Gadget_DefinirInfoBulle(&table_, 2, "Bulle B");
  // Code 3 stores a text of kind 2, so the end of the test can show that the kind as well as the
  // text outlives two tooltips.
  Panneaux_Stocker(3, "Erreur en cours");
  Gadget_Evenement(&table_, kGadgetDeplacement, 999, 5, 5);
  EXPECT_EQ(Gadget_LireEtat(&table_, 1), 5);
  EXPECT_EQ(ligne_etat(), "Bulle A");
  EXPECT_EQ(table_.info_bulle, 0);
  Gadget_Evenement(&table_, kGadgetDeplacement, 999, 6, 6);  // still over A: hovered once
  EXPECT_EQ(Gadget_LireEtat(&table_, 1), 5);
  // Zone 1 first puts the error text back, then zone 2 saves it again and shows its own tooltip.
  // In the other order zone 2's tooltip would be refused while the first was still on show.
  Gadget_Evenement(&table_, kGadgetDeplacement, 999, 25, 5);
  EXPECT_EQ(Gadget_LireEtat(&table_, 1), 1);
  EXPECT_EQ(Gadget_LireEtat(&table_, 2), 5);
  EXPECT_EQ(ligne_etat(), "Bulle B");
  Gadget_Evenement(&table_, kGadgetDeplacement, 999, 50, 50);
  EXPECT_EQ(Gadget_LireEtat(&table_, 2), 1);
  EXPECT_EQ(table_.info_bulle, -1);
  // The status text the tooltips stood in for is back, with its kind.
  EXPECT_EQ(ligne_etat(), "Erreur en cours");
  EXPECT_EQ(Panneaux_Lire().etat_sorte, 2);
}

TEST_F(Gadgets, setters_check_the_index_and_the_tooltip_length) {
  // Adding only zone 2 makes the count 2, so index 1 would be accepted too although nothing was
  // added there.
  Gadget_AjouterSimple(&table_, 2, 2, 0, 0, 10, 10);
  EXPECT_EQ(table_.nombre, 2);
  EXPECT_EQ(Gadget_DefinirInfoBulle(&table_, 2, std::string(79, 'a').c_str()), 0);
  EXPECT_EQ(Gadget_DefinirInfoBulle(&table_, 2, std::string(80, 'b').c_str()), 1);
  EXPECT_EQ(std::string(table_.zones[1].info_bulle.data()), std::string(79, 'a'));
  // 0 and -1 are below the first index, and 3 is above the count even though the array has a slot
  // for it.
  for (int32_t i : {0, 3, -1}) {
    EXPECT_EQ(Gadget_Activer(&table_, i, 0), -1);
    EXPECT_EQ(Gadget_DefinirInfoBulle(&table_, i, "x"), -1);
    EXPECT_EQ(Gadget_DefinirValeur(&table_, i, 3), -1);
    EXPECT_EQ(Gadget_DefinirPosition(&table_, i, 1, 1), -1);
    EXPECT_EQ(Gadget_LireEtat(&table_, i), -1);
  }
  // An index beyond the capacity is clipped to it: the last record is overwritten.
  Gadget_AjouterSimple(&table_, 200, 9, 1, 2, 3, 4);
  Gadget_AjouterSimple(&table_, 128, 10, 1, 2, 3, 4);
  EXPECT_EQ(table_.nombre, kCapaciteGadgets);
  EXPECT_EQ(table_.zones[127].identifiant, 10);
}

TEST_F(Gadgets, labelled_buttons_draw_with_their_colours_and_pressed_ones_last) {
  Gadget_DefinirLibelle(&table_, 1, 1, "Premier", 0, 0, 50, 12, 10, 20, 30, 9);
  Gadget_DefinirLibelle(&table_, 2, 2, "Second", 60, 0, 50, 12, -1, 20, 30, -1);
  Gadget_DefinirLibelle(&table_, 3, 3, "Inactif", 120, 0, 50, 12, -1, -1, -1, -1);
  Gadget_AjouterSimple(&table_, 4, 4, 200, 0, 10, 10);  // invisible: draws nothing
  Gadget_Activer(&table_, 3, 0);
  Gadget_Evenement(&table_, kGadgetAppui, 999, 5, 5);  // "Premier" pressed
  SurfaceDessin surface;
  Gadget_Redessiner(&surface, &table_);
  const auto& ops = surface.operations();
  ASSERT_EQ(ops.size(), 2u);
  // `Second` is in normal state and comes from the first pass; `Premier`, at state 2, comes from
  // the second pass although its index is lower.
  EXPECT_EQ(ops[0].texte, "Second");
  EXPECT_EQ(ops[0].rouge, 128);
  EXPECT_EQ(ops[0].bleu, 128);
  EXPECT_EQ(ops[0].taille, 12);
  EXPECT_EQ(ops[1].texte, "Premier");
  EXPECT_EQ(ops[1].etat, 2);
  EXPECT_EQ(ops[1].rouge, 10);
  EXPECT_EQ(ops[1].taille, 9);
  EXPECT_EQ(table_.vue, nullptr);
}

}  // namespace
