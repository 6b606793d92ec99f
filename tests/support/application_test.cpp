/*
 * Builds a throwaway application folder, runs the headless program in it as a child process and
 * talks to it over loopback TCP. A DossierApplication is filled first (profile, then optionally
 * the frameworks or the card token), since the program is started on that folder as it stands.
 * Start-up is observed from outside, by polling the output file or by retrying a connection. The
 * process id then ties the calls together: each child must be reaped once, by arreter_application,
 * by terminaison or by a failed demarrer_application.
 */
#include "application_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace thelvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port below the kernel's range of ephemeral ports: a port the kernel hands out (bind to 0)
// can be given again to any outgoing connection of a test running beside this one before the
// application listens on it. The search starts at a place drawn from the process id, so tests
// running side by side start apart, and a port is taken only once a bind on it succeeds.
// A port handed out is also claimed for the life of this process by a lock on a file named by
// the port in a folder the test programs share: between the check and the application's own
// bind, no other test program hands out the same port.
namespace {

// The lock belongs to this particular opening of the file, so a second call for the same port is
// refused even within this process, and port_libre does not hand out a port twice.
bool reserver(int port) {
  const char* tmp = std::getenv("TMPDIR");
  // The user id in the name gives each user a folder of their own, as mode 0700 shuts the others
  // out.
  const std::string dossier = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/thelvane-ports-" + std::to_string(getuid());
  ::mkdir(dossier.c_str(), 0700);
  const std::string fichier = dossier + "/" + std::to_string(port);
  // Close-on-exec keeps the started application from inheriting the descriptor, which would make
  // the claim outlast this process.
  const int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no claim possible: the bind check alone decides
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // kept open: the claim lasts until this process ends
}

}  // namespace

int port_libre() {
  int bas = 32768;
  // The file holds the range's two bounds; only the lower one is read. Where it is missing or
  // unreadable, 32768 stands.
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &bas) != 1) bas = 32768;
    std::fclose(f);
  }
  constexpr int kPremier = 10000;
  // With 32768 the search covers ports 10000 to 32767; with a bound of 11000 or less it covers
  // 10000 to 65535.
  if (bas <= kPremier + 1000) bas = 65536;  // no room below the range: any port outside it
  static int appels = 0;
  const int etendue = bas - kPremier;
  // Unsigned arithmetic wraps instead of overflowing, and the call counter moves the start for
  // later calls. Process 1000 on its first call, with a span of 22768: 7919000 % 22768 = 18504, so
  // port 28504 is tried first.
  const int depart = static_cast<int>((static_cast<unsigned>(getpid()) * 7919u +
                                       static_cast<unsigned>(appels++) * 104729u) %
                                      static_cast<unsigned>(etendue));
  // The modulo wraps past the top back to 10000, so each port of the span is tried once at most.
  for (int k = 0; k < etendue; ++k) {
    const int port = kPremier + (depart + k) % etendue;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool libre = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The probe must be closed before the port is returned, or the application could not bind it.
    close(s);
    if (libre && reserver(port)) return port;
  }
  ADD_FAILURE() << "no free port below " << bas;
  return 0;
}

// Folders are created one level at a time: a nested name needs its parent earlier in the list. A
// name given twice does no harm.
DossierApplication::DossierApplication(std::initializer_list<const char*> repertoires) {
  fs::copy(dossier_sortie() + "/ThelvaneOSX.app", racine_ / "ThelvaneOSX.app",
           fs::copy_options::recursive);
  for (const char* d : repertoires) fs::create_directory(racine_ / d);
}

void DossierApplication::profil(std::string_view texte) const {
  ecrire_fichier(racine_ / "ThelvaneOSX.ini", texte);
}

