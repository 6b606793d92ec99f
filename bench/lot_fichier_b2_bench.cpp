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
// The folder is written afresh before each run of the measure, outside the timing. Aim: 5 times
// the copy or less.
//
//   build/release/out/bench/lot_fichier_b2_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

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
  // The invoices waiting, each a part and its index; no batch nor B2 file yet.
  void remplir() {
    for (const std::string& d : {fse, lots, b2}) {
      std::filesystem::remove_all(d);
      std::filesystem::create_directories(d);
    }
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      banc_lots::ecrire_facture(fse, id, partie(n));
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

// Each run's time split between the batches' formation and the B2 file (milliseconds, in wall
// time, averaged over the runs).
void BM_LotsEtFichierB2(benchmark::State& state) {
  Dossier& d = dossier();
  double duree_lots = 0, duree_b2 = 0;
  if (!d.pret) {
    state.SkipWithError("the insurer's recipient certificates could not be laid out");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    d.remplir();
    state.ResumeTiming();
    int lots = 0, fichiers = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (un_lot()) ++lots;
    const auto t1 = std::chrono::steady_clock::now();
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

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"1,000 invoices formed into batches and their B2 file written / the same bytes copied",
                          "BM_LotsEtFichierB2/iterations:3", "BM_CopieDesMemesOctets"}});
}
