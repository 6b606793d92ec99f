// End to end: the headless application downloads its table packages (command 155) from an
// update server reached over TLS that completes the handshake, takes the request and then says
// nothing (python3's ssl module on loopback, TLS 1.3, with the test authority's server
// certificate). The session tickets such a server sends after the handshake carry no answer:
// the download gives up at its wait for the answer and the command ends, instead of holding the
// worker thread on a read until the server closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using thelvane::test::attendre_texte;
using thelvane::test::contenu_ou_vide;
using thelvane::test::creer_dossiers;
using thelvane::test::dossier_fixtures;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// Accepts one TLS connection, writes the request it reads into `journal`, then keeps the
// connection open without answering until it is stopped.
constexpr const char* kServeurMuet = R"(import socket, ssl, sys, time
port, cert, cle, journal = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_3
ctx.load_cert_chain(cert, cle)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port))
s.listen(1)
open(journal + '.pret', 'w').close()
c, _ = s.accept()
t = ctx.wrap_socket(c, server_side=True)
requete = b''
while b'\r\n\r\n' not in requete:
    morceau = t.recv(4096)
    if not morceau:
        break
    requete += morceau
open(journal, 'wb').write(requete)
time.sleep(600)
)";

class ServeurMuet {
 public:
  ServeurMuet(const std::string& dossier, int port) : journal_(dossier + "/requete.txt") {
    const std::string script = dossier + "/serveur_muet.py";
    ecrire_fichier(script, kServeurMuet);
    const std::string autorite = dossier_fixtures() + "/autorite_tls/";
    std::vector<std::string> args = {"python3", script, std::to_string(port),
                                     autorite + "serveur.pem", autorite + "serveur.key", journal_};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && !thelvane::test::existe(journal_ + ".pret"); ++i)
      std::this_thread::sleep_for(10ms);
  }
  ~ServeurMuet() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool pret() const { return pid_ > 0 && thelvane::test::existe(journal_ + ".pret"); }
  std::string requete() const { return contenu_ou_vide(journal_); }

 private:
  std::string journal_;
  pid_t pid_ = -1;
};

TEST(ServeurTlsMuet, a_table_download_from_a_silent_tls_server_ends_at_its_wait) {
  thelvane::test::DossierApplication dossier(
      {"Tables", "FSE", "Lots", "B2", "ARL", "Certificats", "Mises_a_jour"});
  ecrire_fichier(dossier.chemin("Certificats/ac.pem"),
                 lire_fichier(dossier_fixtures() + "/autorite_tls/ac.pem"));
  const int port = thelvane::test::port_libre();
  ServeurMuet serveur(dossier.chemin(""), port);
  ASSERT_TRUE(serveur.pret());
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nMAJ_Host=localhost\r\n"
                 "MAJ_Port=" +
                 std::to_string(port) +
                 "\r\nMAJ_Rootcert=ac.pem\r\n[R\xE9pertoires]\r\nCertificats=" +
                 dossier.chemin("Certificats") + "\r\nMises_a_jour=" + dossier.chemin("Mises_a_jour") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
  ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;

  const auto debut = std::chrono::steady_clock::now();
  const std::string commande = "155\n";
  ASSERT_EQ(write(demarrage.entree, commande.data(), commande.size()),
            static_cast<ssize_t>(commande.size()));
  // The package's wait for an answer is 10 seconds; the command's end comes soon after it.
  const bool fin = attendre_texte(dossier.chemin("sortie.txt"), ">> KOB_Command fin : id=155");
  const auto duree = std::chrono::steady_clock::now() - debut;
  const std::string sortie = contenu_ou_vide(dossier.chemin("sortie.txt"));
  EXPECT_TRUE(fin) << sortie.substr(sortie.size() > 3000 ? sortie.size() - 3000 : 0);
  EXPECT_GE(duree, 9s);
  // The request reached the server over the verified connection: only the answer was missing.
  EXPECT_EQ(serveur.requete().rfind("GET /MAJ_", 0), 0u) << serveur.requete();
  EXPECT_NE(sortie.find("Connexion serveur de mise \xE0 jour OK sur localhost:" + std::to_string(port)),
            std::string::npos);
  thelvane::test::arreter_application(demarrage.pid);
  if (demarrage.entree >= 0) close(demarrage.entree);
}

}  // namespace
