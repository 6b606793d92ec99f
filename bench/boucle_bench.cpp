// The worker loop at rest and at work: processor time used while idle over a few seconds, and
// the delay between storing a command code and the command starting; each beside a copy of a
// polling loop (the code checked, then a one-microsecond sleep) measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "boucle.h"
#include "dossier_application.h"
#include "messages_postes.h"
#include "traces.h"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

constexpr auto kDureeRepos = 3s;

double cpu_processus_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The command both loops run: marks the moment it starts.
std::atomic<int64_t> g_debut_commande{0};
void commande(int64_t, int32_t) {
  g_debut_commande.store(Horloge::now().time_since_epoch().count());
}

// The polling loop: checks the pending code, else sleeps one microsecond.
class BoucleTournante {
 public:
  BoucleTournante() : thread_([this] { tourner(); }) {}
  ~BoucleTournante() {
    arret_.store(true);
    thread_.join();
  }
  // The code is stored once the previous command's pass has ended: this loop clears the code
  // again after a command and would lose one stored meanwhile.
  void definir(int32_t code) {
    while (occupee_.load()) std::this_thread::yield();
    occupee_.store(true);
    code_.store(code, std::memory_order_relaxed);
  }

 private:
  void tourner() {
    while (!arret_.load(std::memory_order_relaxed)) {
      if (int32_t code = code_.load(std::memory_order_relaxed); code != 0) {
        code_.store(0, std::memory_order_relaxed);
        Trace_Analyse("Code thread = %d\n", code);
        if (code > 0) commande(0, code);
        TraiterMessagesPostes();
        code_.store(0, std::memory_order_relaxed);
        occupee_.store(false);
        continue;
      }
      usleep(1);
    }
  }
  std::atomic<int32_t> code_{0};
  std::atomic<bool> arret_{false};
  std::atomic<bool> occupee_{false};
  std::thread thread_;
};

void preparer() {
  static std::string dossier = [] {
    char modele[] = "/tmp/boucle_bench-XXXXXX";
    const char* d = mkdtemp(modele);
    return std::string(d == nullptr ? "/tmp" : d);
  }();
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  Boucle_DefinirExecutant(commande);
}

template <typename Definir>
void mesurer_latence(benchmark::State& etat, Definir definir) {
  for (auto _ : etat) {
    g_debut_commande.store(0);
    const auto depart = Horloge::now();
    definir(1);
    while (g_debut_commande.load() == 0) std::this_thread::yield();
    const auto debut = Horloge::time_point(Horloge::duration(g_debut_commande.load()));
    etat.SetIterationTime(std::chrono::duration<double>(debut - depart).count());
  }
}

void mesurer_repos(benchmark::State& etat) {
  for (auto _ : etat) {
    std::this_thread::sleep_for(200ms);  // settled
    const double avant = cpu_processus_s();
    std::this_thread::sleep_for(kDureeRepos);
    const double apres = cpu_processus_s();
    etat.counters["cpu_pourcent"] =
        100.0 * (apres - avant) / std::chrono::duration<double>(kDureeRepos).count();
  }
}

void BM_BoucleAttente_Repos(benchmark::State& etat) {
  preparer();
  LaunchThread();
  mesurer_repos(etat);
  ArreterBoucle();
}
BENCHMARK(BM_BoucleAttente_Repos)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BoucleTournante_Repos(benchmark::State& etat) {
  preparer();
  BoucleTournante boucle;
  mesurer_repos(etat);
}
BENCHMARK(BM_BoucleTournante_Repos)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BoucleAttente_PriseEnCharge(benchmark::State& etat) {
  preparer();
  LaunchThread();
  mesurer_latence(etat, [](int32_t code) { DefinirCommandeEnAttente(code); });
  ArreterBoucle();
}
BENCHMARK(BM_BoucleAttente_PriseEnCharge)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BoucleTournante_PriseEnCharge(benchmark::State& etat) {
  preparer();
  BoucleTournante boucle;
  mesurer_latence(etat, [&](int32_t code) { boucle.definir(code); });
}
BENCHMARK(BM_BoucleTournante_PriseEnCharge)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
