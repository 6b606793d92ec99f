// Fleet tracking's writes of component version files beside plain file writes, measured in the
// same run, each ratio printed at the end:
// - 30 version files written under the lock (opened without emptying, locked, emptied, written,
//   flushed, unlocked), the number an initialisation writes, beside 30 plain fopen/fwrite/fclose
//   of the same files;
// - a whole fleet-tracking initialisation (tables of tablebin.ssp, operating system, manager's
//   versions, workstation identity, delays), beside the same 30 plain writes.
// kobosx runs over its real frame, its siblings bound from the build's out/lib, on an
// installation of the test norm under a temporary system root.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cadre_kob.h"
#include "installation_kob_bench.h"
#include "rapport_ratios.h"
#include "suivi_parc/suivi_parc.h"
#include "support_test.h"

namespace {

constexpr int FICHIERS = 30;

struct Installation {
  thelvane::test::RacineTemporaire racine;
  std::string travail = racine / "travail";
  bool prete = false;

  Installation() {
    const std::string tables = racine / "tables";
    prete = banc::demarrer_kob(racine, tables, travail);
  }
  ~Installation() {
    if (prete) KOB_TermLIB();
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

std::string nom(int i) { return std::to_string(200 + i) + ".adm"; }

void BM_ecritures_verrouillees(benchmark::State& state) {
  Installation& inst = installation();
  if (!inst.prete) return state.SkipWithError("kobosx not initialised");
  for (auto _ : state)
    for (int i = 0; i < FICHIERS; ++i)
      if (kob::usEcrireComposantVerrouillage(inst.travail.c_str(), nom(i).c_str(), "1.40.14") != 0)
        return state.SkipWithError("locked write failed");
}
BENCHMARK(BM_ecritures_verrouillees);

void BM_ecritures_simples(benchmark::State& state) {
  Installation& inst = installation();
  for (auto _ : state)
    for (int i = 0; i < FICHIERS; ++i) {
      FILE* f = std::fopen((inst.travail + "/" + nom(i)).c_str(), "wb");
      if (f == nullptr) return state.SkipWithError("plain write failed");
      std::fwrite("1.40.14", 1, 7, f);
      std::fclose(f);
    }
}
BENCHMARK(BM_ecritures_simples);

void BM_initialisation_parc(benchmark::State& state) {
  Installation& inst = installation();
  if (!inst.prete) return state.SkipWithError("kobosx not initialised");
  for (auto _ : state)
    if (kob::usSSPInit() != 0) return state.SkipWithError("fleet-tracking initialisation failed");
}
BENCHMARK(BM_initialisation_parc);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"30 version files under the lock", "BM_ecritures_verrouillees", "BM_ecritures_simples"},
                         {"fleet-tracking initialisation", "BM_initialisation_parc", "BM_ecritures_simples"}});
}
