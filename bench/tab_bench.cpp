// Table engine: 1 000 lookups in a 5 000-line .tab table (each lookup reads the whole file into
// a memory file and scans it line by line) beside, in the same run, 1 000 plain reads of the
// same file each followed by a memchr scan for the same key. Compare the per-iteration times:
// the gap is the cost of the file layer's slots, the memory-file copy and the column split.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chemins.h"
#include "tables_tab.h"

namespace {

constexpr int kLignes = 5000;
constexpr int kRecherches = 1000;

// A temporary tables directory holding "Grande.tab", removed at exit.
struct TableTemporaire {
  std::string dossier;
  std::string fichier;
  TableTemporaire() {
    char modele[] = "/tmp/tab_bench.XXXXXX";
    dossier = ::mkdtemp(modele);
    fichier = dossier + "/Grande.tab";
    std::ofstream f(fichier, std::ios::binary);
    f << "Grande table\r\nVersion: 5000\r\n#DEBUT\r\n";
    for (int i = 1; i <= kLignes; ++i) {
      char ligne[96];
      std::snprintf(ligne, sizeof ligne, "K%05d,Libelle %d,%d,01/01/20,31/12/29\r\n", i, i, i % 7);
      f << ligne;
    }
    f << "#FIN\r\n";
    RepertoireCharge_Definir("Tables", dossier.c_str());
  }
  ~TableTemporaire() { std::filesystem::remove_all(dossier); }
};

const TableTemporaire& table() {
  static const TableTemporaire t;
  return t;
}

// The codes looked up: spread over the whole table, so a lookup scans half of it on average.
std::vector<std::string> codes() {
  std::vector<std::string> c;
  for (int i = 0; i < kRecherches; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "K%05d", (i * 4999) % kLignes + 1);
    c.emplace_back(code);
  }
  return c;
}

void BM_TableLire(benchmark::State& state) {
  table();
  const std::vector<std::string> c = codes();
  char sortie[64];
  for (auto _ : state) {
    for (const std::string& code : c) {
      const int r = Table_Lire(code.data(), code.size(), 1, "Grande", sortie, sizeof sortie);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecherches);
}

// Baseline: read(2) of the whole file, then memchr from line end to line end until the line
// that starts with the key.
void BM_LectureEtMemchr(benchmark::State& state) {
  const std::string& fichier = table().fichier;
  const std::vector<std::string> c = codes();
  std::vector<char> tampon(std::filesystem::file_size(fichier));
  for (auto _ : state) {
    for (const std::string& code : c) {
      const int fd = ::open(fichier.c_str(), O_RDONLY);
      const ssize_t n = ::read(fd, tampon.data(), tampon.size());
      ::close(fd);
      const char* p = tampon.data();
      const char* fin = p + (n > 0 ? n : 0);
      const char* trouve = nullptr;
      while (p < fin) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', fin - p));
        const char* eol = cr != nullptr ? cr : fin;
        if (static_cast<std::size_t>(eol - p) > code.size() && p[code.size()] == ',' &&
            std::memcmp(p, code.data(), code.size()) == 0) {
          trouve = p;
          break;
        }
        p = eol + 1;
        if (p < fin && *p == '\n') ++p;
      }
      benchmark::DoNotOptimize(trouve);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecherches);
}

BENCHMARK(BM_TableLire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LectureEtMemchr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
