// A unit-price consult query through the act-coding framework's exported entry point, beside the
// referential's own lookup measured in the same run:
// - "CCAM-37" through VOD_ConsulterDonnee of the built actrulesosx (opened by its absolute path
//   and looked up by name, as the application does) on the test norm: the argument checks, the
//   registry search, the reader lock, the controller's walk of the input zone (groups 3102 and
//   3103), the grid and price lookups, the date checks and the output zone, then
//   VOD_LibererZoneMem;
// - the same price with LectureDonnees::rechercherPrixUnitaire directly over the same norm loaded
//   here (reader lock taken and released around it), the grid number known.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "lecture_donnees.h"
#include "rapport_ratios.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace {

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

using InitLIB2 = uint16_t (*)(const char*);
using TermLIB = uint16_t (*)();
using SetDllPath = void (*)(const char*);
using ConsulterDonnee = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long, uint8_t**, unsigned long*);
using LibererZoneMem = void (*)(void*);

// The test norm installed in a folder of its own with its korum.ini, loaded by the built
// framework, and loaded here too for the direct lookup.
struct Installation {
  std::string dossier;
  void* bibliotheque = nullptr;
  ConsulterDonnee consulter = nullptr;
  LibererZoneMem liberer = nullptr;
  TermLIB terminer = nullptr;
  Referentiel referentiel;

  Installation() {
    std::string modele = "/tmp/vodconsultation.XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    const std::string sources = THELVANE_VOD_NORME "/";
    const vodbin::Octets o = vodbin::construire(lire(sources + "table_v2.txt"), {},
                                                [&](const std::string& nom) { return lire(sources + nom); });
    std::ofstream(dossier + "/table_v2.vod", std::ios::binary)
        .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    std::ofstream(dossier + "/korum.ini") << "[COMMUN]\r\nRepertoireTravail=" << dossier << "\r\n[VOD]\r\nRepertoireTable="
                                          << dossier << "\r\nRepertoireModification=" << dossier << "\r\n";
    bibliotheque = dlopen(THELVANE_VOD_LIB "/actrulesosx.framework/actrulesosx", RTLD_NOW | RTLD_LOCAL);
    if (bibliotheque == nullptr) std::abort();
    auto chemin = reinterpret_cast<SetDllPath>(dlsym(bibliotheque, "VOD_set_dllPath"));
    auto initialiser = reinterpret_cast<InitLIB2>(dlsym(bibliotheque, "VOD_InitLIB2"));
    consulter = reinterpret_cast<ConsulterDonnee>(dlsym(bibliotheque, "VOD_ConsulterDonnee"));
    liberer = reinterpret_cast<LibererZoneMem>(dlsym(bibliotheque, "VOD_LibererZoneMem"));
    terminer = reinterpret_cast<TermLIB>(dlsym(bibliotheque, "VOD_TermLIB"));
    if (chemin == nullptr || initialiser == nullptr || consulter == nullptr || liberer == nullptr || terminer == nullptr)
      std::abort();
    chemin(THELVANE_VOD_LIB);
    if (initialiser((dossier + "/korum.ini").c_str()) != 0) std::abort();
    if (referentiel.chargerReferentiel(dossier.c_str(), (dossier + "/absent").c_str(), "0304", "1000") != vod::VOD_OK)
      std::abort();
  }
  ~Installation() {
    terminer();
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

// Groups 3102 (AAFA001, activity 1, phase 0) and 3103 (contexts 1 and 1: grid 1).
std::vector<uint8_t> zoneCCAM37() {
  return {0x0C, 0x1E, 12, 7, 'A', 'A', 'F', 'A', '0', '0', '1', 1, '1', 1, '0',
          0x0C, 0x1F, 4,  1, '1', 1,   '1'};
}

void Consultation_CCAM37(benchmark::State& etat) {
  Installation& i = installation();
  std::vector<uint8_t> z = zoneCCAM37();
  for (auto _ : etat) {
    uint8_t* p = nullptr;
    unsigned long t = 0;
    if (i.consulter("CCAM-37", "20200601", z.data(), z.size(), &p, &t) != 0) etat.SkipWithError("CCAM-37 refused");
    benchmark::DoNotOptimize(p);
    i.liberer(p);
  }
}
BENCHMARK(Consultation_CCAM37);

void PrixUnitaire_direct(benchmark::State& etat) {
  Installation& i = installation();
  const Code acte("AAFA001"), activite("1"), phase("0");
  const Nombre grille(1L);
  const Date date(2020, 6, 1);
  for (auto _ : etat) {
    LectureDonnees l(&i.referentiel);
    l.verrouillerLecture();
    Montant prix;
    if (l.rechercherPrixUnitaire(acte, activite, phase, grille, date, prix) != 0) etat.SkipWithError("no price");
    benchmark::DoNotOptimize(prix);
    l.libererAcces();
  }
}
BENCHMARK(PrixUnitaire_direct);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"CCAM-37 consult through the entry point / the unit-price lookup itself",
                          "Consultation_CCAM37", "PrixUnitaire_direct"}});
}
