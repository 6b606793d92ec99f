// End to end: the headless application started with its TCP command server on a free loopback
// port, driven by a host program's requests over a real socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// A port that was free a moment ago (bound to port 0, then released).
int port_libre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t taille = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &taille);
  close(s);
  return ntohs(a.sin_port);
}

// The application folder: the bundle copied from the build, the working directories, and a
// profile turning the TCP server on with a one-second request deadline.
class Application {
 public:
  Application() : port_(port_libre()) {
    fs::copy(thelvane::test::dossier_sortie() + "/ThelvaneOSX.app", racine_ / "ThelvaneOSX.app",
             fs::copy_options::recursive);
    for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Recu"})
      fs::create_directory(racine_ / d);
    ecrire_fichier(racine_ / "ThelvaneOSX.ini",
                   "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                   "Serveur_port=" + std::to_string(port_) + "\r\nServeur_delai=1\r\n"
                   "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" +
                       chemin("B2") + "\r\nRecu=" + chemin("Recu") + "\r\n");
    const std::string programme = chemin("ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX");
    const std::string sortie = chemin("sortie.txt");
    const std::string racine_systeme = chemin("racine");
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = std::fopen(sortie.c_str(), "wb");
      if (f == nullptr) _exit(126);
      dup2(fileno(f), STDOUT_FILENO);
      setenv("THELVANE_ROOT", racine_systeme.c_str(), 1);
      execl(programme.c_str(), programme.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Application() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string chemin(const std::string& nom) const { return racine_ / nom; }
  int port() const { return port_; }

 private:
  DossierTemporaire racine_;
  int port_;
  pid_t pid_ = -1;
};

// A host program's connection, made once the application listens.
class Hote {
 public:
  explicit Hote(int port) {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      close(socket_);
      socket_ = -1;
    }
    ADD_FAILURE() << "the application never listened on port " << port;
  }
  ~Hote() {
    if (socket_ >= 0) close(socket_);
  }
  void envoyer(const std::string& octets) {
    ASSERT_EQ(send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(octets.size()));
  }
  // The answer up to its terminator; what came before the close otherwise.
  std::string reponse() {
    std::string texte;
    char morceau[65536];
    while (texte.size() < kFin.size() || texte.compare(texte.size() - 5, 5, kFin) != 0) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = recv(socket_, morceau, sizeof morceau, 0);
      if (n <= 0) {
        ferme_ = true;
        break;
      }
      texte.append(morceau, static_cast<std::size_t>(n));
    }
    return texte;
  }
  std::string demander(const std::string& requete) {
    envoyer(requete + kFin);
    return reponse();
  }
  bool ferme() const { return ferme_; }

 private:
  int socket_ = -1;
  bool ferme_ = false;
};

TEST(ApplicationTcp, answers_test_echo_and_runs_commands_with_their_result_letter) {
  Application application;
  Hote hote(application.port());
  const std::string test = hote.demander("TEST://");
  EXPECT_EQ(test.rfind("OK/R\xE9ponse serveur ThelvaneOSX ", 0), 0u) << test;
  EXPECT_EQ(hote.demander("ECHO://abc"), "OK/abc" + kFin);
  EXPECT_EQ(hote.demander("EXEC://"), "OK/" + kFin);
  EXPECT_EQ(hote.demander("EXEC://3"), "KO/EInteraction non reconnue" + kFin);
  EXPECT_EQ(hote.demander("exec://"), "KO/Commande non reconnue" + kFin);
  // Sub-command P of the letter C answers its letter and the (upper-cased) parameter.
  EXPECT_EQ(hote.demander("EXEC://cpabc"), "OK/PABC" + kFin);
  // An unknown sub-command ends on the kept error.
  const std::string inconnue = hote.demander("EXECHIDE://C\xFF");
  EXPECT_EQ(inconnue.rfind("OK/E", 0), 0u) << inconnue;
  EXPECT_NE(inconnue.find("non reconnue"), std::string::npos) << inconnue;
}

TEST(ApplicationTcp, serves_the_file_and_list_verbs_and_refuses_traversal) {
  Application application;
  Hote hote(application.port());
  EXPECT_EQ(hote.demander("WRITESTRING://x.par/S/K/a/b"), "OK/a/b" + kFin);
  EXPECT_EQ(hote.demander("READSTRING://x.par/S/K"), "OK/a/b" + kFin);
  EXPECT_EQ(hote.demander("WRITEFILE://Fichiers/f.txt/un\r\ndeux"),
            "OK/" + application.chemin("B2/f.txt") + kFin);
  EXPECT_EQ(hote.demander("READFILE://Fichiers/f.txt"), "OK/un\r\ndeux" + kFin);
  EXPECT_EQ(hote.demander("WRITEFILE://Fichiers/../evade.txt/x"),
            "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_EQ(hote.demander("READ:///etc/passwd"), "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_FALSE(fs::exists(application.chemin("evade.txt")));

  // Files packed from B2, then unpacked into Recu.
  const std::string archive = hote.demander("READLISTFILES://Fichiers/*.txt");
  ASSERT_EQ(archive.rfind("OK/", 0), 0u);
  const std::string octets = archive.substr(3, archive.size() - 3 - kFin.size());
  EXPECT_EQ(hote.demander("WRITELISTFILES://Recu/" + octets),
            "OK/" + application.chemin("Recu") + "/*" + kFin);
  EXPECT_EQ(lire_fichier(application.chemin("Recu/f.txt")), "un\r\ndeux");
  EXPECT_EQ(hote.demander("DELETEFILE://Fichiers/f.txt"), "OK" + kFin);
  EXPECT_EQ(hote.demander("DELETEFILE://Fichiers/f.txt"),
            "KO/Ouverture de fichier impossible" + kFin);
}

TEST(ApplicationTcp, drops_a_host_that_never_finishes_its_request) {
  Application application;
  Hote lent(application.port());
  lent.envoyer("ECHO://sans fin");
  EXPECT_EQ(lent.reponse(), "");
  EXPECT_TRUE(lent.ferme());
  Hote suivant(application.port());
  EXPECT_EQ(suivant.demander("ECHO://libre"), "OK/libre" + kFin);
}

}  // namespace
