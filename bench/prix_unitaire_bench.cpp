// The pricing of an invoice of 30 acts at closing against a conventional tariff table of 5,000
// rows, beside the same tariff lookups on maps built once:
// - Acte_CalculerPrixUnitaire on each act line of the invoice zone: the act's fields read, the
//   tariff table searched through the table engine (the whole file read at each lookup, the row
//   of the code for the speciality, the validity block of the act's date), the [PU] override
//   looked up in the profiles, the total and base written back into the zone;
// - the same 30 lookups on the rows of the same file parsed once into a map by code: the row
//   for the speciality, the block of the date, the price, and the same total and base.
// The acts' codes are spread over the table, so that a lookup scans half of it on average.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "prix_unitaire.h"
#include "rapport_ratios.h"
#include "tarifs_conventionnels.h"
#include "zone_groupes.h"

namespace {

constexpr int kLignes = 5000;
constexpr int kActes = 30;

// Rows of Tarifcv: code T0001 to T5000, any speciality, a block for 2020 and one from 2021.
std::string ligne_tarif(int i) {
  char l[128];
  std::snprintf(l, sizeof l, "T%04d,Tout,01/01/20,31/12/20,%d,0,0,01/01/21,31/12/30,%d,100,200", i,
                1000 + i, 1100 + i);
  return l;
}

std::string code_acte(int n) {
  char c[8];
  std::snprintf(c, sizeof c, "T%04d", (n * 4999 / kActes) % kLignes + 1);
  return c;
}

// A group whose fields are all below 128 bytes: identifier, content length, then each field's
// length and bytes.
void groupe(std::vector<uint8_t>& z, uint16_t id, const std::vector<std::string>& champs) {
  std::vector<uint8_t> c;
  for (const std::string& f : champs) {
    c.push_back(static_cast<uint8_t>(f.size()));
    c.insert(c.end(), f.begin(), f.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id));
  z.push_back(static_cast<uint8_t>(c.size()));
  z.insert(z.end(), c.begin(), c.end());
}

// The application folder with its tables directory holding Tarifcv.tab, and the invoice: a
// practitioner under convention of speciality 01, then 30 acts of 2026, fee 9000, quantity 2.
struct Installation {
  std::string dossier;
  std::vector<uint8_t> zone;
  uint64_t utilise = 0;

  Installation() {
    std::string modele = "/tmp/prixunitaire.XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    const std::string tables = dossier + "/Tables";
    std::filesystem::create_directories(tables);
    std::ofstream f(tables + "/Tarifcv.tab", std::ios::binary);
    f << "Tarifs conventionnels\r\nVersion: 1\r\n#DEBUT\r\n";
    for (int i = 1; i <= kLignes; ++i) f << ligne_tarif(i) << "\r\n";
    f << "#FIN\r\n";
    f.close();
    Chemin_DefinirDossierApplicationPourTests((dossier + "/").c_str());
    RepertoireCharge_Definir("Tables", tables.c_str());

    std::vector<uint8_t> z;
    groupe(z, 1120, {"", "", "", "", "1", "01", "", "", "", "", "", "", "", "", "", "", ""});
    groupe(z, 1130, {"", "", "", "20000101", "", "", "", "", ""});
    for (int n = 1; n <= kActes; ++n) {
      const std::string s = std::to_string(n);
      groupe(z, 1600, {s, "1610", s, "", "", "", "", "", "", "", "", "", ""});
      groupe(z, 1610, {s, "202601050000", "", code_acte(n), "", "9000", "", "100", "2", "", "",
                       "", "", "", "", ""});
      groupe(z, 2020, {"", ""});
    }
    utilise = z.size();
    zone = z;
    zone.resize(65536);
    ZoneFacture = ZoneGroupes{zone.data(), zone.size(), utilise, 0};

    // The act-code classes: none of these codes is of a class priced otherwise.
    ServicesPrixUnitaire s;
    s.EstCodeProduitLPP = [](const char*, uint64_t) { return 0; };
    s.EstCodeTablgh = [](const char*, uint64_t) { return 0; };
    s.EstCodeTabcodtr = [](const char*, uint64_t) { return 0; };
    s.Acte_EstLPP = [](int32_t, int32_t) { return 0; };
    PrixUnitaire_DefinirServices(s);
  }
  ~Installation() { std::filesystem::remove_all(dossier); }
};

Installation& installation() {
  static Installation i;
  return i;
}

void Prix_TableALaDemande(benchmark::State& etat) {
  installation();
  for (auto _ : etat) {
    for (int n = 1; n <= kActes; ++n) {
      Tarif_MarquerConnu();
      Acte_CalculerPrixUnitaire(0, n);
      if (Tarif_EstConnu() == 0) {
        etat.SkipWithError("a tariff was not found");
        return;
      }
    }
  }
  etat.SetItemsProcessed(etat.iterations() * kActes);
}
BENCHMARK(Prix_TableALaDemande)->Unit(benchmark::kMicrosecond);

// The rows of the same file split into columns once, by code.
using Lignes = std::unordered_map<std::string, std::vector<std::vector<std::string>>>;
Lignes charger() {
  Lignes l;
  std::ifstream f(installation().dossier + "/Tables/Tarifcv.tab", std::ios::binary);
  std::string ligne;
  bool dedans = false;
  while (std::getline(f, ligne)) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (ligne == "#DEBUT") {
      dedans = true;
      continue;
    }
    if (ligne == "#FIN") break;
    if (!dedans) continue;
    std::vector<std::string> colonnes;
    std::stringstream flux(ligne);
    for (std::string c; std::getline(flux, c, ',');) colonnes.push_back(c);
    l[colonnes[0]].push_back(colonnes);
  }
  return l;
}

uint32_t date(const std::string& jjmmaa) {
  if (jjmmaa.size() != 8) return 0;
  const int aa = std::atoi(jjmmaa.c_str() + 6);
  return static_cast<uint32_t>((aa < 50 ? 2000 + aa : 1900 + aa) * 10000 +
                               std::atoi(jjmmaa.c_str() + 3) * 100 + std::atoi(jjmmaa.c_str()));
}

void Prix_MapsChargeesUneFois(benchmark::State& etat) {
  installation();
  const Lignes lignes = charger();
  std::vector<std::string> codes;
  for (int n = 1; n <= kActes; ++n) codes.push_back(code_acte(n));
  const uint32_t jour = 20260105;
  for (auto _ : etat) {
    for (const std::string& code : codes) {
      const auto r = lignes.find(code);
      if (r == lignes.end()) {
        etat.SkipWithError("a tariff was not found");
        return;
      }
      const std::vector<std::string>& l = r->second.front();
      std::size_t k = 0;
      while (3 + 5 * k < l.size()) {
        const uint32_t d = date(l[2 + 5 * k]), f = date(l[3 + 5 * k]);
        if (d == 0 || f == 0 || (d <= jour && jour <= f)) break;
        ++k;
      }
      const int64_t pu = std::atoll(l[4 + 5 * k].c_str());
      const int64_t total = std::llround(100.0 * 2.0 * static_cast<double>(pu) / 100.0);
      benchmark::DoNotOptimize(std::min<int64_t>(9000, total));
    }
  }
  etat.SetItemsProcessed(etat.iterations() * kActes);
}
BENCHMARK(Prix_MapsChargeesUneFois)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"30 acts priced against a 5,000-row Tarifcv / the same lookups on maps built once",
                          "Prix_TableALaDemande", "Prix_MapsChargeesUneFois"}});
}
