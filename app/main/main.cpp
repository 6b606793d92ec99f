// ThelvaneOSX: the main thread starts the application, then waits for the end of the run while
// the worker thread does the work. Headless by default; with the option "--fenetre", the
// application's window on GTK 3 and WebKitGTK instead.
//
// The window lives in a program of its own beside this one in the bundle (Contents/MacOS/
// ThelvaneOSX-fenetre, built from this file with the GTK shell linked in, when GTK was found):
// the headless program maps none of the window's libraries, and replaces itself by the window's
// program (exec, same arguments, same process id) when "--fenetre" asks for the window.
//
// Driving it without a window: each line read from standard input stands for a user action on
// the main thread: a number stores that command code as pending (as a menu item's tag would),
// with no parameter; a number followed by blanks and a text stores the code with that text as
// its parameter (as a caller sets the parameter before it posts a command: the commands that act
// on the item their parameter names, such as 8124 and 9124); "quitter" asks the application to
// terminate (as its Quit menu item would). Codes typed faster than the commands run (several
// lines in one write) are each run, in order. The end of the input only stops the reading.
//
// The main thread also serves the headless shell's main queue: the worker thread hands it the
// dialogs it shows, and their answers are stored from here, as a user's click would be.
//
// The run ends on a quit request (from the input, a command or a host program through the
// shell port) or on SIGTERM, SIGINT or SIGHUP; the shutdown then stops and joins the worker
// thread before anything is released. Those signals are blocked in every thread and taken on
// the main thread alone.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "application.h"
#include "boucle.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "retour_dialogue.h"
#ifdef THELVANE_FENETRE_GTK
#include "coquille_gtk.h"
#endif

namespace {

std::string_view sans_blancs(std::string_view texte) {
  while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t')) texte.remove_prefix(1);
  while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t' || texte.back() == '\r'))
    texte.remove_suffix(1);
  return texte;
}

#ifndef THELVANE_FENETRE_GTK
// Replaces the process by the window's program found beside this one (the folder of
// /proc/self/exe, so that a copied bundle runs its own), with the same arguments. Returns only
// when that cannot be done, having said why on the error output: a window asked for and missing
// is a failed start, never a silent headless one.
int executer_programme_fenetre(char** argv) {
  std::string programme(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", programme.data(), programme.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= programme.size()) {
    std::fprintf(stderr, "ThelvaneOSX : fenêtre indisponible, programme introuvable : %s\n",
                 std::strerror(n < 0 ? errno : ENAMETOOLONG));
    return 1;
  }
  programme.resize(static_cast<std::size_t>(n));
  programme.erase(programme.rfind('/') + 1);
  programme += THELVANE_PROGRAMME_FENETRE;
  execv(programme.c_str(), argv);
  std::fprintf(stderr, "ThelvaneOSX : fenêtre indisponible, %s : %s\n", programme.c_str(),
               std::strerror(errno));
  return 1;
}
#endif

// One input line: a command code, a command code and its parameter, or "quitter".
void action(std::string_view ligne) {
  ligne = sans_blancs(ligne);
  if (ligne.empty()) return;
  if (ligne == "quitter") {
    QuitterApplication(0);
    return;
  }
  int32_t code = 0;
  auto [fin, erreur] = std::from_chars(ligne.data(), ligne.data() + ligne.size(), code);
  const std::string_view reste = ligne.substr(static_cast<std::size_t>(fin - ligne.data()));
  if (erreur != std::errc() || (!reste.empty() && reste.front() != ' ' && reste.front() != '\t')) {
    std::fprintf(stderr, "Action inconnue : %.*s\n", static_cast<int>(ligne.size()),
                 ligne.data());
    return;
  }
  // A command's parameter is its own: a code typed without one runs with none, never with the
  // parameter an earlier command was given.
  DefinirCommandeEnAttente(code, std::string(sans_blancs(reste)));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fenetre") != 0) continue;
#ifdef THELVANE_FENETRE_GTK
    return thelvane::coquille::Fenetre_Executer(argc, argv);
#else
    return executer_programme_fenetre(argv);
#endif
  }
  // Line by line, so that whoever watches the output (a log, a test) sees each line as written.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  sigset_t signaux;
  sigemptyset(&signaux);
  sigaddset(&signaux, SIGTERM);
  sigaddset(&signaux, SIGINT);
  sigaddset(&signaux, SIGHUP);
  // Blocked before any thread starts, so that every thread inherits the mask.
  pthread_sigmask(SIG_BLOCK, &signaux, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a peer that leaves mid-answer must not end the program
  const int fd_signaux = signalfd(-1, &signaux, SFD_CLOEXEC);
  const int fd_quitter = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int fd_file = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_signaux < 0 || fd_quitter < 0 || fd_file < 0) {
    std::perror("ThelvaneOSX");
    return 1;
  }

