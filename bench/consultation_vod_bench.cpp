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

#include "installation_vod_bench.h"
#include "lecture_donnees.h"
#include "rapport_ratios.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace {

using ConsulterDonnee = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long, uint8_t**, unsigned long*);

// The test norm installed in a folder of its own with its korum.ini, loaded by the built
// framework, and loaded here too for the direct lookup.
struct Installation : InstallationVod {
  ConsulterDonnee consulter = lier<ConsulterDonnee>("VOD_ConsulterDonnee");
  Referentiel referentiel;
  Installation() : InstallationVod("vodconsultation") {
    if (referentiel.chargerReferentiel(dossier.c_str(), (dossier + "/absent").c_str(), "0304", "1000") != vod::VOD_OK)
      std::abort();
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
