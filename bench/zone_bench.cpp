// Memory zones: building and walking a zone of 10,000 groups (three fields each), beside a
// memcpy of the same bytes measured in the same run. Compare the bytes/s columns.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "allocation.h"
#include "zone_memoire.h"

namespace {

constexpr int NOMBRE_GROUPES = 10000;
const uint8_t NUMERO[] = "1234567890";
const uint8_t LIBELLE[] = "CONSULTATION GENERALIS";
const uint8_t CODE[] = "C";

size_t taille_zone() {
  return NOMBRE_GROUPES * MC_stCalculerTailleGroupe1(3, sizeof NUMERO - 1, sizeof LIBELLE - 1,
                                                     sizeof CODE - 1);
}

// Builds the zone in a new numbered zone; the caller frees it.
uint16_t construire() {
  uint16_t zone = 0;
  MC_usCreerZoneMemoire(taille_zone(), 1, &zone);
  for (int g = 0; g < NOMBRE_GROUPES; ++g) {
    MC_usAjouterGroupe(zone, static_cast<uint16_t>(1 + g % 50));
    MC_usAjouterChamp(zone, NUMERO, sizeof NUMERO - 1);
    MC_usAjouterChamp(zone, LIBELLE, sizeof LIBELLE - 1);
    MC_usAjouterChamp(zone, CODE, sizeof CODE - 1);
  }
  return zone;
}

void liberer(uint16_t zone) {
  uint8_t* buffer = nullptr;
  MC_pucLireBuffer(zone, nullptr, &buffer);
  MC_usLibererZoneMemoire(zone);
  MC_Liberer(buffer);
}

void BM_ConstruireZone(benchmark::State& state) {
  for (auto _ : state) {
    const uint16_t zone = construire();
    benchmark::ClobberMemory();
    liberer(zone);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille_zone()));
}

void BM_ParcourirZone(benchmark::State& state) {
  const uint16_t zone = construire();
  size_t total = 0;
  for (auto _ : state) {
    MC_usPositionnerDebut(zone);
    uint16_t id = 0;
    while (MC_usAvancerGroupeSuivant(zone, 1, 0, &id) == 0) {
      uint8_t* valeur = nullptr;
      size_t longueur = 0;
      while (MC_usAvancerChampSuivant(zone, 1, nullptr, &valeur, &longueur) == 0) total += longueur;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille_zone()));
  liberer(zone);
}

// Baseline: the same bytes copied with memcpy.
void BM_MemcpyMemesOctets(benchmark::State& state) {
  const uint16_t zone = construire();
  uint8_t* source = nullptr;
  size_t taille = 0;
  MC_pucLireBuffer(zone, &taille, &source);
  std::vector<uint8_t> destination(taille);
  for (auto _ : state) {
    std::memcpy(destination.data(), source, taille);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille));
  liberer(zone);
}

}  // namespace

BENCHMARK(BM_MemcpyMemesOctets);
BENCHMARK(BM_ConstruireZone);
BENCHMARK(BM_ParcourirZone);
BENCHMARK_MAIN();
