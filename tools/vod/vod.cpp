// vod <source> <output> [--entete <FIELD>=<value>]... [--vider <id>]... [--deborder <id>/<group>]...
//     [--sans <id>]... [--doubler <id>]... [--ajouter <id>]... [--deplacer <id>:<place>]
//     [--inverser <offset>] [--couper <size>]
// Builds table_v2.vod or modrefv2.vod from a readable source (format: constructeur_vod.h).
// The fault switches (CRC still right) write a header value other than the source's, a table
// without its rows, blocks naming a group that run one row past their table, a table left out
// or written twice, an empty table of another identifier before the last one, a table moved to
// another place; or, after the CRC is written, flip one byte or cut the file to a size.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "constructeur_vod.h"
#include "fichier_atomique.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: vod <source> <output> [--entete F=v] [--vider id] [--deborder id/group] [--sans id]\n"
                 "           [--doubler id] [--ajouter id] [--deplacer id:place] [--inverser n] [--couper n]\n");
    return 2;
  }
  try {
    vodbin::Defauts defauts;
    for (int i = 3; i < argc; ++i) {
      const std::string option = argv[i];
      if (i + 1 >= argc) throw vodbin::Erreur("missing value after " + option);
      const std::string valeur = argv[++i];
      if (option == "--entete") {
        const auto egal = valeur.find('=');
        if (egal == std::string::npos) throw vodbin::Erreur("--entete takes FIELD=value");
        defauts.entete.emplace_back(valeur.substr(0, egal), valeur.substr(egal + 1));
      } else if (option == "--vider") {
        defauts.vider.push_back(valeur);
      } else if (option == "--deborder") {
        defauts.deborder.push_back(valeur);
      } else if (option == "--sans") {
        defauts.sans.push_back(valeur);
      } else if (option == "--doubler") {
        defauts.doubler.push_back(valeur);
      } else if (option == "--ajouter") {
        defauts.ajouter.push_back(valeur);
      } else if (option == "--deplacer") {
        const auto deux_points = valeur.find(':');
        if (deux_points == std::string::npos) throw vodbin::Erreur("--deplacer takes id:place");
        defauts.deplacer.emplace(valeur.substr(0, deux_points), std::stoul(valeur.substr(deux_points + 1)));
      } else if (option == "--inverser") {
        defauts.inverser = std::stoul(valeur);
      } else if (option == "--couper") {
        defauts.couper = std::stoul(valeur);
      } else {
        throw vodbin::Erreur("unknown option " + option);
      }
    }
    std::ifstream entree(argv[1], std::ios::binary);
    if (!entree) throw vodbin::Erreur(std::string("cannot read ") + argv[1]);
    std::ostringstream texte;
    texte << entree.rdbuf();
    // INCLURE names a source beside the including one, never outside its folder.
    const std::filesystem::path dossier = std::filesystem::path(argv[1]).parent_path();
    auto inclure = [&](const std::string& nom) {
      const std::filesystem::path p(nom);
      if (p.is_absolute() || nom.find("..") != std::string::npos)
        throw vodbin::Erreur("INCLURE takes a name inside the source's folder: " + nom);
      std::ifstream f(dossier / p, std::ios::binary);
      if (!f) throw vodbin::Erreur("cannot read " + (dossier / p).string());
      std::ostringstream t;
      t << f.rdbuf();
      return t.str();
    };
    const vodbin::Octets octets = vodbin::construire(texte.str(), defauts, inclure);
    if (thelvane::plateforme::remplacer_fichier(argv[2], {std::span(octets.data(), octets.size())},
                                                0644) != thelvane::plateforme::EchecRemplacement::aucun)
      throw vodbin::Erreur(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vod: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
