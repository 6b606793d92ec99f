/*
 * Drives the program under test from outside, as a user would, on an Xvfb display of its own.
 * SetUp creates the display, the test folder, its profile and, if wanted, its pictures; lancer
 * then starts the program there and records its window id, which clicks, frame readings and the
 * closing request need. Short-lived tools such as xdotool and xwininfo go through executer, while
 * the long-running program and Xvfb are held by a Processus that can end them. The program's
 * output goes to a file that the waiting helpers reread until a text appears or a delay runs out.
 */
#include "essai_fenetre.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "support_test.h"

// fermeture_x11.cpp: WM_DELETE_WINDOW to the window.
bool envoyer_fermeture(const std::string& affichage, unsigned long fenetre);

namespace thelvane::test::gui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Looks in three fixed folders rather than along PATH, so a tool installed elsewhere counts as
// absent and its test is skipped.
bool programme_present(const char* nom) {
  for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(d) + nom).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

// Runs one program to its end and collects its status and both outputs. The list must not be
// empty, since its first item names the program. One deadline covers both the reading and the wait
// for the exit; past it the program is killed, and what it had written so far is still returned.
Resultat executer(const std::vector<std::string>& arguments, const std::string& affichage,
                  std::chrono::milliseconds delai) {
  int sortie[2];
  int erreurs[2];
  // Close-on-exec keeps these descriptors out of the started programs. The copies made by adddup2
  // below do not carry the flag, so the child keeps just its standard output and error.
  if (pipe2(sortie, O_CLOEXEC) != 0) return {};
  if (pipe2(erreurs, O_CLOEXEC) != 0) {
    close(sortie[0]);
    close(sortie[1]);
    return {};
  }
  // Started without copying this process (posix_spawn shares its memory until the exec): a test
  // runs hundreds of these short programs, and copying the sanitized test process's page tables
  // for each one is most of what they cost on a machine whose every core is busy.
  std::vector<std::string> environnement;
  // The inherited DISPLAY is left out before the new one is added, so the child cannot find two
  // entries and pick the wrong one.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) environnement.emplace_back(*e);
  environnement.push_back("DISPLAY=" + affichage);
  std::vector<char*> envp;
  // Pointers are taken once the vector is complete: a later push_back could move the strings and
  // leave these dangling.
  for (std::string& e : environnement) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, erreurs[1], STDERR_FILENO);
  pid_t pid = -1;
  const int lance = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads below would never see end of file and
  // each call would last until the deadline.
  close(sortie[1]);
  close(erreurs[1]);
  if (lance != 0) {
    close(sortie[0]);
    close(erreurs[0]);
    Resultat r;
    // The shell's status for a command that could not be run.
    r.statut = 127;
    return r;
  }
  Resultat r;
  const auto fin = std::chrono::steady_clock::now() + delai;
  // Both pipes are watched together: draining one first could block the child on the other once
  // that one is full.
  pollfd fds[2] = {{sortie[0], POLLIN, 0}, {erreurs[0], POLLIN, 0}};
  int ouverts = 2;
  while (ouverts > 0) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) break;
    // A timeout or an interrupted poll goes back to the deadline test, which alone ends the loop
    // early.
    if (poll(fds, 2, static_cast<int>(reste.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and the stream is
      // counted as ended.
      if (fds[i].revents == 0) continue;
      char tampon[4096];
      const ssize_t n = read(fds[i].fd, tampon, sizeof tampon);
      if (n <= 0) {
        // poll ignores a negative descriptor, so the ended stream stays in the array without
        // waking the loop again.
        fds[i].fd = -1;
        --ouverts;
      } else {
        (i == 0 ? r.sortie : r.erreurs).append(tampon, static_cast<std::size_t>(n));
      }
    }
  }
  close(sortie[0]);
  close(erreurs[0]);
  int etat = 0;
  // Its outputs closed, the program is ending: looked at again soon, then less often.
  for (auto pause = 1ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 10ms)) {
    if (waitpid(pid, &etat, WNOHANG) == pid) {
      // A program ended by a signal has no exit code and gives -1.
      r.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= fin) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(pause);
  }
  return r;
}

