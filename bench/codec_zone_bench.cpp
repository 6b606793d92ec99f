// kobosx's zone codec beside plain baselines measured in the same run, each ratio printed at the
// end of the run:
//  - 500 field lookups in a 64 KB invoice zone (groups 1100 to 1140, then 1600/1610/1620/1690
//    per act line) through usMANGetAdresseChamp, which walks from the zone's first byte at each
//    lookup, beside the same lookups through an offset index built in one walk;
//  - 10,000 field appends whose groups cross the coded-length thresholds 128, 255 and 65535 (the
//    group's content then moves right), beside memcpy of the same field bytes into a preallocated
//    buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cadre_essai.h"
#include "codec_zone.h"
#include "zone_essai.h"
#include "rapport_ratios.h"

namespace {

using kob::PositionZData;
using kob::essai::Octets;
using kob::essai::ZoneEssai;

constexpr uint64_t TAILLE_FACTURE = 64 * 1024;

struct Groupe {
  uint16_t id;
  std::vector<std::string> champs;
};

// The invoice: its head groups, then act lines until 64 KB are filled.
std::vector<Groupe> facture() {
  std::vector<Groupe> g = {
      {1100, {"F000012345", "20240131", "1", "0", "CABINET DU PORT"}},
      {1110, {"123456789", "DUPONT", "JEAN", "1750175123456"}},
      {1120, {"01", "751234567", "20240101"}},
      {1130, {"0", "100", "N"}},
      {1140, {"202401311030", "CPS"}},
  };
  auto taille = [](const std::vector<Groupe>& groupes) {
    uint64_t t = 0;
    for (const Groupe& x : groupes) {
      std::vector<Octets> champs;
      for (const std::string& c : x.champs) champs.emplace_back(c.begin(), c.end());
      t += kob::essai::groupe(x.id, champs).size();
    }
    return t;
  };
  uint64_t total = taille(g);
  for (int ligne = 1;; ++ligne) {
    const std::string n = std::to_string(ligne);
    std::vector<Groupe> acte = {
        {1600, {n, "1610", "8"}},
        {1610,
         {"20240131", "1", "AMI" + std::to_string(1000 + ligne % 50), "CONSULTATION DE REFERENCE",
          "2650", "100", n, std::to_string(ligne % 3)}},
        {1620, {"0", "2650", "0", "70"}},
        {1690, {n, "OK"}}};
    total += taille(acte);
    if (total > TAILLE_FACTURE) return g;
    g.insert(g.end(), acte.begin(), acte.end());
  }
}

// Writes the groups through the codec into a zero-filled zone; gives the bytes written.
uint64_t ecrire(ZoneEssai& z, const std::vector<Groupe>& groupes) {
  PositionZData fin{}, groupe{}, champ{};
  for (const Groupe& g : groupes) {
    usMANAddGroupeDataOut(g.id, &fin, &groupe, &champ, z.zdata());
    for (const std::string& c : g.champs)
      usMANAddSegmentDansDataOut(reinterpret_cast<const uint8_t*>(c.data()), c.size(), 0, 0, 0,
                                 &champ, z.zdata(), groupe, &fin);
  }
  return z.absolu(fin);
}

struct Recherche {
  uint16_t id, occurrence;
  uint8_t champ;
};

std::vector<Recherche> recherches(const std::vector<Groupe>& groupes) {
  int lignes = 0;
  for (const Groupe& g : groupes) lignes += g.id == 1610;
  std::vector<Recherche> r;
  for (int j = 0; j < 500; ++j) {
    const uint16_t ligne = static_cast<uint16_t>(j * 37 % lignes + 1);
    if (j % 5 == 0)
      r.push_back({1620, ligne, static_cast<uint8_t>(j % 4 + 1)});
    else
      r.push_back({1610, ligne, static_cast<uint8_t>(j % 8 + 1)});
  }
  return r;
}

// Baseline reader over the flat bytes: one walk records where each group occurrence starts.
uint64_t longueur(const uint8_t* p, uint64_t& taille) {
  if (p[0] < 0x80) {
    taille = 1;
    return p[0];
  }
  const unsigned n = p[0] - 0x80u;
  uint64_t v = 0;
  for (unsigned i = 1; i <= n; ++i) v = v << 8 | p[i];
  taille = n + 1;
  return v;
}

struct Index {
  std::map<uint16_t, std::vector<uint64_t>> groupes;
  void construire(const uint8_t* z, uint64_t utilise) {
    for (auto& [id, v] : groupes) v.clear();
    for (uint64_t o = 0; o + 2 < utilise;) {
      uint64_t t = 0;
      const uint64_t l = longueur(z + o + 2, t);
      groupes[static_cast<uint16_t>(z[o] << 8 | z[o + 1])].push_back(o);
      o += 2 + t + l;
    }
  }
  // Offset and length of the field's data.
  std::pair<uint64_t, uint64_t> champ(const uint8_t* z, const Recherche& r) const {
    uint64_t o = groupes.at(r.id)[r.occurrence - 1] + 2, t = 0;
    longueur(z + o, t);
    o += t;
    for (uint8_t k = 1;; ++k) {
      const uint64_t l = longueur(z + o, t);
      if (k == r.champ) return {o + t, l};
      o += t + l;
    }
  }
};

// Both readers must find the same bytes, or the comparison means nothing.
bool memes_resultats(ZoneEssai& z, const uint8_t* plat, uint64_t utilise,
                     const std::vector<Recherche>& r) {
  Index index;
  index.construire(plat, utilise);
  for (const Recherche& x : r) {
    PositionZData p{};
    uint64_t l = 0;
    if (usMANGetAdresseChamp(x.id, x.occurrence, x.champ, z.zdata(), &p, &l) != 0) return false;
    if (index.champ(plat, x) != std::make_pair(z.absolu(p), l)) return false;
  }
  return true;
}

void BM_RecherchesCodec(benchmark::State& state) {
  kob::essai::fixer_garde(kob::KOB_OK);
  const auto groupes = facture();
  ZoneEssai z({TAILLE_FACTURE});
  const uint64_t utilise = ecrire(z, groupes);
  const auto r = recherches(groupes);
  const Octets plat = z.octets();
  if (!memes_resultats(z, plat.data(), utilise, r)) state.SkipWithError("the readers disagree");
  const kob::ZData zd = z.zdata();
  for (auto _ : state) {
    uint64_t somme = 0;
    for (const Recherche& x : r) {
      PositionZData p{};
      uint64_t l = 0;
      usMANGetAdresseChamp(x.id, x.occurrence, x.champ, zd, &p, &l);
      somme += p.szPosDansMatrice + l;
    }
    benchmark::DoNotOptimize(somme);
  }
  state.counters["octets"] = static_cast<double>(utilise);
}

void BM_Base_RecherchesIndex(benchmark::State& state) {
  const auto groupes = facture();
  ZoneEssai z({TAILLE_FACTURE});
  const uint64_t utilise = ecrire(z, groupes);
  const auto r = recherches(groupes);
  const Octets plat = z.octets();
  Index index;
  for (auto _ : state) {
    index.construire(plat.data(), utilise);
    uint64_t somme = 0;
    for (const Recherche& x : r) {
      const auto [o, l] = index.champ(plat.data(), x);
      somme += o + l;
    }
    benchmark::DoNotOptimize(somme);
  }
}

// 6,000 fields of 10 bytes in one group (its length crosses 128, 255 and 65535), then 4,000 in
// groups of 25 (crossing 128 and 255).
constexpr int APPENDS = 10000;
constexpr int GRAND_GROUPE = 6000;
constexpr int PETIT_GROUPE = 25;
const char CHAMP[] = "0123456789";

uint64_t taille_appends() {
  uint64_t t = 2 + 4 + GRAND_GROUPE * 11ull;
  t += (APPENDS - GRAND_GROUPE) / PETIT_GROUPE * (2 + 3 + PETIT_GROUPE * 11ull);
  return t;
}

uint64_t ajouter_tout(ZoneEssai& z) {
  PositionZData fin{}, groupe{}, champ{};
  const auto* octets = reinterpret_cast<const uint8_t*>(CHAMP);
  for (int i = 0; i < APPENDS; ++i) {
    if (i == 0 || (i >= GRAND_GROUPE && (i - GRAND_GROUPE) % PETIT_GROUPE == 0))
      usMANAddGroupeDataOut(static_cast<uint16_t>(1 + i / PETIT_GROUPE), &fin, &groupe, &champ,
                            z.zdata());
    usMANAddSegmentDansDataOut(octets, 10, 0, 0, 0, &champ, z.zdata(), groupe, &fin);
  }
  return z.absolu(fin);
}

void BM_AppendsCodec(benchmark::State& state) {
  kob::essai::fixer_garde(kob::KOB_OK);
  ZoneEssai z({taille_appends()});
  if (ajouter_tout(z) != taille_appends()) state.SkipWithError("the zone is not what was planned");
  uint8_t* bloc = z.zdata().TZData[0];
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(bloc, 0, taille_appends());  // the writer works in a zero-filled zone
    state.ResumeTiming();
    benchmark::DoNotOptimize(ajouter_tout(z));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille_appends()));
}

void BM_Base_AppendsMemcpy(benchmark::State& state) {
  std::vector<uint8_t> tampon(taille_appends());
  const uint8_t champ[11] = {10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (auto _ : state) {
    uint8_t* p = tampon.data();
    for (int i = 0; i < APPENDS; ++i) {
      std::memcpy(p, champ, sizeof champ);
      p += sizeof champ;
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * taille_appends()));
}

}  // namespace

BENCHMARK(BM_RecherchesCodec)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base_RecherchesIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendsCodec)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base_AppendsMemcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {
      {"500 lookups in a 64 KB invoice", "BM_RecherchesCodec", "BM_Base_RecherchesIndex"},
      {"10,000 appends", "BM_AppendsCodec", "BM_Base_AppendsMemcpy"}});
}
