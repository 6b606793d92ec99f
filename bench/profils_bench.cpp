// Profile files: 10 000 operations (a read and a write in turn, keys drawn over the whole file)
// on a 500-key .par, on one file and alternating between two files, beside the same operations
// on a std::unordered_map of the same keys, in the same run. The engine caches one file: when
// the operations alternate, each one writes the other file back (temporary file and rename)
// and loads its own again.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "profils.h"

namespace {

constexpr int kCles = 500;
constexpr int kOperations = 10000;

struct Dossier {
  std::string chemin;
  Dossier() {
    char modele[] = "/tmp/profils_bench.XXXXXX";
    chemin = ::mkdtemp(modele);
  }
  ~Dossier() { std::filesystem::remove_all(chemin); }
};

std::string cle(int i) { return "Cle_" + std::to_string(i); }
std::string valeur(int i) { return "Valeur numero " + std::to_string(i); }

// "[Donnees]" and 500 keys, CR LF.
void creer_par(const std::string& chemin) {
  std::string texte = "[Donnees]\r\n";
  for (int i = 0; i < kCles; ++i) texte += cle(i) + "=" + valeur(i) + "\r\n";
  FILE* f = std::fopen(chemin.c_str(), "wb");
  std::fwrite(texte.data(), 1, texte.size(), f);
  std::fclose(f);
}

// The keys touched, in order: a fixed pseudo-random walk over the file.
std::vector<std::string> sequence() {
  std::vector<std::string> cles;
  uint32_t x = 12345;
  for (int i = 0; i < kOperations; ++i) {
    x = x * 1103515245u + 12345u;
    cles.push_back(cle(static_cast<int>((x >> 8) % kCles)));
  }
  return cles;
}

void profils(benchmark::State& state, bool alterner, bool ecrire) {
  Dossier d;
  const std::string fichiers[2] = {d.chemin + "/A.par", d.chemin + "/B.par"};
  creer_par(fichiers[0]);
  creer_par(fichiers[1]);
  const auto cles = sequence();
  char tampon[256];
  for (auto _ : state) {
    for (int i = 0; i < kOperations; ++i) {
      const char* f = fichiers[alterner ? i & 1 : 0].c_str();
      if (ecrire && (i / 2) % 2 == 1)
        WritePrivateProfileString("Donnees", cles[i].c_str(), "nouvelle valeur", f);
      else
        benchmark::DoNotOptimize(
            GetPrivateProfileString("Donnees", cles[i].c_str(), "", tampon, sizeof tampon, f));
    }
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kOperations);
}

void BM_Profil_UnFichier(benchmark::State& state) { profils(state, false, true); }
void BM_Profil_DeuxFichiersEnAlternance(benchmark::State& state) { profils(state, true, true); }
void BM_Profil_DeuxFichiersEnAlternance_Lectures(benchmark::State& state) {
  profils(state, true, false);
}

// Baseline: the same keys and operations in a std::unordered_map.
void BM_UnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, std::string> table[2];
  for (auto& t : table)
    for (int i = 0; i < kCles; ++i) t[cle(i)] = valeur(i);
  const auto cles = sequence();
  char tampon[256];
  for (auto _ : state) {
    for (int i = 0; i < kOperations; ++i) {
      auto& t = table[i & 1];
      if ((i / 2) % 2 == 1) {
        t[cles[i]] = "nouvelle valeur";
      } else {
        const std::string& v = t[cles[i]];
        benchmark::DoNotOptimize(v.copy(tampon, sizeof tampon - 1));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperations);
}

BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profil_UnFichier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profil_DeuxFichiersEnAlternance_Lectures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profil_DeuxFichiersEnAlternance)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
