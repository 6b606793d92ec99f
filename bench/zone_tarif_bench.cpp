// A 64 KB zone of the tariff frameworks built group by group and field by field (add-group, then
// modify-field, moving the bytes after each change) beside its baseline measured in the same
// run: the same bytes appended in one pass into a buffer of the final size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zone_tarif.h"
#include "rapport_ratios.h"

namespace {

using namespace thelvane::tarif;

constexpr int GROUPES = 512;
constexpr int CHAMPS = 4;
constexpr int LONGUEUR = 30;  // 512 groups of 4 fields of 30 bytes: about 64 KB

void construire_par_champs(benchmark::State& state) {
  const std::vector<uint8_t> valeur(LONGUEUR, 'v');
  uint64_t taille = 0;
  for (auto _ : state) {
    ContexteZone z{};
    usSTSSIzon_CreerZone(&z, 0, usSTSSIzon_ReAllouer);
    for (int g = 0; g < GROUPES; ++g) {
      usSTSSIzon_AjouterGroupe(&z, static_cast<uint16_t>(g + 1), CHAMPS);
      for (uint8_t c = 1; c <= CHAMPS; ++c) usSTSSIzon_ModifierChamp(&z, c, valeur.data(), valeur.size());
    }
    taille = z.utilise;
    benchmark::DoNotOptimize(z.buffer);
    vSTSSIzon_Liberer(z.buffer);
  }
  state.counters["octets"] = static_cast<double>(taille);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille));
}

void ajouter_en_une_passe(benchmark::State& state) {
  const std::vector<uint8_t> valeur(LONGUEUR, 'v');
  const std::size_t groupe = 2 + 1 + CHAMPS * (1 + LONGUEUR);
  std::vector<uint8_t> zone(GROUPES * groupe);
  for (auto _ : state) {
    uint8_t* p = zone.data();
    for (int g = 0; g < GROUPES; ++g) {
      *p++ = static_cast<uint8_t>((g + 1) >> 8);
      *p++ = static_cast<uint8_t>(g + 1);
      *p++ = static_cast<uint8_t>(CHAMPS * (1 + LONGUEUR));
      for (int c = 0; c < CHAMPS; ++c) {
        *p++ = LONGUEUR;
        std::memcpy(p, valeur.data(), LONGUEUR);
        p += LONGUEUR;
      }
    }
    benchmark::DoNotOptimize(zone.data());
  }
  state.counters["octets"] = static_cast<double>(zone.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zone.size()));
}

BENCHMARK(ajouter_en_une_passe);
BENCHMARK(construire_par_champs);

}  // namespace

// Prints the ratio of the two after the usual table.
int main(int argc, char** argv) {
  return banc::executer(argc, argv, {
      {"add-group + modify-field", "construire_par_champs", "ajouter_en_une_passe"}});
}
