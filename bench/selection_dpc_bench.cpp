// The insurance-company module's applicable-DPC selection for 50 acts over a T2 of 2,000 rows
// (the act's criteria, the elementary and exclusion passes, composed DPCs, the card's rules and
// the tie-breaks, reading the package's rows), beside its baseline measured in the same run: the
// same elementary matching over rows decoded once beforehand.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "etat_assureurs.h"
#include "rapport_ratios.h"

namespace {

using namespace thelvane::tarif;
using namespace thelvane::tarif::assureurs;

constexpr int NB_LIGNES = 2000;
constexpr int NB_ACTES = 50;

std::string code(int i) {
  std::string s = "C";
  s += std::to_string(i % 40);
  return s;
}

// The test package with T2 replaced by 2,000 rows: DPC 1 + i % 100 for the code C<i % 40>.
void preparer() {
  static bool pret = false;
  if (pret) return;
  pret = true;
  std::ifstream f(KOB_BENCH_SOURCE_PACKAGE);
  std::stringstream texte;
  texte << f.rdbuf();
  std::string t2 = "TABLE T2\nCOLONNES U2 A1 E*24 E*24 E*24 E*24\n";
  for (int i = 0; i < NB_LIGNES; ++i)
    t2 += "L " + std::to_string(1 + i % 100) + "|-|*|" + code(i) + "||K\n";
  std::string source = texte.str();
  const auto debut = source.find("TABLE T2\n");
  const auto fin = source.find("\n\n", debut);
  source.replace(debut, fin - debut + 1, t2);
  const zuv::Octets o = zuv::construire(zuv::lire_source(source, "tables4.zuv"));
  const std::string dossier = "/tmp/banc_dpc_" + std::to_string(::getpid());
  ::mkdir(dossier.c_str(), 0700);
  const std::string chemin = dossier + "/tables4.zuv";
  std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(o.data()), o.size());
  PackageZuv* pk = nullptr;
  if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
  for (const char* t : {"T1A", "T2", "T3", "T4", "T5A", "T6", "T7A", "T8", "T9", "T10A", "T14", "TD4"})
    usSTSSIpkg_PreChargerTable(t, pk);
  std::remove(chemin.c_str());
  ::rmdir(dossier.c_str());
  cadre().package = pk;
  cadre().bInitDone = 1;
}

// A zone: the invoice groups, 50 acts, and a card granting DPCs 1 to 13 with formula 040.
std::string requete() {
  std::string z;
  // Coded lengths: below 127 on one byte, else 0x81 and one byte, or 0x82 and two.
  const auto longueur = [](std::size_t n) {
    if (n < 127) return std::string(1, char(n));
    if (n < 256) return std::string{char(0x81), char(n)};
    return std::string{char(0x82), char(n >> 8), char(n & 0xFF)};
  };
  const auto groupe = [&](uint16_t numero, const std::vector<std::string>& champs) {
    std::string c;
    for (const auto& x : champs) c += longueur(x.size()) + x;
    z += std::string{char(numero >> 8), char(numero & 0xFF)} + longueur(c.size()) + c;
  };
  groupe(109, {"", "", "", "20"});
  groupe(1120, {"12345678", "", "", "", "01", "01"});
  groupe(1321, {"", "", "", "", "PX2X"});
  groupe(1410, {"1"});
  groupe(1511, {"", "1"});
  for (int a = 1; a <= NB_ACTES; ++a)
    groupe(1610, {std::to_string(a), "", "", code(a), "", "10000", "", "", "", "", "", "8000", "", "2000", "", ""});
  // Version 1, 13 rules of 8 characters: DPC d, display "3", condition 2 held, formula 41 (040).
  std::string carte = std::string("1") + char(0x20 + 13);
  for (int d = 1; d <= 13; ++d) carte += std::string{char(0x20), char(0x20 + d), '3', char(0x28), ' ', ' ', ' ', char(0x20 + 41)};
  carte += "  ";
  groupe(111, {carte});
  return z;
}

void selection_module(benchmark::State& state) {
  preparer();
  std::string in = requete();
  ContexteZone zin{}, zout{};
  if (usZUV4_InitZones(reinterpret_cast<uint8_t*>(in.data()), in.size(), &zin, &zout) != 0 ||
      usZUV4_InitNbCriteres() != 0) {
    state.SkipWithError("zones");
    return;
  }
  Facture4 f{};
  usZUV4_InitFacture(&f);
  uint16_t cr = usZUV4_AnalyserFacture(&f, &zin);
  if (cr == 0) cr = usZUV4_TraductionZoneRUF(&f);
  if (cr != 0 || f.bZCCIllisible) {
    static std::string erreur;
    erreur = "analysis " + std::to_string(cr) + (f.bZCCIllisible ? " (card zone unreadable)" : "");
    state.SkipWithError(erreur.c_str());
    usZUV4_LibererFacture(&f);
    return;
  }
  int trouves = 0;
  for (auto _ : state) {
    for (Acte4* a = f.Actes; a != nullptr; a = a->Suivant) {
      uint8_t trouve = 0;
      DAF4 choisi{};
      usZUV4_RechercheDPCApplicable(&f, a, f.DAFs, &f.Tables[TD4], &trouve, &choisi, &zin, 1);
      trouves += trouve;
    }
  }
  benchmark::DoNotOptimize(trouves);
  usZUV4_LibererFacture(&f);
  cadre().liberer_zone_mem(zout.buffer);
}

// The elementary matching alone over rows decoded once: the act's code against each row's
// definition and exclusion values, the matching DPCs collected and intersected with the card's.
void selection_predecodee(benchmark::State& state) {
  struct Ligne {
    uint16_t dpc;
    std::string def[2], exc[2];
  };
  std::vector<Ligne> lignes;
  for (int i = 0; i < NB_LIGNES; ++i) lignes.push_back({uint16_t(1 + i % 100), {"*", code(i)}, {"", "K"}});
  std::vector<std::string> actes;
  for (int a = 1; a <= NB_ACTES; ++a) actes.push_back(code(a));
  int trouves = 0;
  for (auto _ : state) {
    for (const auto& v : actes) {
      const std::string valeurs[2] = {"1", v};
      std::vector<uint16_t> eligibles;
      for (const auto& l : lignes) {
        bool ok = true;
        for (int k = 0; k < 2 && ok; ++k)
          ok = valeurs[k] != l.exc[k] && (l.def[k].empty() || l.def[k][0] == '*' || l.def[k] == valeurs[k]);
        if (ok && eligibles.size() < NB_MAX_DPC_ELIGIBLES) eligibles.push_back(l.dpc);
      }
      for (uint16_t d : eligibles) trouves += d >= 1 && d <= 13;
    }
  }
  benchmark::DoNotOptimize(trouves);
}

BENCHMARK(selection_module)->Unit(benchmark::kMillisecond);
BENCHMARK(selection_predecodee)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"DPC selection, 50 acts over 2,000 rows", "selection_module", "selection_predecodee"}});
}
