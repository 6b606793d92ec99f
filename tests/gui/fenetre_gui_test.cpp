// The application's window under Xvfb: a private display (-nolisten tcp) on a free number, the
// program started on it with "--fenetre" on a generated application folder, driven with xdotool
// (clicks, keys, typing), its closing asked through the window manager's protocol, and
// screenshots (import) compared with golden images (compare -metric AE) made from the fixture
// pictures of fixtures/fenetre/images.txt. Every outside program runs under a deadline; the
// display and the program are stopped by process id whatever happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"

// fermeture_x11.cpp: WM_DELETE_WINDOW to the window.
bool envoyer_fermeture(const std::string& affichage, unsigned long fenetre);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

constexpr int kLargeur = 800;
constexpr int kHauteur = 600;
// Pixels that may differ between a screenshot and its golden image: the texts the window draws
// (date, securing mode) and the font's rendering; a zone or a picture out of place by even a few
// pixels differs by thousands.
constexpr long kBudgetPixels = 4000;

bool programme_present(const char* nom) {
  for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(d) + nom).c_str(), X_OK) == 0) return true;
  return false;
}

struct Resultat {
  int statut = -1;  // -1: killed at its deadline
  std::string sortie;
  std::string erreurs;
};

// Runs a program (looked up in PATH) with DISPLAY set, under a deadline.
Resultat executer(const std::vector<std::string>& arguments, const std::string& affichage,
                  std::chrono::milliseconds delai = 10s) {
  int sortie[2];
  int erreurs[2];
  if (pipe(sortie) != 0 || pipe(erreurs) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(sortie[1], STDOUT_FILENO);
    dup2(erreurs[1], STDERR_FILENO);
    close(sortie[0]);
    close(erreurs[0]);
    setenv("DISPLAY", affichage.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(sortie[1]);
  close(erreurs[1]);
  Resultat r;
  const auto fin = std::chrono::steady_clock::now() + delai;
  pollfd fds[2] = {{sortie[0], POLLIN, 0}, {erreurs[0], POLLIN, 0}};
  int ouverts = 2;
  while (ouverts > 0) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) break;
    if (poll(fds, 2, static_cast<int>(reste.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char tampon[4096];
      const ssize_t n = read(fds[i].fd, tampon, sizeof tampon);
      if (n <= 0) {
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
  for (;;) {
    if (waitpid(pid, &etat, WNOHANG) == pid) {
      r.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= fin) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return r;
}

// A process stopped by its id at the end: SIGTERM, then SIGKILL after a grace delay.
class Processus {
 public:
  Processus() = default;
  explicit Processus(pid_t pid) : pid_(pid) {}
  ~Processus() { arreter(); }
  Processus(const Processus&) = delete;
  Processus& operator=(const Processus&) = delete;
  Processus& operator=(Processus&& autre) noexcept {
    arreter();
    pid_ = autre.pid_;
    autre.pid_ = -1;
    return *this;
  }
  pid_t pid() const { return pid_; }
  // The exit status once it ended by itself within the delay; -1 otherwise.
  int attendre_fin(std::chrono::milliseconds delai) {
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
  void arreter() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (attendre_fin(3s) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Xvfb on a display number it chooses itself among the free ones (-displayfd: several window
// tests may start at the same time), which it writes once it accepts clients.
class Affichage {
 public:
  Affichage() {
    int tube[2];
    if (pipe(tube) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(tube[0]);
      const int nul = open("/dev/null", O_RDWR);
      dup2(nul, STDOUT_FILENO);
      dup2(nul, STDERR_FILENO);
      const std::string fd = std::to_string(tube[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(tube[1]);
    xvfb_ = Processus(pid);
    std::string numero;
    pollfd attente{tube[0], POLLIN, 0};
    for (auto fin = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < fin && numero.find('\n') == std::string::npos;) {
      if (poll(&attente, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(tube[0], c, sizeof c);
      if (n <= 0) break;
      numero.append(c, static_cast<std::size_t>(n));
    }
    close(tube[0]);
    if (numero.find('\n') != std::string::npos) nom_ = std::string(":").append(numero, 0, numero.find('\n'));
  }
  const std::string& nom() const { return nom_; }

 private:
  Processus xvfb_;
  std::string nom_;
};

class FenetreGui : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "import", "compare", "convert"})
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
    fs::create_directories(images_);
    dessiner_images();
    fs::copy_file(images_ + "/FSE.png", dossier_->chemin("FSE.png"));
  }

  // The pictures of the fixture list, drawn with ImageMagick.
  void dessiner_images() {
    std::ifstream liste(thelvane::test::dossier_sources() + "/fixtures/fenetre/images.txt");
    ASSERT_TRUE(liste.good());
    for (std::string ligne; std::getline(liste, ligne);) {
      if (ligne.empty() || ligne[0] == '#') continue;
      std::istringstream in(ligne);
      std::string nom, fond;
      int l = 0, h = 0;
      in >> nom >> l >> h >> fond;
      std::vector<std::string> arguments = {"convert", "-size", std::to_string(l) + "x" +
                                                                     std::to_string(h),
                                            "xc:" + fond};
      for (std::string barre; in >> barre;) {
        int x = 0, y = 0, rl = 0, rh = 0;
        std::string couleur;
        in >> x >> y >> rl >> rh >> couleur;
        arguments.insert(arguments.end(),
                         {"-fill", couleur, "-draw",
                          "rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                              std::to_string(x + rl - 1) + "," + std::to_string(y + rh - 1)});
      }
      arguments.push_back(images_ + "/" + nom + ".png");
      ASSERT_EQ(executer(arguments, affichage_->nom()).statut, 0) << ligne;
    }
  }

  void lancer() {
    const std::string programme = dossier_->chemin("ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX");
    const std::string sortie = dossier_->chemin("sortie.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::fopen(sortie.c_str(), "wb");
      if (f == nullptr) _exit(126);
      dup2(fileno(f), STDOUT_FILENO);
      dup2(fileno(f), STDERR_FILENO);
      setenv("DISPLAY", affichage_->nom().c_str(), 1);
      setenv("HOME", dossier_->chemin("maison").c_str(), 1);
      setenv("THELVANE_ROOT", dossier_->chemin("racine").c_str(), 1);
      setenv("GDK_BACKEND", "x11", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      setenv("GTK_A11Y", "none", 1);
      const std::string suppressions =
          "suppressions=" + thelvane::test::dossier_sources() + "/tests/gui/gtk.supp";
      setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
      execl(programme.c_str(), programme.c_str(), "--fenetre", static_cast<char*>(nullptr));
      _exit(127);
    }
    programme_ = Processus(pid);
    fenetre_ = chercher_fenetre("^ThelvaneOSX [0-9]", 30s);
    ASSERT_FALSE(fenetre_.empty()) << sortie_programme();
  }

  // The first visible window whose name matches, waited for; "" when none came in time.
  std::string chercher_fenetre(const std::string& motif, std::chrono::milliseconds delai) {
    for (auto fin = std::chrono::steady_clock::now() + delai;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms)) {
      const Resultat r =
          executer({"xdotool", "search", "--onlyvisible", "--name", motif}, affichage_->nom(), 5s);
      if (r.statut == 0 && !r.sortie.empty()) return r.sortie.substr(0, r.sortie.find('\n'));
    }
    return "";
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const Resultat r = executer(arguments, affichage_->nom());
    EXPECT_EQ(r.statut, 0) << r.erreurs;
  }

  void focaliser(const std::string& fenetre) { xdotool({"windowfocus", "--sync", fenetre}); }

  // The menu bar's height: the window's height less the background's.
  int hauteur_menus() {
    const Resultat r = executer({"xdotool", "getwindowgeometry", fenetre_}, affichage_->nom());
    const std::size_t p = r.sortie.find("Geometry: ");
    if (p == std::string::npos) return -1;
    int l = 0, h = 0;
    std::sscanf(r.sortie.c_str() + p, "Geometry: %dx%d", &l, &h);
    largeur_fenetre_ = l;
    return h - kHauteur;
  }

  void cliquer(int x, int y) {
    focaliser(fenetre_);
    xdotool({"mousemove", "--window", fenetre_, std::to_string(x),
             std::to_string(y + hauteur_menus())});
    xdotool({"click", "1"});
  }

  std::string sortie_programme() const {
    return thelvane::test::existe(dossier_->chemin("sortie.txt"))
               ? lire_fichier(dossier_->chemin("sortie.txt"))
               : "";
  }

  // Waits for a text in the program's output, closing the message boxes commands show meanwhile
  // (a command not available in this edition says so in a box).
  bool attendre_sortie(const std::string& texte, std::chrono::milliseconds delai = 20s) {
    for (auto fin = std::chrono::steady_clock::now() + delai;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms)) {
      if (sortie_programme().find(texte) != std::string::npos) return true;
      fermer_boites();
    }
    return false;
  }

  void fermer_boites() {
    const std::string boite = chercher_fenetre("^ThelvaneOSX$", 200ms);
    if (boite.empty()) return;
    focaliser(boite);
    xdotool({"key", "Return"});
  }

  // The window's zone view (below the menu bar) as a picture.
  std::string capturer(const std::string& nom) {
    const std::string brut = dossier_->chemin(nom + "_brut.png");
    const std::string zone = dossier_->chemin(nom + ".png");
    EXPECT_EQ(executer({"import", "-window", fenetre_, brut}, affichage_->nom(), 20s).statut, 0);
    EXPECT_EQ(executer({"convert", brut, "-gravity", "SouthWest", "-crop",
                        std::to_string(kLargeur) + "x" + std::to_string(kHauteur) + "+0+0",
                        "+repage", zone},
                       affichage_->nom())
                  .statut,
              0);
    return zone;
  }

  // The golden image: the background with the pictures the window draws at their places; with
  // a shift, the whole picture a few pixels aside (a misplaced zone view).
  std::string image_de_reference(const std::string& nom, int decalage) {
    const std::string sortie = dossier_->chemin(nom + ".png");
    // An ImageMagick offset "+x+y".
    auto position = [](int x, int y) {
      std::string texte("+");
      texte += std::to_string(x);
      texte += '+';
      texte += std::to_string(y);
      return texte;
    };
    std::vector<std::string> a = {"convert", images_ + "/FSE.png"};
    if (decalage != 0)
      a.insert(a.end(), {"-page", position(decalage, decalage), "-background", "#f0f0e0", "-flatten"});
    struct Place {
      const char* image;
      int x, y;
    };
    for (const Place& p : {Place{"feu0c", 128, 158}, Place{"feu0c", 482, 158},
                           Place{"feu0", 711, 546}, Place{"Pyra1", 738, 529}}) {
      a.insert(a.end(), {images_ + "/" + p.image + ".png", "-geometry",
                         position(p.x + decalage, p.y + decalage),
                         "-composite"});
    }
    a.push_back(sortie);
    EXPECT_EQ(executer(a, affichage_->nom()).statut, 0);
    return sortie;
  }

  long difference(const std::string& a, const std::string& b) {
    const Resultat r =
        executer({"compare", "-metric", "AE", "-fuzz", "8%", a, b, "null:"}, affichage_->nom(), 20s);
    return r.erreurs.empty() ? -1 : std::atol(r.erreurs.c_str());
  }

  void demander_fermeture() {
    ASSERT_TRUE(envoyer_fermeture(affichage_->nom(), std::stoul(fenetre_)));
  }

  std::unique_ptr<Affichage> affichage_;
  std::unique_ptr<thelvane::test::DossierApplication> dossier_;
  std::string images_;
  Processus programme_;
  std::string fenetre_;
  int largeur_fenetre_ = 0;
};

TEST_F(FenetreGui, one_window_titled_from_the_bundle_and_sized_from_its_background) {
  lancer();
  const Resultat nom = executer({"xdotool", "getwindowname", fenetre_}, affichage_->nom());
  EXPECT_EQ(nom.sortie, "ThelvaneOSX 1.0 (1)\n");
  const int menus = hauteur_menus();
  EXPECT_EQ(largeur_fenetre_, kLargeur);
  EXPECT_GT(menus, 10);
  EXPECT_LT(menus, 60);
  // The screenshot matches the background with its pictures; the same pictures ten pixels
  // aside do not.
  // The first drawing may come a little after the window shows: the screenshot is taken again
  // until it settles within the budget or the time runs out.
  const std::string reference = image_de_reference("reference", 0);
  std::string capture;
  long ecart = -1;
  for (auto fin = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(200ms)) {
    capture = capturer("capture");
    ecart = difference(reference, capture);
    if (ecart >= 0 && ecart <= kBudgetPixels) break;
  }
  EXPECT_GE(ecart, 0);
  EXPECT_LE(ecart, kBudgetPixels);
  std::printf("Pixels differents : %ld\n", ecart);
  EXPECT_GT(difference(image_de_reference("decalee", 3), capture), kBudgetPixels);
}

TEST_F(FenetreGui, zones_menu_shortcuts_and_scanner_input_post_their_commands) {
  lancer();
  cliquer(82 + 40, 84 + 30);  // the practitioner button
  EXPECT_TRUE(attendre_sortie(">> KOB_Command IDM_LIRE_PS : id=42")) << sortie_programme();
  cliquer(80 + 110 * 5 + 50, 18 + 14);  // the sixth bar button: the invoice history
  EXPECT_TRUE(attendre_sortie("id=100,")) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"key", "ctrl+b"});  // "Voir Patients..."
  EXPECT_TRUE(attendre_sortie("id=9180,")) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"key", "ctrl+shift+f"});  // "Sélectionner une  Facture type modifiable"
  EXPECT_TRUE(attendre_sortie("id=172,")) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"type", "--delay", "20", "xxAMC#123"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(attendre_sortie("id=49,")) << sortie_programme();
  EXPECT_NE(sortie_programme().find("Param=DAMC#123"), std::string::npos) << sortie_programme();
}

TEST_F(FenetreGui, escape_answers_a_dialog_and_closing_asks_before_quitting) {
  lancer();
  focaliser(fenetre_);
  // "Date de début des soins..." (32), the twentieth item that can be chosen in the
  // "Paramètres" menu (after the application menu and "Edition"), reached with the keyboard:
  // the greyed items (24 and 25 at the top, 38) cannot be reached, so the count lands on it only
  // when they are passed over. Its date dialog waits; Escape answers it.
  xdotool({"key", "F10", "Right", "Right"});
  for (int i = 0; i < 20; ++i) xdotool({"key", "Down"});
  xdotool({"key", "Return"});
  const std::string analyse = dossier_->chemin("Analyse.txt");
  auto trace = [&] { return thelvane::test::existe(analyse) ? lire_fichier(analyse) : ""; };
  for (auto fin = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < fin && trace().find("Waiting..") == std::string::npos;)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(trace().find("Waiting.."), std::string::npos) << sortie_programme() << trace();
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_sortie("id=32,")) << sortie_programme();
  EXPECT_NE(trace().find("URL retour : escape"), std::string::npos) << trace();
  for (const char* grise : {"id=24,", "id=25,", "id=38,"})
    EXPECT_EQ(sortie_programme().find(grise), std::string::npos) << grise;

  demander_fermeture();
  std::string alerte = chercher_fenetre("^Quitter Thelvane$", 10s);
  ASSERT_FALSE(alerte.empty()) << sortie_programme();
  focaliser(alerte);
  xdotool({"key", "Escape"});  // cancelled: the window stays
  EXPECT_EQ(programme_.attendre_fin(1s), -1);
  demander_fermeture();
  alerte = chercher_fenetre("^Quitter Thelvane$", 10s);
  ASSERT_FALSE(alerte.empty());
  focaliser(alerte);
  xdotool({"key", "alt+q"});
  EXPECT_EQ(programme_.attendre_fin(20s), 0) << sortie_programme() << trace();
  EXPECT_NE(sortie_programme().find("Fin"), std::string::npos);
}

}  // namespace
