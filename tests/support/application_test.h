#pragma once
// End-to-end support: a generated application folder holding a copy of the built bundle, the
// headless program started on it, a free loopback port and a loopback client.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support_test.h"

namespace thelvane::test {

// A loopback port that was free a moment ago, below the kernel's ephemeral ports.
int port_libre();

// "<folder>/ThelvaneOSX.app" copied from the build and the working directories named.
class DossierApplication {
 public:
  explicit DossierApplication(std::initializer_list<const char*> repertoires);

  // Writes the profile "ThelvaneOSX.ini" of the folder.
  void profil(std::string_view texte) const;
  std::string chemin(std::string_view nom) const { return racine_ / nom; }
  const DossierTemporaire& racine() const { return racine_; }

 private:
  DossierTemporaire racine_;
};

// The real kobosx in the folder: "lib/<name>.framework" linked to the built card-system
// frameworks, the generated norm and business scripts in "Tables", and korum.ini naming them,
// the working directory "travail", the test signing key, the manager's trace folder "mgc" and,
// when `trace` is given, kobosx's trace file. The folder holds "Tables", "lib", "travail" and
// "mgc"; the profile's `KOB_lib` is the caller's.
void installer_kobosx(const DossierApplication& dossier, const std::string& trace = "");

// The CPS card's token (a copy of the build's: holder code 1234) in "<folder>/jeton", behind the
// PKCS#11 module stand-in of the system root "<folder>/racine", the card present in reader LECT1
// while "racine/cps.present" exists. The module itself is installer_module_pkcs11's.
void installer_jeton_cps(const DossierApplication& dossier);

// Starts the folder's program (ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX) with its standard
// output in "<folder>/sortie.txt" and THELVANE_ROOT at "<folder>/racine". With `entree`, its
// standard input is a pipe whose writing end is returned there. Returns the process id.
pid_t lancer_application(const DossierApplication& dossier, int* entree = nullptr);

// Asks the process to stop (SIGTERM), waits up to five seconds, then kills it and reaps it.
void arreter_application(pid_t pid);

// A file's content, empty while it does not exist.
std::string contenu_ou_vide(const std::string& chemin);

// Whether an analysis trace reports an error ("Erreur") outside its start-up line that names
// the services still on their fallback ("Services non installés : ..."), whose names are no
// errors even when they hold the word.
bool analyse_signale_erreur(const std::string& analyse);

// Whether `texte` shows up in `fichier` within a minute.
bool attendre_texte(const std::string& fichier, const std::string& texte);

// The folder's program started (as lancer_application, with its standard input a pipe) and its
// worker thread seen running ("Thread begins..." in sortie.txt). A start that does not come
// leaves the process killed and reaped and `echec` holding its output and Analyse.txt.
struct Demarrage {
  pid_t pid = -1;
  int entree = -1;
  std::string echec;
};
Demarrage demarrer_application(const DossierApplication& dossier);

// The start-up report of the headless application on a bare installation (no frameworks, an
// interface folder, the analysis file on): its line "Services non installés : …", which names
// every service still on its fallback; "ECHEC <why>" when the program did not start, empty when
// the start wrote no such line (every service installed).
std::string rapport_services_non_installes();

// The exit status once the program has ended by itself within a minute (128 + the signal when a
// signal ended it; -1 when it had to be killed).
int terminaison(pid_t pid);

// A generated application folder and a free loopback port for the server its profile turns on;
// the program runs on it from demarrer() until the object ends (then stopped as above).
class ApplicationEnService {
 public:
  explicit ApplicationEnService(std::initializer_list<const char*> repertoires);
  ~ApplicationEnService();
  ApplicationEnService(const ApplicationEnService&) = delete;
  ApplicationEnService& operator=(const ApplicationEnService&) = delete;

  void demarrer();
  const DossierApplication& dossier() const { return dossier_; }
  std::string chemin(std::string_view nom) const { return dossier_.chemin(nom); }
  int port() const { return port_; }
  // The running program's process id (-1 before demarrer()).
  pid_t pid() const { return pid_; }

 private:
  DossierApplication dossier_;
  int port_;
  pid_t pid_ = -1;
};

// One connection to a server on the loopback interface.
class ClientBoucleLocale {
 public:
  // Connects to `port`, retrying for `attente` while nothing listens yet (one attempt when
  // zero); a failure to connect is a test failure. Each wait for bytes lasts `delai_reception`.
  ClientBoucleLocale(int port, std::chrono::milliseconds attente,
                     std::chrono::milliseconds delai_reception);
  ~ClientBoucleLocale();
  ClientBoucleLocale(const ClientBoucleLocale&) = delete;
  ClientBoucleLocale& operator=(const ClientBoucleLocale&) = delete;

  // Sends everything (a short send is a test failure).
  void envoyer(const std::string& octets);
  // Sends what the server takes before it drops the client.
  void envoyer_tant_que_possible(const std::string& octets);
  // Everything received until the server ends the connection, `attendu` bytes arrived or
  // (when not empty) the text ends with `fin`; what arrived before a silent delay otherwise.
  std::string recevoir(std::string_view fin = {}, std::size_t attendu = SIZE_MAX);
  // One request of the command protocol: the request with its end marker "\r\n.\r\n" sent, the
  // answer received up to its own end marker (kept).
  std::string demander(const std::string& requete);
  // True once the server has ended the connection.
  bool ferme() const { return ferme_; }
  int socket() const { return socket_; }

 private:
  int socket_ = -1;
  bool ferme_ = false;
  int delai_reception_ms_;
};

}  // namespace thelvane::test
