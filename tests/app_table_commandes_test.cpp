// End to end: every code of the dispatcher's table typed on the headless program's input (as a
// menu item stores it), and every host sub-command letter sent over its TCP command server
// ("EXEC://C<letter>"), on a scratch application folder started with its start-up installers as
// the program runs them. None answers "non disponible dans cette version", each one ends, and the
// program ends on "quitter" within 10 s after it. Codes are grouped per program run; dialogs are
// answered by the scripted responder (an unanswered one ends as Escape at once).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"
#include "table_commandes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

constexpr const char* kNonDisponible = "non disponible dans cette version";
// What a command may take, dialogs answered at once: a command past it is a fault of its own.
constexpr auto kDureeCommande = 60s;
constexpr auto kDureeQuitter = 10s;
constexpr std::size_t kCodesParLancement = 16;

// The host sub-command letters of IDM_COMMANDES (Windows-1252), with the second letter of those
// that take one, and the parameter of 'G' (the reader channel and PAD).
std::vector<std::string> lettres_hote() {
  std::vector<std::string> lettres;
  for (const char* l : {"P", "Q", "R", "T", "S", "M", "\xA3", "V", "<", "W", "8", "#", "9", "$",
                        "\xE7", "0", "1", "2", "3", "4", "5", "6", "7", "\xA7", "\xB5", "\xE0",
                        "\xE8", "\xE9", "\xEA", "\xEE", "\xF9", "@", "A", "C", "D", "E", "H", "I",
                        "J", "K", "N", "O", "F", "FS", "FP", "FH", "L", "G0102"})
    lettres.emplace_back(l);
  const std::pair<char, const char*> doubles[] = {
      {'*', "1234567"}, {'!', "123"}, {'X', "EFIMPV23A"}, {'~', "ABCDEFHIKLMNPQRSTUV"},
      {'Y', "ADEHLP"},  {'Z', "AILSWX"}};
  for (const auto& [premiere, secondes] : doubles)
    for (const char* s = secondes; *s != '\0'; ++s) lettres.push_back({premiere, *s});
  return lettres;
}

// What stands in the way of one run: the code or letter, and what was wrong with it.
struct Constat {
  std::string qui;
  std::string quoi;
};

// The program started on the folder, its output read from where the last look stopped.
class Lancement {
 public:
  explicit Lancement(const thelvane::test::DossierApplication& dossier, int port)
      : dossier_(dossier), port_(port) {
    demarrage_ = thelvane::test::demarrer_application(dossier_);
  }
  ~Lancement() {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) close(demarrage_.entree);
  }
  const std::string& echec() const { return demarrage_.echec; }
  bool vivant() {
    if (demarrage_.pid <= 0) return false;
    int etat = 0;
    if (waitpid(demarrage_.pid, &etat, WNOHANG) != demarrage_.pid) return true;
    demarrage_.pid = -1;
    return false;
  }
  std::string sortie() const { return thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  // What the program wrote since the last call.
  std::string nouveau() {
    const std::string tout = sortie();
    std::string suite = tout.size() > lu_ ? tout.substr(lu_) : std::string();
    lu_ = std::max(lu_, tout.size());
    return suite;
  }

  // Types the code and waits for the end of its run; empty when it ended.
  std::string taper(int32_t code, std::string* texte) {
    const std::string marque = ">> KOB_Command fin : id=" + std::to_string(code) + ",";
    const std::string debut = sortie();
    const std::size_t avant = compter(debut, marque);
    const std::string ligne = std::to_string(code) + "\n";
    if (write(demarrage_.entree, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
      return "entrée du programme fermée";
    for (const auto fin = Horloge::now() + kDureeCommande; Horloge::now() < fin;
         std::this_thread::sleep_for(10ms)) {
      if (compter(sortie(), marque) > avant) {
        *texte = nouveau();
        return {};
      }
      if (!vivant()) {
        *texte = nouveau();
        return {};  // the command ended the program (a quit of its own): nothing holds it
      }
    }
    *texte = nouveau();
    return "ne finit pas en " + std::to_string(kDureeCommande.count()) + " s";
  }

  // Sends "EXEC://C<letter>" and waits for the answer; empty when it came. 'L' posts command 176,
  // and its own answer "OK/L" only says the post ran: the end of that command's run is waited for
  // in the output, and the connection is left for a new one.
  std::string envoyer(const std::string& lettre, std::string* texte) {
    if (!hote_) hote_.emplace(port_, 30s, std::chrono::milliseconds(kDureeCommande));
    if (lettre == "L") {
      hote_->envoyer("EXEC://CL\r\n.\r\n");
      const bool fini = thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                                       ">> KOB_Command fin : id=176");
      hote_.reset();
      *texte = nouveau();
      return fini ? std::string() : "la commande 176 ne finit pas";
    }
    const std::string reponse = hote_->demander("EXEC://C" + lettre);
    // The answer's own text is part of what the letter showed.
    std::this_thread::sleep_for(20ms);
    *texte = reponse + "\n" + nouveau();
    if (reponse.find("\r\n.\r\n") == std::string::npos) {
      hote_.reset();
      return vivant() ? "pas de réponse en " + std::to_string(kDureeCommande.count()) + " s"
                      : std::string();
    }
    return {};
  }

  // Types "quitter": the program must end within 10 s. Empty when it did.
  std::string quitter() {
    hote_.reset();
    if (!vivant()) return {};
    const std::string ligne = "quitter\n";
    [[maybe_unused]] ssize_t n = write(demarrage_.entree, ligne.data(), ligne.size());
    for (const auto fin = Horloge::now() + kDureeQuitter; Horloge::now() < fin;
         std::this_thread::sleep_for(10ms)) {
      if (!vivant()) return {};
    }
    return "ne se termine pas dans les 10 s après \"quitter\"";
  }

 private:
  static std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
      ++n;
    return n;
  }

  const thelvane::test::DossierApplication& dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
  std::size_t lu_ = 0;
  std::optional<thelvane::test::ClientBoucleLocale> hote_;
};

