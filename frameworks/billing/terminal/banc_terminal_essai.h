#pragma once
// The reader terminal rig of the tests and benches: the portable-terminal simulator
// (tools/terminalsim) run on a socket with a scenario and stopped by its process id, its journal
// read back as the messages the terminal received; a terminal resource TLA1 of our reader-access
// manager (platform/trelm) under a temporary system root, its call journal counted; input zones
// of groups and fields written by hand (id on 2 bytes big-endian, coded content length, each
// field its coded length and bytes).
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support_test.h"

namespace kob::essai_terminal {

using Octets = std::vector<uint8_t>;

// Waits, at most `limite`, until `condition` holds.
template <class C>
bool attendre(C condition, std::chrono::seconds limite = std::chrono::seconds(30)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A coded length in its shortest long form past 127 (every form is read alike).
inline Octets longueur(uint64_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  if (n <= 0xFF) return {0x81, static_cast<uint8_t>(n)};
  if (n <= 0xFFFF) return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  return {0x84, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n)};
}
inline Octets groupe(uint16_t id, const std::vector<Octets>& champs) {
  Octets contenu;
  for (const Octets& c : champs) {
    const Octets l = longueur(c.size());
    contenu.insert(contenu.end(), l.begin(), l.end());
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  Octets g{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  const Octets l = longueur(contenu.size());
  g.insert(g.end(), l.begin(), l.end());
  g.insert(g.end(), contenu.begin(), contenu.end());
  return g;
}

inline Octets hexa(const std::string& ligne) {
  Octets o;
  std::istringstream mots(ligne);
  std::string mot;
  while (mots >> mot) o.push_back(static_cast<uint8_t>(std::stoul(mot, nullptr, 16)));
  return o;
}

class Simulateur {
 public:
  // `programme`: terminalsim; `scenario`: its file; `journal` empty: none kept.
  Simulateur(std::string programme, std::string scenarios) : programme_(std::move(programme)), scenarios_(std::move(scenarios)) {}
  ~Simulateur() { arreter(); }
  Simulateur(const Simulateur&) = delete;
  Simulateur& operator=(const Simulateur&) = delete;

  // True once the simulator listens on the socket.
  bool demarrer(const std::string& socket, const char* scenario, const std::string& journal) {
    namespace fs = std::filesystem;
    arreter();
    std::error_code e;
    fs::remove(socket, e);
    if (!journal.empty()) fs::remove(journal, e);
    const std::string chemin = scenarios_ + "/" + scenario;
    journal_ = journal;
    socket_ = socket;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The simulator ends with its caller, even when the caller dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (journal.empty())
        ::execl(programme_.c_str(), "terminalsim", "--ecoute", socket.c_str(), "--scenario", chemin.c_str(),
                static_cast<char*>(nullptr));
      else
        ::execl(programme_.c_str(), "terminalsim", "--ecoute", socket.c_str(), "--scenario", chemin.c_str(),
                "--journal", journal.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return attendre([&] { return fs::exists(socket); });
  }
  void arreter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    pid_ = -1;
    std::error_code e;
    std::filesystem::remove(socket_, e);
  }
  // What the terminal received and answered, byte for byte (empty without a journal).
  std::string journal() const {
    return journal_.empty() || !thelvane::test::existe(journal_) ? std::string()
                                                                   : thelvane::test::lire_fichier(journal_);
  }
  // The messages the terminal received, in order.
  std::vector<Octets> messages() const {
    std::vector<Octets> m;
    if (journal_.empty() || !thelvane::test::existe(journal_)) return m;
    std::istringstream lignes(thelvane::test::lire_fichier(journal_));
    std::string ligne;
    while (std::getline(lignes, ligne))
      if (ligne.rfind("> ", 0) == 0) m.push_back(hexa(ligne.substr(2)));
    return m;
  }

 private:
  std::string programme_;
  std::string scenarios_;
  std::string journal_;
  std::string socket_;
  pid_t pid_ = -1;
};

// The reader-access manager's libraries (from `dossier_trelm_construit`) and a trelm.ini naming
// the terminal resource TLA1 under the root; the folder where the manager looks for its
// terminals' sockets.
inline std::string installer_trelm(const thelvane::test::RacineTemporaire& racine,
                                   const std::string& dossier_trelm_construit) {
  namespace fs = std::filesystem;
  thelvane::test::creer_dossiers(racine / "Library/Frameworks");
  for (const char* nom : {"trelmclosx", "trelminosx"})
    fs::create_directory_symlink(dossier_trelm_construit + "/" + nom + ".framework",
                                 racine / "Library/Frameworks" + "/" + nom + ".framework");
  thelvane::test::ecrire_fichier(racine / "Library/Preferences/trelm.ini",
                                 "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=TLA1\r\nNom=TLA1\r\nLAD=0\r\n"
                                 "PAD=4\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
  const std::string dossier = racine / "Library/Application Support/trelm";
  thelvane::test::creer_dossiers(dossier);
  return dossier;
}

// The PC/SC test double (platform/pcsc, built in `sorties_pcsc`) at the system's PCSC.framework
// path under the root, listing the one reader `lecteur` (a name with " TL ": a portable terminal
// on PC/SC) whose escapes go to the terminal socket socket().
class DoublePcscTL {
 public:
  DoublePcscTL(const thelvane::test::RacineTemporaire& racine, const std::string& sorties_pcsc,
               const std::string& lecteur)
      : socket_(racine / "tl.terminal") {
    const std::string dossier = racine / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    std::filesystem::create_directory_symlink(sorties_pcsc + "/pcsc_factice/PCSC.framework",
                                              dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (double_ == nullptr) return;
    fonction<void (*)()>("factice_raz")();
    const std::string lecteurs = lecteur + '\0';
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")(lecteurs.data(), lecteurs.size());
    fonction<void (*)(const char*)>("factice_terminal")(socket_.c_str());
  }
  ~DoublePcscTL() {
    if (double_ != nullptr) ::dlclose(double_);
  }
  DoublePcscTL(const DoublePcscTL&) = delete;
  DoublePcscTL& operator=(const DoublePcscTL&) = delete;

  bool pret() const { return double_ != nullptr; }
  const std::string& socket() const { return socket_; }

 private:
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }
  std::string socket_;
  void* double_ = nullptr;
};

// How many lines of the manager's call journal (appels.journal in `dossier_trelm`) this process
// wrote starting with `debut` ("OuvrirSession TLA1", "FinExclu", ...).
inline int appels_gestionnaire(const std::string& dossier_trelm, const std::string& debut) {
  const std::string chemin = dossier_trelm + "/appels.journal";
  if (!thelvane::test::existe(chemin)) return 0;
  std::istringstream texte(thelvane::test::lire_fichier(chemin));
  const std::string moi = std::to_string(::getpid()) + " " + debut;
  std::string ligne;
  int n = 0;
  while (std::getline(texte, ligne)) n += ligne.rfind(moi, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace kob::essai_terminal
