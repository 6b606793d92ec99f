// The per-act rules over an invoice of 30 acts, beside the same table lookups on a map built
// once:
// - Regles_ParActe on each act line: the act's kind, its speciality's line of table Regles (100
//   lines, the whole file read by the table engine at each act), some seventy rules in order
//   (each answering "pass" here, so that the driver's own cost is measured and no report is
//   written), the biology and LPP checks (which stop at the speciality's class);
// - the same 30 acts with the Regles line taken from a map of the table's lines built once (each
//   line read once through the table engine) and the same number of rule calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "rapport_ratios.h"
#include "regles_par_acte.h"
#include "tables_tab.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

constexpr int kActes = 30;
constexpr int kRegles = 75;  // rule calls of one act

int32_t passe(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) { return 1; }
int32_t ne_tient_pas(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) { return 0; }

// Table Regles: specialities 00 to 99, every rule on; the invoice's speciality is 99, the last.
struct Installation {
  std::string dossier;
  std::vector<uint8_t> zone;
  uint64_t utilise = 0;

  Installation() {
    std::string modele = "/tmp/reglesparacte.XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    const std::string tables = dossier + "/Tables";
    std::filesystem::create_directories(tables);
    std::ofstream f(tables + "/Regles.tab", std::ios::binary);
    f << "R\xE8gles par sp\xE9" "cialit\xE9\r\nVersion: 1\r\n#DEBUT\r\n";
    for (int s = 0; s < 100; ++s) {
      char cle[4];
      std::snprintf(cle, sizeof cle, "%02d", s);
      f << cle;
      for (int c = 1; c <= 37; ++c) f << ",1";
      f << "\r\n";
    }
    f << "#FIN\r\n";
    f.close();
    Chemin_DefinirDossierApplicationPourTests((dossier + "/").c_str());
    RepertoireCharge_Definir("Tables", tables.c_str());

    std::vector<uint8_t> z;
    thelvane::test::groupe(z, 1110, {"1", "", "20260616"});
    thelvane::test::groupe(z, 1120, {"", "", "", "", "1", "99", "", "", "", "", "", "", "", "", "", "", ""});
    for (int n = 1; n <= kActes; ++n) {
      const std::string s = std::to_string(n);
      thelvane::test::groupe(z, 1600, {s, "1610", s, "", "", "", "", "", "", "", "", "", ""});
      thelvane::test::groupe(z, 1610, {s, "202606100000", "0", "C", "", "2500", "", "100", "1", "0", "", "", "",
                       "", "", ""});
    }
    utilise = z.size();
    zone = z;
    zone.resize(65536);
    ZoneFacture = ZoneGroupes{zone.data(), zone.size(), utilise, 0};

    ReglesParActe_RemplacerControle("*", passe);
    ReglesParActe_RemplacerControle("Acte_CodeUtilisateurForce", ne_tient_pas);
    ReglesParActe_RemplacerControle("Acte_ForcageTable4", ne_tient_pas);
  }
  ~Installation() { std::filesystem::remove_all(dossier); }
};

Installation& installation() {
  static Installation i;
  return i;
}

void ReglesParActe_TableALaDemande(benchmark::State& etat) {
  Installation& i = installation();
  for (auto _ : etat) {
    for (int n = 1; n <= kActes; ++n) {
      if (Regles_ParActe(0, 1610, n, n, i.zone.data(), i.utilise, nullptr) != 1) {
        etat.SkipWithError("an act failed the rules");
        return;
      }
    }
  }
  etat.SetItemsProcessed(etat.iterations() * kActes);
}
BENCHMARK(ReglesParActe_TableALaDemande)->Unit(benchmark::kMicrosecond);

// The lines of the same table, each read once through the table engine and split into its
// columns, by key.
using Lignes = std::unordered_map<std::string, std::vector<std::string>>;
Lignes charger() {
  Lignes l;
  for (int s = 0; s < 100; ++s) {
    char cle[4];
    std::snprintf(cle, sizeof cle, "%02d", s);
    char ligne[1024] = {};
    if (Table_ChercherParColonne(cle, 0, "Regles", ligne, sizeof ligne) != 1) continue;
    std::vector<std::string> colonnes;
    for (const char* c = ligne; c < ligne + sizeof ligne && *c != '\0'; c += std::strlen(c) + 1)
      colonnes.emplace_back(c);
    l[cle] = colonnes;
  }
  return l;
}

void ReglesParActe_MapChargeeUneFois(benchmark::State& etat) {
  Installation& i = installation();
  const Lignes lignes = charger();
  int32_t (*volatile regle)(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) = passe;
  for (auto _ : etat) {
    for (int n = 1; n <= kActes; ++n) {
      const auto l = lignes.find("99");
      if (l == lignes.end()) {
        etat.SkipWithError("no Regles line");
        return;
      }
      int32_t resultat = 1;
      for (int r = 0; r < kRegles; ++r) {
        const std::size_t colonne = static_cast<std::size_t>(r % 37 + 1);
        if (colonne < l->second.size() && l->second[colonne][0] == '1')
          resultat &= regle(1610, n, n, i.zone.data(), i.utilise);
      }
      benchmark::DoNotOptimize(resultat);
    }
  }
  etat.SetItemsProcessed(etat.iterations() * kActes);
}
BENCHMARK(ReglesParActe_MapChargeeUneFois)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(
      argc, argv,
      {{"the per-act rules of 30 acts (Regles read at each act) / the same lookups on a map built once",
        "ReglesParActe_TableALaDemande", "ReglesParActe_MapChargeeUneFois"}});
}
