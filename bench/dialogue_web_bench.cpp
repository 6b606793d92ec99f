// A web dialog's round trip on 40 controls: the model written as Dialog.par, the URL its form
// submits (as the headless responder builds it), the form written back into Dialog.par and read
// into the model; beside one plain write and one read of the same Dialog.par bytes, in the same
// run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_web.h"
#include "dossier_application.h"
#include "rapport_ratios.h"

namespace {

struct Dossier {
  std::string chemin;
  Dossier() {
    char modele[] = "/tmp/dialogue_web_bench.XXXXXX";
    chemin = ::mkdtemp(modele);
    Chemin_DefinirDossierApplicationPourTests(chemin.c_str());
  }
  ~Dossier() { std::filesystem::remove_all(chemin); }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

// 20 text fields and 20 integers, each with its label.
void decrire() {
  Dlg_Effacer();
  Dlg_Textes(40);
  Dlg_Saisies(20, 100);
  Dlg_Entiers(20, 200);
  for (int i = 0; i < 20; ++i) {
    Dlg_Texte(i, ("Champ " + std::to_string(i)).c_str());
    Dlg_SaisiePosition(i, 0, 0, 100, 20, -1);
    Dlg_Saisie(i, "Valeur de texte");
    Dlg_Texte(20 + i, ("Nombre " + std::to_string(i)).c_str());
    Dlg_EntierPosition(i, 0, 0, 50, 20, -1);
    Dlg_Entier(i, i * 7, 0);
  }
}

void BM_AllerRetour40(benchmark::State& state) {
  dossier();
  for (auto _ : state) {
    decrire();
    Dlg_GenererHtml("Banc");
    const auto url = thelvane::coquille::url_formulaire("Banc", {{105, "autre"}}, 1);
    char commande[64];
    Dlg_AnalyserUrlRetour((*url + " ").c_str(), commande, sizeof commande);
    int32_t confirme = 0;
    benchmark::DoNotOptimize(Dlg_LireReponse("Banc", &confirme));
  }
}
BENCHMARK(BM_AllerRetour40)->Iterations(300);

void BM_EcrireLireDialogPar(benchmark::State& state) {
  dossier();
  decrire();
  Dlg_GenererHtml("Banc");
  const std::string chemin = dossier().chemin + "/Dialog.par";
  std::ostringstream lu;
  lu << std::ifstream(chemin, std::ios::binary).rdbuf();
  const std::string octets = lu.str();
  const std::string copie = dossier().chemin + "/Copie.par";
  for (auto _ : state) {
    std::ofstream(copie, std::ios::binary) << octets;
    std::ostringstream relu;
    relu << std::ifstream(copie, std::ios::binary).rdbuf();
    benchmark::DoNotOptimize(relu.str());
  }
}
BENCHMARK(BM_EcrireLireDialogPar)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  banc::RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratio("40-control web dialog round trip, beside one write and read of its Dialog.par",
                "BM_AllerRetour40/iterations:300", "BM_EcrireLireDialogPar/iterations:300");
  return 0;
}
