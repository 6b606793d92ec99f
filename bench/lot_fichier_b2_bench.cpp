// 1,000 secured invoices formed into their batches and the batches' B2 file written, beside
// copying the same bytes, in the same run:
// - measure: command 67's runs until no invoice is left (a batch holds at most 999 invoices, the
//   norm's limit: one batch of 999 and one of 1; each run selects the invoices, reads and checks
//   each part against its index's digest, builds the formatting and signing requests, writes the
//   signed batch synced, moves and marks every invoice, commits the counter), then command 68's
//   run (the batches gathered into one B2 file: head, batches, tail, compressed, enciphered for
//   the insurer's recipients, synced, its digest recorded, the batches marked as filed). The
//   card-system framework's batch formatting and signature and its B2 head and tail are stood in
//   (the batch's invoices copied as the signed batch, a fixed head and tail), as the batch
//   formation's own bench does: what is measured is the application's work around them;
// - baseline: the 1,000 invoice parts read, their bytes written to one batch file and, with a
//   head and a tail, to one B2 file, each file synced once.
// A second measure times command 67's runs alone (the batches of the 1,000 invoices, without the
// B2 file) against the same copy. Each secured part is laid out as the invoice writer leaves it
// (in the scrambled form, with its index). The folder is written afresh before each run of the
// measures, outside the timing. The fsyncs made by the batches' formation are counted (this
// program stands in for fsync, fdatasync and syncfs and counts them) and printed per 1,000
// invoices: 8 a batch whatever its number of invoices (at its preparation the batch index,
// "En_cours.hix" and its folder, the counter's check copy; at its recording the batch file, the
// batch index's keys, the invoices' file system once for their moves and marks, the counter). Aim: 10 times the copy or less, no fsync per invoice.
//
//   build/bench/out/bench/lot_fichier_b2_bench --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "formation_b2.h"
#include "formation_lots.h"
#include "lots_banc.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

