#pragma once
// Window-test support: a private Xvfb display (-nolisten tcp) on a free number, a generated
// application folder with the fixture pictures of fixtures/fenetre/images.txt drawn by
// ImageMagick, a program of the folder's bundle started on the display with "--fenetre" and
// driven with xdotool. Every outside program runs under a deadline; the display and the program
// are stopped by process id whatever happens.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "application_test.h"

namespace thelvane::test::gui {

struct Resultat {
  int statut = -1;  // -1: killed at its deadline
  std::string sortie;
  std::string erreurs;
};

// Runs a program (looked up in PATH) with DISPLAY set, under a deadline.
Resultat executer(const std::vector<std::string>& arguments, const std::string& affichage,
                  std::chrono::milliseconds delai = std::chrono::seconds(10));

// A process stopped by its id at the end: SIGTERM, then SIGKILL after a grace delay.
class Processus {
 public:
  Processus() = default;
  explicit Processus(pid_t pid) : pid_(pid) {}
  ~Processus() { arreter(); }
  Processus(const Processus&) = delete;
  Processus& operator=(const Processus&) = delete;
  Processus& operator=(Processus&& autre) noexcept;
  pid_t pid() const { return pid_; }
  // The exit status once it ended by itself within the delay; -1 otherwise.
  int attendre_fin(std::chrono::milliseconds delai);
  void arreter();

 private:
  pid_t pid_ = -1;
};

// Xvfb on a display number it chooses itself among the free ones (-displayfd: several window
// tests may start at the same time), which it writes once it accepts clients. It never resets
// when its last client leaves (-noreset), so a client never meets a display in the middle of one.
class Affichage {
 public:
  Affichage();
  // ":<n>", empty when the display did not come.
  const std::string& nom() const { return nom_; }

 private:
  Processus xvfb_;
  std::string nom_;
};

// A window's place and size on the screen, as xwininfo reports them.
struct Cadre {
  int x = -1, y = -1, largeur = -1, hauteur = -1;
  bool operator==(const Cadre& autre) const {
    return x == autre.x && y == autre.y && largeur == autre.largeur && hauteur == autre.hauteur;
  }
};
std::ostream& operator<<(std::ostream& os, const Cadre& c);

class EssaiFenetre : public ::testing::Test {
 protected:
  // The width and height of the background the fixture draws (the window's zone view).
  static constexpr int kLargeur = 800;
  static constexpr int kHauteur = 600;

  void SetUp() override;
  void TearDown() override;

  // Starts the bundle's program `nom` with "--fenetre" and waits for its window. With
  // `entree`, its standard input is a pipe that envoyer() writes to.
  void lancer(const std::string& nom = "ThelvaneOSX", bool entree = false);
  // One line to the program's standard input.
  void envoyer(const std::string& ligne);

  // The first visible window whose name matches, waited for; "" when none came in time.
  std::string chercher_fenetre(const std::string& motif, std::chrono::milliseconds delai);
  void xdotool(std::vector<std::string> arguments);
  void focaliser(const std::string& fenetre) { xdotool({"windowfocus", "--sync", fenetre}); }
  Cadre cadre(const std::string& fenetre);
  // The menu bar's height: the window's height less the background's.
  int hauteur_menus();
  // A click at a place of the zone view (below the menu bar).
  void cliquer(int x, int y);

  std::string sortie_programme() const;
  // Waits for a text in the program's output, closing the message boxes commands show meanwhile
  // (a command not available in this edition says so in a box).
  bool attendre_sortie(const std::string& texte,
                       std::chrono::milliseconds delai = std::chrono::seconds(60));
  void fermer_boites();
  void demander_fermeture();

  // false: the window shows the pictures and page templates of the built bundle alone (no
  // picture drawn by the fixture, no background in the application folder, no pages folder).
  bool images_essai_ = true;
  std::unique_ptr<Affichage> affichage_;
  std::unique_ptr<thelvane::test::DossierApplication> dossier_;
  std::string images_;
  Processus programme_;
  int entree_ = -1;
  std::string fenetre_;
  int largeur_fenetre_ = 0;
};

}  // namespace thelvane::test::gui
