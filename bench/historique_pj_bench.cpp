// The attachment history table of a directory of 20,000 attachments: loaded from the history
// files themselves (caching off) beside the least that reading needs (the folder read and each
// ".his" file read whole once), and loaded from the directory's listing cache beside one read
// and unscramble of the cache file. Their ratios are printed. The directory is made here, as the
// association and the batches leave it.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cache_historique.h"
#include "dossier_application.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "historique_liste.h"
#include "historique_pj.h"
#include "rapport_ratios.h"
#include "table_historique.h"

namespace {

namespace pf = thelvane::plateforme;

constexpr int kPieces = 20000;

struct Dossier {
  std::string racine, pj;

  Dossier() {
    char modele[] = "/tmp/historique_pj_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    pj = racine + "/PJ";
    std::filesystem::create_directories(pj);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    HistoriqueListe_Installer();
    PiecesJointes_Installer();
    for (int n = 1; n <= kPieces; ++n) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", n);
      std::string texte = std::string("[") + id + "]\r\nDate=20251216093000\r\nType=OR\r\n" +
                          "Facture=" + id + "\r\nIdentification=1.2.250.1.213.1.4.8." + id +
                          "\r\nInfo=Ordonnance\r\nRegroupFSE=12345678A01112\r\nDansFSE=001";
      if (n % 3 != 0)
        texte += "\r\nDans=12345678-ENTSCANORDO-2025121609300001\r\nEnvoi=202512161000";
      if (n % 3 == 1) texte += "\r\nErreur=A";
      pf::remplacer_fichier(pj + "/P-" + id + ".his", texte, 0600);
    }
  }
  ~Dossier() { std::filesystem::remove_all(racine); }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void charger(const std::string& pj) {
  HistoriquePJ_Charger(pj.c_str());
  benchmark::DoNotOptimize(TableHistorique_Lire());
}

void BM_ChargerDepuisLesHistoriques(benchmark::State& state) {
  const Dossier& d = dossier();
  Cache_Activer(0);
  for (auto _ : state) charger(d.pj);
  Cache_Activer(1);
  state.SetItemsProcessed(state.iterations() * kPieces);
}

// The folder read and each history file read whole once.
void BM_LireLeDossierEtChaqueHistorique(benchmark::State& state) {
  const Dossier& d = dossier();
  std::string tampon(4096, '\0');
  for (auto _ : state) {
    DIR* r = ::opendir(d.pj.c_str());
    std::size_t octets = 0;
    while (const dirent* e = ::readdir(r)) {
      const std::string nom = e->d_name;
      if (nom.size() < 4 || nom.compare(nom.size() - 4, 4, ".his") != 0) continue;
      std::FILE* f = std::fopen((d.pj + "/" + nom).c_str(), "rb");
      if (f == nullptr) continue;
      octets += std::fread(tampon.data(), 1, tampon.size(), f);
      std::fclose(f);
    }
    ::closedir(r);
    benchmark::DoNotOptimize(octets);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}

void BM_ChargerDepuisLeCache(benchmark::State& state) {
  const Dossier& d = dossier();
  charger(d.pj);  // makes the cache
  for (auto _ : state) charger(d.pj);
  state.SetItemsProcessed(state.iterations() * kPieces);
}

// One read and unscramble of the cache file.
void BM_LireEtDebrouillerLeCache(benchmark::State& state) {
  const Dossier& d = dossier();
  charger(d.pj);
  const std::string cache = d.pj + "/cache";
  for (auto _ : state) {
    const int32_t slot = MemFichier_ChargerBrouille(cache.c_str(), 1);
    benchmark::DoNotOptimize(MemFichier_Taille(slot));
    MemFichier_Fermer(slot);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}

BENCHMARK(BM_LireLeDossierEtChaqueHistorique)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChargerDepuisLesHistoriques)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LireEtDebrouillerLeCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChargerDepuisLeCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(
      argc, argv,
      {{"attachment history table of 20,000 attachments from their files",
        "BM_ChargerDepuisLesHistoriques", "BM_LireLeDossierEtChaqueHistorique"},
       {"attachment history table of 20,000 attachments from their cache",
        "BM_ChargerDepuisLeCache", "BM_LireEtDebrouillerLeCache"}});
}
