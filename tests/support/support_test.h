#pragma once
// Shared test support: temporary folders, a temporary system root, whole-file helpers and
// the places of the build's outputs and generated fixtures.
#include <sys/resource.h>
#include <sys/time.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace thelvane::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at destruction.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const std::string& chemin() const { return chemin_; }
  std::string operator/(std::string_view nom) const { return chemin_ + "/" + std::string(nom); }

 private:
  std::string chemin_;
};

// A temporary folder that is also the system root (THELVANE_ROOT) while the object lives;
// /Library/Preferences is created inside it.
class RacineTemporaire : public DossierTemporaire {
 public:
  RacineTemporaire();
  ~RacineTemporaire();

 private:
  std::optional<std::string> avant_;
};

std::string lire_fichier(const std::string& chemin);
void ecrire_fichier(const std::string& chemin, std::string_view contenu);

// The contents of the files of a folder of fuzz seeds (names starting with "." left out).
std::vector<std::string> graines_du_dossier(const std::string& dossier);

// Runs `exercer` over each seed, then over `tours` changes of it drawn from `graine_alea`: one
// to four bytes replaced (at random or by a byte of `alphabet`), inserted or removed.
void exercer_graines_et_variantes(const std::vector<std::string>& graines, unsigned graine_alea,
                                  int tours, std::string_view alphabet,
                                  const std::function<void(const std::string&)>& exercer);
bool existe(const std::string& chemin);
// Runs a shell command line of the test (its own words, never outside input): its exit status
// as pclose gives it, its standard output and error in `sortie`.
int executer_commande(const std::string& commande, std::string* sortie);
// `s` quoted for the shell between apostrophes.
std::string entre_apostrophes(const std::string& s);
// Creates the folder and its parents.
void creer_dossiers(const std::string& chemin);

// Files may not grow past `octets` while the object lives: a write beyond fails with EFBIG
// (SIGXFSZ ignored), which is how tests make a write stop short.
class TailleFichierLimitee {
 public:
  explicit TailleFichierLimitee(rlim_t octets);
  ~TailleFichierLimitee();
  TailleFichierLimitee(const TailleFichierLimitee&) = delete;
  TailleFichierLimitee& operator=(const TailleFichierLimitee&) = delete;

 private:
  rlimit avant_{};
  void (*avant_signal_)(int) = nullptr;
};

// While the object lives, the process clock (the platform seam) stands still at `instant` and
// local time is UTC, so that time stamps can be compared with fixed texts.
class HorlogeFixeUtc {
 public:
  explicit HorlogeFixeUtc(timeval instant);
  ~HorlogeFixeUtc();
  HorlogeFixeUtc(const HorlogeFixeUtc&) = delete;
  HorlogeFixeUtc& operator=(const HorlogeFixeUtc&) = delete;

 private:
  std::optional<std::string> tz_;
};

// out/ of the build: frameworks in out/lib, programs in out/bin.
std::string dossier_sortie();
// The fixture trees that the build generates from fixtures/.
std::string dossier_fixtures();
// The source tree.
std::string dossier_sources();

// The tariff front's packages and signed scripts of the test norm (paths under fixtures/), each
// with the name the tables folder gives it: the workstation's requests, the front's scripts and
// the five modules' own.
inline const std::vector<std::pair<std::string, std::string>>& paquets_tarif_zuv() {
  static const std::vector<std::pair<std::string, std::string>> paquets{
      {"zuv/poste/tablesi.zuv", "tablesi.zuv"},
      {"zuv/front/scriptsi.zuv", "scriptsi.zuv"},
      {"zuv/modules/tablesu.zuv", "tablesu.zuv"},
      {"zuv/modules/tables4.zuv", "tables4.zuv"},
      {"zuv/modules/tables8.zuv", "tables8.zuv"},
      {"zuv/modules/tablesr.zuv", "tablesr.zuv"},
      {"zuv/poste/tablesrm.zuv", "tablesrm.zuv"},
      {"zuv/modules/tablesm.zuv", "tablesm.zuv"},
      {"zuv/modules/scriptsm.zuv", "scriptsm.zuv"}};
  return paquets;
}

}  // namespace thelvane::test
