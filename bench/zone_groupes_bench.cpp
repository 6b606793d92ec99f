// Groups data zones: filling a 64 KB invoice zone with 100 act lines (group 1600, 3 fields, and
// group 1610, 8 fields) the way the application builds it (append, then replace field by field)
// and reading every act back by occurrence, beside, in the same run, a one-pass serializer of
// the same groups into a vector and a reader that indexes the group offsets in one walk.
// Compare the times per iteration: the library edits the zone in place field by field, and each
// read by occurrence gives what a walk from the zone's start gives (its memo of the groups is
// trusted only once the bytes before the group compare equal to those it walked).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "rapport_ratios.h"
#include "zone_groupes.h"

namespace {

constexpr int kActes = 100;
constexpr uint64_t kCapacite = 64 * 1024;

struct Acte {
  std::string champs[8];
};

std::vector<Acte> actes() {
  std::vector<Acte> a(kActes);
  for (int i = 0; i < kActes; ++i)
    a[i] = Acte{{"20261214", "1", std::to_string(i + 1), "AMI" + std::to_string(1000 + i),
                 "CONSULTATION DE REFERENCE", "2650", "100", std::to_string(i % 3)}};
  return a;
}

const std::vector<Acte> ACTES = actes();

// The application's way: append each group empty, then fill its fields one by one.
uint64_t remplir(uint8_t* zone) {
  uint64_t u = 0;
  for (int i = 0; i < kActes; ++i) {
    const uint64_t ligne = u;
    u += KOB_Init_struct(1600, 3, KOB_Zone_at(zone, kCapacite, u), KOB_Zone_rest(kCapacite, u));
    u += KOB_Replace_field_int(1600, 1, 1, zone + ligne, kCapacite - ligne, u - ligne, i + 1);
    u += KOB_Replace_field(1600, 1, 2, zone + ligne, kCapacite - ligne, u - ligne, "1610", 4);
    u += KOB_Replace_field_int(1600, 1, 3, zone + ligne, kCapacite - ligne, u - ligne, i + 1);
    const uint64_t acte = u;
    u += KOB_Init_struct(1610, 8, KOB_Zone_at(zone, kCapacite, u), KOB_Zone_rest(kCapacite, u));
    for (int f = 0; f < 8; ++f) {
      const std::string& v = ACTES[i].champs[f];
      u += KOB_Replace_field(1610, 1, f + 1, zone + acte, kCapacite - acte, u - acte, v.data(), v.size());
    }
  }
  return u;
}

// Reads every act by occurrence, as the invoice builder does: code (field 4) and field 8.
uint64_t lire(const uint8_t* zone, uint64_t u) {
  uint64_t somme = 0;
  for (int i = 1; i <= kActes; ++i) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    KOB_Find_field(1610, i, 4, zone, u, &d, &l);
    int64_t n = 0;
    KOB_Get_field_int(1610, i, 8, zone, u, &n);
    somme += l + static_cast<uint64_t>(n) + d[0];
  }
  return somme;
}

// Baseline writer: every group written whole, in one pass, into a vector.
void longueur(std::vector<uint8_t>& o, uint64_t v) {
  if (v < 128) {
    o.push_back(static_cast<uint8_t>(v));
  } else if (v < 256) {
    o.push_back(0x81);
    o.push_back(static_cast<uint8_t>(v));
  } else {
    o.push_back(0x82);
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
  }
}

void groupe(std::vector<uint8_t>& o, uint16_t id, const std::string* champs, int n) {
  uint64_t contenu = 0;
  for (int f = 0; f < n; ++f) contenu += KOB_Put_length(champs[f].size(), nullptr) + champs[f].size();
  o.push_back(static_cast<uint8_t>(id >> 8));
  o.push_back(static_cast<uint8_t>(id));
  longueur(o, contenu);
  for (int f = 0; f < n; ++f) {
    longueur(o, champs[f].size());
    o.insert(o.end(), champs[f].begin(), champs[f].end());
  }
}

void serialiser(std::vector<uint8_t>& o) {
  o.clear();
  for (int i = 0; i < kActes; ++i) {
    const std::string ligne[3] = {std::to_string(i + 1), "1610", std::to_string(i + 1)};
    groupe(o, 1600, ligne, 3);
    groupe(o, 1610, ACTES[i].champs, 8);
  }
}

// Baseline reader: one walk records the offset of every group 1610, then each read starts at
// its act's group.
uint64_t lire_indexe(const uint8_t* zone, uint64_t u, std::vector<uint64_t>& index) {
  index.clear();
  for (uint64_t o = KOB_Find_struct(1610, 1, zone, u); o < u;) {
    index.push_back(o);
    const uint64_t suite = o + (KOB_Next_struct(zone + o) - (zone + o));
    o = suite + KOB_Find_struct(1610, 1, zone + suite, u - suite);
  }
  uint64_t somme = 0;
  for (uint64_t o : index) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    KOB_Find_field(1610, 1, 4, zone + o, u - o, &d, &l);
    int64_t n = 0;
    KOB_Get_field_int(1610, 1, 8, zone + o, u - o, &n);
    somme += l + static_cast<uint64_t>(n) + d[0];
  }
  return somme;
}

void BM_RemplirZoneFacture(benchmark::State& state) {
  std::vector<uint8_t> zone(kCapacite);
  for (auto _ : state) {
    benchmark::DoNotOptimize(remplir(zone.data()));
    benchmark::ClobberMemory();
  }
}

void BM_Base_SerialiserVecteur(benchmark::State& state) {
  std::vector<uint8_t> o;
  o.reserve(kCapacite);
  // The same bytes as the library's zone, or the comparison means nothing.
  std::vector<uint8_t> zone(kCapacite);
  zone.resize(remplir(zone.data()));
  serialiser(o);
  if (o != zone) state.SkipWithError("the serializer and the zone library disagree");
  for (auto _ : state) {
    serialiser(o);
    benchmark::DoNotOptimize(o.data());
    benchmark::ClobberMemory();
  }
}

void BM_RelireZoneFacture(benchmark::State& state) {
  std::vector<uint8_t> zone(kCapacite);
  const uint64_t u = remplir(zone.data());
  for (auto _ : state) benchmark::DoNotOptimize(lire(zone.data(), u));
  state.counters["octets"] = static_cast<double>(u);
}

void BM_Base_RelireIndexe(benchmark::State& state) {
  std::vector<uint8_t> zone(kCapacite);
  const uint64_t u = remplir(zone.data());
  std::vector<uint64_t> index;
  index.reserve(kActes);
  for (auto _ : state) benchmark::DoNotOptimize(lire_indexe(zone.data(), u, index));
}

}  // namespace

BENCHMARK(BM_RemplirZoneFacture);
BENCHMARK(BM_Base_SerialiserVecteur);
BENCHMARK(BM_RelireZoneFacture);
BENCHMARK(BM_Base_RelireIndexe);

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"fill by field", "BM_RemplirZoneFacture", "BM_Base_SerialiserVecteur"},
                         {"read by occurrence", "BM_RelireZoneFacture", "BM_Base_RelireIndexe"}});
}
