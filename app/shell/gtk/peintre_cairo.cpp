/*
 * Draws a list of text, picture and button operations onto a Cairo context, in list order, so
 * later ones cover earlier ones. Strings arrive as CP1252 bytes and become UTF-8 before Pango lays
 * them out. Measuring and painting share one layout helper, so a width measured ahead matches the
 * font settings used for drawing. Pictures are loaded on first use and then held in a cache until
 * the painter is destroyed.
 */
#include "peintre_cairo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include "cp1252.h"

namespace {

void couleur(cairo_t* cr, int32_t indice) {
  const CouleurRvb c = CouleurPalette(indice);
  cairo_set_source_rgb(cr, c.rouge / 255.0, c.vert / 255.0, c.bleu / 255.0);
}

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* mise_en_forme(cairo_t* cr, const std::string& utf8, int32_t taille) {
  PangoLayout* l = pango_cairo_create_layout(cr);
  PangoFontDescription* f = pango_font_description_from_string("Sans");
  // An absolute size is in device units, not points, so screen DPI does not change it: taille 12
  // gives 13 * PANGO_SCALE.
  pango_font_description_set_absolute_size(f, (taille + 1) * PANGO_SCALE);
  pango_layout_set_font_description(l, f);
  pango_font_description_free(f);
  pango_layout_set_text(l, utf8.c_str(), static_cast<int>(utf8.size()));
  return l;
}

}  // namespace

// A code point of 0 becomes '?'. Three bytes are the longest form needed: 0xE9 gives C3 A9, 0x20AC
// gives E2 82 AC.
std::string Cp1252VersUtf8(const std::string& texte) {
  std::string r;
  for (unsigned char o : texte) {
    const char32_t cp = thelvane::cp1252::code_point(o);
    if (cp == 0) {
      r += '?';
    } else if (cp < 0x80) {
      r += static_cast<char>(cp);
    } else if (cp < 0x800) {
      r += static_cast<char>(0xC0 | (cp >> 6));
      r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      r += static_cast<char>(0xE0 | (cp >> 12));
      r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return r;
}

// mesure_ is built from mesure_surface_, so the class must declare the surface first. The 1x1
// surface is enough because nothing is drawn on it.
PeintreCairo::PeintreCairo(std::string images)
    : images_(std::move(images)),
      mesure_surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      mesure_(cairo_create(mesure_surface_)) {}

PeintreCairo::~PeintreCairo() {
  for (auto& [nom, image] : cache_)
    if (image != nullptr) g_object_unref(image);
  cairo_destroy(mesure_);
  cairo_surface_destroy(mesure_surface_);
}

// The cache keeps the reference, so callers must not unref the result. A failed load is stored as
// null and not retried.
GdkPixbuf* PeintreCairo::image(const std::string& nom) {
  auto it = cache_.find(nom);
  if (it != cache_.end()) return it->second;
  GdkPixbuf* p = gdk_pixbuf_new_from_file((images_ + "/" + nom + ".png").c_str(), nullptr);
  cache_[nom] = p;
  return p;
}

// contexte must be the PeintreCairo itself, and texte must not be null.
int32_t PeintreCairo::mesurer(const char* texte, int32_t taille, void* contexte) {
  auto* peintre = static_cast<PeintreCairo*>(contexte);
  PangoLayout* l = mise_en_forme(peintre->mesure_, Cp1252VersUtf8(texte), taille);
  int largeur = 0;
  int hauteur = 0;
  pango_layout_get_pixel_size(l, &largeur, &hauteur);
  g_object_unref(l);
  return largeur;
}

void PeintreCairo::peindre(cairo_t* cr, const std::vector<OpDessin>& operations) {
  for (const OpDessin& op : operations) {
    cairo_save(cr);
    switch (op.sorte) {
      case OpDessin::Sorte::Texte: {
        PangoLayout* l = mise_en_forme(cr, Cp1252VersUtf8(op.texte), op.taille);
        int largeur = 0;
        int hauteur = 0;
        pango_layout_get_pixel_size(l, &largeur, &hauteur);
        // 255 means no background; the box is sized to the measured text.
        if (op.fond != 255) {
          couleur(cr, op.fond);
          cairo_rectangle(cr, op.x, op.y, largeur, hauteur);
          cairo_fill(cr);
        }
        couleur(cr, op.couleur);
        cairo_move_to(cr, op.x, op.y);
        pango_cairo_show_layout(cr, l);
        g_object_unref(l);
        break;
      }
      case OpDessin::Sorte::Image:
        // A missing picture draws nothing.
        if (GdkPixbuf* p = image(op.texte)) {
          gdk_cairo_set_source_pixbuf(cr, p, op.x, op.y);
          cairo_paint(cr);
        }
        break;
      case OpDessin::Sorte::Bouton: {
        const bool enfonce = (op.etat & 2) != 0;
        const bool survole = (op.etat & 4) != 0;
        // Pressed wins over hovered: etat 6 gives 0.75.
        const double fond = enfonce ? 0.75 : survole ? 0.95 : 0.88;
        cairo_set_source_rgb(cr, fond, fond, fond);
        // The half-pixel inset keeps the 1-wide outline sharp: x 10, width 80 strokes from 10 to
        // 90.
        cairo_rectangle(cr, op.x + 0.5, op.y + 0.5, op.largeur - 1, op.hauteur - 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        PangoLayout* l = mise_en_forme(cr, Cp1252VersUtf8(op.texte), op.taille);
        int largeur = 0;
        int hauteur = 0;
        pango_layout_get_pixel_size(l, &largeur, &hauteur);
        cairo_set_source_rgb(cr, op.rouge / 255.0, op.vert / 255.0, op.bleu / 255.0);
        // A label wider than the button overflows equally on both sides.
        cairo_move_to(cr, op.x + (op.largeur - largeur) / 2.0, op.y + (op.hauteur - hauteur) / 2.0);
        pango_cairo_show_layout(cr, l);
        g_object_unref(l);
        break;
      }
    }
    cairo_restore(cr);
  }
}