// Stops the process already held before taking over the other's, then empties the source so that a
// single object signals and reaps each pid.
Processus& Processus::operator=(Processus&& autre) noexcept {
  arreter();
  pid_ = autre.pid_;
  autre.pid_ = -1;
  return *this;
}

// Gives the exit code, or 128 plus the signal number (137 for SIGKILL, 9), or -1 when the delay
// runs out. The pid is forgotten once reaped, since the system may give it to another process.
int Processus::attendre_fin(std::chrono::milliseconds delai) {
  for (auto fin = std::chrono::steady_clock::now() + delai;
       std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
    int etat = 0;
    if (pid_ > 0 && waitpid(pid_, &etat, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
    }
  }
  return -1;
}

// Asks with SIGTERM, allows three seconds, then forces the end with SIGKILL. The last waitpid may
// block because that signal cannot be ignored, and it leaves no zombie.
void Processus::arreter() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (attendre_fin(3s) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// Lets Xvfb choose a free display number and write it, followed by a newline, to the descriptor
// named by -displayfd: "99" gives the name ":99". On failure the name is left empty, which SetUp
// checks.
Affichage::Affichage() {
  int tube[2];
  // No close-on-exec here, unlike in executer: Xvfb must inherit the write end across exec.
  if (pipe(tube) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(tube[0]);
    const int nul = open("/dev/null", O_RDWR);
    dup2(nul, STDOUT_FILENO);
    dup2(nul, STDERR_FILENO);
    const std::string fd = std::to_string(tube[1]);
    // -noreset: by default the server resets itself each time its last client leaves, and a
    // client connecting during that reset is refused; the tests' short-lived clients (xdotool,
    // xwininfo) leave all the time, so the program's own connection could meet such a reset.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
           "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy closed, an Xvfb that dies early shows as end of file and stops the wait below
  // at once.
  close(tube[1]);
  xvfb_ = Processus(pid);
  std::string numero;
  pollfd attente{tube[0], POLLIN, 0};
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin && numero.find('\n') == std::string::npos;) {
    // The number may arrive in pieces, so the newline is what tells that it is whole.
    if (poll(&attente, 1, 100) <= 0) continue;
    char c[16];
    const ssize_t n = read(tube[0], c, sizeof c);
    if (n <= 0) break;
    numero.append(c, static_cast<std::size_t>(n));
  }
  close(tube[0]);
  if (numero.find('\n') != std::string::npos)
    nom_ = std::string(":").append(numero, 0, numero.find('\n'));
}

std::ostream& operator<<(std::ostream& os, const Cadre& c) {
  return os << c.largeur << "x" << c.hauteur << "+" << c.x << "+" << c.y;
}

void EssaiFenetre::SetUp() {
  for (const char* p : {"Xvfb", "xdotool", "xwininfo", "import", "compare", "convert"})
    if (!programme_present(p)) GTEST_SKIP() << p << " is not installed";
  affichage_ = std::make_unique<Affichage>();
  ASSERT_FALSE(affichage_->nom().empty()) << "no free display for Xvfb";
  dossier_ = std::make_unique<thelvane::test::DossierApplication>(
      std::initializer_list<const char*>{"Tables", "FSE", "Lots", "B2", "ARL", "maison",
                                         "maison/Documents"});
  dossier_->profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
      "[Terminal]\r\nAnalyse=O\r\n");
  images_ = dossier_->chemin("ThelvaneOSX.app/Contents/Resources/Ressources/images");
  if (!images_essai_) return;
  fs::create_directories(images_);
  // The pictures of the fixture list, drawn with ImageMagick: all of them by one run, each
  // drawn in a sequence of its own and written from there, since a start of ImageMagick costs
  // far more than drawing these few rectangles on a loaded machine.
  std::ifstream liste(thelvane::test::dossier_sources() + "/fixtures/fenetre/images.txt");
  ASSERT_TRUE(liste.good());
  std::vector<std::string> arguments = {"convert"};
  // Each line holds a name, a width, a height and a background colour, then groups of six words:
  // one that is read past, x, y, width, height and colour.
  for (std::string ligne; std::getline(liste, ligne);) {
    if (ligne.empty() || ligne[0] == '#') continue;
    std::istringstream in(ligne);
    std::string nom, fond;
    int l = 0, h = 0;
    in >> nom >> l >> h >> fond;
    arguments.insert(arguments.end(), {"(", "-size", std::to_string(l) + "x" + std::to_string(h),
                                       "xc:" + fond});
    for (std::string barre; in >> barre;) {
      int x = 0, y = 0, rl = 0, rh = 0;
      std::string couleur;
      in >> x >> y >> rl >> rh >> couleur;
      // ImageMagick's rectangle includes both corners, hence the -1: x 10, y 5, width 20 and
      // height 4 give "rectangle 10,5 29,8".
      arguments.insert(arguments.end(),
                       {"-fill", couleur, "-draw",
                        "rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                            std::to_string(x + rl - 1) + "," + std::to_string(y + rh - 1)});
    }
    // The picture is deleted from the sequence once written, so the next one starts from nothing.
    arguments.insert(arguments.end(), {"-write", images_ + "/" + nom + ".png", "+delete", ")"});
  }
  // convert needs an image and an output at the end of its command; this one is thrown away.
  arguments.insert(arguments.end(), {"-size", "1x1", "xc:white", "null:"});
  const Resultat dessin = executer(arguments, affichage_->nom(), 60s);
  ASSERT_EQ(dessin.statut, 0) << dessin.erreurs;
  fs::copy_file(images_ + "/FSE.png", dossier_->chemin("FSE.png"));
}

void EssaiFenetre::TearDown() {
  // Closing the pipe first lets a program reading its input see end of file before it is told to
  // stop.
  if (entree_ >= 0) close(entree_);
  entree_ = -1;
  programme_.arreter();
}

// Starts the named executable and waits for its window. With `entree`, its standard input is a
// pipe whose write end is kept for envoyer.
void EssaiFenetre::lancer(const std::string& nom, bool entree) {
  const std::string programme = dossier_->chemin("ThelvaneOSX.app/Contents/MacOS/" + nom);
  const std::string sortie = dossier_->chemin("sortie.txt");
  int tube[2] = {-1, -1};
  if (entree) {
    ASSERT_EQ(pipe(tube), 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (entree) {
      dup2(tube[0], STDIN_FILENO);
      close(tube[0]);
      // If the child kept this write end, it would never see the end of its own input.
      close(tube[1]);
    }
    FILE* f = std::fopen(sortie.c_str(), "wb");
    if (f == nullptr) _exit(126);
    // Both streams share one open file, and so one position: neither overwrites the other.
    dup2(fileno(f), STDOUT_FILENO);
    dup2(fileno(f), STDERR_FILENO);
    setenv("DISPLAY", affichage_->nom().c_str(), 1);
    setenv("HOME", dossier_->chemin("maison").c_str(), 1);
    setenv("THELVANE_ROOT", dossier_->chemin("racine").c_str(), 1);
    // xdotool and xwininfo reach X11 windows only, so GTK must not choose another backend.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    const std::string suppressions =
        "suppressions=" + thelvane::test::dossier_sources() + "/tests/gui/gtk.supp";
    setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
    execl(programme.c_str(), programme.c_str(), "--fenetre", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (entree) {
    close(tube[0]);
    entree_ = tube[1];
  }
  // Held before the window is looked for, so that TearDown can stop the program even when none
  // appears.
  programme_ = Processus(pid);
  // A bound, not a pause: the window usually shows within seconds, but a sanitized start on a
  // machine loaded several times over its cores takes far longer.
  fenetre_ = chercher_fenetre("^ThelvaneOSX [0-9]", 120s);
  ASSERT_FALSE(fenetre_.empty()) << sortie_programme();
}

void EssaiFenetre::envoyer(const std::string& ligne) {
  ASSERT_GE(entree_, 0);
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree_, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

std::string EssaiFenetre::chercher_fenetre(const std::string& motif,
                                           std::chrono::milliseconds delai) {
  for (auto fin = std::chrono::steady_clock::now() + delai;
       std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms)) {
    const Resultat r =
        executer({"xdotool", "search", "--onlyvisible", "--name", motif}, affichage_->nom(), 5s);
    // Several windows may match, one id per line; the first is taken.
    if (r.statut == 0 && !r.sortie.empty()) return r.sortie.substr(0, r.sortie.find('\n'));
  }
  return "";
}

void EssaiFenetre::xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  const Resultat r = executer(arguments, affichage_->nom());
  EXPECT_EQ(r.statut, 0) << r.erreurs;
}

// Reads the frame from xwininfo's text. A label that is not found leaves its field as Cadre
// initialised it, and hauteur_menus takes a negative height as a failed reading.
Cadre EssaiFenetre::cadre(const std::string& fenetre) {
  const Resultat r = executer({"xwininfo", "-id", fenetre}, affichage_->nom());
  Cadre c;
  auto valeur = [&](const char* cle, int& v) {
    const std::size_t p = r.sortie.find(cle);
    if (p != std::string::npos) v = std::atoi(r.sortie.c_str() + p + std::string(cle).size());
  };
  valeur("Absolute upper-left X:", c.x);
  valeur("Absolute upper-left Y:", c.y);
  valeur("Width:", c.largeur);
  valeur("Height:", c.hauteur);
  return c;
}

// What the window has beyond the fixed height kHauteur is the menu bar: 25 pixels more gives 25.
// The window's width is recorded on the way.
int EssaiFenetre::hauteur_menus() {
  const Cadre c = cadre(fenetre_);
  if (c.hauteur < 0) return -1;
  largeur_fenetre_ = c.largeur;
  return c.hauteur - kHauteur;
}

// Coordinates are those of the zone below the menus: with menus 25 high, y 10 is clicked at 35 in
// the window.
void EssaiFenetre::cliquer(int x, int y) {
  focaliser(fenetre_);
  xdotool({"mousemove", "--window", fenetre_, std::to_string(x),
           std::to_string(y + hauteur_menus())});
  xdotool({"click", "1"});
}

std::string EssaiFenetre::sortie_programme() const {
  return thelvane::test::existe(dossier_->chemin("sortie.txt"))
             ? thelvane::test::lire_fichier(dossier_->chemin("sortie.txt"))
             : "";
}

// Between two looks at the output, open boxes are answered, since one left open could hold back
// the awaited text.
bool EssaiFenetre::attendre_sortie(const std::string& texte, std::chrono::milliseconds delai) {
  for (auto fin = std::chrono::steady_clock::now() + delai;
       std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms)) {
    if (sortie_programme().find(texte) != std::string::npos) return true;
    fermer_boites();
  }
  return false;
}

void EssaiFenetre::fermer_boites() {
  // A box of the worker is a page of the main window ("[BoiteMessage] title : text", then
  // "[BoiteMessage] => answer" once closed): Return presses its first button.
  const std::string sortie = sortie_programme();
  // Only the last marker counts. It is 15 characters long with its space, so "=> " right after it
  // means that the box was already answered.
  if (const std::size_t b = sortie.rfind("[BoiteMessage] ");
      b != std::string::npos && sortie.compare(b + 15, 3, "=> ") != 0) {
    focaliser(fenetre_);
    xdotool({"key", "Return"});
    return;
  }
  // The exact title tells a separate box from the main window, whose title goes on with a space
  // and a digit.
  const std::string boite = chercher_fenetre("^ThelvaneOSX$", 200ms);
  if (boite.empty()) return;
  focaliser(boite);
  xdotool({"key", "Return"});
}

void EssaiFenetre::demander_fermeture() {
  // xdotool prints window ids in decimal, which stoul reads by default; lancer must have found the
  // window first, as an empty id would throw.
  ASSERT_TRUE(envoyer_fermeture(affichage_->nom(), std::stoul(fenetre_)));
}

}  // namespace thelvane::test::gui
