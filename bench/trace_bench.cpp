// Trace lines per second through a configured stream appender with the dated layout (open,
// lock, write and close for every line; no size check, no rotation being configured) beside write(2) of the same
// lines to a file that stays open, and beside the four system calls a line requires (open,
// lock, write, close) made directly, in the same run; and the line's own work (the same call
// into an appender that opens and writes nothing) against the same write(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "facade.h"
#include "log4c.h"
#include "rapport_ratios.h"

namespace {

constexpr const char* kMessage = "[Module 5] MC_usLireZone zone 12 groupe 1101 champ 3";

// A temporary folder with log4crc.xml; the library is started from it once, stopped at exit.
struct TracesDeMesure {
  std::string dossier;
  std::string fichier;

  TracesDeMesure() {
    char modele[] = "/tmp/trace_bench.XXXXXX";
    if (::mkdtemp(modele) == nullptr) std::abort();
    dossier = modele;
    fichier = dossier + "/KOB.log";
    FILE* f = std::fopen((dossier + "/log4crc.xml").c_str(), "w");
    if (!f) std::abort();
    std::fprintf(f,
                 "<log4c><config><bufsize>0</bufsize><indentation type=\"\\t\"/></config>"
                 "<appender name=\"%s\" type=\"stream\" layout=\"dated\"/>"
                 "<category name=\"KOB\" priority=\"DEBUG\" appender=\"%s\"/></log4c>\n",
                 fichier.c_str(), fichier.c_str());
    std::fclose(f);
    if (LOG4C_INIT(dossier.c_str(), "KOB.log") != 0) std::abort();
  }
  ~TracesDeMesure() {
    LOG4C_TERMINATE();
    std::filesystem::remove_all(dossier);
  }
};

TracesDeMesure& traces() {
  static TracesDeMesure t;
  return t;
}

void BM_ligne_de_trace(benchmark::State& state) {
  auto& t = traces();
  for (auto _ : state) LOG4C_INFO("KOB", "%s", kMessage);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(t.fichier);
}
BENCHMARK(BM_ligne_de_trace);

// The line's own work without its system calls: the same facade call into a category whose
// appender type opens, writes and closes nothing (formatting, date, layout, appender steps).
int rien_ouvrir(log4c_appender_t*) { return 0; }
int rien_ecrire(log4c_appender_t*, const log4c_logging_event_t*) { return 0; }
const log4c_appender_type_t kTypeNeant = {"neant", rien_ouvrir, rien_ecrire, rien_ouvrir};

void BM_ligne_sans_appels(benchmark::State& state) {
  traces();
  log4c_appender_t* a = log4c_appender_get("neant");
  log4c_appender_set_type(a, &kTypeNeant);
  log4c_appender_set_layout(a, log4c_layout_get("dated"));
  log4c_category_t* c = log4c_category_get("NEANT");
  log4c_category_set_priority(c, LOG4C_PRIORITY_DEBUG);
  log4c_category_set_appender(c, a);
  for (auto _ : state) LOG4C_INFO("NEANT", "%s", kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ligne_sans_appels);

// Baseline: the same rendered line written with write(2) to a file opened once.
void BM_write_fichier_ouvert(benchmark::State& state) {
  auto& t = traces();
  const std::string chemin = t.dossier + "/base.log";
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) std::abort();
  const std::string ligne = std::string("[1A2B:1A2B] 14/12/2026 08:30:00.123 INFO     KOB        ") +
                            kMessage + "\n";
  for (auto _ : state) {
    if (::write(fd, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
      std::abort();
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(chemin);
}
BENCHMARK(BM_write_fichier_ouvert);

// The floor of what the trace file requires, written straight on the system calls: open,
// lock, write and close of the same line, nothing else.
void BM_quatre_appels(benchmark::State& state) {
  auto& t = traces();
  const std::string chemin = t.dossier + "/quatre.log";
  const std::string ligne = std::string("[1A2B:1A2B] 14/12/2026 08:30:00.123 INFO     KOB        ") +
                            kMessage + "\n";
  for (auto _ : state) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (::write(fd, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
      std::abort();
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(chemin);
}
BENCHMARK(BM_quatre_appels);

// The same ratios in processor time as well: the benchmarks run on one thread and never wait,
// so that their processor time is their cost even on a machine other work keeps busy (where
// the wall time also counts the turns the thread waited for a core).
class RapportProcesseur : public banc::RapportRatios {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) processeur_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    banc::RapportRatios::ReportRuns(runs);
  }
  void ratio_processeur(const banc::Ratio& r) const {
    imprimer_ratio(processeur_, r.quoi, " (processor time)", r.mesure, r.base);
  }

 private:
  std::map<std::string, double> processeur_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<banc::Ratio> ratios{
      {"trace line", "BM_ligne_de_trace", "BM_write_fichier_ouvert"},
      {"trace line over its four system calls alone", "BM_ligne_de_trace", "BM_quatre_appels"},
      {"four system calls alone", "BM_quatre_appels", "BM_write_fichier_ouvert"},
      {"the line's own work without its system calls", "BM_ligne_sans_appels",
       "BM_write_fichier_ouvert"}};
  benchmark::Initialize(&argc, argv);
  RapportProcesseur rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  for (const banc::Ratio& r : ratios) rapport.ratio(r.quoi, r.mesure, r.base);
  for (const banc::Ratio& r : ratios) rapport.ratio_processeur(r);
  benchmark::Shutdown();
  return 0;
}
