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
// Each operation is measured twice: in that reader of the manager stand-in (calls into the manager
// counted, appels_transport), and through PC/SC in the reader rig (pcsc-lite's daemon, one virtual
// reader of vsmartcard's vpcd, the same simulator holding back its answers as much), where the
// layer's PC/SC calls are counted (appels_pcsc). pcscd runs once per machine and needs root: where
// it cannot start (not root, not installed, another pcscd running) the PC/SC rows are skipped,
// saying why.
//
// Operations: the power-on with recognition (C_Mst) of a CPS card, a second-generation patient
// card and a first-generation SCOT_300 card; the CPS card's cache loading; the second-generation
// card's power-on (C_Mst then its registration, which reads its card information file) with the
// card information cache on disk missing or holding that card's layout; a read of the
// first-generation-compatible file from the reader's image and the same read from the card.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_pcscd.h"
#include "banc_trelm.h"
#include "cps_carte.h"
#include "etat_carte.h"
#include "fichier_orbile1.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "rapport_ratios.h"
#include "support_test.h"
#include "transport_trelm.h"
#include "transport_pcsc.h"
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
uint16_t c_LireVersion(char* v, uint16_t* n, ProtocoleTrelm* p) {
  compter();
  return reel<LireVersion_t>(client, "LireVersion")(v, n, p);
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

// ---- The PC/SC calls, counted on their way to the platform's framework ---------------------------

// The layer's table of the framework's functions, as it bound them; the counting functions stand in
// its place for the measured operations and call these.
FonctionsPCSC pcsc_reelles{};

extern "C" {
LONG p_EstablishContext(DWORD a, LPCVOID b, LPCVOID c, LPSCARDCONTEXT d) {
  compter();
  return pcsc_reelles.pFctSCardEstablishContext(a, b, c, d);
}
LONG p_ReleaseContext(SCARDCONTEXT a) {
  compter();
  return pcsc_reelles.pFctSCardReleaseContext(a);
}
LONG p_Connect(SCARDCONTEXT a, LPCSTR b, DWORD c, DWORD d, LPSCARDHANDLE e, LPDWORD f) {
  compter();
  return pcsc_reelles.pFctSCardConnect(a, b, c, d, e, f);
}
LONG p_Reconnect(SCARDHANDLE a, DWORD b, DWORD c, DWORD d, LPDWORD e) {
  compter();
  return pcsc_reelles.pFctSCardReconnect(a, b, c, d, e);
}
LONG p_Disconnect(SCARDHANDLE a, DWORD b) {
  compter();
  return pcsc_reelles.pFctSCardDisconnect(a, b);
}
LONG p_BeginTransaction(SCARDHANDLE a) {
  compter();
  return pcsc_reelles.pFctSCardBeginTransaction(a);
}
LONG p_EndTransaction(SCARDHANDLE a, DWORD b) {
  compter();
  return pcsc_reelles.pFctSCardEndTransaction(a, b);
}
LONG p_Status(SCARDHANDLE a, LPSTR b, LPDWORD c, LPDWORD d, LPDWORD e, LPBYTE f, LPDWORD g) {
  compter();
  return pcsc_reelles.pFctSCardStatus(a, b, c, d, e, f, g);
}
LONG p_GetStatusChange(SCARDCONTEXT a, DWORD b, SCARD_READERSTATE* c, DWORD d) {
  compter();
  return pcsc_reelles.pFctSCardGetStatusChange(a, b, c, d);
}
LONG p_Transmit(SCARDHANDLE a, const SCARD_IO_REQUEST* b, LPCBYTE c, DWORD d, SCARD_IO_REQUEST* e, LPBYTE f,
                LPDWORD g) {
  compter();
  return pcsc_reelles.pFctSCardTransmit(a, b, c, d, e, f, g);
}
LONG p_ListReaders(SCARDCONTEXT a, LPCSTR b, LPSTR c, LPDWORD d) {
  compter();
  return pcsc_reelles.pFctSCardListReaders(a, b, c, d);
}
LONG p_GetAttrib(SCARDHANDLE a, DWORD b, LPBYTE c, LPDWORD d) {
  compter();
  return pcsc_reelles.pFctSCardGetAttrib(a, b, c, d);
}
LONG p_Control(SCARDHANDLE a, DWORD b, LPCVOID c, DWORD d, LPVOID e, DWORD f, LPDWORD g) {
  compter();
  return pcsc_reelles.pFctSCardControl(a, b, c, d, e, f, g);
}
}

const FonctionsPCSC PCSC_COMPTEES = {&p_EstablishContext, &p_ReleaseContext, &p_Connect,   &p_Reconnect,
                                     &p_Disconnect,       &p_BeginTransaction, &p_EndTransaction,
                                     &p_Status,           &p_GetStatusChange,  &p_Transmit,
                                     &p_ListReaders,      &p_GetAttrib,        &p_Control};

// The counting functions in the layer's table (the real ones kept), once the layer bound them.
void compter_pcsc() {
  FonctionsPCSC& f = etat_pcsc().fonctions;
  if (f.pFctSCardTransmit == nullptr || f.pFctSCardTransmit == &p_Transmit) return;
  pcsc_reelles = f;
  f = PCSC_COMPTEES;
}
bool pcsc_comptees() { return etat_pcsc().fonctions.pFctSCardTransmit == &p_Transmit; }

// ---- The rigs: one reader, the card asked for, the layer started on it ---------------------------

class Rig {
 public:
  virtual ~Rig() = default;
  // Empty when the rig runs, else why it cannot.
  virtual std::string pret() = 0;
  // The card in the reader and a fresh layer with the reader initialised; false on failure.
  virtual bool inserer(const std::string& modele) = 0;
  virtual uint16_t n() const = 0;
  virtual std::size_t commandes() const = 0;
  virtual void oublier_commandes() const = 0;
  virtual std::string cache_infotech() const = 0;
  // The rig's transport is PC/SC: its calls are counted there.
  virtual bool pcsc() const = 0;
};

class Banc : public Rig {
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
  std::string pret() override {
    return client != nullptr && info != nullptr ? "" : "the rig could not start (stand-in libraries or simulator)";
  }

  bool inserer(const std::string& modele) override {
    FinTORVAL();
    if (!banc_.inserer(modele) || ConfigTORVAL(nullptr) != 0) return false;
    return L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_) == TOR_OK;
  }
  uint16_t n() const override { return n_; }
  std::size_t commandes() const override { return banc_.commandes().size(); }
  void oublier_commandes() const override { banc_.oublier_commandes(); }
  std::string cache_infotech() const override {
    return maison_ / "Library/Application Support/calvenor/torval/ef_infotech2.bin";
  }
  bool pcsc() const override { return false; }

 private:
  thelvane::test::DossierTemporaire maison_;
  essai::BancTrelm banc_;
  uint16_t n_ = 0;
};

