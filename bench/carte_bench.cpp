// The card layer against simulated cards that take their time: the card simulator (tools/cardsim)
// in a reader of our reader-access manager stand-in holds back each of its answers by DELAI_US,
// as a card and its reader do. Each operation is measured in wall time with the number of
// commands the card received (APDUs, from the simulator's journal) and the number of calls the
// layer made into the reader-access manager's libraries (the transport of this rig; on a PC/SC
// reader they are the PC/SC calls), per operation, beside the least number of card commands its
// algorithm needs. The baseline of each operation is that least number of bare exchanges (a
// SELECT answered by the same card, through the same reader) timed in the same run: the ratio
// says what the operation costs over the card work it cannot avoid.
//
//   build/release/out/bench/carte_bench
//
// Operations: the power-on with recognition (C_Mst) of a CPS card, a second-generation patient
// card and a first-generation SCOT_300 card; the CPS card's cache loading; the second-generation
// card's power-on (C_Mst then its registration, which reads its card information file) with the
// card information cache on disk missing or holding that card's layout; a read of the
// first-generation-compatible file from the reader's image and the same read from the card.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "cps_carte.h"
#include "etat_carte.h"
#include "fichier_orbile1.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "rapport_ratios.h"
#include "support_test.h"
#include "transport_trelm.h"
#include "trelm_api.h"
#include "utilitaires_carte.h"

namespace {

using namespace carte;

constexpr long DELAI_US = 1000;

// ---- The manager's calls, counted on their way to the stand-in's libraries ----------------------

struct Compteurs {
  long appels = 0;
  bool actif = false;
};
Compteurs& compteurs() {
  static Compteurs c;
  return c;
}
void compter() {
  if (compteurs().actif) ++compteurs().appels;
}

void* client = nullptr;
void* info = nullptr;
template <typename F>
F reel(void* bibliotheque, const char* nom) {
  return reinterpret_cast<F>(::dlsym(bibliotheque, nom));
}

extern "C" {
uint16_t c_OuvrirSession(const char* a, const char* r, uint16_t* s, uint8_t* o) {
  compter();
  return reel<OuvrirSession_t>(client, "OuvrirSession")(a, r, s, o);
}
uint16_t c_FermerSession(uint16_t s, uint16_t* n) {
  compter();
  return reel<FermerSession_t>(client, "FermerSession")(s, n);
}
uint16_t c_DebutExclusivite(const char* l, int32_t r1, int32_t r2, uint16_t* e) {
  compter();
  return reel<DebutExclusivite_t>(client, "DebutExclusivite")(l, r1, r2, e);
}
uint16_t c_FinExclusivite(uint16_t e) {
  compter();
  return reel<FinExclusivite_t>(client, "FinExclusivite")(e);
}
uint16_t c_EcritContexte(int32_t t, uint16_t s, uint8_t* c, uint32_t* l) {
  compter();
  return reel<EcritContexte_t>(client, "EcritContexte")(t, s, c, l);
}
uint16_t c_LitContexte(int32_t t, uint16_t s, uint8_t* c, uint32_t* l) {
  compter();
  return reel<LitContexte_t>(client, "LitContexte")(t, s, c, l);
}
uint16_t c_Echange(uint16_t s, uint16_t t, const uint8_t* m, uint32_t lm, uint8_t* r, uint32_t* lr) {
  compter();
  return reel<Echange_t>(client, "Echange")(s, t, m, lm, r, lr);
}
uint16_t c_LireVersion(char* v, int32_t t, int32_t* n) {
  compter();
  return reel<LireVersion_t>(client, "LireVersion")(v, t, n);
}
uint16_t c_DonneNombreRessources(uint16_t* n) {
  compter();
  return reel<DonneNombreRessources_t>(info, "DonneNombreRessources")(n);
}
uint16_t c_DonneTableRessources(uint8_t* t, uint16_t* n) {
  compter();
  return reel<DonneTableRessources_t>(info, "DonneTableRessources")(t, n);
}
}

const essai::FonctionTrelm FONCTIONS[] = {
    {"OuvrirSession", reinterpret_cast<void*>(&c_OuvrirSession)},
    {"FermerSession", reinterpret_cast<void*>(&c_FermerSession)},
    {"DebutExclusivite", reinterpret_cast<void*>(&c_DebutExclusivite)},
    {"FinExclusivite", reinterpret_cast<void*>(&c_FinExclusivite)},
    {"EcritContexte", reinterpret_cast<void*>(&c_EcritContexte)},
    {"LitContexte", reinterpret_cast<void*>(&c_LitContexte)},
    {"Echange", reinterpret_cast<void*>(&c_Echange)},
    {"LireVersion", reinterpret_cast<void*>(&c_LireVersion)},
    {"DonneNombreRessources", reinterpret_cast<void*>(&c_DonneNombreRessources)},
    {"DonneTableRessources", reinterpret_cast<void*>(&c_DonneTableRessources)},
};

// ---- The rig: one reader, the card asked for, the layer started on it ---------------------------

class Banc {
 public:
  Banc() {
    banc_.retarder(DELAI_US);
    essai::remplacer_dossier_personnel(maison_.chemin().c_str());
    client = ::dlopen(TRELM_SORTIES "/trelmclosx.framework/trelmclosx", RTLD_NOW | RTLD_LOCAL);
    info = ::dlopen(TRELM_SORTIES "/trelminosx.framework/trelminosx", RTLD_NOW | RTLD_LOCAL);
    if (client != nullptr && info != nullptr)
      essai::remplacer_trelm(FONCTIONS, sizeof FONCTIONS / sizeof FONCTIONS[0]);
  }
  ~Banc() {
    FinTORVAL();
    essai::remplacer_trelm(nullptr, 0);
    essai::remplacer_dossier_personnel(nullptr);
  }
  bool pret() const { return client != nullptr && info != nullptr; }

