// The history listing of a folder of 20,000 invoices: cold (every index file read, the listing
// written as the folder's cache) beside the least that reading needs (the folder read and each
// index file read once), and warm (served from the cache) beside one read and unscramble of the
// cache file. Their ratios are printed. The folder is made here, as batching leaves it: 20,000
// indexes in lots of 999.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cache_historique.h"
#include "configuration_api.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "historique_liste.h"
#include "profils.h"
#include "rapport_ratios.h"

namespace {

namespace pf = thelvane::plateforme;

constexpr int kFactures = 20000;

struct Dossier {
  std::string racine, fse;

  Dossier() {
    char modele[] = "/tmp/historique_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    std::filesystem::create_directories(fse);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    HistoriqueListe_Installer();
    for (int n = 1; n <= kFactures; ++n) {
      char id[16], lot[8];
      std::snprintf(id, sizeof id, "%09d", n);
      std::snprintf(lot, sizeof lot, "%03d", (n - 1) / 999 + 1);
      pf::remplacer_fichier(fse + "/File" + id + ".hif",
                            std::string("[") + id + "]\r\nDate=202401150930\r\nRegroupFSE=0112\r\n" +
                                "Info=Patient " + id + "\r\nDansFSE=" + lot +
                                "\r\nDate_lotFSE=202401150000",
                            0644);
    }
  }
  ~Dossier() { std::filesystem::remove_all(racine); }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void lister(const std::string& fse) {
  Fen_Ouvrir(-1);
  Historique_Lister(-1, fse.c_str(), "hif");
  benchmark::DoNotOptimize(Fen_LongueurTexte(-1));
  Fen_Fermer(-1);
}

void BM_ListerSansCache(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    CacheHistorique_Supprimer(d.fse.c_str());
    lister(d.fse);
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

// The folder read and each index file read whole once.
void BM_LireLeDossierEtChaqueIndex(benchmark::State& state) {
  const Dossier& d = dossier();
  std::string tampon(4096, '\0');
  for (auto _ : state) {
    DIR* r = ::opendir(d.fse.c_str());
    std::size_t octets = 0;
    while (const dirent* e = ::readdir(r)) {
      const std::string nom = e->d_name;
      if (nom.size() < 4 || nom.compare(nom.size() - 4, 4, ".hif") != 0) continue;
      std::FILE* f = std::fopen((d.fse + "/" + nom).c_str(), "rb");
      if (f == nullptr) continue;
      octets += std::fread(tampon.data(), 1, tampon.size(), f);
      std::fclose(f);
    }
    ::closedir(r);
    benchmark::DoNotOptimize(octets);
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

void BM_ListerDepuisLeCache(benchmark::State& state) {
  const Dossier& d = dossier();
  lister(d.fse);
  for (auto _ : state) lister(d.fse);
  state.SetItemsProcessed(state.iterations() * kFactures);
}

// One read and unscramble of the cache file.
void BM_LireEtDebrouillerLeCache(benchmark::State& state) {
  const Dossier& d = dossier();
  lister(d.fse);
  const std::string cache = d.fse + "/cache";
  for (auto _ : state) {
    const int32_t slot = MemFichier_ChargerBrouille(cache.c_str(), 1);
    benchmark::DoNotOptimize(MemFichier_Taille(slot));
    MemFichier_Fermer(slot);
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_LireLeDossierEtChaqueIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListerSansCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LireEtDebrouillerLeCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListerDepuisLeCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(
      argc, argv,
      {{"listing 20,000 invoices without their cache", "BM_ListerSansCache",
        "BM_LireLeDossierEtChaqueIndex"},
       {"listing 20,000 invoices from their cache", "BM_ListerDepuisLeCache",
        "BM_LireEtDebrouillerLeCache"}});
}
