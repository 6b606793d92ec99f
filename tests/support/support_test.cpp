/*
 * Gives tests guard objects over process-wide state, plus file, shell and mutation helpers. Each
 * guard changes the environment, a resource limit, a signal disposition or the clock in its
 * constructor and undoes it in its destructor, so nested guards of one kind rely on being
 * destroyed in reverse order. For seed-driven tests, graines_du_dossier loads the files through
 * lire_fichier and exercer_graines_et_variantes derives repeatable variants from them.
 */
#include "support_test.h"

#include <dirent.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "horloge_systeme.h"

namespace fs = std::filesystem;

namespace thelvane::test {

DossierTemporaire::DossierTemporaire() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the template has to
  // be a writable string.
  std::string modele = std::string(tmp && *tmp ? tmp : "/tmp") + "/thelvane-XXXXXX";
  if (mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // The error_code overload reports a failed removal through ec, so it does not throw out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(chemin_, ec);
}

RacineTemporaire::RacineTemporaire() {
  // avant_ stays disengaged when the variable was unset, which lets the destructor tell "unset"
  // from "set to an empty text".
  if (const char* r = std::getenv("THELVANE_ROOT")) avant_ = r;
  setenv("THELVANE_ROOT", chemin().c_str(), 1);
  creer_dossiers(chemin() + "/Library/Preferences");
}

RacineTemporaire::~RacineTemporaire() {
  if (avant_) setenv("THELVANE_ROOT", avant_->c_str(), 1);
  else unsetenv("THELVANE_ROOT");
}

TailleFichierLimitee::TailleFichierLimitee(rlim_t octets) {
  // SIGXFSZ ends the process by default, so it is ignored before the limit drops; the destructor
  // undoes the two in the opposite order.
  avant_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &avant_);
  rlimit limite = avant_;
  // Only the soft limit moves: an unprivileged process could not raise a lowered hard limit again.
  limite.rlim_cur = octets;
  setrlimit(RLIMIT_FSIZE, &limite);
}

TailleFichierLimitee::~TailleFichierLimitee() {
  setrlimit(RLIMIT_FSIZE, &avant_);
  std::signal(SIGXFSZ, avant_signal_);
}

namespace {
timeval& instant_fixe() {
  static timeval t{};
  return t;
}
}  // namespace

HorlogeFixeUtc::HorlogeFixeUtc(timeval instant) {
  if (const char* tz = std::getenv("TZ")) tz_ = tz;
  setenv("TZ", "UTC", 1);
  tzset();
  instant_fixe() = instant;
  // The lambda captures nothing, so the instant it returns has to live in static storage, shared
  // by all guards.
  plateforme::remplacer_horloge([] { return instant_fixe(); });
}

HorlogeFixeUtc::~HorlogeFixeUtc() {
  plateforme::remplacer_horloge(nullptr);
  if (tz_) setenv("TZ", tz_->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

std::string lire_fichier(const std::string& chemin) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void ecrire_fichier(const std::string& chemin, std::string_view contenu) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
}

bool existe(const std::string& chemin) {
  std::error_code ec;
  return fs::exists(chemin, ec);
}

void creer_dossiers(const std::string& chemin) { fs::create_directories(chemin); }

std::string dossier_sortie() { return THELVANE_OUT_DIR; }
std::string dossier_fixtures() { return THELVANE_FIXTURES_DIR; }
std::string dossier_sources() { return THELVANE_SOURCE_DIR; }

std::vector<std::string> graines_du_dossier(const std::string& dossier) {
  std::vector<std::string> contenus;
  if (DIR* d = ::opendir(dossier.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') contenus.push_back(lire_fichier(dossier + "/" + e->d_name));
    ::closedir(d);
  }
  return contenus;
}

void exercer_graines_et_variantes(const std::vector<std::string>& graines, unsigned graine_alea,
                                  int tours, std::string_view alphabet,
                                  const std::function<void(const std::string&)>& exercer) {
  std::mt19937 alea(graine_alea);
  for (const std::string& s : graines) {
    exercer(s);
    if (s.empty()) continue;
    for (int k = 0; k < tours; ++k) {
      std::string m = s;
      const int changements = 1 + static_cast<int>(alea() % 4);
      for (int j = 0; j < changements; ++j) {
        const std::size_t i = alea() % m.size();
        switch (alea() % 4) {
          case 0: m[i] = static_cast<char>(alea()); break;
          case 1: m[i] = alphabet.empty() ? '\0' : alphabet[alea() % alphabet.size()]; break;
          case 2: m.insert(i, 1, static_cast<char>(alea() % 3)); break;
          default: m.erase(i, 1); break;
        }
        // Removing the byte of a one-byte variant empties it, and the next `% m.size()` would
        // divide by zero; the variant restarts from the seed.
        if (m.empty()) m = s;
      }
      exercer(m);
    }
  }
}

int executer_commande(const std::string& commande, std::string* sortie) {
  FILE* p = ::popen((commande + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char tampon[512];
  sortie->clear();
  while (std::fgets(tampon, sizeof tampon, p) != nullptr) *sortie += tampon;
  return ::pclose(p);
}

std::string entre_apostrophes(const std::string& s) {
  std::string r = "'";
  // An apostrophe closes the quotes, is escaped, then reopens them: it's becomes 'it'\''s'.
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

}  // namespace thelvane::test
