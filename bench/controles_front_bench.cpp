// A request of the test norm through the front's checks (structure, exclusions, hierarchy),
// routing and filter, beside its baseline measured in the same run: every field of the same zone
// read once through the zone helpers. The tables are in memory, as the front's initialisation
// loads them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "aiguillage.h"
#include "controles_zin.h"
#include "etat_front.h"
#include "package_zuv.h"
#include "rapport_ratios.h"

namespace {

using namespace thelvane::tarif;

const std::string PAQUET = std::string(TARIF_BENCH_FIXTURES) + "/zuv/front/tablesi.zuv";

// A coded length: one byte up to 126, else 0x81 and one byte (the values here stay below 256).
void coder(std::vector<uint8_t>& o, std::size_t n) {
  if (n >= 127) o.push_back(0x81);
  o.push_back(static_cast<uint8_t>(n));
}

// Ten acts of the norm, each with its reference, execution date, amount and formula.
std::vector<uint8_t> requete() {
  using Groupe = std::pair<uint16_t, std::vector<std::string>>;
  std::vector<Groupe> g = {{107, {"12345678", "", "01", "20240101", "20241231", ""}}, {1410, {"3"}}};
  for (int a = 1; a <= 10; ++a) {
    const std::string n = std::to_string(a);
    g.push_back({1600, {n, "1610", n, "", "", "", "", "", "", "5000", "", ""}});
    g.push_back({1610, {n, "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70", "1750", "", ""}});
    g.push_back({1810, {n, "202401150000"}});
    g.push_back({2020, {n, "2500"}});
    g.push_back({3710, {n, "011", "2", "1", "2500", "2", "-10"}});
  }
  g.push_back({3700, {"0", ""}});
  g.push_back({3730, {"386400"}});
  std::vector<uint8_t> z;
  for (const auto& [numero, champs] : g) {
    std::vector<uint8_t> c;
    for (const auto& v : champs) {
      coder(c, v.size());
      c.insert(c.end(), v.begin(), v.end());
    }
    z.push_back(static_cast<uint8_t>(numero >> 8));
    z.push_back(static_cast<uint8_t>(numero));
    coder(z, c.size());
    z.insert(z.end(), c.begin(), c.end());
  }
  return z;
}

struct Contexte {
  PackageZuv* p = nullptr;
  std::vector<uint8_t> zone = requete();
  Contexte() {
    if (usSTSSIpkg_InstancierPackage(PAQUET.c_str(), &p) != 0) return;
    for (const char* nom : {"TCHPZIN", "TCHPZOUT", "TGRP", "TEXC", "TDIAGI"}) usSTSSIpkg_PreChargerTable(nom, p);
    etat_front().GIPackage = p;
  }
  ~Contexte() {
    if (p != nullptr) usSTSSIpkg_LibererPackage(&p);
  }
};

void lire_chaque_champ(benchmark::State& state) {
  Contexte c;
  uint8_t tampon[256];
  for (auto _ : state) {
    ContexteZone z{};
    usSTSSIzon_ChargerZone(&z, c.zone.data(), c.zone.size(), ZONE_LECTURE, nullptr);
    uint16_t g = 0;
    uint8_t n = 0;
    uint64_t lu = 0;
    while (bSTSSIzon_AvancerGroupeSuivant(&z, &g, &n))
      for (uint8_t k = 1; k <= n; ++k) benchmark::DoNotOptimize(bSTSSIzon_LireChamp(&z, k, tampon, sizeof tampon, &lu));
  }
}

void controler_router_filtrer(benchmark::State& state) {
  Contexte c;
  if (c.p == nullptr) {
    state.SkipWithError("no package");
    return;
  }
  TableOuverte *tchpzin = nullptr, *tgrp = nullptr;
  usSTSSIpkg_OuvrirTable("TCHPZIN", 100, c.p, &tchpzin);
  usSTSSIpkg_OuvrirTable("TGRP", 100, c.p, &tgrp);
  uint8_t* tampon = nullptr;
  uint64_t capacite = 0;
  for (auto _ : state) {
    ContexteZone z{}, exclu{}, filtre{};
    usSTSSIzon_ChargerZone(&z, c.zone.data(), c.zone.size(), ZONE_LECTURE, nullptr);
    uint16_t cr = usSTSI_ControlerC5_8_C14_15(tchpzin, &z, &tampon, &capacite);
    usSTSSIzon_CreerZone(&exclu, 0, usSTSI_AllouerReAllouerZoneMem);
    cr |= usSTSI_ChargerTableExclusionMemoire(&exclu);
    cr |= usSTSI_ControlerC9_A_C12(&exclu, tchpzin, tgrp, &z);
    uint8_t module = 0;
    cr |= usSTSI_Aiguillage(&z, &module);
    usSTSSIzon_CreerZone(&filtre, 0, usSTSI_AllouerReAllouerZoneMem);
    cr |= usSTSI_Filtrage(&z, &filtre, tchpzin, &tampon, &capacite);
    if (cr != 0) state.SkipWithError("request refused");
    vSTSI_free(exclu.buffer);
    vSTSI_free(filtre.buffer);
  }
  vSTSI_free(tampon);
  vSTSSIpkg_FermerTable(&tchpzin);
  vSTSSIpkg_FermerTable(&tgrp);
}

BENCHMARK(lire_chaque_champ);
BENCHMARK(controler_router_filtrer);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {
      {"request checks, routing and filter", "controler_router_filtrer", "lire_chaque_champ"}});
}
