// Data scrambler: scrambling 10 MB (every 16-byte block under a key of its own, 256 distinct
// keys in all) beside, in the same run, AES-256-ECB of the same bytes under one key schedule,
// and the way the scrambler went before (the 256 key schedules set up once, then one cipher
// update per 16-byte block). Prints each ratio to the one-key baseline.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "brouilleur.h"
#include "rapport_ratios.h"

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

// Reference: one cipher update per block, each under the schedule of its adjustment.
void BM_Ref_UneMiseAJourParBloc(benchmark::State& state) {
  std::vector<uint8_t> v = donnees();
  const ClesBrouilleur cles = Brouilleur_ClesParDefaut();
  using Contexte = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
  std::vector<Contexte> contextes;
  for (int a = 0; a < 256; ++a) {
    uint8_t cle[32];
    for (int i = 0; i < 32; ++i) cle[i] = static_cast<uint8_t>(cles.base[i] + a);
    contextes.emplace_back(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(contextes.back().get(), EVP_aes_256_ecb(), nullptr, cle, nullptr);
    EVP_CIPHER_CTX_set_padding(contextes.back().get(), 0);
  }
  for (auto _ : state) {
    for (int64_t b = 0; b < kTaille / 16; ++b) {
      const auto a = static_cast<uint8_t>(cles.multiplicateur * static_cast<uint64_t>(b) + cles.ajout);
      uint8_t bloc[16];
      int n = 0;
      EVP_EncryptUpdate(contextes[a].get(), bloc, &n, v.data() + b * 16, 16);
      std::memcpy(v.data() + b * 16, bloc, 16);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTaille);
}

BENCHMARK(BM_BrouillerBlocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_UneMiseAJourParBloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebrouillerBlocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes256EcbUneCle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"scrambling", "BM_BrouillerBlocs", "BM_Aes256EcbUneCle"},
                         {"unscrambling", "BM_DebrouillerBlocs", "BM_Aes256EcbUneCle"},
                         {"one update per block (before)", "BM_Ref_UneMiseAJourParBloc",
                          "BM_Aes256EcbUneCle"}});
}
