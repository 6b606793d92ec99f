#pragma once
// The console report of a benchmark run that also keeps each benchmark's time per iteration, so
// that main() can print each measure beside its baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace banc {

class RapportRatios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) temps_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "<quoi>: <mesure> / <base> = <ratio>" when both ran; with repetitions
  // (--benchmark_repetitions), the ratio of their medians.
  void ratio(const char* quoi, const char* mesure, const char* base) const {
    imprimer_ratio(temps_, quoi, "", mesure, base);
  }

  // The same over another value kept per run (by benchmark name), `precision` following `quoi`.
  static void imprimer_ratio(const std::map<std::string, double>& valeurs, const char* quoi,
                             const char* precision, const char* mesure, const char* base) {
    auto a = valeurs.find(std::string(mesure) + "_median");
    auto b = valeurs.find(std::string(base) + "_median");
    if (a == valeurs.end() || b == valeurs.end()) a = valeurs.find(mesure), b = valeurs.find(base);
    if (a == valeurs.end() || b == valeurs.end() || b->second == 0) return;
    std::printf("%s%s: %s / %s = %.2f\n", quoi, precision, mesure, base, a->second / b->second);
  }

 private:
  std::map<std::string, double> temps_;
};

// Runs the benchmarks of the program and prints the ratios asked for, as
// {what, measure, baseline} triples.
struct Ratio {
  const char* quoi;
  const char* mesure;
  const char* base;
};

inline int executer(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  for (const Ratio& r : ratios) rapport.ratio(r.quoi, r.mesure, r.base);
  benchmark::Shutdown();
  return 0;
}

}  // namespace banc
