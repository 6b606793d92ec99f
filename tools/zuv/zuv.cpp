// zuv <source> <output> [switches]: builds a table package (*.zuv) from a readable source
// (format: README.md). Switches write what a reader must refuse:
//   --crc <4 characters>       the CRC field as given ("0000", "7f50", "TEST")
//   --entete <n>               header line cut to n characters, line end included
//   --sans-1a                  no 0x1A after the header line
//   --date <YYYYMMDD>          the date field as given
//   --nom <name>               the name field as given
//   --desordre                 unsorted keys allowed where the reader indexes them
//   --decrire <file>           also writes the field-by-field description of what was built
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "fichier_atomique.h"

namespace {

std::string lire(const std::string& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  if (!in) throw zuv::Erreur("cannot read " + chemin);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string nom_fichier(const std::string& chemin) {
  const auto p = chemin.find_last_of('/');
  return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

void ecrire(const std::string& chemin, const std::string& octets) {
  using thelvane::plateforme::EchecRemplacement;
  if (thelvane::plateforme::remplacer_fichier(chemin, octets, 0644) != EchecRemplacement::aucun)
    throw zuv::Erreur("cannot write " + chemin);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zuv <source> <output> [switches]\n");
    return 2;
  }
  try {
    const std::string sortie = argv[2];
    zuv::Package p = zuv::lire_source(lire(argv[1]), nom_fichier(sortie));
    zuv::Fautes f;
    std::string description;
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      auto suivant = [&]() -> std::string {
        if (i + 1 >= argc) throw zuv::Erreur(a + " needs a value");
        return argv[++i];
      };
      if (a == "--crc") p.crc = suivant();
      else if (a == "--entete") f.longueur_entete = std::stoul(suivant());
      else if (a == "--sans-1a") f.sans_1a = true;
      else if (a == "--date") p.date = suivant();
      else if (a == "--nom") p.nom = suivant();
      else if (a == "--desordre") f.desordre = true;
      else if (a == "--decrire") description = suivant();
      else throw zuv::Erreur("unknown switch " + a);
    }
    const zuv::Octets o = zuv::construire(p, f);
    ecrire(sortie, std::string(o.begin(), o.end()));
    if (!description.empty()) ecrire(description, zuv::decrire(p, o));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuv: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
