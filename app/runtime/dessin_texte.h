#pragma once
// Text drawing of the main window. The user-interface shell installs the drawer that renders a
// text in the main window with the system font; while the drawing target flag is 1
// (Dessin_ModePdf) the text goes into the current page of the PDF document being printed
// instead, as one text-window line (control codes included) at x = its x position and y offset =
// its y position, origins 0.
#include <cstdint>

// Draws `texte` at (x, y) with the system font of size `taille`, colours by index (background
// 255: none), centred in `largeur` when narrower; answers the x after the text.
using DessinerTexte_Fonction = int32_t (*)(const char* texte, int32_t x, int32_t y, int32_t taille,
                                           int32_t couleur_texte, int32_t couleur_fond,
                                           int32_t largeur);

// Installs the main window's drawer (null: none, nothing is drawn); answers the previous one.
DessinerTexte_Fonction DessinerTexte_Installer(DessinerTexte_Fonction fonction);

// The x after the text: in PDF mode x plus the line's advance (half-millimetres); otherwise the
// drawer's answer, or x when no drawer is installed.
int32_t DessinerTexte(const char* texte, int32_t x, int32_t y, int32_t taille,
                      int32_t couleur_texte, int32_t couleur_fond, int32_t largeur);
