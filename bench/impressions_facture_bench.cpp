// Printing an FSE duplicate of 300 act lines (30 pages of 10 lines, written as one PDF file),
// beside printing the same pages with the layout file read once for the whole print instead of
// at the start of every page, in the same run and in microseconds. The ratio is what reading the
// layout file on every page costs over the drawing and the file itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "beneficiaire_courant.h"
#include "chemins.h"
#include "dessin_feuille.h"
#include "document_pdf.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "impression.h"
#include "impressions_facture.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "support_test.h"

namespace {

constexpr int kActes = 300;

template <std::size_t N>
void poser(char (&champ)[N], const std::string& valeur) {
  std::memset(champ, 0, N);
  std::memcpy(champ, valeur.data(), std::min(valeur.size(), N == 1 ? N : N - 1));
}

struct Poste {
  thelvane::test::DossierTemporaire dossier;
  std::string chemin;

  Poste() {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(dossier / "ThelvaneOSX.ini", "[FSE]\nType=S\n");
    thelvane::test::ecrire_fichier(dossier / "Imprim.par",
                                   "[DuplicataOrigine]\nx=2\ny=3\n[DuplicataTableActes]\n"
                                   "NbLignes=10\n");
    BeneficiaireCourant_Definir("DUPONT", "Jean", "05/03/1962", "1620375123456");
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    poser(z.benef.nom, "DUPONT");
    poser(z.benef.num, "162037512345678");
    poser(z.fse.fact_num, "000000042");
    poser(z.fse.code_assurance, " ");
    poser(z.fse.code_TP_O, "O");
    std::string num, dates, actes, hono;
    for (int i = 1; i <= kActes; ++i) {
      const std::string plus = i > 1 ? "+" : "";
      char date[32];
      std::snprintf(date, sizeof date, "%02d/11/2026", i % 28 + 1);
      num += plus + std::to_string(i);
      dates += plus + date;
      actes += plus + "C";
      hono += plus + "25.00";
    }
    poser(z.fse.num, num);
    poser(z.fse.dates, dates);
    poser(z.fse.actes, actes);
    poser(z.fse.hono, hono);
    poser(z.hon.montant, "7500.00");
    char c[1024];
    Impression_CheminFichier("FSE", c, sizeof c);
    chemin = c;
  }
};

Poste& poste() {
  static Poste p;
  return p;
}

// The same page as the FSE duplicate's, its layout read by the caller once.
int32_t page_disposition_lue(DocumentPDF*, void* disposition, int32_t, int32_t) {
  const DispositionFeuille& d = *static_cast<DispositionFeuille*>(disposition);
  const int32_t suite = ImprimerFacture(d, 1, 0);
  Duplicata_TitresFSE(d, "Imprim.par");
  return suite;
}

void BM_Duplicata30Pages(benchmark::State& state) {
  Poste& p = poste();
  for (auto _ : state) {
    ZonesFacture_Principales().fse.etat_impression = 0;
    benchmark::DoNotOptimize(
        ImprimerPagesPDF("FSE", Duplicata_PageFSE, &DispositionFeuille_Impression()));
  }
  state.counters["octets_pdf"] =
      static_cast<double>(thelvane::test::lire_fichier(p.chemin).size());
}

void BM_Duplicata30PagesDispositionLueUneFois(benchmark::State& state) {
  poste();
  for (auto _ : state) {
    ZonesFacture_Principales().fse.etat_impression = 0;
    DispositionFeuille d;
    Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
    benchmark::DoNotOptimize(ImprimerPagesPDF("FSE", page_disposition_lue, &d));
  }
}

}  // namespace

BENCHMARK(BM_Duplicata30Pages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Duplicata30PagesDispositionLueUneFois)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"30 duplicate pages / the same pages with the layout read once",
                          "BM_Duplicata30Pages", "BM_Duplicata30PagesDispositionLueUneFois"}});
}
