// Decoding a NOEMIE statement of 2 000 invoices (one section: each invoice a 100, a 198 and a
// 990 record; no index file found) through Noemie_VidageFichier, beside splitting the same
// statement into its records at each '@' and writing as many keys to one profile file. Their
// ratio is printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "noemie.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

namespace {

// Measures how long a synthetic statement takes to decode, against a plain split of the same bytes
// with one profile key written per invoice. A single Dossier, built on first use and removed at
// exit, holds the application folder, its settings and the statement wrapped as field 1 of group
// 30. Both benchmarks read that zone without changing it, and clear their own output between
// iterations with the clock stopped.
constexpr int kFactures = 2000;

// Writes v at a position counted from 1, padding with blanks when the record is too short and
// never shifting what follows. For example, "07001" with "150324" at position 6 grows from 5 to 11
// characters and gives "07001150324".
std::string champ_a(std::string enregistrement, std::size_t position, const std::string& v) {
  if (enregistrement.size() < position - 1 + v.size())
    enregistrement.resize(position - 1 + v.size(), ' ');
  enregistrement.replace(position - 1, v.size(), v);
  return enregistrement;
}

struct Dossier {
  std::string racine, profil;
  std::vector<uint8_t> zone;

  Dossier() {
    char modele[] = "/tmp/noemie_bench.XXXXXX";
    racine = ::mkdtemp(modele);
    for (const char* d : {"ARL", "FSE"}) std::filesystem::create_directories(racine + "/" + d);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", "BEN", Chemin_ProfilPrincipal());
    // The section name is written with the single byte EA for its accented letter, not as UTF-8.
    WritePrivateProfileString("Fen\xEAtre", "RSP", "N", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    // This 128-character heading has no '@' after it, so a split at '@' returns it joined to the
    // 07001 record.
    std::string releve = champ_a(champ_a(std::string(128, ' '), 1, "000CP000000"), 62, "576");
    releve += champ_a("07001", 6, "150324") + "@";
    for (int n = 0; n < kFactures; ++n) {
      char numero[16];
      std::snprintf(numero, sizeof numero, "%09d", 1000 + n);
      releve += champ_a("10002", 6, numero) + "@";
      releve += champ_a(champ_a("19802", 14, "P"), 15, "00001000") + "@";
      // The last invoice ends with 99001 and the others with 99002. Each invoice takes 15 + 23 + 6
      // = 44 bytes, separators included.
      releve += std::string(n + 1 == kFactures ? "99001" : "99002") + "@";
    }
    releve += champ_a(std::string(128, ' '), 1, "999");
    // The 16 extra bytes leave room for the group and field headings around the 88,268 bytes of
    // the statement.
    zone.resize(releve.size() + 16);
    uint64_t utilise = KOB_Init_struct(30, 1, zone.data(), zone.size());
    utilise += static_cast<uint64_t>(KOB_Extend_field(30, 1, 1, zone.data(), zone.size(), utilise,
                                                      0, releve.data(), releve.size()));
    // The zone is cut to the bytes used because the benchmarks pass its size as the length of the
    // data.
    zone.resize(utilise);
    profil = racine + "/cles.par";
  }
  ~Dossier() { std::filesystem::remove_all(racine); }
};

Dossier& dossier() {
  static Dossier d;
  return d;
}

void BM_DecoderReleve2000Factures(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    if (Noemie_VidageFichier(0, d.zone.data(), d.zone.size()) != 0) {
      state.SkipWithError("the statement was not decoded");
      // SkipWithError does not leave a range-based loop by itself, hence the break.
      break;
    }
    // The result and both output files are cleared off the clock, so that each decoding starts
    // without those of the previous one.
    state.PauseTiming();
    Resultat_Effacer();
    std::filesystem::remove(Chemin_FichierInterfaceTexte("Noemie.par"));
    std::filesystem::remove(Chemin_FichierInterfaceTexte("Output.par"));
    state.ResumeTiming();
  }
}

void BM_DecouperEtEcrireAutantDeCles(benchmark::State& state) {
  const Dossier& d = dossier();
  const uint8_t* donnees = nullptr;
  uint64_t taille = 0;
  KOB_Find_field(30, 1, 1, d.zone.data(), d.zone.size(), &donnees, &taille);
  const std::string releve(reinterpret_cast<const char*>(donnees), taille);
  for (auto _ : state) {
    std::size_t debut = 0;
    int n = 0;
    // The search stops at the last '@', so the closing 999 block, which has none, is not visited.
    // The 6,001 pieces found include 2,000 that begin with 100, giving keys Cle0 to Cle1999.
    for (std::size_t fin; (fin = releve.find('@', debut)) != std::string::npos; debut = fin + 1) {
      const std::string enregistrement = releve.substr(debut, fin - debut);
      if (enregistrement.compare(0, 3, "100") == 0)
        WritePrivateProfileString("Releve", ("Cle" + std::to_string(n++)).c_str(),
                                  enregistrement.c_str(), d.profil.c_str());
    }
    // The flush stays inside the timed part, so that writing the file counts in the baseline as
    // well.
    Ini_ViderSiModifie(d.profil.c_str());
    state.PauseTiming();
    Ini_Supprimer(d.profil.c_str());
    state.ResumeTiming();
  }
}

// Wall-clock time is used because waiting on files does not show in processor time.
BENCHMARK(BM_DecouperEtEcrireAutantDeCles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecoderReleve2000Factures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// UseRealTime adds "/real_time" to the reported names, so the pair must carry that suffix to
// match.
int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"decoding a 2 000-invoice NOEMIE statement",
                          "BM_DecoderReleve2000Factures/real_time",
                          "BM_DecouperEtEcrireAutantDeCles/real_time"}});
}
