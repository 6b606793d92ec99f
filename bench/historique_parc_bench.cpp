// Merging a configuration article into the configuration history beside plain passes over the
// same bytes, measured in the same run, each ratio printed at the end:
// - a 60-component article (several records) merged into a history of 255 articles (each
//   compared by its key components, the last one replaced or the new one dropped), beside a
//   memcpy of the whole history's bytes and beside one fleet-tracking CRC-16 over them.
// kobosx runs over its real frame, its siblings bound from the build's out/lib, on an
// installation of the test norm under a temporary system root.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "facturation/liste_clefs.h"
#include "installation_kob_bench.h"
#include "rapport_ratios.h"
#include "suivi_parc/suivi_parc.h"
#include "support_test.h"

namespace {

constexpr int ARTICLES = 255, COMPOSANTS = 60;

struct Historique {
  thelvane::test::RacineTemporaire racine;
  bool pret = false;
  kob::ListeElement* liste = nullptr;
  std::vector<uint8_t> article;
  std::vector<uint8_t> octets;  // the history's bytes, as its file holds them

  Historique() {
    const std::string tables = racine / "tables", travail = racine / "travail";
    if (!banc::demarrer_kob(racine, tables, travail)) return;
    kob::usAjoutDateCreationInit(&liste);
    // 255 configurations differing by their operating system (a key component).
    for (int i = 0; i < ARTICLES; ++i) {
      kob::ListeElement* composants = nullptr;
      kob::ajouter_composant_cle_liste(&composants, "4", "OS " + std::to_string(i));
      uint8_t* a = nullptr;
      uint32_t lg = 0;
      kob::usConstruireTypeAB(&composants, nullptr, 0, &a, &lg, nullptr);
      kob::ajouteConfig(&liste, a, lg);
      kob::liberer(a);
      kob::usSupprimerTous(&composants);
    }
    // The article merged: the last configuration's key components and 59 more components.
    kob::ListeElement* composants = nullptr;
    kob::ajouter_composant_cle_liste(&composants, "4", "OS " + std::to_string(ARTICLES - 1));
    for (int i = 1; i < COMPOSANTS; ++i)
      kob::ajouter_composant_cle_liste(&composants, std::to_string(30 + i), "version 1.40." + std::to_string(i));
    uint8_t* a = nullptr;
    uint32_t lg = 0;
    kob::usConstruireTypeAB(&composants, nullptr, 0, &a, &lg, nullptr);
    article.assign(a, a + lg);
    kob::liberer(a);
    kob::usSupprimerTous(&composants);
    for (const kob::ListeElement* e = liste; e != nullptr; e = e->pSuivant)
      octets.insert(octets.end(), e->pObjet->pValeur->pucDonnees,
                    e->pObjet->pValeur->pucDonnees + e->pObjet->pValeur->usLongueur);
    pret = true;
  }
  ~Historique() {
    if (!pret) return;
    kob::usSupprimerTous(&liste);
    KOB_TermLIB();
  }
};

Historique& historique() {
  static Historique h;
  return h;
}

void BM_fusion_article(benchmark::State& state) {
  Historique& h = historique();
  if (!h.pret) return state.SkipWithError("kobosx not initialised");
  for (auto _ : state)
    if (kob::ajouteConfig(&h.liste, h.article.data(), h.article.size()) != 0)
      return state.SkipWithError("merge failed");
  state.counters["octets"] = static_cast<double>(h.octets.size());
}
BENCHMARK(BM_fusion_article);

void BM_memcpy_historique(benchmark::State& state) {
  Historique& h = historique();
  std::vector<uint8_t> copie(h.octets.size());
  for (auto _ : state) {
    std::memcpy(copie.data(), h.octets.data(), h.octets.size());
    benchmark::DoNotOptimize(copie.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy_historique);

void BM_crc_historique(benchmark::State& state) {
  Historique& h = historique();
  uint16_t crc = 0;
  for (auto _ : state) {
    kob::usSSPCalculerCRC16(h.octets.data(), h.octets.size(), &crc);
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_crc_historique);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"60-component article into a 255-article history / memcpy", "BM_fusion_article",
                          "BM_memcpy_historique"},
                         {"60-component article into a 255-article history / CRC-16", "BM_fusion_article",
                          "BM_crc_historique"}});
}
