// Draws the window's pictures into the bundle at build time, from the list that describes them
// (fixtures/fenetre/images.txt: no picture is kept as a binary file):
//   <name> <width> <height> <background colour> [| <x> <y> <width> <height> <colour>]...
// Each line gives "<folder>/<name>.png": a background of that colour and its rectangles. Colours
// are "#rrggbb". Usage: thelvane-images-bundle <list> <folder>. Status 0 when every picture was
// written, 1 otherwise (a line that does not parse names itself on the error output).
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool couleur(const std::string& texte, double& r, double& v, double& b) {
  if (texte.size() != 7 || texte[0] != '#') return false;
  unsigned valeur = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = texte[i];
    unsigned chiffre = 0;
    if (c >= '0' && c <= '9') chiffre = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') chiffre = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') chiffre = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    valeur = valeur * 16 + chiffre;
  }
  r = ((valeur >> 16) & 0xFF) / 255.0;
  v = ((valeur >> 8) & 0xFF) / 255.0;
  b = (valeur & 0xFF) / 255.0;
  return true;
}

bool dessiner(const std::string& ligne, const std::string& dossier) {
  std::istringstream in(ligne);
  std::string nom, fond;
  int largeur = 0, hauteur = 0;
  double r = 0, v = 0, b = 0;
  if (!(in >> nom >> largeur >> hauteur >> fond) || largeur <= 0 || hauteur <= 0 ||
      largeur > 4096 || hauteur > 4096 || !couleur(fond, r, v, b) ||
      nom.find('/') != std::string::npos)
    return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, v, b);
  cairo_paint(cr);
  bool ok = true;
  for (std::string barre; in >> barre;) {
    int x = 0, y = 0, l = 0, h = 0;
    std::string c;
    if (barre != "|" || !(in >> x >> y >> l >> h >> c) || !couleur(c, r, v, b)) {
      ok = false;
      break;
    }
    cairo_set_source_rgb(cr, r, v, b);
    cairo_rectangle(cr, x, y, l, h);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  if (ok) ok = cairo_surface_write_to_png(s, (dossier + "/" + nom + ".png").c_str()) ==
               CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <list> <folder>\n", argv[0]);
    return 2;
  }
  std::ifstream liste(argv[1]);
  if (!liste) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  int erreurs = 0;
  for (std::string ligne; std::getline(liste, ligne);) {
    if (ligne.empty() || ligne[0] == '#') continue;
    if (!dessiner(ligne, argv[2])) {
      std::fprintf(stderr, "%s: picture not drawn: %s\n", argv[0], ligne.c_str());
      ++erreurs;
    }
  }
  return erreurs == 0 ? 0 : 1;
}
