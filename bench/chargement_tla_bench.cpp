// The portable reader terminal's loads against the portable-terminal simulator, each beside as
// many loopback round trips of the same message sizes whose bytes are memcpy'd into the message,
// measured in the same run, the ratios printed at the end:
// - a 10 MB software load (KOB_ChargerAppli, blocks of 4088 bytes: 2566 blocks and the request)
//   beside 2567 round trips of 4096 bytes;
// - a 99-invoice transfer (bodies of 1500 bytes, blocks of 1018: 198 invoice messages and the
//   request) beside 199 round trips of 1024 bytes;
// - a 99-invoice load (KOB_ChargerFacturesPdT, FSE of 512 bytes on a terminal that ciphers: two
//   cipher messages per invoice, the request, one invoice message each) beside 298 round trips of
//   1024 bytes.
// kobosx runs over its real frame with the built siblings bound, the terminal reached through our
// reader-access manager under a temporary system root, the simulator answering without a journal.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_lecteurs.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "chargeur_tables.h"
#include "configuration_torval.h"
#include "cycle_vie.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "rapport_ratios.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "support_test.h"
#include "transfert_factures_pdt.h"
#include "zone_sortie.h"

namespace {

using kob::essai_terminal::Octets;

constexpr std::size_t TAILLE_LOGICIEL = 10u << 20;
constexpr int ECHANGES_LOGICIEL = 2567;
constexpr std::size_t MESSAGE_LOGICIEL = 4096;
constexpr int FACTURES = 99;
constexpr int ECHANGES_FACTURES = 2 * FACTURES + 1;
constexpr std::size_t MESSAGE_FACTURE = 1024;
constexpr int ECHANGES_CHARGEMENT_FACTURES = 3 * FACTURES + 1;

uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

void ajouter_groupe(Octets& zone, uint16_t id, const std::vector<Octets>& champs) {
  const Octets g = kob::essai_terminal::groupe(id, champs);
  zone.insert(zone.end(), g.begin(), g.end());
}

// The rig: the manager's libraries and trelm.ini under a temporary root, the test norm loaded,
// the simulator listening for TLA1 with the scenario asked.
struct Banc {
  thelvane::test::RacineTemporaire racine;
  std::unique_ptr<kob::test::Lie> lie;
  std::string dossier_trelm;
  kob::essai_terminal::Simulateur simulateur{TERMINALSIM, TERMINAUX_SIMULES};
  std::string scenario;
  bool pret = false;
  kob::test::EnvironnementScripts scripts;
  bool scripts_prets = false;

