#include "peintre_cairo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "fenetre_essai_test.h"
#include "panneaux.h"

// The font library keeps its caches for the life of the process: not leaks of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libcairo.so\n";
}

namespace {

// A picture of one colour, as the bundle's images are in the tests.
void image_unie(const std::string& chemin, int largeur, int hauteur, uint32_t rvb) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, largeur, hauteur);
  gdk_pixbuf_fill(p, rvb << 8 | 0xFF);
  ASSERT_TRUE(gdk_pixbuf_save(p, chemin.c_str(), "png", nullptr, nullptr));
  g_object_unref(p);
}

class Peintre : public FenetreEssai {
 protected:
  // The main window drawn on a white image surface of 800 × 600.
  cairo_surface_t* dessiner(PeintreCairo& peintre) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SurfaceDessin surface(PeintreCairo::mesurer, &peintre);
    FenetrePrincipale_Dessiner(surface);
    peintre.peindre(cr, surface.operations());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  }
  static uint32_t pixel(cairo_surface_t* s, int x, int y) {
    const auto* ligne = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(ligne)[x] & 0xFFFFFF;
  }
  // The pixel at (x, y) of the window drawn, as 0xRRGGBB.
  uint32_t pixel_apres_dessin(PeintreCairo& peintre, int x, int y) {
    cairo_surface_t* s = dessiner(peintre);
    const uint32_t p = pixel(s, x, y);
    cairo_surface_destroy(s);
    return p;
  }
};

TEST_F(Peintre, the_practitioner_light_turns_red_and_green_with_the_panel_state) {
  const std::string images = chemin("");
  image_unie(images + "feu0c.png", 32, 32, 0x808080);
  image_unie(images + "feuvc.png", 32, 32, 0x00FF00);
  image_unie(images + "feurc.png", 32, 32, 0xFF0000);
  FenetrePrincipale_Construire(0);
  PeintreCairo peintre(images);
  const int x = 128 + 16;
  const int y = 158 + 16;
  struct Cas {
    int32_t etat;
    uint32_t pixel;
  };
  for (const Cas& c : {Cas{0, 0x808080}, Cas{2, 0xFF0000}, Cas{1, 0x00FF00}, Cas{2, 0xFF0000}}) {
    Panneaux_DefinirEtat(10, c.etat, 2);
    EXPECT_EQ(pixel_apres_dessin(peintre, x, y), c.pixel) << "state " << c.etat;
  }
  // The invoice light has no picture here: nothing is drawn at its place.
  EXPECT_EQ(pixel_apres_dessin(peintre, 711 + 5, 546 + 5), 0xFFFFFFu);
}

TEST_F(Peintre, texts_are_measured_with_the_font_and_converted_from_windows_1252) {
  PeintreCairo peintre(chemin(""));
  const int32_t court = PeintreCairo::mesurer("Sa", 10, &peintre);
  const int32_t long_ = PeintreCairo::mesurer("Samedi matin", 10, &peintre);
  EXPECT_GT(court, 0);
  EXPECT_GT(long_, court);
  EXPECT_GT(PeintreCairo::mesurer("Samedi matin", 20, &peintre), long_);
  EXPECT_EQ(Cp1252VersUtf8("S\xE9" "cu \x80"), "S\xC3\xA9" "cu \xE2\x82\xAC");
  // A status text in red lands in the status line.
  Panneaux_Stocker(3, "ERREUR");
  FenetrePrincipale_Construire(0);
  cairo_surface_t* s = dessiner(peintre);
  int rouges = 0;
  for (int y = 551; y < 571; ++y)
    for (int x = 220; x < 320; ++x) {
      const uint32_t p = pixel(s, x, y);
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 80) ++rouges;
    }
  EXPECT_GT(rouges, 20);
  cairo_surface_destroy(s);
}

}  // namespace