  // The card in the reader and a fresh layer with the reader initialised; false on failure.
  bool inserer(const std::string& modele) {
    FinTORVAL();
    if (!banc_.inserer(modele) || ConfigTORVAL(nullptr) != 0) return false;
    return L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_) == TOR_OK;
  }
  uint16_t n() const { return n_; }
  std::size_t commandes() const { return banc_.commandes().size(); }
  void oublier_commandes() const { banc_.oublier_commandes(); }
  std::string cache_infotech() const {
    return maison_ / "Library/Application Support/calvenor/torval/ef_infotech2.bin";
  }

 private:
  thelvane::test::DossierTemporaire maison_;
  essai::BancTrelm banc_;
  uint16_t n_ = 0;
};

// Made on first use and ended by main() while the layer's own state still lives.
Banc* le_banc = nullptr;
Banc& banc() {
  if (le_banc == nullptr) le_banc = new Banc;
  return *le_banc;
}

// One measured operation: `preparer` runs outside the timing, `operer` inside it; the card
// commands and the manager's calls of `operer` alone are counted.
template <typename Preparer, typename Operer>
void mesurer(benchmark::State& state, const std::string& modele, int minimum, Preparer preparer, Operer operer) {
  Banc& b = banc();
  if (!b.pret() || !b.inserer(modele)) {
    state.SkipWithError("the rig could not start (stand-in libraries or simulator)");
    return;
  }
  long commandes = 0, appels = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (const Statut p = preparer(); (p & 0xFF) != 0) {
      char texte[64];
      std::snprintf(texte, sizeof texte, "the preparation answered 0x%04X", p);
      state.SkipWithError(texte);
      break;
    }
    b.oublier_commandes();
    compteurs() = {0, true};
    state.ResumeTiming();
    const Statut s = operer();
    state.PauseTiming();
    compteurs().actif = false;
    if ((s & 0xFF) != 0) {
      char texte[64];
      std::snprintf(texte, sizeof texte, "the operation answered 0x%04X", s);
      state.SkipWithError(texte);
      break;
    }
    commandes += static_cast<long>(b.commandes());
    appels += compteurs().appels;
    ++iterations;
    state.ResumeTiming();
  }
  if (iterations == 0) return;
  state.counters["apdu"] = static_cast<double>(commandes) / static_cast<double>(iterations);
  state.counters["appels_transport"] = static_cast<double>(appels) / static_cast<double>(iterations);
  state.counters["minimum_apdu"] = minimum;
}

Statut eteindre() {
  L_Off(banc().n());
  return TOR_OK;
}

