// Taking a large compressed acknowledgement return (Retour_LireFichier: the gzip stream inflated
// into a temporary file beside it, synced, renamed over it, then read into group 30 of a return
// zone), beside gzip -dc of the same file into a file of the same folder. Their ratio is
// printed (wall time: gzip runs in a process of its own; the intake also syncs its file). The
// return: 16 MB of 128-byte blocks of a batch's acknowledgement lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "chargement_frameworks.h"
#include "dossier_application.h"
#include "fichier_atomique.h"
#include "rapport_ratios.h"
#include "retour_fichier.h"

extern char** environ;

namespace {

namespace pf = thelvane::plateforme;
constexpr std::size_t kTaille = 16u << 20;

struct Dossier {
  std::string racine, comprime, retour, copie;

  Dossier() {
    char modele[] = "/tmp/retour_compresse_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    std::filesystem::create_directories(racine + "/ARL");
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    std::string texte;
    texte.reserve(kTaille);
    for (unsigned n = 0; texte.size() < kTaille; ++n) {
      char bloc[129];
      std::snprintf(bloc, sizeof bloc, "%03u%-125s", n % 1000 == 0 ? 0u : 2u,
                    ("LOT " + std::to_string(n % 999) + " FACTURE " + std::to_string(n) +
                     " ACCEPTEE")
                        .c_str());
      texte.append(bloc, 128);
    }
    comprime = racine + "/retour.gz";
    gzFile gz = gzopen(comprime.c_str(), "wb6");
    gzwrite(gz, texte.data(), static_cast<unsigned>(texte.size()));
    gzclose(gz);
    retour = racine + "/ARL/retour.arl";
    copie = racine + "/ARL/gzip.txt";
  }
  ~Dossier() { std::filesystem::remove_all(racine); }

  void remettre() const {
    std::filesystem::copy_file(comprime, retour,
                               std::filesystem::copy_options::overwrite_existing);
  }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void BM_PrendreUnRetourCompresse(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    state.PauseTiming();
    d.remettre();
    state.ResumeTiming();
    uint8_t* zone = nullptr;
    uint64_t longueur = 0;
    if (Retour_LireFichier(d.retour.c_str(), &zone, &longueur) != 0) {
      state.SkipWithError("the return was not read");
      break;
    }
    Appel_KOB_LibererZoneMem(zone);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

void BM_GzipDc(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, d.copie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    char gzip[] = "gzip", dc[] = "-dc";
    std::string source = d.comprime;
    char* argv[] = {gzip, dc, source.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("gzip could not be started");
      break;
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTaille));
}

BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrendreUnRetourCompresse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"taking a 16 MB compressed return",
                          "BM_PrendreUnRetourCompresse/real_time", "BM_GzipDc/real_time"}});
}