// Every fsync, fdatasync and syncfs of the program, counted, then made as the system makes them.
namespace {
std::atomic<long> g_synchronisations{0};
}  // namespace
extern "C" int fsync(int fd) {
  g_synchronisations.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  g_synchronisations.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
extern "C" int syncfs(int fd) {
  g_synchronisations.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

namespace pf = thelvane::plateforme;
constexpr int kFactures = 1000;
// A secured FSE part of 16 records: 2 KB, the size of a ciphered and signed invoice of a few acts.
constexpr int kEnregistrements = 16;

using banc_lots::identifiant;
using banc_lots::un_lot;
using banc_lots::Zone;

// The insurer's recipient certificates of the test authority as DER files, named by
// Certificats.tab, with the authority's root and intermediate.
bool installer_certificats(const std::string& dossier) {
  const std::string autorite = std::string(KOB_BENCH_FIXTURES) + "/autorite_chiffrement/";
  for (const auto& [pem, cer] : {std::pair{"racine_chiffrement", "RootAMC"}, {"acint", "ACAMC"},
                                 {"amo-essai", "amo-essai"}, {"amc-essai", "amc-essai"}}) {
    FILE* f = std::fopen((autorite + pem + ".pem").c_str(), "r");
    if (f == nullptr) return false;
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (x == nullptr) return false;
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    X509_free(x);
    if (n <= 0) return false;
    pf::remplacer_fichier(dossier + "/" + cer + ".cer", std::string(reinterpret_cast<char*>(der), n), 0644);
    OPENSSL_free(der);
  }
  pf::remplacer_fichier(dossier + "/Certificats.tab",
                        "Certificats\r\nVersion: 1\r\n#DEBUT\r\namo,amo-essai.cer\r\namc,amc-essai.cer\r\n#FIN\r\n",
                        0644);
  return true;
}

struct Dossier {
  std::string racine, fse, lots, b2, tables, certificats;
  std::vector<uint8_t> ps;
  std::string tete = std::string(128, '0'), queue = std::string(128, '9');
  bool pret = false;

  Dossier() {
    char modele[] = "/tmp/lot_fichier_b2_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    lots = racine + "/Lots";
    b2 = racine + "/B2";
    tables = racine + "/Tables";
    certificats = racine + "/Certificats";
    std::filesystem::create_directories(certificats);
    banc_lots::installer_praticien(racine, tables, ps);
    if (!installer_certificats(certificats)) return;
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", certificats.c_str(), Chemin_ProfilPrincipal());
    WritePrivateProfileString("Fichiers", "Type_destinataire", "TT", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    pret = true;
  }
  ~Dossier() {
    ZonePS = {};
    std::filesystem::remove_all(racine);
  }
  std::string partie(int n) const {
    const std::string id = identifiant(n);
    std::string p;
    for (int e = 0; e < kEnregistrements; ++e) {
      std::string r = std::to_string(1 + e % 9) + "12345678" + id;
      r.resize(128, static_cast<char>('A' + e));
      p += r;
    }
    return p;
  }
  // The invoices waiting, each a part in its scrambled form (as the invoice writer leaves it)
  // and its index (the practitioner's key, the part's digest); no batch nor B2 file yet. The
  // folders of the run before are moved aside, not deleted (they go with the whole folder at the
  // end): thousands of files deleted just before the measure would have the file system look
  // past every inode they freed at each file the measure creates, a cost of this cleaning that
  // the practice's folders never meet.
  void remplir() {
    static int tour = 0;
    const std::string ecartes = racine + "/ecartes/" + std::to_string(++tour);
    std::filesystem::create_directories(ecartes);
    for (const std::string& d : {fse, lots, b2}) {
      if (std::filesystem::exists(d))
        std::filesystem::rename(d, ecartes + "/" + std::filesystem::path(d).filename().string());
      std::filesystem::create_directories(d);
    }
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      const std::string p = partie(n);
      const std::string chemin = fse + "/File" + id + ".fse";
      const int32_t slot = MemFichier_Ouvrir(chemin.c_str(), static_cast<int64_t>(p.size()),
                                             static_cast<int64_t>(p.size()));
      if (slot < 0) continue;
      MemFichier_Ecrire(slot, p.data(), static_cast<int64_t>(p.size()));
      MemFichier_EnregistrerBrouille(slot, chemin.c_str());
      pf::remplacer_fichier(fse + "/File" + id + ".hif",
                            "[" + id + "]\r\nDatetime=20240115093000\r\nDate=202401150930\r\n"
                            "NumPS=12345678\r\nRegroupFSE=12345678K000000000U00000000000\r\n" +
                                "SHA256FSE=" + SHA256_Hexa(p.data(), p.size()),
                            0644);
    }
    banc_lots::reinitialiser();
  }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

// One run of command 68, the framework's head and tail stood in; false when no batch was left or
// the file was not written.
bool un_fichier_b2(const Dossier& d) {
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  int32_t fin = 0;
  if (B2_Preparer(0, 0, &zone, &n, &fin) != 0 || fin != 0) return false;
  Appel_KOB_LibererZoneMem(zone);
  Zone sortie(4096);
  sortie.groupe(20, {d.tete});
  sortie.groupe(21, {d.queue});
  return B2_Enregistrer(0, sortie.octets.data(), sortie.utilise) == 1;
}

// The fsyncs of the batches' formation of the last run of a measure, for 1,000 invoices.
long g_synchronisations_lots = -1;

// Each run's time split between the batches' formation and the B2 file (milliseconds, in wall
// time, averaged over the runs).
void BM_LotsEtFichierB2(benchmark::State& state) {
  Dossier& d = dossier();
  double duree_lots = 0, duree_b2 = 0;
  long synchronisations_lots = 0;
  if (!d.pret) {
    state.SkipWithError("the insurer's recipient certificates could not be laid out");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    d.remplir();
    state.ResumeTiming();
    int lots = 0, fichiers = 0;
    const long avant = g_synchronisations.load();
    const auto t0 = std::chrono::steady_clock::now();
    while (un_lot()) ++lots;
    const auto t1 = std::chrono::steady_clock::now();
    synchronisations_lots += g_synchronisations.load() - avant;
    while (un_fichier_b2(d)) ++fichiers;
    const auto t2 = std::chrono::steady_clock::now();
    duree_lots += std::chrono::duration<double, std::milli>(t1 - t0).count();
    duree_b2 += std::chrono::duration<double, std::milli>(t2 - t1).count();
    if (lots != 2 || fichiers != 1) {
      state.SkipWithError(("formed " + std::to_string(lots) + " batches and " + std::to_string(fichiers) +
                           " B2 files, not 2 and 1")
                              .c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
  state.counters["lots_ms"] = duree_lots / static_cast<double>(state.iterations());
  state.counters["b2_ms"] = duree_b2 / static_cast<double>(state.iterations());
  state.counters["fsync_lots"] =
      static_cast<double>(synchronisations_lots) / static_cast<double>(state.iterations());
}

// Command 67's runs alone: the 1,000 invoices formed into their batches (999 and 1).
void BM_Lots(benchmark::State& state) {
  Dossier& d = dossier();
  if (!d.pret) {
    state.SkipWithError("the insurer's recipient certificates could not be laid out");
    return;
  }
  long synchronisations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.remplir();
    state.ResumeTiming();
    const long avant = g_synchronisations.load();
    int lots = 0;
    while (un_lot()) ++lots;
    const long apres = g_synchronisations.load();
    synchronisations += apres - avant;
    g_synchronisations_lots = apres - avant;
    if (lots != 2) {
      state.SkipWithError(("formed " + std::to_string(lots) + " batches, not 2").c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
  state.counters["fsync"] =
      static_cast<double>(synchronisations) / static_cast<double>(state.iterations());
}

bool ecrire_synchronise(const std::string& chemin, const std::string& a, const std::string& b,
                        const std::string& c) {
  const int f = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (f < 0) return false;
  bool ok = true;
  for (const std::string* s : {&a, &b, &c})
    ok = ok && (s->empty() || ::write(f, s->data(), s->size()) == static_cast<ssize_t>(s->size()));
  ok = ::fsync(f) == 0 && ok;
  ::close(f);
  return ok;
}

void BM_CopieDesMemesOctets(benchmark::State& state) {
  Dossier& d = dossier();
  d.remplir();
  const std::string lot = d.lots + "/copie.lot", fichier = d.b2 + "/copie.b2";
  for (auto _ : state) {
    std::string octets;
    octets.reserve(static_cast<std::size_t>(kFactures) * kEnregistrements * 128);
    for (int n = 1; n <= kFactures; ++n) {
      const auto p = Fichier_LireTout(d.fse + "/File" + identifiant(n) + ".fse");
      if (p) octets += *p;
    }
    if (!ecrire_synchronise(lot, octets, "", "") || !ecrire_synchronise(fichier, d.tete, octets, d.queue)) {
      state.SkipWithError("copy not written");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_CopieDesMemesOctets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LotsEtFichierB2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lots)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const int r = banc::executer(
      argc, argv,
      {{"1,000 invoices formed into batches and their B2 file written / the same bytes copied",
        "BM_LotsEtFichierB2/iterations:3", "BM_CopieDesMemesOctets"},
       {"1,000 invoices formed into batches / the same bytes copied", "BM_Lots/iterations:3",
        "BM_CopieDesMemesOctets"}});
  if (g_synchronisations_lots >= 0)
    std::printf("fsyncs of the batches of 1,000 invoices (999 and 1): %ld, %.3f per invoice\n",
                g_synchronisations_lots, static_cast<double>(g_synchronisations_lots) / kFactures);
  return r;
}
