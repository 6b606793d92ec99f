// XML value paths: 1 000 values read one by one from a 1 MB XML file (each read loads the
// file and scans it whole, recording the watched path) beside, in the same run, one scan of the
// same file with empty handlers. Compare per-iteration times: the first over the second is the
// cost of one load, scan and recording per value read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "xml.h"

namespace {

constexpr int kLignes = 10000;     // about 100 bytes each: 1 MB
constexpr int kLectures = 1000;

// A temporary folder holding "Grand.xml", removed at exit.
struct DocumentTemporaire {
  std::string dossier;
  std::string fichier;
  DocumentTemporaire() {
    char modele[] = "/tmp/xml_bench.XXXXXX";
    dossier = ::mkdtemp(modele);
    fichier = dossier + "/Grand.xml";
    std::ofstream f(fichier, std::ios::binary);
    f << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Liste>\n";
    for (int i = 1; i <= kLignes; ++i) {
      char ligne[160];
      std::snprintf(ligne, sizeof ligne,
                    "<Ligne num=\"%d\"><Code>K%05d</Code><Libelle>Libelle de la ligne %05d"
                    "</Libelle><Montant>%d.00</Montant></Ligne>\n",
                    i, i, i, i % 97);
      f << ligne;
    }
    f << "</Liste>\n";
  }
  ~DocumentTemporaire() { std::filesystem::remove_all(dossier); }
};

const DocumentTemporaire& document() {
  static const DocumentTemporaire d;
  return d;
}

void BM_LireMilleValeurs(benchmark::State& state) {
  const std::string& f = document().fichier;
  char sortie[64];
  for (auto _ : state) {
    for (int i = 0; i < kLectures; ++i) {
      const int32_t n = LireValeurXML("Liste|Ligne|Code", (i * 9973) % kLignes + 1, "", sortie,
                                      sizeof sortie, f.c_str());
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLectures);
}

int rien_balise(int, const char*, uint16_t, const char*, uint16_t) { return 0; }
int rien_texte(const char*, uint32_t) { return 0; }

// Baseline: one load and scan of the same file, handlers doing nothing.
void BM_UnParcours(benchmark::State& state) {
  const std::string& f = document().fichier;
  for (auto _ : state) benchmark::DoNotOptimize(ParcourirFichierXML(f.c_str(), 0, rien_balise, rien_texte));
}

}  // namespace

BENCHMARK(BM_LireMilleValeurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnParcours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
