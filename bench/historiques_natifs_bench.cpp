// The invoice history window's work over a folder of 20,000 invoices: its rows loaded as it opens
// (from the folder's listing cache), loaded again through the name filter, and written as the
// CSV export, beside the least that the same work needs: one read and unscramble of the cache,
// an in-memory prefix filter of its lines, and one write of as many bytes as the export holds.
// Their ratio is printed. The folder is made here, its cache listed once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "cache_historique.h"
#include "chemins.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "historique_liste.h"
#include "rapport_ratios.h"
#include "table_historique.h"
#include "tables_historique.h"

namespace {

namespace pf = thelvane::plateforme;

constexpr int kFactures = 20000;
// The typed name: a hundred patients of the folder start so.
constexpr const char* kFiltre = "Patient 0000012*";
constexpr std::string_view kPrefixe = "Patient 0000012";

struct Dossier {
  std::string racine, fse, csv;
  std::size_t octets_csv = 0;

  Dossier() {
    char modele[] = "/tmp/historiques_natifs_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    std::filesystem::create_directories(fse);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    HistoriqueListe_Installer();
    for (int n = 1; n <= kFactures; ++n) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", n);
      pf::remplacer_fichier(fse + "/File" + id + ".hif",
                            std::string("[") + id + "]\r\nDate=202401150930\r\nRegroupFSE=0112\r\n" +
                                "Info=Patient " + id,
                            0644);
    }
    Fen_Ouvrir(-1);
    Historique_Lister(-1, fse.c_str(), "hif");
    Fen_Fermer(-1);
    csv = Chemin_FichierInterfaceTexte("Export_debug.csv");
    HistoriqueFactures_Charger(fse.c_str());
    octets_csv = Tableau_TexteCSV(TableHistorique_Lire()).size();
  }
  ~Dossier() { std::filesystem::remove_all(racine); }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

// The window's rows at opening, the filtered rows, the export of the rows loaded at opening.
void BM_OuvrirFiltrerExporter(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    HistoriqueFactures_Charger(d.fse.c_str());
    Tableau_ExporterCSV(TableHistorique_Lire());
    HistoriqueFactures_Filtrer(d.fse.c_str(), kFiltre, static_cast<int32_t>(std::strlen(kFiltre)));
    benchmark::DoNotOptimize(Tableau_Nombre(TableHistorique_Lire()));
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

// One read and unscramble of the cache, the lines holding the prefix counted, one write of the
// export's size.
void BM_LireFiltrerEcrire(benchmark::State& state) {
  const Dossier& d = dossier();
  const std::string cache = d.fse + "/cache";
  const std::string octets(d.octets_csv, ';');
  for (auto _ : state) {
    const int32_t slot = MemFichier_ChargerBrouille(cache.c_str(), 1);
    std::string lu(static_cast<std::size_t>(MemFichier_Taille(slot)), '\0');
    MemFichier_Lire(slot, lu.data(), static_cast<int64_t>(lu.size()));
    const std::string_view texte = lu;
    std::size_t gardees = 0;
    for (std::size_t p = 0; p < texte.size();) {
      std::size_t fin = texte.find('\n', p);
      if (fin == std::string_view::npos) fin = texte.size();
      if (texte.substr(p, fin - p).find(kPrefixe) != std::string_view::npos) ++gardees;
      p = fin + 1;
    }
    MemFichier_Fermer(slot);
    pf::remplacer_fichier(d.csv, octets, 0600);
    benchmark::DoNotOptimize(gardees);
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_LireFiltrerEcrire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OuvrirFiltrerExporter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"the invoice history: 20,000 rows opened, filtered and exported",
                          "BM_OuvrirFiltrerExporter", "BM_LireFiltrerEcrire"}});
}