// The folder "lib" must exist already, since making a link does not create its parent.
void installer_kobosx(const DossierApplication& dossier, const std::string& trace) {
  for (const char* nom : {"kobosx", "kobcommonosx", "sessionosx", "kobjsosx", "kobscriptosx"}) {
    const std::string bundle = std::string(nom) + ".framework";
    fs::create_directory_symlink(dossier_sortie() + "/lib/" + bundle,
                                 dossier.chemin("lib/" + bundle));
  }
  const std::string fixtures = dossier_fixtures() + "/";
  // Each pair is a path among the fixtures and the flat name it takes in "Tables".
  for (const auto& [source, nom] : {std::pair<const char*, const char*>{"norme/tablebin.kob",
                                                                        "tablebin.kob"},
                                    {"norme/tablebin.smc", "tablebin.smc"},
                                    {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
                                    {"scripts/installation/scripts.sms", "scripts.sms"},
                                    {"scripts/metier/scripts.kob", "scripts.kob"}})
    ecrire_fichier(dossier.chemin(std::string("Tables/") + nom), lire_fichier(fixtures + source));
  // Without a trace path the key is left out altogether rather than written empty.
  ecrire_fichier(dossier.chemin("korum.ini"),
                 "[commun]\r\nRepertoireTable=" + dossier.chemin("Tables") +
                     "\r\nRepertoireTravail=" + dossier.chemin("travail") +
                     "\r\nFichierCleSignature=" + fixtures + "cles/essai.pub" +
                     (trace.empty() ? std::string() : "\r\nfichiertrace=" + trace) +
                     "\r\n[kob]\r\nrepertoiretable=" + dossier.chemin("Tables") +
                     "\r\n[mgc]\r\nRepertoireConfigTrace=" + dossier.chemin("mgc") + "\r\n");
}

// The parent folder is made before the copy, which creates only the last level. The configuration
// holds absolute paths, so it is written anew for each folder.
void installer_jeton_cps(const DossierApplication& dossier) {
  const std::string jeton = dossier.chemin("jeton");
  const std::string racine = dossier.chemin("racine");
  creer_dossiers(jeton);
  fs::copy(dossier_fixtures() + "/jeton_cps/jetons", jeton + "/jetons", fs::copy_options::recursive);
  ecrire_fichier(jeton + "/softhsm2.conf", "directories.tokendir = " + jeton +
                                               "/jetons\nobjectstore.backend = file\nlog.level = ERROR\n");
  ecrire_fichier(racine + "/cps.present", "");
  // This "racine" is the folder lancer_application passes as THELVANE_ROOT, which is how the
  // program comes to see this configuration.
  ecrire_fichier(racine + "/usr/local/lib/p11proxy.conf",
                 "softhsm_conf = " + jeton + "/softhsm2.conf\nlecteur = LECT1 | " + racine + "/cps.present\n");
}

pid_t lancer_application(const DossierApplication& dossier, int* entree) {
  int tube[2] = {-1, -1};
  if (entree != nullptr) {
    EXPECT_EQ(pipe(tube), 0);
  }
  const std::string programme = dossier.chemin("ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX");
  const std::string sortie = dossier.chemin("sortie.txt");
  const std::string racine_systeme = dossier.chemin("racine");
  // From here two processes run the same code: the child must leave through execl or _exit, never
  // by returning into the test program.
  const pid_t pid = fork();
  if (pid == 0) {
    if (entree != nullptr) {
      // Once duplicated, both original ends are closed. A writing end left open in the child would
      // keep its standard input from ever reaching end of file when the test closes its own.
      dup2(tube[0], STDIN_FILENO);
      close(tube[0]);
      close(tube[1]);
    }
    // Opening for writing empties the output of an earlier start in the same folder, so
    // attendre_texte cannot match old text. Standard error stays the test's own.
    FILE* f = std::fopen(sortie.c_str(), "wb");
    if (f == nullptr) _exit(126);
    dup2(fileno(f), STDOUT_FILENO);
    setenv("THELVANE_ROOT", racine_systeme.c_str(), 1);
    execl(programme.c_str(), programme.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output inherited
    // from the test; terminaison would report 127 here, or 126 when the output file could not be
    // opened.
    _exit(127);
  }
  if (entree != nullptr) {
    // The parent keeps just the writing end, which the caller must close.
    close(tube[0]);
    *entree = tube[1];
  }
  return pid;
}

void arreter_application(pid_t pid) {
  // Also covers a program that was never started: kill would take 0 as the whole process group and
  // -1 as every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // waitpid gives 0 while the child still runs, so the loop ends as soon as it stops, or after 500
  // waits of 10 ms.
  for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(10ms);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string contenu_ou_vide(const std::string& chemin) {
  return fs::exists(chemin) ? lire_fichier(chemin) : "";
}

// Looks at one line at a time, so the start-up line excuses only itself: "Erreur" on the next line
// still counts. A last line without a newline is examined too.
bool analyse_signale_erreur(const std::string& analyse) {
  std::size_t debut = 0;
  while (debut < analyse.size()) {
    std::size_t fin = analyse.find('\n', debut);
    if (fin == std::string::npos) fin = analyse.size();
    const std::string_view ligne(analyse.data() + debut, fin - debut);
    // Searching backwards from position 0 can match only at the start of the line. The accented
    // letter is a single Latin-1 byte, as in the profile texts.
    if (ligne.rfind("Services non install\xE9s : ", 0) != 0 &&
        ligne.find("Erreur") != std::string_view::npos)
      return true;
    debut = fin + 1;
  }
  return false;
}

// The whole file is read again on each try, so a text written in two pieces is found once the
// second arrives.
bool attendre_texte(const std::string& fichier, const std::string& texte) {
  for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(20ms)) {
    if (contenu_ou_vide(fichier).find(texte) != std::string::npos) return true;
  }
  return false;
}

int terminaison(pid_t pid) {
  for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(20ms)) {
    int etat = 0;
    // Success also reaps the child, so the id must not be waited for again. A program ended by
    // SIGTERM (15) gives 143.
    if (waitpid(pid, &etat, WNOHANG) == pid)
      return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

ApplicationEnService::ApplicationEnService(std::initializer_list<const char*> repertoires)
    : dossier_(repertoires), port_(port_libre()) {}

// Does nothing when demarrer() was never called, as pid_ is still -1.
ApplicationEnService::~ApplicationEnService() { arreter_application(pid_); }

// An empty echec means the start succeeded; the running process and the pipe's writing end then
// belong to the caller.
Demarrage demarrer_application(const DossierApplication& dossier) {
  Demarrage d;
  d.pid = lancer_application(dossier, &d.entree);
  if (d.pid <= 0) {
    d.echec = "the program could not be started";
    return d;
  }
  const std::string sortie = dossier.chemin("sortie.txt");
  if (attendre_texte(sortie, "Thread begins...")) return d;
  kill(d.pid, SIGKILL);
  waitpid(d.pid, nullptr, 0);
  close(d.entree);
  // Both files are read after the process has been reaped, when it can no longer add to them.
  d.echec = contenu_ou_vide(sortie) + "\n" + contenu_ou_vide(dossier.chemin("Analyse.txt"));
  return d;
}

// Returns without waiting for the server to listen; a ClientBoucleLocale given a waiting time
// bridges that gap by retrying.
void ApplicationEnService::demarrer() { pid_ = lancer_application(dossier_); }

ClientBoucleLocale::ClientBoucleLocale(int port, std::chrono::milliseconds attente,
                                       std::chrono::milliseconds delai_reception)
    : delai_reception_ms_(static_cast<int>(delai_reception.count())) {
  const auto fin = std::chrono::steady_clock::now() + attente;
  for (;;) {
    // Each attempt takes a new socket, since one whose connect failed cannot be relied on for
    // another.
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
    close(socket_);
    socket_ = -1;
    // The deadline is tested after the attempt, so a zero wait still connects once. On giving up,
    // socket_ is -1 and the destructor closes nothing.
    if (std::chrono::steady_clock::now() >= fin) break;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "nothing listened on port " << port;
}

ClientBoucleLocale::~ClientBoucleLocale() {
  if (socket_ >= 0) close(socket_);
}

void ClientBoucleLocale::envoyer(const std::string& octets) {
  // MSG_NOSIGNAL turns a connection closed by the server into an error to report; without it
  // SIGPIPE would end the test program. A failure leaves this method only, not the calling test.
  ASSERT_EQ(send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(octets.size()));
}

void ClientBoucleLocale::envoyer_tant_que_possible(const std::string& octets) {
  // The result is dropped on purpose: a short or refused send is an accepted outcome here.
  [[maybe_unused]] ssize_t n = send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL);
}

std::string ClientBoucleLocale::demander(const std::string& requete) {
  envoyer(requete + "\r\n.\r\n");
  return recevoir("\r\n.\r\n");
}

std::string ClientBoucleLocale::recevoir(std::string_view fin, std::size_t attendu) {
  std::string texte;
  char morceau[65536];
  // The marker is looked for at the end of all the text so far, so one split between two reads,
  // "\r\n." then "\r\n", is still recognised.
  while (texte.size() < attendu && (fin.empty() || !std::string_view(texte).ends_with(fin))) {
    pollfd p{socket_, POLLIN, 0};
    // The delay starts again with each piece received, so it limits silence and not the whole
    // answer. Running out of time leaves ferme_ false.
    if (poll(&p, 1, delai_reception_ms_) <= 0) break;
    const ssize_t n = recv(socket_, morceau, sizeof morceau, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as the
    // connection's end.
    if (n <= 0) {
      ferme_ = true;
      break;
    }
    texte.append(morceau, static_cast<std::size_t>(n));
  }
  return texte;
}

std::string rapport_services_non_installes() {
  DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const Demarrage d = demarrer_application(dossier);
  if (d.pid <= 0) return "ECHEC " + d.echec;
  // The program is stopped before its analysis file is read, and the line is returned as a copy
  // because the folder object goes away with this function.
  arreter_application(d.pid);
  const std::string analyse = contenu_ou_vide(dossier.chemin("Analyse.txt"));
  const std::size_t debut = analyse.find("Services non install\xE9s : ");
  if (debut == std::string::npos) return std::string();
  // The length runs up to the newline, which is left out; without a newline the count is cut to
  // the end of the text.
  return analyse.substr(debut, analyse.find('\n', debut) - debut);
}

}  // namespace thelvane::test
