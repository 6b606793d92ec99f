// Marking the 999 invoices of a lot (ItemUpdate_FSE: one key in each invoice index, written
// synced, and each invoice's entry replaced in the invoice folder's history cache of 20,000
// entries, the cache rewritten once), beside the least the same work needs: writing the same
// 999 index texts once each through the synced replace and the cache once, one rename. Their
// ratio is printed. The folder is made here: 999 indexes, the lot index, a 20,000-line cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "dossier_application.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "rapport_ratios.h"

namespace {

namespace pf = thelvane::plateforme;

constexpr int kFactures = 999;
constexpr int kEntreesCache = 20000;

std::string identifiant(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "%09d", n);
  return id;
}

// The listing line of an invoice in the cache: its number and its mark.
void ligne(int64_t f, const char* cle, const char* index) {
  Fen_AjouterChaine(f, (std::string(cle) + " " + Ini_LireCle(cle, "Marque", "-", index, 32)).c_str());
}
int32_t liste(int64_t, const char*, const char*, char*, int32_t) { return 0; }

struct Dossier {
  std::string racine, fse;
  std::vector<std::string> index, textes;
  std::string cache;

  Dossier() {
    char modele[] = "/tmp/etats_lots_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    std::filesystem::create_directories(fse);
    std::filesystem::create_directories(racine + "/Lots");
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    Cache_DefinirEcrivains({ligne, liste, ligne, liste});
    std::string lot = "[001]\r\nListe=";
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      index.push_back(fse + "/File" + id + ".hif");
      const std::string texte = "[" + id + "]\r\nDate=202401150930\r\nNumPS=12345678\r\nRegroupFSE=r";
      pf::remplacer_fichier(index.back(), texte, 0644);
      textes.push_back(texte + "\r\nMarque=M");
      lot += (n > 1 ? "+" : "") + id;
    }
    pf::remplacer_fichier(racine + "/Lots/File0001.hil", lot, 0644);
    for (int n = 1; n <= kEntreesCache; ++n) cache += identifiant(n) + " -\n";
    pf::remplacer_fichier(fse + "/cache", cache, 0600);
  }
  ~Dossier() {
    Cache_DefinirEcrivains({});
    std::filesystem::remove_all(racine);
  }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void BM_MarquerLesFacturesDuLot(benchmark::State& state) {
  dossier();
  int tour = 0;
  for (auto _ : state) ItemUpdate_FSE("001", "Marque", (tour++ % 2) ? "A" : "B");
  state.SetItemsProcessed(state.iterations() * kFactures);
}

void BM_EcrireLesIndexEtLeCacheUneFois(benchmark::State& state) {
  Dossier& d = dossier();
  for (auto _ : state) {
    for (int i = 0; i < kFactures; ++i)
      pf::remplacer_fichier(d.index[static_cast<std::size_t>(i)],
                            d.textes[static_cast<std::size_t>(i)], 0644, true);
    pf::remplacer_fichier(d.fse + "/cache", d.cache, 0600, true);
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_EcrireLesIndexEtLeCacheUneFois)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarquerLesFacturesDuLot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"marking the 999 invoices of a lot in a 20,000-entry cache",
                          "BM_MarquerLesFacturesDuLot", "BM_EcrireLesIndexEtLeCacheUneFois"}});
}
