// Packed-decimal encoding and decoding of the act-coding reference files (100,000 values) beside
// the baseline measured in the same run: snprintf("%.*f") and strtod of the same values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codage_vod.h"
#include "rapport_ratios.h"

namespace {

// Times packing and unpacking doubles against printing and parsing the same numbers as text.
// valeurs() builds one list on its first call and keeps it; textes() and packes() derive the
// inputs of the two decoding loops from it, in the same order. Each benchmark goes through the
// whole list once per iteration, so both sides of a ratio handle the same number of values.
constexpr int NOMBRE = 100000;

const std::vector<double>& valeurs() {
  static const std::vector<double> v = [] {
    // The fixed seed gives the same list on each run with the same standard library.
    std::mt19937_64 alea(7);
    std::uniform_real_distribution<double> m(0, 10);
    std::uniform_int_distribution<int> e(-2, 8);
    std::vector<double> r;
    // Exponents from -2 to 8 spread the values from 0 to about 1e9, each rounded to two decimals.
    for (int i = 0; i < NOMBRE; ++i) r.push_back(std::round(m(alea) * std::pow(10.0, e(alea)) * 100) / 100);
    return r;
  }();
  return v;
}

// Each value's text "%.*f" with as many decimals as the packed form keeps.
const std::vector<std::vector<char>>& textes() {
  static const std::vector<std::vector<char>> t = [] {
    std::vector<std::vector<char>> r;
    for (double v : valeurs()) {
      std::vector<char> s(32);
      // d counts the digits before the point, so 14 digits are printed in all: 1234.56 gives d = 4
      // and ten decimals. Below 1, d is set to 1, which also keeps 0 away from log10.
      const int d = v < 1 ? 1 : static_cast<int>(std::log10(v)) + 1;
      std::snprintf(s.data(), s.size(), "%.*f", 14 - d, v);
      r.push_back(s);
    }
    return r;
  }();
  return t;
}

const std::vector<std::array<uint8_t, 8>>& packes() {
  static const std::vector<std::array<uint8_t, 8>> p = [] {
    std::vector<std::array<uint8_t, 8>> r(NOMBRE);
    for (int i = 0; i < NOMBRE; ++i) vod::encoderDouble(valeurs()[i], r[i].data());
    return r;
  }();
  return p;
}

void Encodage_packe(benchmark::State& etat) {
  uint8_t o[8];
  for (auto _ : etat) {
    for (double v : valeurs()) benchmark::DoNotOptimize(vod::encoderDouble(v, o));
    benchmark::ClobberMemory();
  }
  etat.SetItemsProcessed(etat.iterations() * NOMBRE);
}

void Base_snprintf(benchmark::State& etat) {
  char s[32];
  for (auto _ : etat) {
    for (double v : valeurs()) {
      // The digit count is taken inside the loop, so its log10 is part of the baseline's time.
      const int d = v < 1 ? 1 : static_cast<int>(std::log10(v)) + 1;
      benchmark::DoNotOptimize(std::snprintf(s, sizeof s, "%.*f", 14 - d, v));
    }
    benchmark::ClobberMemory();
  }
  etat.SetItemsProcessed(etat.iterations() * NOMBRE);
}

void Decodage_packe(benchmark::State& etat) {
  double v;
  for (auto _ : etat) {
    for (const auto& p : packes()) benchmark::DoNotOptimize(vod::decoderDouble(p.data(), v));
    benchmark::ClobberMemory();
  }
  etat.SetItemsProcessed(etat.iterations() * NOMBRE);
}

void Base_strtod(benchmark::State& etat) {
  for (auto _ : etat) {
    for (const auto& t : textes()) benchmark::DoNotOptimize(std::strtod(t.data(), nullptr));
    benchmark::ClobberMemory();
  }
  etat.SetItemsProcessed(etat.iterations() * NOMBRE);
}

BENCHMARK(Encodage_packe)->Unit(benchmark::kMillisecond);
BENCHMARK(Base_snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(Decodage_packe)->Unit(benchmark::kMillisecond);
BENCHMARK(Base_strtod)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The names must stay those of the registered functions.
  return banc::executer(argc, argv, {
      {"packed-decimal encoding", "Encodage_packe", "Base_snprintf"},
      {"packed-decimal decoding", "Decodage_packe", "Base_strtod"}});
}
