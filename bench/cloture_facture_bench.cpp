// Closing an invoice of 50 acts (Facture_Finaliser with accepting rule stand-ins: summary file
// Facture.par in the list layout, totals group 1910, the groups the formatting must not receive
// removed), beside writing the same final files once (the finished Facture.par through the same
// file writer, and a copy of the closed zone), in the same run and in microseconds. The ratio is
// what walking the acts, the per-act keys and the zone edits cost over producing their result.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "cloture_facture.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

constexpr int kActes = 50;

ServicesClotureFacture acceptantes() {
  ServicesClotureFacture s;
  s.Acte_DepassementATD = [](int32_t, int32_t) { return 0; };
  s.Acte_DepassementAttentat = [](int32_t, int32_t) { return 0; };
  s.PrixUnitaire_Armer = [] {};
  s.Acte_CalculerPrixUnitaire = [](int64_t, int32_t) {};
  s.Acte_CalculerPrixUnitaireAutre = [](int64_t, int32_t, int32_t) {};
  s.PrixUnitaire_Valide = [] { return 1; };
  s.DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                               const char*, const char*) { return 0; };
  s.Acte_DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*) { return 0; };
  s.Acte_AnnulerTauxNonRemboursable = [](int64_t, int32_t, int32_t) {};
  s.AppliquerRegleCExoFacture = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Acte_AppliquerMTM = [](int32_t, int32_t) { return 0; };
  s.Regles_Finales = [](int64_t, const uint8_t*, uint64_t, const char*) { return 1; };
  s.Facture_AnnulerBasesNonRemboursables = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Facture_AppliquerPAV = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Acte_EstCCAM = [](int32_t, int32_t) { return 0; };
  s.Acte_EstLPP = [](int32_t, int32_t) { return 0; };
  s.EstNatureAPIAS = [] { return 0; };
  s.Facture_EstReglementMSORB = [](const uint8_t*, uint64_t) { return 0; };
  return s;
}

struct Poste {
  thelvane::test::DossierTemporaire dossier;
  std::vector<uint8_t> ouverte;                              // the invoice before closing
  std::vector<uint8_t> zone = std::vector<uint8_t>(65536);
  std::vector<uint8_t> fermee;                               // the zone once closed
  std::string resume;                                        // the finished Facture.par

  Poste() {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    WritePrivateProfileString("R\xE9pertoires", "Interface", dossier.chemin().c_str(),
                              Chemin_ProfilPrincipal());
    WritePrivateProfileString("Param\xE8tres", "Verif_FSE", "N", Chemin_ProfilPrincipal());
    ClotureFacture_DefinirServices(acceptantes());
    std::string texte = "1100|0|0||0\n1110|000000001||20260615\n";
    for (int i = 1; i <= kActes; ++i) {
      const std::string k = std::to_string(i);
      texte += "1600|" + k + "|1610|" + k + "||||||||||\n1610|" + k + "|202606150000|0|" +
               (i % 2 ? "C" : "V") + "||2500||100|1|0||2500|70|1750|0|\n";
    }
    ouverte = thelvane::test::depuis_texte(texte);
    fermer();
    fermee.assign(zone.begin(), zone.begin() + static_cast<long>(ZoneFacture.utilise));
    resume = thelvane::test::lire_fichier(dossier / "Facture.par");
  }

  void fermer() {
    std::memcpy(zone.data(), ouverte.data(), ouverte.size());
    ZoneFacture = ZoneGroupes{zone.data(), zone.size(), ouverte.size(), 0};
    Facture_Finaliser(0, Chemin_ProfilPrincipal());
  }
};

Poste& poste() {
  static Poste p;
  return p;
}

void BM_Cloture50Actes(benchmark::State& state) {
  Poste& p = poste();
  for (auto _ : state) {
    p.fermer();
    benchmark::DoNotOptimize(ZoneFacture.utilise);
  }
  state.counters["octets_resume"] = static_cast<double>(p.resume.size());
}

void BM_EcritureFichiersFinaux(benchmark::State& state) {
  Poste& p = poste();
  std::vector<uint8_t> cible(65536);
  const std::string chemin = p.dossier / "Facture_finale.par";
  for (auto _ : state) {
    thelvane::test::ecrire_fichier(chemin, p.resume);
    std::memcpy(cible.data(), p.fermee.data(), p.fermee.size());
    benchmark::DoNotOptimize(cible.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_Cloture50Actes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcritureFichiersFinaux)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {{"closing 50 acts / writing their final files once",
                                      "BM_Cloture50Actes", "BM_EcritureFichiersFinaux"}});
}
