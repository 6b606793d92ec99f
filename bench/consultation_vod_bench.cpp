// A unit-price consult query through the act-coding framework's exported entry point, beside the
// referential's own lookup measured in the same run:
// - "CCAM-37" through VOD_ConsulterDonnee on the test norm: the argument checks, the registry
//   search, the reader lock, the controller's walk of the input zone (groups 3102 and 3103), the
//   grid and price lookups, the date checks and the output zone, then VOD_LibererZoneMem;
// - the same price with LectureDonnees::rechercherPrixUnitaire directly (reader lock taken and
//   released around it), the grid number known.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api_vod.h"
#include "constructeur_vod.h"
#include "etat_vod.h"
#include "lecture_donnees.h"
#include "liaison_vod.h"
#include "rapport_ratios.h"

namespace {

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The test norm installed in a folder of its own with its korum.ini, loaded by the framework.
struct Installation {
  std::string dossier;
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
    VOD_set_dllPath(THELVANE_VOD_LIB);
    if (VOD_InitLIB2((dossier + "/korum.ini").c_str()) != 0) std::abort();
  }
  ~Installation() {
    VOD_TermLIB();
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
  installation();
  std::vector<uint8_t> z = zoneCCAM37();
  for (auto _ : etat) {
    uint8_t* p = nullptr;
    unsigned long t = 0;
    if (VOD_ConsulterDonnee("CCAM-37", "20200601", z.data(), z.size(), &p, &t) != 0)
      etat.SkipWithError("CCAM-37 refused");
    benchmark::DoNotOptimize(p);
    VOD_LibererZoneMem(p);
  }
}
BENCHMARK(Consultation_CCAM37);

void PrixUnitaire_direct(benchmark::State& etat) {
  installation();
  const Code acte("AAFA001"), activite("1"), phase("0");
  const Nombre grille(1L);
  const Date date(2020, 6, 1);
  for (auto _ : etat) {
    LectureDonnees l(etatVOD().referentiel);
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
