#pragma once
// The drawing of the main window as one list of draw operations, the same for every shell: the
// headless shell keeps the list (so tests read what a window would show), the GTK shell paints
// it with cairo. Coordinates are window pixels from the top-left corner; texts are
// Windows-1252; colours are indices of the 16-colour palette.
//
//   Texte   (x, y) top-left corner of the text, `largeur` > 0 centres a narrower text in it,
//           `taille` the character size (the font is drawn one point larger), `couleur` and
//           `fond` palette indices (fond 255: no background)
//   Image   the bundle picture "Ressources/images/<texte>.png" at its own size, top-left (x, y)
//   Bouton  a labelled button over (x, y, largeur, hauteur): text centred in colour
//           (rouge, vert, bleu), size `taille`, drawn according to `etat` (2 pressed, 4 hovered)
#include <cstdint>
#include <string>
#include <vector>

struct OpDessin {
  enum class Sorte { Texte, Image, Bouton };
  Sorte sorte = Sorte::Texte;
  int32_t x = 0, y = 0, largeur = 0, hauteur = 0;
  int32_t couleur = 0, fond = 255, taille = 10;
  int32_t rouge = 128, vert = 128, bleu = 128;
  uint16_t etat = 1;
  std::string texte;
};

struct CouleurRvb {
  uint8_t rouge, vert, bleu;
};
// The palette: 0 black, 1 maroon, 2 green, 3 olive, 4 navy, 5 purple, 6 teal, 7 grey,
// 8 dark grey, 9 red, 10 lime, 11 yellow, 12 blue, 13 fuchsia, 14 aqua, 15 white; the index
// is taken modulo 16.
CouleurRvb CouleurPalette(int32_t indice);

// Where the drawing goes. The width of a text comes from the renderer's font when one is
// given (the GTK shell measures with its own font), else from a fixed advance of 0.6 × size
// per character, so that the headless list is the same on every machine.
class SurfaceDessin {
 public:
  using Mesure = int32_t (*)(const char* texte, int32_t taille, void* contexte);
  SurfaceDessin() = default;
  SurfaceDessin(Mesure mesure, void* contexte) : mesure_(mesure), contexte_(contexte) {}

  // The x after the text (`largeur` centres a narrower text).
  int32_t texte(int32_t x, int32_t y, int32_t largeur, int32_t couleur, int32_t fond,
                int32_t taille, const char* texte);
  void image(const char* nom, int32_t x, int32_t y);
  void bouton(const OpDessin& bouton);
  int32_t largeur_texte(const char* texte, int32_t taille) const;

  const std::vector<OpDessin>& operations() const { return operations_; }

 private:
  Mesure mesure_ = nullptr;
  void* contexte_ = nullptr;
  std::vector<OpDessin> operations_;
};

// The bundle picture "Ressources/images/<nom>.png" at its own size, top-left corner at (x, y).
void DessinerImage(const char* nom, SurfaceDessin* vue, int32_t x, int32_t y);

// The surface that the text drawing of the runtime (DessinerTexte, used by the invoice display)
// writes to while the main window is drawn; null outside a drawing, when nothing is drawn.
SurfaceDessin* Dessin_SurfaceCourante();
void Dessin_DefinirSurfaceCourante(SurfaceDessin* surface);
// Installs the main window's text drawer into the runtime at start-up: it draws on the current
// surface, and outside a drawing (or with no window) leaves the x where it was.
void Dessin_Installer();
