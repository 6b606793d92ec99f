// Opening a multi-megabyte kind-1 table file (header read and CRC checked over the whole file)
// beside its baselines measured in the same run: a plain read of the same bytes, and that read
// plus a bare CRC pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fichier_binaire.h"
#include "fichier_binaire_format.h"
#include "rapport_ratios.h"

namespace {

// Times three ways of getting through one generated table file. The first call to fichier() writes
// that file through the library, and the benchmarks then share it read-only, each fetching it
// before its timed loop so that the writing is never timed. All three report bytes as iterations
// times the file's size, which keeps their rates comparable. main passes the result names to
// banc::executer in pairs, both measures set against the plain read.
constexpr uint32_t NOMBRE_LIGNES = 200000;  // about 5 MB

// A kind-1 file written once through the library's writer, removed at exit.
struct FichierDeMesure {
  std::string dossier;
  std::string nom = "mesure.bin";
  uint64_t taille = 0;

  FichierDeMesure() {
    char modele[] = "/tmp/tablebin_bench.XXXXXX";
    // mkdtemp writes the final name over the X characters, so modele has to be a writable array,
    // not a pointer to a literal.
    if (::mkdtemp(modele) == nullptr) std::abort();
    dossier = modele;
    EnteteFichierBinaire e{};
    std::strcpy(e.szNomFichier, nom.c_str());
    std::memcpy(e.szVersion, "0001", 4);
    std::memcpy(e.szTailleRuntime, "00000", 5);
    std::memcpy(e.szDate, "20240101", 8);
    std::memcpy(e.szVersionMinimale, "0001", 4);
    std::memcpy(e.szReserve2, "00000", 5);
    std::memcpy(e.szReserve3, "0000000000", 10);
    uint16_t n = 0;
    EnteteTable t{};
    std::strcpy(t.szNom, "TMESURE");
    // The row count is declared before any row is written, so the loop below must write exactly
    // this many rows.
    t.ulNombre = NOMBRE_LIGNES;
    if (MC_usCreerFichierBinaire(dossier.c_str(), nom.c_str(), TYPE_CONTROLE_CRC, &e, &n) != 0 ||
        MC_usEcrireEnteteTable(n, &t) != 0)
      std::abort();
    for (uint32_t i = 0; i < NOMBRE_LIGNES; ++i) {
      MC_usEcrireUnsignedLong(n, i);
      MC_usEcrireDouble(n, i * 0.5);
      MC_usEcrireChaineVariable(n, "libelle de mesure");
    }
    if (MC_usLibererFichierBinaire(n, nullptr) != 0) std::abort();
    // Measured only once the writer has released the file, so that anything it adds on closing is
    // counted.
    taille = std::filesystem::file_size(chemin());
  }
  ~FichierDeMesure() { std::filesystem::remove_all(dossier); }
  std::string chemin() const { return dossier + "/" + nom; }
};

const FichierDeMesure& fichier() {
  static FichierDeMesure f;
  return f;
}

std::vector<uint8_t> lire_tout(const std::string& chemin, uint64_t taille) {
  // The vector is zero-filled before the read, a cost that both baselines carry inside their timed
  // loops.
  std::vector<uint8_t> octets(taille);
  FILE* f = std::fopen(chemin.c_str(), "rb");
  const std::size_t lus = std::fread(octets.data(), 1, octets.size(), f);
  std::fclose(f);
  // After a short read the size drops to the bytes really obtained.
  octets.resize(lus);
  return octets;
}

void BM_OuvertureFichierCrc(benchmark::State& state) {
  const auto& f = fichier();
  EnteteFichierBinaire entete{};
  for (auto _ : state) {
    uint16_t n = 0;
    if (MC_usInitialiserFichierBinaire(f.dossier.c_str(), f.nom.c_str(), TYPE_CONTROLE_CRC, &n,
                                       &entete) != 0)
      state.SkipWithError("opening failed");
    // Released on each pass, so the timing covers opening and release together.
    MC_usLibererFichierBinaire(n, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.taille));
}

void BM_BaseLectureSimple(benchmark::State& state) {
  const auto& f = fichier();
  for (auto _ : state) benchmark::DoNotOptimize(lire_tout(f.chemin(), f.taille));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.taille));
}

void BM_BaseLectureEtCrc(benchmark::State& state) {
  const auto& f = fichier();
  for (auto _ : state) {
    const auto octets = lire_tout(f.chemin(), f.taille);
    thelvane::fichier_binaire_format::Crc16 crc;
    // The sum skips the first four bytes: a 1,000-byte file would have 996 summed.
    crc.ajouter(std::span<const uint8_t>(octets).subspan(4));
    benchmark::DoNotOptimize(crc.valeur());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.taille));
}

BENCHMARK(BM_BaseLectureSimple)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseLectureEtCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OuvertureFichierCrc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the registered functions' names exactly.
  return banc::executer(argc, argv,
                        {{"opening with CRC", "BM_OuvertureFichierCrc", "BM_BaseLectureSimple"},
                         {"plain read and CRC", "BM_BaseLectureEtCrc", "BM_BaseLectureSimple"}});
}