  Banc() {
    lie = std::make_unique<kob::test::Lie>();
    if (lie->statut() != 0) return;
    dossier_trelm = kob::essai_terminal::installer_trelm(racine, TRELM_DOSSIER);
    if (kob::usLECChargerTrelm() != 0) return;
    kob::etat_kob().usEtatTRELM = 0;
    VersionsPdT versions{"0812", "                ", "0800"};
    if (usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions) != 0) return;
    if (carte::ConfigTORVAL(nullptr) != 0) return;
    if (usGTAddLAD("TLA1", 0, 4, 1, 1) != 0) return;
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    kob::etat_initialisation().usEtatInitialisation = 0;
    pret = true;
  }
  ~Banc() {
    simulateur.arreter();
    if (scripts_prets) {
      KOB_LIE(MC_usTermLIB)();
      scripts.arreter();
    }
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
  }
  // For the invoice load: the tests' business scripts and the norm's dictionary.
  bool preparer_factures() {
    if (scripts_prets) return true;
    scripts.demarrer(racine, {"chiffre", "verschif", "factpdt"});
    if (kob::environnement_scripts().contextJS == nullptr) return false;
    thelvane::test::ecrire_fichier(
        (racine / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    if (KOB_LIE(MC_usInitLIB)(nullptr, nullptr) != 0) return false;
    scripts_prets = true;
    return true;
  }
  // The simulator with that scenario, no journal (started again only for another scenario).
  bool demarrer(const char* nom) {
    if (scenario == nom) return true;
    scenario.clear();
    if (!simulateur.demarrer(dossier_trelm + "/TLA1.terminal", nom, "")) return false;
    scenario = nom;
    return true;
  }
};

// Made on first use, torn down by main() while the framework's own globals still live.
std::unique_ptr<Banc>& banc_courant() {
  static std::unique_ptr<Banc> b;
  return b;
}
Banc& le_banc() {
  if (!banc_courant()) banc_courant() = std::make_unique<Banc>();
  return *banc_courant();
}

void BM_chargement_logiciel_10Mo(benchmark::State& state) {
  Banc& b = le_banc();
  if (!b.pret || !b.demarrer("charge_logiciel.txt")) return state.SkipWithError("rig not ready");
  Octets zone;
  ajouter_groupe(zone, 51, {Octets{'A', 'P', 'P'}, Octets{'0', '1', '0', '0'}, Octets(TAILLE_LOGICIEL, 0x5A)});
  uint8_t* bloc = zone.data();
  uint64_t taille = zone.size();
  for (auto _ : state)
    if (KOB_ChargerAppli("TLA1", 1, &bloc, &taille) != 0) return state.SkipWithError("load failed");
}
BENCHMARK(BM_chargement_logiciel_10Mo)->Unit(benchmark::kMillisecond);

void BM_transfert_99_factures(benchmark::State& state) {
  Banc& b = le_banc();
  if (!b.pret || !b.demarrer("charge_factures.txt")) return state.SkipWithError("rig not ready");
  Octets zone;
  for (int i = 0; i < FACTURES; ++i) ajouter_groupe(zone, 152, {Octets(10, 'e'), Octets(1500, 'B')});
  uint8_t* bloc = zone.data();
  uint64_t taille = zone.size();
  const auto& mgc = carte::etat_mgc();
  uint16_t lecteur = 0;
  if (L_Init("TLA1", 1, mgc.tempoExcluOT, mgc.repetitionExcluOT, &lecteur) != 0)
    return state.SkipWithError("reader not initialised");
  kob::TransfertFactures t;
  t.pcIdentifiant = "123456789";
  t.usNbFSE = FACTURES;
  t.bModele140 = 1;
  t.tTravail = kob::ZData{1, &bloc, &taille};
  for (auto _ : state)
    if (kob::usTLATransfererFactures(lecteur, 0, t) != 0) return state.SkipWithError("transfer failed");
}
BENCHMARK(BM_transfert_99_factures)->Unit(benchmark::kMillisecond);

// An invoice of records 2A, 3A, 4A and 5A, which the terminal of charge_factures_chiffre.txt
// ciphers in two chunks.
Octets facture_b2() {
  Octets f(512, 'f');
  for (int r = 0; r < 4; ++r) {
    f[128 * r] = static_cast<uint8_t>('2' + r);
    f[128 * r + 35] = 'A';
  }
  return f;
}

void BM_chargement_99_factures(benchmark::State& state) {
  Banc& b = le_banc();
  if (!b.pret || !b.preparer_factures() || !b.demarrer("charge_factures_chiffre.txt"))
    return state.SkipWithError("rig not ready");
  Octets zone;
  for (int i = 0; i < FACTURES; ++i) ajouter_groupe(zone, 152, {Octets(32, 'r'), facture_b2()});
  uint8_t* bloc = zone.data();
  uint64_t taille = zone.size();
  for (auto _ : state) {
    uint8_t* blocs[1] = {};
    uint64_t tailles[1] = {};
    int16_t nb = 1;
    const uint16_t r = KOB_ChargerFacturesPdT("TLA1", "123456789", 1, &bloc, &taille, &nb, blocs, tailles);
    kob::ZData sortie{nb, blocs, tailles};
    kob::usMEMLibererZone(&sortie);
    if (r != 0) return state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_chargement_99_factures)->Unit(benchmark::kMillisecond);

// Round trips over a local socket pair: the message built by memcpy from a source buffer, sent
// with its two-byte length, echoed as a two-byte answer by a thread.
void aller_retours(benchmark::State& state, int echanges, std::size_t taille) {
  int paire[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, paire) != 0) return state.SkipWithError("socketpair");
  std::thread echo([fd = paire[1], taille] {
    std::vector<uint8_t> tampon(taille + 2);
    for (;;) {
      std::size_t lu = 0;
      while (lu < tampon.size()) {
        const ssize_t n = ::read(fd, tampon.data() + lu, tampon.size() - lu);
        if (n <= 0) return;
        lu += static_cast<std::size_t>(n);
      }
      const uint8_t reponse[4] = {0, 2, 0, 0};
      if (::write(fd, reponse, sizeof reponse) != sizeof reponse) return;
    }
  });
  const Octets source(taille, 0x5A);
  Octets message(taille + 2);
  message[0] = static_cast<uint8_t>(taille >> 8);
  message[1] = static_cast<uint8_t>(taille);
  uint8_t reponse[4];
  for (auto _ : state)
    for (int i = 0; i < echanges; ++i) {
      std::memcpy(message.data() + 2, source.data(), taille);
      if (::write(paire[0], message.data(), message.size()) != static_cast<ssize_t>(message.size()))
        return state.SkipWithError("write");
      std::size_t lu = 0;
      while (lu < sizeof reponse) {
        const ssize_t n = ::read(paire[0], reponse + lu, sizeof reponse - lu);
        if (n <= 0) return state.SkipWithError("read");
        lu += static_cast<std::size_t>(n);
      }
    }
  ::shutdown(paire[0], SHUT_RDWR);
  ::close(paire[0]);
  echo.join();
  ::close(paire[1]);
}

void BM_aller_retours_logiciel(benchmark::State& state) { aller_retours(state, ECHANGES_LOGICIEL, MESSAGE_LOGICIEL); }
BENCHMARK(BM_aller_retours_logiciel)->Unit(benchmark::kMillisecond);

void BM_aller_retours_factures(benchmark::State& state) { aller_retours(state, ECHANGES_FACTURES, MESSAGE_FACTURE); }
BENCHMARK(BM_aller_retours_factures)->Unit(benchmark::kMillisecond);

void BM_aller_retours_chargement_factures(benchmark::State& state) {
  aller_retours(state, ECHANGES_CHARGEMENT_FACTURES, MESSAGE_FACTURE);
}
BENCHMARK(BM_aller_retours_chargement_factures)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int r = banc::executer(argc, argv,
                               {{"10 MB software load", "BM_chargement_logiciel_10Mo", "BM_aller_retours_logiciel"},
                                {"99-invoice transfer", "BM_transfert_99_factures", "BM_aller_retours_factures"},
                                {"99-invoice load", "BM_chargement_99_factures",
                                 "BM_aller_retours_chargement_factures"}});
  banc_courant().reset();
  return r;
}
