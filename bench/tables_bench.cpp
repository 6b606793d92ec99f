// Loading the test norm's tablebin.kob through the framework's loader (the common binary reader,
// one bound call a field, one allocation a table and a text) beside its baseline measured in the
// same run: the same file read once, its CRC computed and every table decoded in memory with the
// builders' layouts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cadre_essai.h"
#include "catalogue.h"
#include "chargeur_tables.h"
#include "fichier_binaire_format.h"
#include "octets.h"

namespace {

const std::string DOSSIER = KOB_BENCH_NORME;

std::vector<uint8_t> lire_tout(const std::string& chemin) {
  std::vector<uint8_t> octets;
  FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return octets;
  uint8_t bloc[65536];
  std::size_t n = 0;
  while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) octets.insert(octets.end(), bloc, bloc + n);
  std::fclose(f);
  return octets;
}

// Decodes every record of every table of the image; the number of fields decoded.
std::size_t decoder(const std::vector<uint8_t>& o) {
  std::size_t p = 4;
  while (p < o.size() && o[p] != 0x1A) ++p;
  ++p;
  std::size_t champs = 0;
  uint64_t somme = 0;
  for (const auto& d : tablekob::dispositions_kob()) {
    if (p + 25 > o.size()) return 0;
    const uint32_t nombre = thelvane::octets::lire_u32(&o[p + 14]);
    p += 25;
    for (uint32_t r = 0; r < nombre; ++r) {
      for (const auto& c : d.champs) {
        switch (c.genre) {
          case tablekob::Genre::u8: case tablekob::Genre::s8: somme += o[p]; p += 1; break;
          case tablekob::Genre::u16: case tablekob::Genre::s16: somme += thelvane::octets::lire_u16(&o[p]); p += 2; break;
          case tablekob::Genre::s32: somme += thelvane::octets::lire_u32(&o[p]); p += 4; break;
          case tablekob::Genre::fixe2: somme += o[p]; p += 2; break;
          case tablekob::Genre::texte: {
            uint32_t lg = o[p];
            std::size_t n = 1;
            if (lg > 0x80) {
              n = 1 + (lg - 0x80);
              lg = static_cast<uint32_t>(thelvane::octets::lire_be(&o[p + 1], n - 1));
            }
            std::string texte(reinterpret_cast<const char*>(&o[p + n]), lg);
            benchmark::DoNotOptimize(texte);
            p += n + lg;
            break;
          }
        }
        ++champs;
      }
    }
  }
  benchmark::DoNotOptimize(somme);
  return champs;
}

void BM_BaseLectureEtDecodage(benchmark::State& state) {
  for (auto _ : state) {
    const auto octets = lire_tout(DOSSIER + "/tablebin.kob");
    thelvane::fichier_binaire_format::Crc16 crc;
    crc.ajouter(std::span<const uint8_t>(octets).subspan(4));
    benchmark::DoNotOptimize(crc.valeur());
    if (decoder(octets) == 0) state.SkipWithError("the norm's tablebin.kob cannot be decoded");
  }
}

void BM_ChargementTablesKob(benchmark::State& state) {
  if (!kob::essai::lier_commun()) state.SkipWithError("kobcommonosx cannot be opened");
  for (auto _ : state) {
    VersionsPdT v{};
    std::memcpy(v.szVersionKOB, "0812", 5);
    std::memcpy(v.szVersionTables, "0800", 5);
    if (usGTChargerTables(DOSSIER.c_str(), &v) != 0) state.SkipWithError("load failed");
    usGTSupprTables();
  }
}

BENCHMARK(BM_BaseLectureEtDecodage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChargementTablesKob)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
