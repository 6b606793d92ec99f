// Opening the test package tablesi.zuv (CRC, header, every table's descriptors, data control and
// index) beside its baseline measured in the same run: the same file read whole and its CRC
// computed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package_zuv.h"
#include "rapport_ratios.h"

namespace {

using namespace thelvane::tarif;

const std::string PAQUET = std::string(TARIF_BENCH_FIXTURES) + "/zuv/tablesi.zuv";

void lire_et_crc(benchmark::State& state) {
  std::vector<uint8_t> o;
  for (auto _ : state) {
    o.clear();
    std::FILE* f = std::fopen(PAQUET.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("no package");
      return;
    }
    uint8_t bloc[65536];
    std::size_t n;
    while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) o.insert(o.end(), bloc, bloc + n);
    std::fclose(f);
    benchmark::DoNotOptimize(crc_package(o.data() + 4, o.size() - 4));
  }
}

void ouvrir_package(benchmark::State& state) {
  for (auto _ : state) {
    PackageZuv* p = nullptr;
    if (usSTSSIpkg_InstancierPackage(PAQUET.c_str(), &p) != 0) {
      state.SkipWithError("package refused");
      return;
    }
    usSTSSIpkg_LibererPackage(&p);
  }
}

BENCHMARK(lire_et_crc);
BENCHMARK(ouvrir_package);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {
      {"package opening", "ouvrir_package", "lire_et_crc"}});
}
