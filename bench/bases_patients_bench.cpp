// The patient base's index of 20 000 patient files: rebuilt from the files (each file's display
// text read through the profile engine, the entries sorted, the index written scrambled) and
// listed (the index read back and cut into the history table, sorted by name, Export_debug.csv
// written), beside its baseline measured in the same run: one readdir of the same folder and a
// std::sort of its names.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_patients.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "table_historique.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPatients = 20000;

struct Base {
  std::string dossier, ob;
  Base() {
    dossier = fs::temp_directory_path() / ("bases_patients_bench_" + std::to_string(::getpid()));
    ob = dossier + "/OB";
    fs::create_directories(ob);
    Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", dossier.c_str(),
                              Chemin_ProfilPrincipal());
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    RepertoireCharge_Definir("OB", ob.c_str());
    for (int i = 0; i < kPatients; ++i) {
      char id[32], nir[16];
      std::snprintf(id, sizeof id, "%020d", i * 7919 % 100000007);
      std::snprintf(nir, sizeof nir, "1750569%06d", i);
      std::ofstream f(ob + "/OB_" + id + ".par", std::ios::binary);
      f << "[Beneficiaire]\r\nNom=NOM" << (i * 31 % kPatients) << "\r\nPrenom=PAUL\r\n"
        << "Date_de_naissance=01/06/1975\r\nRang_gemellaire=1\r\n[Assure]\r\nNumero=" << nir
        << "\r\nCle=46\r\n";
    }
  }
  ~Base() { fs::remove_all(dossier); }
};

Base& base() {
  static Base b;
  return b;
}

void BM_ReconstruireEtLister(benchmark::State& etat) {
  Base& b = base();
  const std::string index = b.ob + "/OB.ind";
  for (auto _ : etat) {
    BasePatients_ConstruireIndex(index.c_str());
    BasePatients_Lister(index.c_str());
    benchmark::DoNotOptimize(Tableau_Nombre(TableHistorique_Lire()));
  }
}

void BM_ReaddirEtTri(benchmark::State& etat) {
  Base& b = base();
  for (auto _ : etat) {
    std::vector<std::string> noms;
    if (DIR* d = ::opendir(b.ob.c_str())) {
      while (const dirent* e = ::readdir(d)) noms.emplace_back(e->d_name);
      ::closedir(d);
    }
    std::sort(noms.begin(), noms.end());
    benchmark::DoNotOptimize(noms.data());
  }
}

}  // namespace

BENCHMARK(BM_ReconstruireEtLister)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirEtTri)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  banc::RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratio("Patient index of 20 000 files rebuilt and listed, beside one readdir and sort",
                "BM_ReconstruireEtLister", "BM_ReaddirEtTri");
  return 0;
}
