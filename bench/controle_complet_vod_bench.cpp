// The full control of an invoice through the act-coding framework's exported entry point: one
// invoice of 250 act-coding lines beside 250 invoices of one line each, the same acts, measured
// in the same run:
// - VOD_ControleComplet of the built actrulesosx (opened by its absolute path and looked up by
//   name, as the application does) on the test norm: the zone read in tolerant mode, the lines
//   built with their grids, the whole rules pipeline, the answer written, then VOD_LibererZoneMem;
// - the 250 lines each alone, one call per line: what the full control costs per line when
//   nothing is shared; the ratio shows how the control grows with the invoice (1 when linear).
// Each line is ZBAA001 (grid 2 of the contexts 2 and 1) on a day of its own, so that every line
// is its own association and session, as in a long treatment billed at once.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installation_vod_bench.h"
#include "rapport_ratios.h"

namespace {

using ControleComplet = uint16_t (*)(uint8_t*, unsigned long, uint8_t**, unsigned long*);

constexpr int LIGNES = 250;

struct Installation : InstallationVod {
  ControleComplet controler = lier<ControleComplet>("VOD_ControleComplet");
  Installation() : InstallationVod("vodcomplet") {}
};

Installation& installation() {
  static Installation i;
  return i;
}

void groupe(std::vector<uint8_t>& z, uint16_t identifiant, const std::vector<std::string>& champs) {
  std::vector<uint8_t> contenu;
  for (const std::string& c : champs) {
    contenu.push_back(static_cast<uint8_t>(c.size()));
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  z.push_back(static_cast<uint8_t>(identifiant >> 8));
  z.push_back(static_cast<uint8_t>(identifiant & 0xFF));
  z.push_back(static_cast<uint8_t>(contenu.size()));
  z.insert(z.end(), contenu.begin(), contenu.end());
}

// The invoice of the lines `premiere` to `derniere` (numbered from 1 within the invoice).
std::vector<uint8_t> facture(int premiere, int derniere) {
  std::vector<uint8_t> z;
  groupe(z, 1120, {"12345678", "9", "NOM", "PRENOM", "1", "01", "1", "1", "1", "", "", "L"});
  groupe(z, 1130, {"1", "180017512345", "34", "198001010000", "1", "0"});
  groupe(z, 1511, {"", "N"});
  for (int i = premiere; i <= derniere; ++i) {
    const std::string n = std::to_string(i - premiere + 1);
    char date[32];
    // Day i of 2024 (from 1 January), one day per line.
    const int jours[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int j = i - 1, m = 0;
    while (j >= jours[m]) j -= jours[m++];
    std::snprintf(date, sizeof date, "2024%02d%02d0000", m + 1, j + 1);
    groupe(z, 1600, {n, "1610", n});
    groupe(z, 1610, {n, date, "0", "ADC", "", "11218", "", "100", "1", "0", "11218", "11218", "70", "", "", ""});
    groupe(z, 1820, {n, "0"});
    groupe(z, 2020, {n, "11218"});
    groupe(z, 2100, {n, "ZBAA001", "", "1", "0", "", "", "", "", "", "", "", ""});
    groupe(z, 3470, {n, "2", "1"});
  }
  groupe(z, 3500, {"974"});
  return z;
}

bool accepte(uint16_t cr) { return cr == 0 || cr == 0xD121 || cr == 0xD122; }

void ControleComplet_250_lignes(benchmark::State& etat) {
  Installation& i = installation();
  std::vector<uint8_t> z = facture(1, LIGNES);
  for (auto _ : etat) {
    uint8_t* p = nullptr;
    unsigned long t = 0;
    if (!accepte(i.controler(z.data(), z.size(), &p, &t))) etat.SkipWithError("full control refused");
    benchmark::DoNotOptimize(p);
    i.liberer(p);
  }
}
BENCHMARK(ControleComplet_250_lignes)->Unit(benchmark::kMillisecond);

void ControleComplet_250_fois_une_ligne(benchmark::State& etat) {
  Installation& i = installation();
  std::vector<std::vector<uint8_t>> zones;
  for (int l = 1; l <= LIGNES; ++l) zones.push_back(facture(l, l));
  for (auto _ : etat) {
    for (std::vector<uint8_t>& z : zones) {
      uint8_t* p = nullptr;
      unsigned long t = 0;
      if (!accepte(i.controler(z.data(), z.size(), &p, &t))) etat.SkipWithError("full control refused");
      benchmark::DoNotOptimize(p);
      i.liberer(p);
    }
  }
}
BENCHMARK(ControleComplet_250_fois_une_ligne)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"one full control of 250 lines / 250 full controls of one line, the same acts",
                          "ControleComplet_250_lignes", "ControleComplet_250_fois_une_ligne"}});
}
