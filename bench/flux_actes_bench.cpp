// Cost per act of an act flux of 10, 100 and 1,000 acts: silent act entry (Facture_SaisirActes
// run once per act, as command 61 runs it) of a host flux of consultations, the trace window kept
// (recording on) as the analysis trace keeps it, each act's rules standing in by what they do at
// every act whatever the act: the trace they write (their heading and the act's detail group
// dumped with KOB_Trace_zone), the act's index entry found among the invoice's acts
// (Regles_Actes), and the answers of the three rules a host flux forces for a consultation
// recorded in the kept errors file Erreurs.par (CapturerQuestion, cleared at each flux as the
// invoice definition clears it); the summary file Facture.par rewritten at each act. Beside it in
// the same run, the baseline: copying the same act bytes into a zone (memcpy). The cost per act
// must not grow with the number of acts: the three "per act" figures stay within a small factor
// of one another.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "conversions_carte.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "rapport_regles.h"
#include "saisie_actes_banc.h"
#include "saisie_actes.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

// Room for 1,000 acts of about 100 bytes beside the invoice's head.
constexpr std::size_t kCapacite = 256 * 1024;

// The rules of an act as they trace (a heading, then the act's detail group), find the act's
// index entry, and record the forced rules' answers.
int32_t regles_tracees(int64_t, int32_t detail, int32_t occurrence, int32_t numero,
                       const uint8_t* zone, uint64_t utilise, const char*) {
  Fen_AjouterChaine(Fen_Trace(), "\nR\xE8gles par acte");
  const uint64_t debut = KOB_Find_struct(detail, occurrence, zone, utilise);
  if (debut < utilise)
    KOB_Trace_zone(Fen_Trace(), zone + debut,
                   static_cast<uint64_t>(KOB_Next_struct(zone + debut) - (zone + debut)));
  int32_t index = 0;
  for (const ActeRegles& a : Regles_Actes(zone, utilise))
    if (a.groupe == detail && a.occurrence == occurrence) index = a.index;
  benchmark::DoNotOptimize(index);
  for (const char* regle : {"P2103", "P2104", "P2110"}) {
    const std::string texte = "R\xE8gle " + std::string(regle) + " non respect\xE9" "e [" +
                              std::to_string(numero) +
                              "]\nVoulez-vous n\xE9" "anmoins forcer cette r\xE8gle ? (ce qui fait "
                              "perdre la garantie de paiement)";
    const std::string titre = "For\xE7" "age en tarification (sur erreur " + std::string(regle) + ")";
    CapturerQuestion(0, texte.c_str(), titre.c_str(), 0x30, 0);
  }
  return 1;
}

struct Poste {
  thelvane::test::DossierTemporaire dossier;
  int actes_flux;
  std::vector<uint8_t> definition;
  std::vector<uint8_t> zone = std::vector<uint8_t>(kCapacite);
  std::vector<uint8_t> actes;  // the acts' bytes that one entry writes

  explicit Poste(int n) : actes_flux(n) {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    WritePrivateProfileString("R\xE9pertoires", "Interface", dossier.chemin().c_str(),
                              Chemin_ProfilPrincipal());
    std::string codes;
    for (int i = 0; i < n; ++i) codes += i == 0 ? "C" : "+C";
    thelvane::test::ecrire_fichier(dossier / "Actes.par",
                                   "[Prestation]\r\nCode=" + codes +
                                       "\r\nMontant_honoraires=25\r\nCoefficient=1\r\nDate=14/06/26\r\n");
    banc::installer_saisie_actes(regles_tracees);
    definition = banc::tete_facture();
    saisir();
    actes.assign(zone.begin() + static_cast<long>(definition.size()),
                 zone.begin() + static_cast<long>(ZoneFacture.utilise));
  }

  // One entry of the whole flux into a new invoice, the trace window emptied at its end as a
  // command's end empties it. The number of acts entered.
  int saisir() {
    std::memcpy(zone.data(), definition.data(), definition.size());
    ZoneFacture = ZoneGroupes{zone.data(), zone.size(), definition.size(), 0};
    Mode_KOB = 0x30;
    EffacerErreurs();
    Facture_OuvrirFluxActes((dossier / "Actes.par").c_str());
    int n = 0;
    for (; n < actes_flux && (Mode_KOB & 0x10) != 0; ++n) Facture_SaisirActes(0, Chemin_ProfilPrincipal());
    Fen_Vider(Fen_Trace());
    return n;
  }
};

Poste& poste(int n) {
  static std::map<int, std::unique_ptr<Poste>> postes;
  auto& p = postes[n];
  if (!p) {
    if (Fen_Selectionner(Fen_Trace()) != FEN_OK) Fen_Ouvrir(Fen_Trace());
    Fen_ActiverTexte(Fen_Trace(), 1);
    p = std::make_unique<Poste>(n);
  }
  return *p;
}

void par_acte(benchmark::State& state, int n) {
  state.counters["par_acte"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FluxActes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Poste& p = poste(n);
  int entres = 0;
  for (auto _ : state) {
    entres = p.saisir();
    benchmark::DoNotOptimize(ZoneFacture.utilise);
  }
  if (entres != n) state.SkipWithError("not every act was entered");
  par_acte(state, n);
}

void BM_MemcpyActes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Poste& p = poste(n);
  std::vector<uint8_t> cible(kCapacite);
  for (auto _ : state) {
    std::memcpy(cible.data(), p.definition.data(), p.definition.size());
    std::memcpy(cible.data() + p.definition.size(), p.actes.data(), p.actes.size());
    benchmark::DoNotOptimize(cible.data());
    benchmark::ClobberMemory();
  }
  par_acte(state, n);
}

}  // namespace

BENCHMARK(BM_FluxActes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyActes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(
      argc, argv,
      {{"act flux of 10 acts, silent entry with its trace / memcpy of the act bytes", "BM_FluxActes/10",
        "BM_MemcpyActes/10"},
       {"act flux of 100 acts, silent entry with its trace / memcpy of the act bytes",
        "BM_FluxActes/100", "BM_MemcpyActes/100"},
       {"act flux of 1000 acts, silent entry with its trace / memcpy of the act bytes",
        "BM_FluxActes/1000", "BM_MemcpyActes/1000"},
       {"1000 acts / 10 acts (100 when the cost per act does not grow)", "BM_FluxActes/1000", "BM_FluxActes/10"}});
}