namespace rig = thelvane::test::banc;

// The reader rig: pcscd on a reader.conf of one vpcd reader, the simulator behind it holding back
// each answer as long, the layer reaching pcscd through our PC/SC shim under a system root of its
// own. Started on first use, stopped (daemon and simulator) when destroyed.
class BancPCSCD : public Rig {
 public:
  ~BancPCSCD() override {
    FinTORVAL();
    rig::arreter(cardsim_);
    rig::arreter(pcscd_);
  }

  std::string pret() override {
    if (demarre_) return raison_;
    demarre_ = true;
    raison_ = demarrer();
    return raison_;
  }
  bool inserer(const std::string& modele) override {
    FinTORVAL();
    // The simulator of the previous card stopped, and seen gone, before the next one comes.
    if (cardsim_ > 0) {
      rig::arreter(cardsim_);
      rig::attendre([] { return rig::carte_vue(false); });
    }
    oublier_commandes();
    cardsim_ = rig::lancer({CARDSIM, "--port", std::to_string(port_), "--modele", std::string(CARTES_SIMULEES) + "/" + modele,
                            "--journal", journal(), "--delai", std::to_string(DELAI_US)},
                           dossier_ / "cardsim.log");
    if (!rig::attendre([] { return rig::carte_vue(true); })) return false;
    if (ConfigTORVAL(nullptr) != 0 || L_Init(rig::NOM_LECTEUR, 0, 10, 3, &n_) != TOR_OK) return false;
    // vpcd takes a while to settle on a simulator just started (the card seen, then absent or
    // mute for a moment): the rig is ready once a power-on succeeds, outside any measure.
    for (int essai = 0; essai < 50; ++essai) {
      uint8_t etat[4];
      if ((C_Mst(n_, etat, nullptr) & 0xFF) == 0) {
        L_Off(n_);
        oublier_commandes();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  uint16_t n() const override { return n_; }
  // The card modules' commands: the transport's probe of the card's state (42 30 42 30 30) is a
  // PC/SC call, not a read the operation asked for.
  std::size_t commandes() const override {
    std::ifstream f(journal());
    std::size_t n = 0;
    for (std::string l; std::getline(f, l);) n += l.rfind(">", 0) == 0 && l != "> 42 30 42 30 30";
    return n;
  }
  void oublier_commandes() const override { thelvane::test::ecrire_fichier(journal(), ""); }
  std::string cache_infotech() const override {
    return maison_ / "Library/Application Support/calvenor/torval/ef_infotech2.bin";
  }
  bool pcsc() const override { return true; }

 private:
  std::string demarrer() {
    if (::geteuid() != 0) return "pcscd needs root to create /run/pcscd";
    if (::access(rig::PCSCD, X_OK) != 0 || ::access(rig::PILOTE_VPCD, R_OK) != 0)
      return "pcscd or vsmartcard-vpcd is not installed (setup.sh installs them)";
    if (rig::autre_pcscd()) return "another pcscd is running on this machine";
    ::mkdir("/run/pcscd", 0755);
    if (::access("/run/pcscd", W_OK) != 0) return "/run/pcscd is not writable";
    port_ = rig::ports_libres(static_cast<unsigned>(::getpid()));
    if (port_ == 0) return "no two free ports for vpcd";
    const std::string conf = dossier_ / "reader.conf";
    thelvane::test::ecrire_fichier(conf, "FRIENDLYNAME \"Thelvane Lecteur Simule\"\nDEVICENAME /dev/null:" +
                                             std::to_string(port_) + "\nLIBPATH " + rig::PILOTE_VPCD +
                                             "\nCHANNELID " + std::to_string(port_) + "\n");
    pcscd_ = rig::lancer({rig::PCSCD, "-f", "-c", conf}, dossier_ / "pcscd.log");
    if (!rig::attendre([] { return ::access(rig::SOCKET_PCSCD, F_OK) == 0; })) return "pcscd did not start";
    racine_ = std::make_unique<thelvane::test::RacineTemporaire>();
    const std::string frameworks = *racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    std::filesystem::create_directory_symlink(std::string(PCSC_SORTIES) + "/PCSC.framework",
                                              frameworks + "/PCSC.framework");
    essai::remplacer_dossier_personnel(maison_.chemin().c_str());
    return "";
  }
  std::string journal() const { return dossier_ / "commandes.log"; }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::test::DossierTemporaire maison_;
  std::unique_ptr<thelvane::test::RacineTemporaire> racine_;
  bool demarre_ = false;
  std::string raison_;
  int port_ = 0;
  pid_t pcscd_ = 0;
  pid_t cardsim_ = 0;
  uint16_t n_ = 0;
};

// Made on first use and ended by main() while the layer's own state still lives; the operations
// work on the rig of the benchmark that runs.
Banc* le_banc = nullptr;
BancPCSCD* le_banc_pcsc = nullptr;
Rig* actif = nullptr;
Rig& banc() { return *actif; }
Rig& banc_trelm() {
  if (le_banc == nullptr) le_banc = new Banc;
  return *le_banc;
}
Rig& banc_pcsc() {
  if (le_banc_pcsc == nullptr) le_banc_pcsc = new BancPCSCD;
  return *le_banc_pcsc;
}

// One measured operation: `preparer` runs outside the timing, `operer` inside it; the card
// commands and the manager's calls of `operer` alone are counted.
template <typename Preparer, typename Operer>
void mesurer(benchmark::State& state, Rig& b, const std::string& modele, int minimum, Preparer preparer, Operer operer) {
  actif = &b;
  if (const std::string raison = b.pret(); !raison.empty()) {
    state.SkipWithError(raison.c_str());
    return;
  }
  if (!b.inserer(modele)) {
    state.SkipWithError("the card could not be put in the rig's reader (simulator or layer)");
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
    if (b.pcsc()) compter_pcsc();
    compteurs() = {0, true};
    state.ResumeTiming();
    const Statut s = operer();
    state.PauseTiming();
    compteurs().actif = false;
    if (b.pcsc() && !pcsc_comptees()) {
      state.SkipWithError("the layer bound its PC/SC functions again during the operation: calls not counted");
      break;
    }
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
  state.counters[b.pcsc() ? "appels_pcsc" : "appels_transport"] = static_cast<double>(appels) / static_cast<double>(iterations);
  state.counters["minimum_apdu"] = minimum;
}

Statut eteindre() {
  L_Off(banc().n());
  return TOR_OK;
}

// A power-on; the stand-in's first exchange with a simulator just started may find it not yet
// serving (0xC0), and the cold reset of a direct PC/SC connection sometimes leaves vpcd's card
// without a negotiated protocol for a moment (card mute, 0x44): tried again, up to three times.
Statut allumer(uint8_t* etat) {
  Statut s = TOR_OK;
  for (int essai = 0; essai < 3; ++essai) {
    if ((s = C_Mst(banc().n(), etat, nullptr)) != TOR_ERR_GESTIONNAIRE && s != TOR_CARTE_MUETTE) return s;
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

void c_mst_cps(benchmark::State& state, Rig& r) {
  uint8_t etat[4];
  mesurer(state, r, "cps.modele", MIN_MST_CPS, eteindre, [&] { return allumer(etat); });
}

void c_mst_orbile2(benchmark::State& state, Rig& r) {
  uint8_t etat[4];
  mesurer(state, r, "orbile2.modele", MIN_MST_ORBILE2, eteindre, [&] { return allumer(etat); });
}

void c_mst_scot300(benchmark::State& state, Rig& r) {
  uint8_t etat[4];
  mesurer(state, r, "scot300.modele", MIN_MST_SCOT, eteindre, [&] { return allumer(etat); });
}

void chargement_cache_cps(benchmark::State& state, Rig& r) {
  uint8_t etat[4];
  const auto preparer = [&] {
    CPSInit(banc().n());
    const Statut s = allumer(etat);
    return s != TOR_OK ? s : CPSMst(banc().n(), etat[0], etat[1]);
  };
  mesurer(state, r, "cps.modele", MIN_CACHE_CPS, preparer, [] { return ChargementCache_CPS(banc().n(), 0, 0, nullptr); });
}

// The second-generation power-on: C_Mst, then the card registered (its card information file).
Statut allumer_v2() {
  uint8_t etat[4];
  const Statut s = allumer(etat);
  if (s != TOR_OK) return s;
  return OnORBILE2(banc().n(), etat);
}

void allumage_orbile2_sans_cache(benchmark::State& state, Rig& r) {
  const auto preparer = [] {
    std::filesystem::remove(banc().cache_infotech());
    return eteindre();
  };
  mesurer(state, r, "orbile2.modele", MIN_ON_V2_SANS_CACHE, preparer, allumer_v2);
}

void allumage_orbile2_avec_cache(benchmark::State& state, Rig& r) {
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
  mesurer(state, r, "orbile2.modele", MIN_ON_V2_AVEC_CACHE, preparer, allumer_v2);
}

// The first-generation-compatible file's data zone, 32 bytes, on the second-generation card.
void lecture_orbile1(benchmark::State& state, Rig& r, bool image, int minimum) {
  bool pret = false;
  const auto preparer = [&]() -> Statut {
    if (pret) return TOR_OK;
    pret = true;
    if (const Statut s = allumer_v2(); (s & 0xFF) != 0) return s;
    return image ? MemFichierEFOrbile1V2(banc().n()) : TOR_OK;
  };
  uint8_t donnees[32];
  mesurer(state, r, "orbile2_orbile1.modele", minimum, preparer,
          [&] { return LectureFichierEFOrbile1V2(banc().n(), 0, sizeof donnees, donnees); });
}

// The baseline: n bare exchanges with the CPS card (SELECT of its master file).
void echanges_nus(benchmark::State& state, Rig& r) {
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
  mesurer(state, r, "cps.modele", nombre, preparer, echanges);
}
static_assert(MIN_ON_V2_AVEC_CACHE == MIN_MST_CPS);  // one baseline serves both

// Each operation in the reader of the manager stand-in, then all of them through PC/SC (the rig's
// system root replaces the stand-in's once started: the PC/SC rows run last).
#define BANC_CARTE(nom, corps, unite)                                                    \
  void BM_##nom(benchmark::State& state) { corps(state, banc_trelm()); }                 \
  BENCHMARK(BM_##nom)->Unit(benchmark::unite)->UseRealTime();
BANC_CARTE(C_Mst_CPS, c_mst_cps, kMillisecond)
BANC_CARTE(C_Mst_Orbile2, c_mst_orbile2, kMillisecond)
BANC_CARTE(C_Mst_Scot300, c_mst_scot300, kMillisecond)
BANC_CARTE(ChargementCacheCPS, chargement_cache_cps, kMillisecond)
BANC_CARTE(AllumageOrbile2_SansCache, allumage_orbile2_sans_cache, kMillisecond)
BANC_CARTE(AllumageOrbile2_AvecCache, allumage_orbile2_avec_cache, kMillisecond)
void BM_LectureOrbile1_Image(benchmark::State& state) { lecture_orbile1(state, banc_trelm(), true, MIN_LECTURE_IMAGE); }
BENCHMARK(BM_LectureOrbile1_Image)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_LectureOrbile1_Carte(benchmark::State& state) { lecture_orbile1(state, banc_trelm(), false, MIN_LECTURE_CARTE); }
BENCHMARK(BM_LectureOrbile1_Carte)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Echanges(benchmark::State& state) { echanges_nus(state, banc_trelm()); }
BENCHMARK(BM_Echanges)
    ->Arg(1)
    ->Arg(MIN_MST_SCOT)
    ->Arg(MIN_MST_ORBILE2)
    ->Arg(MIN_MST_CPS)
    ->Arg(MIN_ON_V2_SANS_CACHE)
    ->Arg(MIN_CACHE_CPS)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#define BANC_CARTE_PCSC(nom, corps, unite)                                               \
  void BM_##nom##_PCSC(benchmark::State& state) { corps(state, banc_pcsc()); }           \
  BENCHMARK(BM_##nom##_PCSC)->Unit(benchmark::unite)->UseRealTime();
BANC_CARTE_PCSC(C_Mst_CPS, c_mst_cps, kMillisecond)
BANC_CARTE_PCSC(C_Mst_Orbile2, c_mst_orbile2, kMillisecond)
BANC_CARTE_PCSC(C_Mst_Scot300, c_mst_scot300, kMillisecond)
BANC_CARTE_PCSC(ChargementCacheCPS, chargement_cache_cps, kMillisecond)
BANC_CARTE_PCSC(AllumageOrbile2_SansCache, allumage_orbile2_sans_cache, kMillisecond)
BANC_CARTE_PCSC(AllumageOrbile2_AvecCache, allumage_orbile2_avec_cache, kMillisecond)
void BM_LectureOrbile1_Image_PCSC(benchmark::State& state) {
  lecture_orbile1(state, banc_pcsc(), true, MIN_LECTURE_IMAGE);
}
BENCHMARK(BM_LectureOrbile1_Image_PCSC)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_LectureOrbile1_Carte_PCSC(benchmark::State& state) {
  lecture_orbile1(state, banc_pcsc(), false, MIN_LECTURE_CARTE);
}
BENCHMARK(BM_LectureOrbile1_Carte_PCSC)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Echanges_PCSC(benchmark::State& state) { echanges_nus(state, banc_pcsc()); }
BENCHMARK(BM_Echanges_PCSC)
    ->Arg(1)
    ->Arg(MIN_MST_SCOT)
    ->Arg(MIN_MST_ORBILE2)
    ->Arg(MIN_MST_CPS)
    ->Arg(MIN_ON_V2_SANS_CACHE)
    ->Arg(MIN_CACHE_CPS)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string echanges(int n, const char* suffixe = "") {
  return "BM_Echanges" + std::string(suffixe) + "/" + std::to_string(n) + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> noms;  // kept alive for the rows below
  noms.reserve(64);
  std::vector<banc::Ratio> rangs;
  auto rang = [&](const std::string& quoi, const std::string& mesure, const std::string& base) {
    noms.push_back(quoi);
    const char* q = noms.back().c_str();
    noms.push_back(mesure);
    const char* m = noms.back().c_str();
    noms.push_back(base);
    rangs.push_back({q, m, noms.back().c_str()});
  };
  for (const char* suffixe : {"", "_PCSC"}) {
    const std::string v = *suffixe == '\0' ? "" : " (PC/SC)";
    const std::string s = suffixe;
    rang("C_Mst of a CPS card / its least exchanges" + v, "BM_C_Mst_CPS" + s + "/real_time", echanges(MIN_MST_CPS, suffixe));
    rang("C_Mst of a second-generation card / its least exchanges" + v, "BM_C_Mst_Orbile2" + s + "/real_time",
         echanges(MIN_MST_ORBILE2, suffixe));
    rang("C_Mst of a first-generation card / its least exchanges" + v, "BM_C_Mst_Scot300" + s + "/real_time",
         echanges(MIN_MST_SCOT, suffixe));
    rang("CPS cache load / its least exchanges" + v, "BM_ChargementCacheCPS" + s + "/real_time",
         echanges(MIN_CACHE_CPS, suffixe));
    rang("second-generation power-on, no cache / its least exchanges" + v,
         "BM_AllumageOrbile2_SansCache" + s + "/real_time", echanges(MIN_ON_V2_SANS_CACHE, suffixe));
    rang("second-generation power-on, cache hit / its least exchanges" + v,
         "BM_AllumageOrbile2_AvecCache" + s + "/real_time", echanges(MIN_ON_V2_AVEC_CACHE, suffixe));
    rang("one exchange / a first-generation-compatible read from the image" + v, echanges(1, suffixe),
         "BM_LectureOrbile1_Image" + s + "/real_time");
    rang("first-generation-compatible read from the card / one exchange" + v,
         "BM_LectureOrbile1_Carte" + s + "/real_time", echanges(1, suffixe));
  }
  std::printf("Each card answer held back %ld us; the counters give, per operation, the card's commands "
              "(apdu), the calls into the reader-access manager (appels_transport) or, through pcscd, "
              "the PC/SC calls (appels_pcsc), and the least number of card commands the operation "
              "needs (minimum_apdu).\n",
              DELAI_US);
  const int r = banc::executer(argc, argv, rangs);
  delete le_banc_pcsc;
  delete le_banc;
  return r;
}
