// Data scrambler: scrambling 10 MB (every 16-byte block under a key of its own, 256 distinct
// keys in all) beside AES-256-ECB of the same bytes under one key schedule, in the same run.
// Compare the bytes/s columns: the gap is the cost of the per-block keys.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "brouilleur.h"

namespace {

constexpr int64_t kTaille = 10 * 1024 * 1024;

std::vector<uint8_t> donnees() {
  std::vector<uint8_t> v(kTaille);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
  return v;
}

void BM_BrouillerBlocs(benchmark::State& state) {
  std::vector<uint8_t> v = donnees();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Brouiller_Blocs(v.data(), kTaille, 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTaille);
}

void BM_DebrouillerBlocs(benchmark::State& state) {
  std::vector<uint8_t> v = donnees();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Debrouiller_Blocs(v.data(), kTaille, 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTaille);
}

// Baseline: the same bytes through AES-256-ECB with a single key schedule.
void BM_Aes256EcbUneCle(benchmark::State& state) {
  std::vector<uint8_t> v = donnees();
  std::vector<uint8_t> sortie(v.size() + 16);
  const ClesBrouilleur cles = Brouilleur_ClesParDefaut();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, cles.base.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), sortie.data(), &n, v.data(), static_cast<int>(v.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTaille);
}

BENCHMARK(BM_BrouillerBlocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebrouillerBlocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes256EcbUneCle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
