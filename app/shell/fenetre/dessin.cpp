/*
 * Records texts, pictures and buttons as draw operations in call order, and routes the runtime's
 * text drawer to whichever surface is current. Callers set that surface before drawing and set it
 * back to null afterwards, because only a bare pointer is kept.
 */
#include "dessin.h"

#include <cstring>

#include "dessin_texte.h"

namespace {

constexpr CouleurRvb kPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {64, 64, 64},    {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

SurfaceDessin*& surface_courante() {
  static SurfaceDessin* surface = nullptr;
  return surface;
}

// The runtime's text drawer while a surface is being drawn.
int32_t dessiner_sur_surface(const char* texte, int32_t x, int32_t y, int32_t taille,
                             int32_t couleur, int32_t fond, int32_t largeur) {
  SurfaceDessin* surface = surface_courante();
  if (surface == nullptr) return x;
  return surface->texte(x, y, largeur, couleur, fond, taille, texte);
}

}  // namespace

// The unsigned cast keeps negative indices inside the table: -1 gives 15.
CouleurRvb CouleurPalette(int32_t indice) {
  return kPalette[static_cast<uint32_t>(indice) % 16];
}

int32_t SurfaceDessin::largeur_texte(const char* texte, int32_t taille) const {
  if (texte == nullptr) return 0;
  if (mesure_ != nullptr) return mesure_(texte, taille, contexte_);
  // Integer division rounds down: 3 characters at size 10 give 3 * 11 * 6 / 10 = 19.
  return static_cast<int32_t>(std::strlen(texte)) * (taille + 1) * 6 / 10;
}

int32_t SurfaceDessin::texte(int32_t x, int32_t y, int32_t largeur, int32_t couleur,
                             int32_t fond, int32_t taille, const char* texte) {
  if (texte == nullptr) texte = "";
  const int32_t l = largeur_texte(texte, taille);
  OpDessin op;
  op.sorte = OpDessin::Sorte::Texte;
  // With x 10, largeur 100 and a width of 19, the text starts at 10 + 81 / 2 = 50 and the method
  // returns 69. A text as wide as largeur or wider, or a largeur of 0, stays at x.
  op.x = l < largeur ? x + (largeur - l) / 2 : x;
  op.y = y;
  op.largeur = l;
  op.couleur = couleur;
  op.fond = fond;
  op.taille = taille;
  op.texte = texte;
  operations_.push_back(std::move(op));
  return operations_.back().x + l;
}

void SurfaceDessin::image(const char* nom, int32_t x, int32_t y) {
  OpDessin op;
  op.sorte = OpDessin::Sorte::Image;
  op.x = x;
  op.y = y;
  op.texte = nom == nullptr ? "" : nom;
  operations_.push_back(std::move(op));
}

void SurfaceDessin::bouton(const OpDessin& bouton) {
  operations_.push_back(bouton);
  // Set after the copy, so the caller's sorte has no effect.
  operations_.back().sorte = OpDessin::Sorte::Bouton;
}

void DessinerImage(const char* nom, SurfaceDessin* vue, int32_t x, int32_t y) {
  if (vue != nullptr) vue->image(nom, x, y);
}

SurfaceDessin* Dessin_SurfaceCourante() { return surface_courante(); }

void Dessin_DefinirSurfaceCourante(SurfaceDessin* surface) {
  surface_courante() = surface;
  DessinerTexte_Installer(dessiner_sur_surface);
}

void Dessin_Installer() { DessinerTexte_Installer(dessiner_sur_surface); }
