// dossiers_factures <source> <root> [--cle <64 hex> --multiplicateur <n> --ajout <n>]: writes
// the invoice, lot and B2 folders that the source describes under <root> (README.md).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cles_ligne.h"
#include "constructeur_dossiers.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: dossiers_factures <source> <root> [--cle <hex> --multiplicateur <n> "
                 "--ajout <n>]\n");
    return 2;
  }
  try {
    const dossiers::Cles cles = dossiers::cles_de_la_ligne(argc, argv, 3);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw dossiers::Erreur(std::string("cannot read ") + argv[1]);
    std::ostringstream source;
    source << in.rdbuf();
    dossiers::ecrire(dossiers::construire(source.str(), cles), argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dossiers_factures: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
