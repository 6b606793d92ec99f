/*
 * Builds the layout record and compares it with known rectangles, first from the built-in values
 * alone, then with profile entries that exercise the key order, the fallback to 0 and the
 * positions that bypass the profile. The expected positions include the origin, 20 across and 78
 * down unless the profile changes it.
 */
#include "mise_en_page.h"

#include <gtest/gtest.h>

#include "cp1252.h"
#include "fenetre_essai_test.h"

// GoogleTest finds this printer through the namespace of RectangleZone, so it must stay outside
// the unnamed namespace below. A failure then reads like "220,551 450x20".
void PrintTo(const RectangleZone& r, std::ostream* os) {
  *os << r.x << "," << r.y << " " << r.largeur << "x" << r.hauteur;
}

namespace {

using namespace thelvane::cp1252;

class MiseEnPageEssai : public FenetreEssai {};


TEST_F(MiseEnPageEssai, built_in_rectangles_include_the_origin) {
  const MiseEnPage m = MiseEnPage_Construire();
  struct Cas {
    const char* nom;
    RectangleZone obtenu, attendu;
  };
  // Some results depend on negative built-in positions: the send zone's y is -78 + 78 = 0, the
  // first bar button's is -60 + 78 = 18, and the logo's x is -20 + 20 = 0.
  for (const Cas& c : {
           Cas{"message", m.message, {220, 551, 450, 20}},
           Cas{"indicateur", m.indicateur, {600, 507, 55, 20}},
           Cas{"selecteur", m.selecteur, {58, 507, 100, 20}},
           Cas{"etat", m.etat, {220, 507, 240, 20}},
           Cas{"panneau PS", m.panneau_ps, {176, 98, 216, 102}},
           Cas{"bouton PS", m.bouton_ps, {82, 84, 85, 60}},
           Cas{"panneau BNF", m.panneau_bnf, {528, 98, 216, 102}},
           Cas{"bouton OB", m.bouton_ob, {438, 84, 85, 60}},
           Cas{"feu PS", m.feu_ps, {128, 158, 32, 32}},
           Cas{"feu OB", m.feu_ob, {482, 158, 32, 32}},
           Cas{"bouton FS", m.bouton_fs, {676, 506, 68, 74}},
           Cas{"colonne 1", m.colonnes[0], {58, 264, 18, 215}},
           Cas{"colonne 4", m.colonnes[3], {240, 264, 298, 215}},
           Cas{"montant 3", m.montants[2], {694, 264, 54, 215}},
           Cas{"marque 2", m.marques[1], {58, 479, 20, 20}},
           Cas{"detail", m.detail, {30, 196, 68, 56}},
           Cas{"reglement", m.reglement, {670, 481, 84, 16}},
           Cas{"envoi", m.envoi, {734, 0, 66, 76}},
           Cas{"barre 1", m.barre[0], {80, 18, 110, 28}},
           Cas{"barre 6", m.barre[5], {630, 18, 110, 28}},
           Cas{"logo", m.logo, {0, 452, 20, 150}},
       }) {
    EXPECT_EQ(c.obtenu, c.attendu) << c.nom;
  }
  EXPECT_EQ(m.feu_fs_x, 711);
  EXPECT_EQ(m.feu_fs_y, 546);
  EXPECT_EQ(m.lignes_par_page, 17);
}

TEST_F(MiseEnPageEssai, the_profile_overrides_by_section_and_the_last_key_read_wins) {
  // A zero origin moves every x left by 20, including those read without the profile.
  profil("Origine", "x", "0");
  profil("Zone_Message", "x", "10");
  profil("Zone_Message", "y", "abc");  // not a number: 0
  profil("Zone_Message", "cx", "300");
  profil("Zone_Message", "b", "310");  // width: cx, then l, then b
  profil("Zone_PS", "x", "5");
  profil("Zone_PS", "r", "7");         // x: x then r
  profil("Zone_PS", "cy", "90");
  profil("Zone_PS", "h", "95");
  profil("Zone_Envoi", "x", "1");      // the send zone's x and y are not read
  profil("Zone_Envoi", "cy", "40");
  // The section name must be in Windows-1252 to match the bytes of the resource text. Only "v" is
  // given, so it wins over the built-in y.
  profil("Zone_Sélecteur"_w1252.c_str(), "v", "9");
  const MiseEnPage m = MiseEnPage_Construire();
  // y is 0 for the unreadable text plus the origin's 78; the height has no entry and stays 20.
  EXPECT_EQ(m.message, (RectangleZone{10, 78, 310, 20}));
  EXPECT_EQ(m.panneau_ps, (RectangleZone{7, 98, 216, 95}));
  // x is 714 rather than 734 because of the origin alone; the entry x=1 has no effect, while the
  // height does follow the profile.
  EXPECT_EQ(m.envoi, (RectangleZone{714, 0, 66, 40}));
  EXPECT_EQ(m.selecteur.y, 87);
  // Values without a section in the resources are not looked up.
  profil("", "x", "1");
  // A single value comes without the origin: 38 here, against 58 for the same column in the full
  // record.
  EXPECT_EQ(MiseEnPage_Valeur(301), 38);
}

}  // namespace
