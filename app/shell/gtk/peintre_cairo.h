#pragma once
// Paints the main window's draw operations with cairo: texts with Pango (the system's sans-serif
// font), pictures from the bundle's image folder, labelled buttons. It needs no display, so an
// image surface shows in a test what the window shows.
#include <cairo.h>

#include <map>
#include <string>
#include <vector>

#include "dessin.h"

typedef struct _GdkPixbuf GdkPixbuf;

class PeintreCairo {
 public:
  // `images`: the folder of the pictures "<name>.png".
  explicit PeintreCairo(std::string images);
  ~PeintreCairo();
  PeintreCairo(const PeintreCairo&) = delete;
  PeintreCairo& operator=(const PeintreCairo&) = delete;

  void peindre(cairo_t* cr, const std::vector<OpDessin>& operations);
  // The width of a Windows-1252 text drawn at that size (SurfaceDessin's measure).
  static int32_t mesurer(const char* texte, int32_t taille, void* peintre);
  // A picture of the folder, kept once loaded; null when it cannot be read.
  GdkPixbuf* image(const std::string& nom);

 private:
  std::string images_;
  std::map<std::string, GdkPixbuf*> cache_;
  cairo_surface_t* mesure_surface_;
  cairo_t* mesure_;
};

// Windows-1252 bytes to UTF-8.
std::string Cp1252VersUtf8(const std::string& texte);
