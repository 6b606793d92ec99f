// jsc: the script compiler. Checks JavaScript sources by compiling them with kobjsosx and writes
// them in the engine's "KJSX" compiled-script container.
//
//   jsc <header> <output> <script.js>...   a tablebin source: the header statements of <header>,
//                                          then one table per script, named after its file
//   jsc --conteneur <script.js> <output>   one container
//
// Sources are UTF-8 files; their text is stored as Windows-1252 bytes, the engine's 8-bit
// text, unless --utf8 comes first. Nothing is written when a script does not compile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compilateur.h"
#include "fichier_atomique.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: jsc [--utf8] <header> <output> <script.js>...\n"
               "       jsc [--utf8] --conteneur <script.js> <output>\n");
  return 2;
}

// Writes through a temporary file beside the target, then renames it (mode 0644).
bool ecrire(const std::string& chemin, const std::string& contenu) {
  return thelvane::plateforme::remplacer_fichier(chemin, contenu, 0644) ==
         thelvane::plateforme::EchecRemplacement::aucun;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool utf8 = false;
  if (!args.empty() && args[0] == "--utf8") {
    utf8 = true;
    args.erase(args.begin());
  }
  const bool seul = !args.empty() && args[0] == "--conteneur";
  if (seul ? args.size() != 3 : args.size() < 3) return usage();

  std::vector<std::string> entrees = seul ? std::vector<std::string>{args[1]}
                                          : std::vector<std::string>(args.begin() + 2, args.end());
  std::vector<thelvane::jsc::Script> scripts;
  bool echec = false;
  for (const std::string& chemin : entrees) {
    std::string erreur;
    auto script = thelvane::jsc::lire_script(chemin, utf8, erreur);
    if (!script) {
      std::fprintf(stderr, "jsc: %s\n", erreur.c_str());
      echec = true;
      continue;
    }
    const std::string messages = thelvane::jsc::verifier_syntaxe(*script);
    if (!messages.empty()) {
      std::fprintf(stderr, "%s", messages.c_str());
      echec = true;
      continue;
    }
    scripts.push_back(std::move(*script));
  }
  if (echec) return 1;

  std::string sortie;
  if (seul) {
    sortie = thelvane::jsc::conteneur(scripts[0]);
  } else {
    std::ifstream f(args[0], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "jsc: %s: cannot be read\n", args[0].c_str());
      return 1;
    }
    const std::string entete((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    sortie = thelvane::jsc::source_tablebin(entete, scripts);
  }
  const std::string& cible = seul ? args[2] : args[1];
  if (!ecrire(cible, sortie)) {
    std::fprintf(stderr, "jsc: %s: cannot be written\n", cible.c_str());
    return 1;
  }
  return 0;
}
