// A lot formation cycle over 4,096 invoices of one key (five lots of at most 999: selection,
// formatting and signing requests, the signed lot written synced, every invoice moved and
// marked, the counter committed), the card-system framework stood in by copying the invoices'
// bytes as the formatted and signed lot; beside the least the same work reads: each invoice
// file and index once and the SHA-256 of the same bytes. Their ratio is printed. The folder is
// written afresh before each cycle, outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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
#include "formation_lots.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

namespace {

namespace pf = thelvane::plateforme;
constexpr int kFactures = 4096;

std::string identifiant(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "%09d", n);
  return id;
}

// A groups data zone written group after group.
struct Zone {
  std::vector<uint8_t> octets = std::vector<uint8_t>(2u << 20);
  uint64_t utilise = 0;
  void groupe(int32_t id, const std::vector<std::string>& champs) {
    utilise += KOB_Init_struct(id, static_cast<int32_t>(champs.size()), octets.data() + utilise,
                               octets.size() - utilise);
    for (std::size_t n = 0; n < champs.size(); ++n)
      utilise += static_cast<uint64_t>(KOB_Replace_field(id, 1, static_cast<int32_t>(n + 1),
                                                         octets.data(), octets.size(), utilise,
                                                         champs[n].data(), champs[n].size()));
  }
};

std::string champ(const uint8_t* z, uint64_t n, int32_t g, int32_t f) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, f, z, n, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}

struct Dossier {
  std::string racine, fse, lots, tables;
  std::vector<uint8_t> ps;

  Dossier() {
    char modele[] = "/tmp/formation_lots_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    fse = racine + "/FSE";
    lots = racine + "/Lots";
    tables = racine + "/Tables";
    std::filesystem::create_directories(tables);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    pf::remplacer_fichier(racine + "/ThelvaneOSX.ini", "[PS]\r\nIdentifiant=12345678\r\n", 0644);
    pf::remplacer_fichier(tables + "/An3_421.tab", "01,751,Tous,CPAM,751,751\r", 0644);
    RepertoireCharge_Definir("Tables", tables.c_str());
    // Situation 1 of the practitioner card: logical number 1, billing number 12345678.
    Zone carte;
    carte.groupe(2, {"1", "", "", "", "", "", "", "", "12345678"});
    ps.assign(carte.octets.begin(), carte.octets.begin() + static_cast<long>(carte.utilise));
    ZonePS.donnees = ps.data();
    ZonePS.utilise = ZonePS.capacite = ps.size();
  }
  ~Dossier() {
    ZonePS = {};
    std::filesystem::remove_all(racine);
  }
  // The invoices waiting, each a 128-byte part and its index.
  void remplir() {
    std::filesystem::remove_all(fse);
    std::filesystem::remove_all(lots);
    std::filesystem::create_directories(fse);
    std::filesystem::create_directories(lots);
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      std::string partie = "1" + std::string("12345678") + id;
      partie.resize(128, ' ');
      pf::remplacer_fichier(fse + "/File" + id + ".fse", partie, 0600);
      pf::remplacer_fichier(fse + "/File" + id + ".hif",
                            "[" + id + "]\r\nDatetime=20240115093000\r\nDate=202401150930\r\n"
                            "NumPS=12345678\r\nRegroupFSE=12345678K000000000U00000000000\r\n" +
                                "SHA256FSE=" + SHA256_Hexa(partie.data(), partie.size()),
                            0644);
    }
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FormationLots_ReinitialiserPourTests();
  }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

// One run of command 67, the framework's formatting and signing stood in.
bool un_lot() {
  char ps[kTailleRessourceLot] = {}, lecteur[kTailleRessourceLot] = {};
  char code[kTailleCodePorteurLot] = "L";
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  int32_t fin = 0;
  if (Lot_Preparer(0, 0, ps, lecteur, code, &zone, &n, &fin) != 0 || fin != 0) return false;
  const std::string factures = champ(zone, n, 9, 1);
  Zone sortie;
  sortie.groupe(10, {champ(zone, n, 6, 1)});
  sortie.groupe(13, {"", "", "", "00000001751000", "", "", "ENT"});
  sortie.groupe(11, {factures, "SIG"});
  uint8_t parametres[kTailleParametresLot];
  uint64_t longueur = 0;
  Lot_ConstruireParametres(zone, n, sortie.octets.data(), sortie.utilise, parametres,
                           sizeof parametres, &longueur);
  Appel_KOB_LibererZoneMem(zone);
  char situation = 0;
  uint8_t* signature = nullptr;
  uint64_t taille = 0;
  Lot_PreparerSignature(0, sortie.octets.data(), sortie.utilise, &situation, parametres, longueur,
                        &signature, &taille);
  Appel_KOB_LibererZoneMem(signature);
  Zone signe;
  signe.groupe(11, {factures});
  return Lot_Enregistrer(0, parametres, longueur, signe.octets.data(), signe.utilise);
}

void BM_CycleDeFormation(benchmark::State& state) {
  Dossier& d = dossier();
  for (auto _ : state) {
    state.PauseTiming();
    d.remplir();
    state.ResumeTiming();
    int lots = 0;
    while (un_lot()) ++lots;
    if (lots != 5) state.SkipWithError("the cycle did not form five lots");
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

void BM_LireEtCondenserUneFois(benchmark::State& state) {
  Dossier& d = dossier();
  d.remplir();
  for (auto _ : state) {
    for (int n = 1; n <= kFactures; ++n) {
      const std::string id = identifiant(n);
      const auto partie = Fichier_LireTout(d.fse + "/File" + id + ".fse");
      const auto index = Fichier_LireTout(d.fse + "/File" + id + ".hif");
      if (partie && index) benchmark::DoNotOptimize(SHA256_Hexa(partie->data(), partie->size()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFactures);
}

BENCHMARK(BM_LireEtCondenserUneFois)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleDeFormation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"a lot formation cycle over 4,096 invoices", "BM_CycleDeFormation/iterations:3",
                          "BM_LireEtCondenserUneFois"}});
}