// A power-on; the stand-in's first exchange with a simulator just started may find it not yet
// serving (0xC0): tried again, up to three times.
Statut allumer(uint8_t* etat) {
  Statut s = TOR_OK;
  for (int essai = 0; essai < 3; ++essai) {
    if ((s = C_Mst(banc().n(), etat, nullptr)) != TOR_ERR_GESTIONNAIRE) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return s;
}

// ---- The operations --------------------------------------------------------------------------

// The least card commands of a power-on: CPS, the second-generation test's directory select
// (refused by the card) then the CPS directory's select, header and read, and the serial number
// (select of the master file and of file 0003, one read); second generation, the directory's
// select, its control information and its read, then the serial number's GET DATA; first
// generation, the chip's type and its fabrication zone (its serial number comes with it).
constexpr int MIN_MST_CPS = 7;
constexpr int MIN_MST_ORBILE2 = 4;
constexpr int MIN_MST_SCOT = 2;
// The cache of the CPS card without the code: holder-code header (select, header), the update,
// card identification and holder identification files (select, header, read each), the name
// file of 300 bytes (select, header, two reads), the health-insurance directory (select of its
// folder and of the file, header, read).
constexpr int MIN_CACHE_CPS = 2 + 3 + 3 + 3 + 4 + 4;
// The second-generation registration after the power-on: the application and the card
// information file selected, its first 20 bytes read; without the layout in the cache, the rest
// of its 98 bytes in one more read.
constexpr int MIN_ON_V2_AVEC_CACHE = MIN_MST_ORBILE2 + 3;
constexpr int MIN_ON_V2_SANS_CACHE = MIN_MST_ORBILE2 + 4;
// A read of the first-generation-compatible file: nothing from the image, one READ BINARY from
// the card.
constexpr int MIN_LECTURE_IMAGE = 0;
constexpr int MIN_LECTURE_CARTE = 1;

void BM_C_Mst_CPS(benchmark::State& state) {
  uint8_t etat[4];
  mesurer(state, "cps.modele", MIN_MST_CPS, eteindre, [&] { return allumer(etat); });
}
BENCHMARK(BM_C_Mst_CPS)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_C_Mst_Orbile2(benchmark::State& state) {
  uint8_t etat[4];
  mesurer(state, "orbile2.modele", MIN_MST_ORBILE2, eteindre, [&] { return allumer(etat); });
}
BENCHMARK(BM_C_Mst_Orbile2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_C_Mst_Scot300(benchmark::State& state) {
  uint8_t etat[4];
  mesurer(state, "scot300.modele", MIN_MST_SCOT, eteindre, [&] { return allumer(etat); });
}
BENCHMARK(BM_C_Mst_Scot300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChargementCacheCPS(benchmark::State& state) {
  uint8_t etat[4];
  const auto preparer = [&] {
    CPSInit(banc().n());
    const Statut s = allumer(etat);
    return s != TOR_OK ? s : CPSMst(banc().n(), etat[0], etat[1]);
  };
  mesurer(state, "cps.modele", MIN_CACHE_CPS, preparer, [] { return ChargementCache_CPS(banc().n(), 0, 0, nullptr); });
}
BENCHMARK(BM_ChargementCacheCPS)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second-generation power-on: C_Mst, then the card registered (its card information file).
Statut allumer_v2() {
  uint8_t etat[4];
  const Statut s = allumer(etat);
  if (s != TOR_OK) return s;
  return OnORBILE2(banc().n(), etat);
}

void BM_AllumageOrbile2_SansCache(benchmark::State& state) {
  const auto preparer = [] {
    std::filesystem::remove(banc().cache_infotech());
    return eteindre();
  };
  mesurer(state, "orbile2.modele", MIN_ON_V2_SANS_CACHE, preparer, allumer_v2);
}
BENCHMARK(BM_AllumageOrbile2_SansCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllumageOrbile2_AvecCache(benchmark::State& state) {
  // The first power-on outside the timing writes the layout into the cache.
  bool premier = true;
  const auto preparer = [&] {
    if (premier) {
      premier = false;
      std::filesystem::remove(banc().cache_infotech());
      eteindre();
      if (const Statut s = allumer_v2(); (s & 0xFF) != 0) return s;
    }
    return eteindre();
  };
  mesurer(state, "orbile2.modele", MIN_ON_V2_AVEC_CACHE, preparer, allumer_v2);
}
BENCHMARK(BM_AllumageOrbile2_AvecCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first-generation-compatible file's data zone, 32 bytes, on the second-generation card.
void lecture_orbile1(benchmark::State& state, bool image, int minimum) {
  bool pret = false;
  const auto preparer = [&]() -> Statut {
    if (pret) return TOR_OK;
    pret = true;
    if (const Statut s = allumer_v2(); (s & 0xFF) != 0) return s;
    return image ? MemFichierEFOrbile1V2(banc().n()) : TOR_OK;
  };
  uint8_t donnees[32];
  mesurer(state, "orbile2_orbile1.modele", minimum, preparer,
          [&] { return LectureFichierEFOrbile1V2(banc().n(), 0, sizeof donnees, donnees); });
}
void BM_LectureOrbile1_Image(benchmark::State& state) { lecture_orbile1(state, true, MIN_LECTURE_IMAGE); }
BENCHMARK(BM_LectureOrbile1_Image)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_LectureOrbile1_Carte(benchmark::State& state) { lecture_orbile1(state, false, MIN_LECTURE_CARTE); }
BENCHMARK(BM_LectureOrbile1_Carte)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: n bare exchanges with the CPS card (SELECT of its master file).
void BM_Echanges(benchmark::State& state) {
  const int nombre = static_cast<int>(state.range(0));
  const auto echanges = [nombre] {
    const uint8_t mf[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    for (int i = 0; i < nombre; ++i) {
      uint8_t reponse[4];
      uint16_t lg = sizeof reponse;
      if (const Statut s = L_Entrant(banc().n(), mf, sizeof mf, reponse, &lg); s != TOR_OK) return s;
    }
    return TOR_OK;
  };
  uint8_t etat[4];
  bool allume = false;
  const auto preparer = [&] {
    if (allume) return TOR_OK;
    allume = true;
    return allumer(etat);
  };
  mesurer(state, "cps.modele", nombre, preparer, echanges);
}
static_assert(MIN_ON_V2_AVEC_CACHE == MIN_MST_CPS);  // one baseline serves both
BENCHMARK(BM_Echanges)
    ->Arg(1)
    ->Arg(MIN_MST_SCOT)
    ->Arg(MIN_MST_ORBILE2)
    ->Arg(MIN_MST_CPS)
    ->Arg(MIN_ON_V2_SANS_CACHE)
    ->Arg(MIN_CACHE_CPS)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string echanges(int n) { return "BM_Echanges/" + std::to_string(n) + "/real_time"; }

}  // namespace

int main(int argc, char** argv) {
  static const std::string bases[] = {echanges(MIN_MST_CPS),          echanges(MIN_MST_ORBILE2),
                                      echanges(MIN_MST_SCOT),         echanges(MIN_CACHE_CPS),
                                      echanges(MIN_ON_V2_SANS_CACHE), echanges(MIN_ON_V2_AVEC_CACHE),
                                      echanges(1)};
  std::printf("Each card answer held back %ld us; the counters give, per operation, the card's commands "
              "(apdu), the calls into the reader-access manager (appels_transport) and the least "
              "number of card commands the operation needs (minimum_apdu).\n",
              DELAI_US);
  const int r = banc::executer(
      argc, argv,
      {{"C_Mst of a CPS card / its least exchanges", "BM_C_Mst_CPS/real_time", bases[0].c_str()},
       {"C_Mst of a second-generation card / its least exchanges", "BM_C_Mst_Orbile2/real_time", bases[1].c_str()},
       {"C_Mst of a first-generation card / its least exchanges", "BM_C_Mst_Scot300/real_time", bases[2].c_str()},
       {"CPS cache load / its least exchanges", "BM_ChargementCacheCPS/real_time", bases[3].c_str()},
       {"second-generation power-on, no cache / its least exchanges", "BM_AllumageOrbile2_SansCache/real_time",
        bases[4].c_str()},
       {"second-generation power-on, cache hit / its least exchanges", "BM_AllumageOrbile2_AvecCache/real_time",
        bases[5].c_str()},
       {"one exchange / a first-generation-compatible read from the image", bases[6].c_str(),
        "BM_LectureOrbile1_Image/real_time"},
       {"first-generation-compatible read from the card / one exchange", "BM_LectureOrbile1_Carte/real_time",
        bases[6].c_str()}});
  delete le_banc;
  return r;
}
