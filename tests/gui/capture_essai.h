#pragma once
// Window-test screenshots: the zone view of the program's window as it is on the screen (taken
// with ImageMagick's import), its pixels looked at, and the tinted odd rows of a native table
// found down one column.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "essai_fenetre.h"

namespace thelvane::test::gui {

struct Image {
  int largeur = 0, hauteur = 0;
  std::string octets;  // RGB, 8 bits each, rows from the top
  const unsigned char* pixel(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(octets.data()) +
           (static_cast<std::size_t>(y) * largeur + x) * 3;
  }
  bool proche(int x, int y, int r, int v, int b, int ecart = 4) const {
    const unsigned char* p = pixel(x, y);
    return std::abs(p[0] - r) <= ecart && std::abs(p[1] - v) <= ecart && std::abs(p[2] - b) <= ecart;
  }
  // The odd rows' tint (0.8, 0.8, 0.9) at 0.3 over the table's white.
  bool teinte(int x, int y) const { return proche(x, y, 240, 240, 247); }
  bool blanc(int x, int y) const { return proche(x, y, 255, 255, 255, 2); }
  // "y:r,g,b " down the column x from y0 to y1 (excluded), for failure messages.
  std::string colonne(int x, int y0, int y1) const {
    std::string s;
    for (int y = y0; y < y1 && y < hauteur; ++y) {
      const unsigned char* p = pixel(x, y);
      s += std::to_string(y) + ":" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
           std::to_string(p[2]) + " ";
    }
    return s;
  }
};

// The bottom `hauteur_zone` rows of the window `fenetre` (the zone view below the menu bar); an
// empty image when the screenshot failed.
inline Image capturer_zone(const std::string& fenetre, const std::string& affichage,
                           int hauteur_zone) {
  const Resultat r = executer({"import", "-window", fenetre, "-depth", "8", "ppm:-"}, affichage,
                              std::chrono::seconds(20));
  Image brute;
  int maximum = 0;
  int lu = 0;
  if (r.statut != 0 ||
      std::sscanf(r.sortie.c_str(), "P6 %d %d %d%n", &brute.largeur, &brute.hauteur, &maximum,
                  &lu) != 3 ||
      maximum != 255 || brute.hauteur < hauteur_zone)
    return {};
  brute.octets = r.sortie.substr(static_cast<std::size_t>(lu) + 1);
  if (brute.octets.size() < static_cast<std::size_t>(brute.largeur) * brute.hauteur * 3) return {};
  Image zone;
  zone.largeur = brute.largeur;
  zone.hauteur = hauteur_zone;
  zone.octets = brute.octets.substr(static_cast<std::size_t>(brute.hauteur - hauteur_zone) *
                                    brute.largeur * 3);
  return zone;
}

// A screenshot of the zone view where `condition` holds, waited for (the window draws when it
// can); the last one taken when the delay ran out.
template <typename F>
Image capturer_zone_quand(const std::string& fenetre, const std::string& affichage,
                          int largeur_zone, int hauteur_zone, F condition,
                          std::chrono::milliseconds delai = std::chrono::seconds(60)) {
  Image image;
  for (auto fin = std::chrono::steady_clock::now() + delai; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    image = capturer_zone(fenetre, affichage, hauteur_zone);
    if (image.largeur == largeur_zone && condition(image)) break;
  }
  return image;
}

// The tinted runs down the column x between y0 and y1 (excluded): (first y, last y) each.
inline std::vector<std::pair<int, int>> bandes_teintees(const Image& image, int x, int y0,
                                                        int y1) {
  std::vector<std::pair<int, int>> bandes;
  if (image.largeur <= x) return bandes;
  for (int y = y0; y < y1 && y < image.hauteur; ++y) {
    if (!image.teinte(x, y)) continue;
    if (!bandes.empty() && bandes.back().second == y - 1) {
      bandes.back().second = y;
    } else {
      bandes.emplace_back(y, y);
    }
  }
  return bandes;
}

}  // namespace thelvane::test::gui
