// A lot formation cycle over 4,096 invoices of one key (five lots of at most 999: selection,
// formatting and signing requests, the signed lot written synced, every invoice moved and
// marked, the counter committed), the card-system framework stood in by copying the invoices'
// bytes as the formatted and signed lot; beside the least the same work reads: each invoice
// file and index once and the SHA-256 of the same bytes. Their ratio is printed. The folder is
// written afresh before each cycle, outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "formation_lots.h"
#include "lots_banc.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

namespace {

constexpr int kFactures = 4096;

using banc_lots::identifiant;
using banc_lots::un_lot;

struct Dossier {
  std::string racine, fse, lots, tables;
  std::vector<uint8_t> ps;

  Dossier() {
    char modele[] = "/tmp/formation_lots_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    lots = racine + "/Lots";
    tables = racine + "/Tables";
    banc_lots::installer_praticien(racine, tables, ps);
  }
  ~Dossier() {
    ZonePS = {};
    std::filesystem::remove_all(racine);
  }
  // The invoices waiting, each a 128-byte part and its index.
  void remplir() {
    std::filesystem::remove_all(fse);
    std::filesystem::remove_all(lots);
    std::filesystem::create_directories(fse);
    std::filesystem::create_directories(lots);
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      std::string partie = "1" + std::string("12345678") + id;
      partie.resize(128, ' ');
      banc_lots::ecrire_facture(fse, id, partie);
    }
    banc_lots::reinitialiser();
  }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void BM_CycleDeFormation(benchmark::State& state) {
  Dossier& d = dossier();
  for (auto _ : state) {
    state.PauseTiming();
    d.remplir();
    state.ResumeTiming();
    int lots = 0;
    while (un_lot()) ++lots;
    if (lots != 5) state.SkipWithError("the cycle did not form five lots");
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

void BM_LireEtCondenserUneFois(benchmark::State& state) {
  Dossier& d = dossier();
  d.remplir();
  for (auto _ : state) {
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      const auto partie = Fichier_LireTout(d.fse + "/File" + id + ".fse");
      const auto index = Fichier_LireTout(d.fse + "/File" + id + ".hif");
      if (partie && index) benchmark::DoNotOptimize(SHA256_Hexa(partie->data(), partie->size()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_LireEtCondenserUneFois)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleDeFormation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"a lot formation cycle over 4,096 invoices", "BM_CycleDeFormation/iterations:3",
                          "BM_LireEtCondenserUneFois"}});
}
