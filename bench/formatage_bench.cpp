// kobosx's invoice formatting beside a plain baseline measured in the same run: an invoice of
// 100 acts of the test norm formatted into its FSE (103 B2 records, sealed in mode '0') through
// KOB_FormaterFactures, beside copying the same input bytes into 103 blank 128-byte records.
// kobosx is bound by name from the build's out/lib over an installation of the test norm, as the
// application binds it; the build folder is found from this program's own path
// (<build>/out/bench/formatage_bench).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chargement.h"
#include "installation_norme.h"
#include "rapport_ratios.h"

namespace {

namespace fs = std::filesystem;
using kob::norme::Octets;

constexpr int ACTES = 100;
constexpr std::size_t ENREGISTREMENTS = ACTES + 3;

using FormaterFactures_t = uint16_t (*)(char, char, char, const uint8_t*, uint64_t, uint8_t**,
                                        uint64_t*);
using Liberer_t = uint16_t (*)(void*);

struct Banc {
  FormaterFactures_t formater = nullptr;
  Liberer_t liberer = nullptr;
  Octets facture;
  bool pret = false;
};

Banc& etat_banc() {
  static Banc b = [] {
    Banc r;
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return r;
    const fs::path build = fs::path(exe).parent_path().parent_path().parent_path();
    const fs::path korum = kob::norme::installer(build / "bench-formatage", build / "fixtures", build / "out");
    void* kobosx = thelvane::plateforme::ouvrir_bibliotheque(
        thelvane::plateforme::chemin_framework((build / "out/lib").string(), "kobosx"));
    if (kobosx == nullptr) return r;
    const auto init = reinterpret_cast<uint16_t (*)(const char*)>(
        thelvane::plateforme::symbole(kobosx, "KOB_InitLIB2"));
    r.formater = reinterpret_cast<FormaterFactures_t>(
        thelvane::plateforme::symbole(kobosx, "KOB_FormaterFactures"));
    r.liberer = reinterpret_cast<Liberer_t>(thelvane::plateforme::symbole(kobosx, "KOB_LibererZoneMem"));
    if (init == nullptr || r.formater == nullptr || r.liberer == nullptr || init(korum.c_str()) != 0)
      return r;
    using kob::norme::ajouter_groupe;
    using kob::norme::texte;
    ajouter_groupe(r.facture, 101, {texte("123456789"), texte("DURAND"), {}});
    ajouter_groupe(r.facture, 102, {texte("1"), texte("01")});
    ajouter_groupe(r.facture, 110, {texte("1234567890123"), texte("MARTIN"), texte("19800101")});
    ajouter_groupe(r.facture, 120, {texte("987654321"), texte("20261214"), texte("1")});
    for (int i = 0; i < ACTES; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "A%d", i);
      ajouter_groupe(r.facture, 130, {texte(code), texte("1500"), {}});
    }
    r.pret = true;
    return r;
  }();
  return b;
}

void BM_FormaterFacture100Actes(benchmark::State& state) {
  Banc& b = etat_banc();
  if (!b.pret) {
    state.SkipWithError("kobosx could not start on the test norm");
    return;
  }
  for (auto _ : state) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    const uint16_t s = b.formater('1', '0', ' ', b.facture.data(), b.facture.size(), &sortie, &taille);
    if (s != 0) {
      state.SkipWithError("KOB_FormaterFactures failed");
      break;
    }
    benchmark::DoNotOptimize(sortie);
    b.liberer(sortie);
  }
}
BENCHMARK(BM_FormaterFacture100Actes)->Unit(benchmark::kMicrosecond);

// The baseline: the input's bytes copied into blank records, 128 bytes at a time.
void BM_CopierEn128(benchmark::State& state) {
  Banc& b = etat_banc();
  for (auto _ : state) {
    Octets enregistrements(ENREGISTREMENTS * 128, ' ');
    for (std::size_t i = 0; i < b.facture.size(); i += 128)
      std::memcpy(enregistrements.data() + i, b.facture.data() + i,
                  std::min<std::size_t>(128, b.facture.size() - i));
    benchmark::DoNotOptimize(enregistrements.data());
  }
}
BENCHMARK(BM_CopierEn128)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  banc::RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratio("100-act invoice formatted / copied into 128-byte records",
                "BM_FormaterFacture100Actes", "BM_CopierEn128");
  benchmark::Shutdown();
  return 0;
}
