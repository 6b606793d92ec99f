// A thousand CCAM unit-price lookups as the application makes them, beside the same lookups with
// the framework's entry points bound once:
// - the lookups' one request path (VOD_ConsulterGroupes, as the unit-price lookup CCAM_PrixActe
//   makes it): at each lookup the framework's entry points are looked up by name in the opened
//   actrulesosx, the input zone is had from the framework's allocator, the groups 3102 (code,
//   activity 1, phase 0) and 3103 (sector and coverage classes 1 and 1, as the practice's tables
//   would give them) are written, "CCAM-37" is asked at the working date (01/06/20, a date the
//   norm prices the act at), the price read out and both zones given back;
// - the same question with VOD_ConsulterDonnee and VOD_LibererZoneMem bound once and the input
//   zone written once, each lookup only the call and the release of its answer.
// Both run on the act-coding test norm, loaded by the application's own framework loader from an
// installation laid out here (the framework's library folder and its korum.ini).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "api_vod_bench.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "configuration_api.h"
#include "constructeur_vod.h"
#include "rapport_ratios.h"
#include "requetes_vod.h"
#include "zone_groupes.h"

namespace {

constexpr int kLookups = 1000;
constexpr const char* kCode = "AAFA001";

using ConsulterDonnee = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long, uint8_t**,
                                     unsigned long*);

// The installation: <dossier>/api/lib/<framework>.framework/<framework> linked to the built
// libraries, <dossier>/api/Tables/table_v2.vod built from the norm's sources, <dossier>/conf/korum.ini.
bool prix();

[[noreturn]] void echec(const char* quoi) {
  std::fprintf(stderr, "%s\n", quoi);
  std::abort();
}

struct Installation {
  std::string dossier;
  Installation() {
    std::string modele = "/tmp/consultationsccam.XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    banc_vod::installer_api(dossier);
    Chemin_DefinirDossierApplicationPourTests((dossier + "/").c_str());
    // A working date the norm prices the act at.
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "01/06/20", Chemin_ProfilPrincipal());
    if (Charger_VOD() != 1) echec("the act-coding framework does not load");
    if (!prix()) echec("the norm gives no price");
  }
  ~Installation() {
    Terminer_VOD();
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
  }
};

// One lookup through the application's request path; true when the answer holds a price.
bool prix() {
  ReponseVOD r;
  return VOD_ConsulterGroupes("CCAM-37", DateTravailVOD(), {{3102, {kCode, "1", "0"}}, {3103, {"1", "1"}}}, r) == 0 &&
         r.champ(3117, 1, 1).value_or("").size() > 0;
}

Installation& installation() {
  static Installation i;
  return i;
}

void Consultations_CommeLApplication(benchmark::State& etat) {
  installation();
  for (auto _ : etat)
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(prix());
}
BENCHMARK(Consultations_CommeLApplication)->Unit(benchmark::kMillisecond);

void Consultations_PointsDEntreeLiesUneFois(benchmark::State& etat) {
  installation();
  const auto consulter = reinterpret_cast<ConsulterDonnee>(dlsym(Handle_VOD(), "VOD_ConsulterDonnee"));
  const auto liberer = reinterpret_cast<void (*)(void*)>(dlsym(Handle_VOD(), "VOD_LibererZoneMem"));
  if (consulter == nullptr || liberer == nullptr) {
    etat.SkipWithError("entry points missing");
    return;
  }
  // The same groups the lookup writes, with the same classes.
  std::vector<uint8_t> zone(kTailleRequeteVOD);
  uint64_t n = KOB_Init_struct(3102, 3, zone.data(), zone.size());
  n += KOB_Init_struct(3103, 2, zone.data() + n, zone.size() - n);
  const std::string secteur = "1", couverture = "1";
  n += KOB_Replace_field(3102, 1, 1, zone.data(), zone.size(), n, kCode, std::strlen(kCode));
  n += KOB_Replace_field(3102, 1, 2, zone.data(), zone.size(), n, "1", 1);
  n += KOB_Replace_field(3102, 1, 3, zone.data(), zone.size(), n, "0", 1);
  n += KOB_Replace_field(3103, 1, 1, zone.data(), zone.size(), n, secteur.c_str(), secteur.size());
  n += KOB_Replace_field(3103, 1, 2, zone.data(), zone.size(), n, couverture.c_str(), couverture.size());
  const std::string date = DateTravailVOD();
  for (auto _ : etat) {
    for (int i = 0; i < kLookups; ++i) {
      uint8_t* reponse = nullptr;
      unsigned long longueur = 0;
      if (consulter("CCAM-37", date.c_str(), zone.data(), n, &reponse, &longueur) != 0) {
        etat.SkipWithError("CCAM-37 refused");
        return;
      }
      benchmark::DoNotOptimize(reponse);
      if (reponse != nullptr) liberer(reponse);
    }
  }
}
BENCHMARK(Consultations_PointsDEntreeLiesUneFois)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"1,000 CCAM-37 lookups as the application makes them / entry points bound once",
                          "Consultations_CommeLApplication", "Consultations_PointsDEntreeLiesUneFois"}});
}
