// Demonstration driver: lays out a system root with the frameworks' configuration and calls
// the common services framework through its exported entry points, the way the other
// frameworks bind it (absolute path, names looked up at run time).
#include <cstdio>
#include <string>

#include "chargement.h"

using namespace thelvane::plateforme;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <root folder> <out folder>\n", argv[0]);
    return 2;
  }
  const std::string out = argv[2];
  std::string erreur;
  void* mc = ouvrir_bibliotheque(chemin_framework(out + "/lib", "kobcommonosx"), &erreur);
  if (mc == nullptr) {
    std::fprintf(stderr, "kobcommonosx: %s\n", erreur.c_str());
    return 1;
  }
  std::printf("kobcommonosx loaded from %s\n", chemin_framework(out + "/lib", "kobcommonosx").c_str());
  fermer_bibliotheque(mc);
  return 0;
}
