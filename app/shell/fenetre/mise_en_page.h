#pragma once
// The layout record of the main window: every rectangle of the window, from built-in defaults
// (the resource table) that the main profile may override, plus the text settings of the
// window and of the invoice display.
//
// Layout lookup of value N: the default is the number of resource N; the profile section is
// the text of resource ⌊N / 5⌋ × 5 (none when that resource is not defined). Then, in the main
// profile: an x (N mod 5 = 1) reads "x", then "r" with that result as default; a y (2) "y"
// then "v"; a width (3) "cx", "l", "b"; a height (4) "cy", "h"; the last value read wins; a
// value that is not a number reads as 0. The origin (101, 102) is added to every x and y; the
// x and y of the bar buttons, the send zone and the logo are the signed built-in values, read
// without the profile.
#include <array>
#include <cstdint>

struct RectangleZone {
  int32_t x = 0, y = 0, largeur = 0, hauteur = 0;
  bool operator==(const RectangleZone&) const = default;
};

struct MiseEnPage {
  int32_t origine_x = 0, origine_y = 0;
  RectangleZone message, indicateur, selecteur, etat;
  int32_t retrait_x = 5, retrait_y = 2;  // text inset of the four text zones
  RectangleZone panneau_ps, bouton_ps, panneau_bnf, bouton_ob;
  RectangleZone feu_ps, feu_ob;
  int32_t feu_fs_x = 0, feu_fs_y = 0;
  RectangleZone bouton_fs;
  std::array<RectangleZone, 4> colonnes{};  // 301, 311, 321, 341
  std::array<int32_t, 4> marges_colonnes{0, 8, 10, 10};
  std::array<RectangleZone, 4> montants{};  // 351, 361, 371, 381
  std::array<RectangleZone, 2> marques{};   // 411, 421
  RectangleZone detail, reglement, envoi, logo;
  std::array<RectangleZone, 6> barre{};     // 501 ... 551
  // Text settings.
  int32_t taille_police = 10;
  int32_t couleur_texte = 4;
  double marge = 5.0;
  double hauteur_ligne = 12.0;
  double hauteur_ligne_actes = 12.5;
  double hauteur_ligne_bnf = 12.0;
  int32_t lignes_par_page = 17;
};

// One value of the layout by its identifier, profile included (origin not added).
int32_t MiseEnPage_Valeur(int32_t identifiant);
// The whole record from the resources and the main profile.
MiseEnPage MiseEnPage_Construire();