// The scratch application folder as a new user's: the working directories, no frameworks, the
// TCP command server on, outside programs that do nothing.
class TableCommandes : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\n"
                    "Display_command=true\r\n"
                    "[Terminal]\r\nAnalyse=O\r\n");
    setenv("THELVANE_DELAI_DIALOGUE", "0", 1);
  }
  void TearDown() override { unsetenv("THELVANE_DELAI_DIALOGUE"); }

  // Runs `une` for each item, grouped per program run; the program ends on "quitter" after each
  // group (and is started again after an item that it did not come back from).
  template <typename Element, typename Une>
  std::vector<Constat> parcourir(const std::vector<Element>& elements, Une une) {
    std::vector<Constat> constats;
    std::size_t i = 0;
    while (i < elements.size()) {
      Lancement lancement(dossier_, port_);
      if (!lancement.echec().empty()) {
        constats.push_back({"démarrage", lancement.echec()});
        return constats;
      }
      std::string dernier;
      for (std::size_t n = 0; n < kCodesParLancement && i < elements.size(); ++n, ++i) {
        std::string texte;
        dernier = nom(elements[i]);
        const std::string faute = une(lancement, elements[i], &texte);
        if (texte.find(kNonDisponible) != std::string::npos)
          constats.push_back({dernier, kNonDisponible});
        if (!faute.empty()) {
          constats.push_back({dernier, faute});
          ++i;
          break;
        }
        if (!lancement.vivant()) {
          ++i;
          break;
        }
      }
      if (const std::string faute = lancement.quitter(); !faute.empty())
        constats.push_back({dernier, faute + "\n" + lancement.nouveau()});
    }
    return constats;
  }

  static std::string nom(int32_t code) { return std::to_string(code); }
  static std::string nom(const std::string& lettre) { return "C" + lettre; }

  static std::string rapport(const std::vector<Constat>& constats) {
    std::ostringstream texte;
    std::string non_disponibles;
    for (const Constat& c : constats) {
      if (c.quoi == kNonDisponible)
        non_disponibles += " " + c.qui;
      else
        texte << c.qui << " : " << c.quoi << "\n";
    }
    if (!non_disponibles.empty())
      texte << "répondent \"" << kNonDisponible << "\" :" << non_disponibles << "\n";
    return texte.str();
  }

  thelvane::test::DossierApplication dossier_{"Tables", "FSE", "Lots", "B2", "ARL"};
  int port_ = thelvane::test::port_libre();
};

TEST_F(TableCommandes, every_code_of_the_table_runs_and_leaves_the_program_able_to_quit) {
  std::vector<int32_t> codes;
  for (const EntreeCommande& e : ::TableCommandes()) codes.push_back(e.code);
  ASSERT_GT(codes.size(), 200u);
  const std::vector<Constat> constats =
      parcourir(codes, [](Lancement& l, int32_t code, std::string* texte) {
        return l.taper(code, texte);
      });
  EXPECT_TRUE(constats.empty()) << rapport(constats);
}

TEST_F(TableCommandes, every_host_sub_command_letter_answers_and_leaves_the_program_able_to_quit) {
  const std::vector<std::string> lettres = lettres_hote();
  const std::vector<Constat> constats =
      parcourir(lettres, [](Lancement& l, const std::string& lettre, std::string* texte) {
        return l.envoyer(lettre, texte);
      });
  EXPECT_TRUE(constats.empty()) << rapport(constats);
}

}  // namespace
