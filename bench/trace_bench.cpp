// Trace lines per second through a configured stream appender with the dated layout (open,
// size check, lock, write, unlock and close for every line) beside write(2) of the same
// lines to a file that stays open, and beside the four system calls a line requires (open,
// lock, write, close) made directly, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"trace line", "BM_ligne_de_trace", "BM_write_fichier_ouvert"},
                         {"trace line over its four system calls alone", "BM_ligne_de_trace",
                          "BM_quatre_appels"},
                         {"four system calls alone", "BM_quatre_appels",
                          "BM_write_fichier_ouvert"}});
}