  thelvane::coquille::CoquilleSansEcran coquille;
  coquille.definir_demande_quitter([fd_quitter] {
    const uint64_t un = 1;
    [[maybe_unused]] ssize_t n = write(fd_quitter, &un, sizeof un);
  });
  coquille.definir_reveil([fd_file] {
    const uint64_t un = 1;
    [[maybe_unused]] ssize_t n = write(fd_file, &un, sizeof un);
  });
  thelvane::coquille::installer(&coquille);

  if (Application_Demarrer() == 0) std::fprintf(stderr, "ThelvaneOSX : thread non lancé\n");

  std::string entree;
  bool lire_entree = true;
  for (;;) {
    const int delai = coquille.servir_file_principale();
    pollfd attente[4] = {{fd_signaux, POLLIN, 0}, {fd_quitter, POLLIN, 0},
                         {lire_entree ? STDIN_FILENO : -1, POLLIN, 0}, {fd_file, POLLIN, 0}};
    if (poll(attente, 4, delai) < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      break;
    }
    if (attente[0].revents != 0) {
      signalfd_siginfo info{};
      [[maybe_unused]] ssize_t n = read(fd_signaux, &info, sizeof info);
      std::printf("Signal %u recu\n", info.ssi_signo);
      break;
    }
    if (attente[1].revents != 0) break;
    if (attente[3].revents != 0) {
      uint64_t n = 0;
      [[maybe_unused]] ssize_t lu = read(fd_file, &n, sizeof n);
    }
    if (attente[2].revents != 0) {
      char tampon[512];
      const ssize_t n = read(STDIN_FILENO, tampon, sizeof tampon);
      if (n <= 0) {
        lire_entree = false;
        continue;
      }
      entree.append(tampon, static_cast<std::size_t>(n));
      for (std::size_t fin; (fin = entree.find('\n')) != std::string::npos;) {
        action(std::string_view(entree).substr(0, fin));
        entree.erase(0, fin + 1);
      }
    }
  }

  // Whatever a command still shows ends as cancelled, so that the worker thread can be stopped:
  // a web dialog's wait ends as Escape, and the shell answers its holder-code panel, native
  // tables and open panels at once. Their ends go through the main queue, which is served here
  // until the worker thread has ended: a worker waiting on it would otherwise never be joined.
  RetourDialogue_Fermer(true);
  coquille.fermer();
  std::atomic<bool> boucle_arretee{false};
  std::thread arret([&boucle_arretee, fd_file] {
    ArreterBoucle();
    boucle_arretee = true;
    const uint64_t un = 1;
    [[maybe_unused]] ssize_t n = write(fd_file, &un, sizeof un);
  });
  while (!boucle_arretee.load()) {
    pollfd reveil{fd_file, POLLIN, 0};
    if (poll(&reveil, 1, coquille.servir_file_principale()) > 0) {
      uint64_t n = 0;
      [[maybe_unused]] ssize_t lu = read(fd_file, &n, sizeof n);
    }
  }
  arret.join();
  Application_Terminer();
  thelvane::coquille::installer(nullptr);
  close(fd_signaux);
  close(fd_quitter);
  close(fd_file);
  std::printf("Fin\n");
  return 0;
}
