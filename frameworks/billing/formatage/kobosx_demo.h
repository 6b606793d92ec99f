#pragma once
// What the demonstration's kobosx steps share: their three folders from the command line, and the
// built kobosx opened from the out folder with its entry points bound by name, as the
// application binds them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chargement.h"
#include "installation_norme.h"

namespace kob::demo {

using InitLIB2_t = uint16_t (*)(const char*);
using TermLIB_t = uint16_t (*)();
using Liberer_t = uint16_t (*)(void*);

struct Dossiers {
  std::filesystem::path racine;
  std::filesystem::path out;
  std::filesystem::path fixtures;
};

// "<root folder> <out folder> <fixtures folder>", made absolute; false after the usage line.
inline bool lire_dossiers(int argc, char** argv, Dossiers& d) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <root folder> <out folder> <fixtures folder>\n", argv[0]);
    return false;
  }
  d.racine = std::filesystem::absolute(argv[1]);
  d.out = std::filesystem::absolute(argv[2]);
  d.fixtures = std::filesystem::absolute(argv[3]);
  return true;
}

inline int echec(const char* operation, uint16_t statut) {
  std::fprintf(stderr, "%s: status 0x%04X\n", operation, statut);
  return 1;
}

struct Kobosx {
  void* bibliotheque = nullptr;
  Liberer_t liberer = nullptr;
  std::string chemin;

  // kobosx of the out folder, its zone release bound; false (said on the error output) when it
  // cannot be opened.
  bool ouvrir(const std::filesystem::path& out) {
    std::string erreur;
    chemin = thelvane::plateforme::chemin_framework((out / "lib").string(), "kobosx");
    bibliotheque = thelvane::plateforme::ouvrir_bibliotheque(chemin, &erreur);
    if (bibliotheque == nullptr) {
      std::fprintf(stderr, "kobosx: %s\n", erreur.c_str());
      return false;
    }
    liberer = lier<Liberer_t>("KOB_LibererZoneMem");
    return true;
  }
  // An entry point by name; the program ends when kobosx lacks it.
  template <typename F>
  F lier(const char* nom) {
    auto* f = reinterpret_cast<F>(thelvane::plateforme::symbole(bibliotheque, nom));
    if (f == nullptr) {
      std::fprintf(stderr, "kobosx: no %s\n", nom);
      std::exit(1);
    }
    return f;
  }
  // The bytes of an output zone, the zone released.
  norme::Octets prendre(uint8_t* zone, uint64_t taille) {
    norme::Octets o(zone, zone + taille);
    liberer(zone);
    return o;
  }
};

}  // namespace kob::demo
