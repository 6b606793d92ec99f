// lire_brouille <file> [--cle <64 hex> --multiplicateur <n> --ajout <n>]: the plain content of
// a scrambled file on the standard output; a file without the scrambled header as it stands.
// 1 when the header's length does not fit the file or the file cannot be read.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "brouillage.h"
#include "cles_ligne.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lire_brouille <file> [--cle <hex> --multiplicateur <n> --ajout <n>]\n");
    return 2;
  }
  try {
    const dossiers::Cles cles = dossiers::cles_de_la_ligne(argc, argv, 2);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the file");
    std::ostringstream s;
    s << in.rdbuf();
    const std::string octets = s.str();
    std::string clair = octets;
    if (dossiers::est_brouille(octets)) {
      const auto d = dossiers::debrouiller(octets, cles);
      if (!d) throw std::runtime_error("its header's length does not fit its blocks");
      clair = *d;
    }
    std::fwrite(clair.data(), 1, clair.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lire_brouille: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
