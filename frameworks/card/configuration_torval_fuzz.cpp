// libFuzzer harness of the reading of torval.ini: the input becomes the file of a folder; the
// reading must end with one of its results, a detail that goes with it, and no more readers than
// the file may list. The unit tests drive the same function.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "configuration_torval.h"

namespace configuration_torval_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// One temporary folder per process, removed when the process ends.
const std::string& dossier() {
  static const std::string d = [] {
    char modele[] = "/tmp/configuration_torval_fuzz_XXXXXX";
    exiger(::mkdtemp(modele) != nullptr);
    std::string chemin = std::string(modele) + "/";
    static std::string fichier;
    fichier = chemin + "torval.ini";
    std::atexit([] {
      ::unlink(fichier.c_str());
      ::rmdir(fichier.substr(0, fichier.size() - 10).c_str());
    });
    return chemin;
  }();
  return d;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const std::string fichier = dossier() + "torval.ini";
  std::FILE* f = std::fopen(fichier.c_str(), "wb");
  exiger(f != nullptr);
  if (taille != 0) exiger(std::fwrite(octets, 1, taille, f) == taille);
  std::fclose(f);

  std::vector<carte::ConfigLecteur> entrees;
  uint16_t detail = 0xFFFF;
  const carte::Statut r = carte::LectureFichier(entrees, &detail, dossier().c_str());
  exiger(r <= 2);
  exiger(entrees.size() <= 10);
  if (r == 0) {
    exiger(detail == 0);
    for (const carte::ConfigLecteur& e : entrees) {
      exiger(e.transport && (*e.transport == "4" || *e.transport == "7"));
      exiger(e.tempo && e.tempo->size() <= 4 && e.repetitions && e.repetitions->size() <= 3);
      exiger(*e.transport == "7" || (e.coupleur && e.ressource));
      exiger(e.tempo->size() < 1024 && (!e.ressource || e.ressource->size() < 1024));
    }
  } else if (r == 1) {
    exiger(detail <= 11 && detail != 1 && detail != 2);
  }
}

}  // namespace configuration_torval_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  configuration_torval_fuzz::exercer(data, size);
  return 0;
}
#endif
