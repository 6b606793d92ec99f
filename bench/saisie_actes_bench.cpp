// Silent act entry of 200 acts from one host flux (Actes.par of 200 codes, each with its fee,
// coefficient and date), beside one append of the same act bytes into a zone (memcpy), measured
// in the same run, both in microseconds since the ratio is taken on their times. The ratio is
// what reading the flux items, building and validating the act dialog, writing each act through
// the zone library and rewriting the summary file Facture.par cost over copying the bytes they
// make. The per-act rules and the dialog's validation are accepting stand-ins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "saisie_actes_banc.h"
#include "saisie_actes.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

constexpr int kActes = 200;

struct Poste {
  thelvane::test::DossierTemporaire dossier;
  std::vector<uint8_t> definition;
  std::vector<uint8_t> zone = std::vector<uint8_t>(65536);
  std::vector<uint8_t> actes;  // the acts' bytes that one entry writes

  Poste() {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    WritePrivateProfileString("R\xE9pertoires", "Interface", dossier.chemin().c_str(),
                              Chemin_ProfilPrincipal());
    std::string codes, montants;
    for (int i = 0; i < kActes; ++i) {
      codes += (i ? "+" : "") + std::string(i % 2 ? "C" : "V");
      montants += (i ? "+" : "") + std::to_string(20 + i % 7) + ",5";
    }
    thelvane::test::ecrire_fichier(dossier / "Actes.par",
                                   "[Prestation]\r\nCode=" + codes + "\r\nMontant_honoraires=" +
                                       montants + "\r\nCoefficient=1,5\r\nDate=14/06/26\r\n");
    banc::installer_saisie_actes([](int64_t, int32_t, int32_t, int32_t, const uint8_t*, uint64_t,
                                    const char*) { return int32_t{1}; });
    definition = banc::tete_facture();
    saisir();
    actes.assign(zone.begin() + static_cast<long>(definition.size()),
                 zone.begin() + static_cast<long>(ZoneFacture.utilise));
  }

  // One entry of the whole flux into a new invoice.
  void saisir() {
    std::memcpy(zone.data(), definition.data(), definition.size());
    ZoneFacture = ZoneGroupes{zone.data(), zone.size(), definition.size(), 0};
    Mode_KOB = 0x30;
    Facture_OuvrirFluxActes((dossier / "Actes.par").c_str());
    for (int i = 0; i < kActes && (Mode_KOB & 0x10) != 0; ++i)
      Facture_SaisirActes(0, Chemin_ProfilPrincipal());
  }
};

Poste& poste() {
  static Poste p;
  return p;
}

void BM_SaisieSilencieuse200Actes(benchmark::State& state) {
  Poste& p = poste();
  for (auto _ : state) {
    p.saisir();
    benchmark::DoNotOptimize(ZoneFacture.utilise);
  }
  state.counters["octets_actes"] = static_cast<double>(p.actes.size());
}

void BM_AjoutMemcpy(benchmark::State& state) {
  Poste& p = poste();
  std::vector<uint8_t> cible(65536);
  for (auto _ : state) {
    std::memcpy(cible.data(), p.definition.data(), p.definition.size());
    std::memcpy(cible.data() + p.definition.size(), p.actes.data(), p.actes.size());
    benchmark::DoNotOptimize(cible.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_SaisieSilencieuse200Actes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AjoutMemcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {{"silent entry of 200 acts / one memcpy of their bytes",
                                      "BM_SaisieSilencieuse200Actes", "BM_AjoutMemcpy"}});
}
