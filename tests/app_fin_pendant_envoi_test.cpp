// End to end: the headless application asked to end (SIGTERM) while its network client waits on
// a loopback peer that holds the exchange: a TLS server that takes the connection and never
// answers the client's hello (the mail sent over TLS, the online rights request), an SMTP server
// that accepts the data and then reads nothing more of a mail too large for the sockets' buffers.
// The program ends within seconds, far before the exchange's deadline (or, for the rights
// request, which has none, before anything else would end it), and leaves nothing half-written:
// the batch not marked sent, its file and descriptor as they were, no temporary left behind.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "b2_en_attente_test.h"
#include "facture_reelle_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";
constexpr const char* kLogin = thelvane::test::kLoginBoitePS;
constexpr const char* kSujet = thelvane::test::kSujetB2;

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}

std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// A peer on a free loopback port: each connection it accepts is played by `jouer` in a thread of
// its own, which returns when the connection ends or the peer is told to stop (arrete()). What
// the connections note is kept in order. With `tampon_reception`, the accepted sockets' receive
// buffer is that small, so that a client's sends fill it soon.
class PairBoucle {
 public:
  using Jeu = std::function<void(int fd, PairBoucle& pair)>;

  explicit PairBoucle(Jeu jouer, int tampon_reception = 0) : jouer_(std::move(jouer)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int oui = 1;
    ::setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
    if (tampon_reception > 0)
      ::setsockopt(ecoute_, SOL_SOCKET, SO_RCVBUF, &tampon_reception, sizeof tampon_reception);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof a;
    if (::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(ecoute_, 16) != 0 ||
        ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &taille) != 0)
      return;
    port_ = ntohs(a.sin_port);
    accueil_ = std::thread([this] {
      while (!arrete()) {
        pollfd p{ecoute_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int c = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard<std::mutex> garde(verrou_);
        connexions_.push_back(c);
        jeux_.emplace_back([this, c] { jouer_(c, *this); });
      }
    });
  }
  ~PairBoucle() {
    arret_ = true;
    if (accueil_.joinable()) accueil_.join();
    for (std::thread& t : jeux_) t.join();
    for (int c : connexions_) ::close(c);
    if (ecoute_ >= 0) ::close(ecoute_);
  }
  PairBoucle(const PairBoucle&) = delete;
  PairBoucle& operator=(const PairBoucle&) = delete;

  int port() const { return port_; }
  bool arrete() const { return arret_.load(); }
  void noter(const std::string& ligne) {
    std::lock_guard<std::mutex> garde(verrou_);
    journal_ += ligne + "\n";
  }
  std::string journal() {
    std::lock_guard<std::mutex> garde(verrou_);
    return journal_;
  }
  // Waits (up to 30 s) until the journal holds `texte`.
  bool attendre(const std::string& texte) {
    for (int i = 0; i < 300; ++i) {
      if (journal().find(texte) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Reads one line (up to its LF) of the connection, as long as the peer goes on: false when
  // the client left or the peer stops.
  bool lire_ligne(int fd, std::string* ligne) {
    ligne->clear();
    while (!arrete()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::recv(fd, &c, 1, 0) != 1) return false;
      ligne->push_back(c);
      if (c == '\n') return true;
    }
    return false;
  }
  // Takes (and throws away) what the client sends until it leaves or the peer stops; the bytes
  // taken.
  std::size_t taire(int fd) {
    std::size_t n = 0;
    char tampon[4096];
    while (!arrete()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t lu = ::recv(fd, tampon, sizeof tampon, 0);
      if (lu <= 0) break;
      if (n == 0) noter("premiers octets");
      n += static_cast<std::size_t>(lu);
    }
    return n;
  }
  // Waits, reading nothing, until the client leaves (its end seen without reading: the socket
  // in error or hung up) or the peer stops.
  void ne_plus_lire(int fd) {
    while (!arrete()) {
      pollfd p{fd, 0, 0};
      if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) break;
    }
  }

 private:
  Jeu jouer_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::mutex verrou_;
  std::string journal_;
  std::vector<int> connexions_;
  std::vector<std::thread> jeux_;
  std::thread accueil_;
};

// Takes the connection and the client's hello, and never answers: the TLS handshake stalls.
void poignee_muette(int fd, PairBoucle& pair) {
  pair.noter("connexion");
  pair.taire(fd);
}

// An SMTP server that answers every command up to the data, then reads nothing more.
void smtp_donnees_non_lues(int fd, PairBoucle& pair) {
  pair.noter("connexion");
  const auto dire = [fd](const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
  dire("220 smtp.thelvane.test ESMTP\r\n");
  std::string ligne;
  int invites = 0;  // the AUTH LOGIN prompts still to answer
  while (pair.lire_ligne(fd, &ligne)) {
    const std::string mot = ligne.substr(0, 4);
    if (invites > 0) {
      dire(--invites > 0 ? "334 UGFzc3dvcmQ6\r\n" : "235 2.7.0 ok\r\n");
    } else if (mot == "EHLO" || mot == "HELO") {
      dire("250-smtp.thelvane.test\r\n250 AUTH LOGIN PLAIN\r\n");
    } else if (ligne.rfind("AUTH LOGIN", 0) == 0) {
      invites = 2;
      dire("334 VXNlcm5hbWU6\r\n");
    } else if (mot == "AUTH") {
      dire("235 2.7.0 ok\r\n");
    } else if (mot == "DATA") {
      dire("354 go on\r\n");
      pair.noter("donnees");
      pair.ne_plus_lire(fd);
      return;
    } else {
      dire("250 ok\r\n");
    }
  }
}

class FinPendantEnvoi : public ::testing::Test {
 protected:
  FinPendantEnvoi()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // The workstation whose mail servers (SMTP and POP3, plain or over TLS as `ssl` says) and
  // online services are the loopback peer's port; one B2 file of `taille_b2` bytes waits with
  // its descriptor. The mail exchanges' deadline is 120 s, the services' reception time-out too.
  void installer(int port_pair, const std::string& ssl, std::size_t taille_b2) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nType_log=E\r\nSSL=" + ssl + "\r\n"
        "SMTP_port=" + std::to_string(port_pair) + "\r\nPOP_port=" + std::to_string(port_pair) +
        "\r\nDelai_messagerie=120\r\nRootcert_messagerie=ac.pem\r\nSMTP_auth=1\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\nLots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") +
        "\r\nARL=" + dossier_.chemin("ARL") + "\r\nCertificats=" + dossier_.chemin("Certificats") +
        "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
        "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[ADRi]\r\nAutomatique=N\r\nToujours_appeler=O\r\nHost=localhost\r\nURL=lps\r\n"
        "Trace=ADRi.csv\r\n[Host]\r\nPort=" + std::to_string(port_pair) +
        "\r\nTimeout=120\r\n");
    ecrire_fichier(dossier_.chemin("Internet.par"),
                   std::string("[800012345678]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                               "Mail_Addr=") + kLogin + "\r\nPOP_Login=" + kLogin +
                       "\r\nPOP_Password=pop-Pw\r\nESMTP_Login=" + kLogin +
                       "\r\nESMTP_Password=s3cr3t-Pw\r\n");
    b2_ = dossier_.chemin("B2/01ER012.b2");
    thelvane::test::ecrire_b2_en_attente(dossier_, "01ER012", kSujet, taille_b2);
    fs::copy_file(autorite("ac.pem"), dossier_.chemin("Certificats/ac.pem"),
                  fs::copy_options::overwrite_existing);
    ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"ADRenv.txt", "ADRbody.txt"})
      ecrire_fichier(dossier_.chemin(m), thelvane::test::lire_fichier(
                                             source(std::string("fixtures/web/teleservice/") + m)));
    if (cartes_installees_) return;
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    cartes_installees_ = true;
  }
  void demarrer() {
    const std::string choix = thelvane::test::choix_troisieme_beneficiaire();
    ::setenv("THELVANE_DIALOGUES", (choix + choix).c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  // SIGTERM a few seconds into the exchange the peer holds (once `signe` is in its journal):
  // the program ends by itself, with its normal status, within 30 s (the exchange's deadline is
  // 120 s, and more for a large mail).
  void terminer_pendant(PairBoucle& pair, const std::string& signe) {
    ASSERT_TRUE(pair.attendre(signe)) << pair.journal() << "\n"
                                      << contenu_ou_vide(dossier_.chemin("sortie.txt"));
    std::this_thread::sleep_for(3s);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(demarrage_.pid, SIGTERM), 0);
    const int etat = thelvane::test::terminaison(demarrage_.pid);
    const auto duree = std::chrono::steady_clock::now() - t0;
    demarrage_.pid = -1;
    EXPECT_EQ(etat, 0) << contenu_ou_vide(dossier_.chemin("sortie.txt"));
    EXPECT_LT(duree, 30s);
  }

  // The batch as the next teletransmission reads it: its file byte for byte, not renamed, its
  // descriptor without a sending, the profile's list of sent files without it.
  void lot_non_envoye(const std::string& empreinte) {
    EXPECT_TRUE(fs::exists(b2_));
    EXPECT_EQ(sha256(b2_), empreinte);
    EXPECT_FALSE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
    const std::string descripteur =
        thelvane::test::lire_profil_python(dossier_.chemin("B2/01ER012.hib"));
    EXPECT_NE(descripteur.find("012.SMTP_Subject="), std::string::npos) << descripteur;
    EXPECT_EQ(descripteur.find("012.Envoi="), std::string::npos) << descripteur;
    const std::string profil = thelvane::test::lire_profil_python(dossier_.chemin("ThelvaneOSX.ini"));
    const std::size_t envois = profil.find("Transmission.Envois=");
    if (envois != std::string::npos) {
      EXPECT_EQ(profil.substr(envois, profil.find('\n', envois) - envois).find("01ER012"),
                std::string::npos)
          << profil;
    }
  }

  // No temporary of an atomic writing (".<name>.thv~...") anywhere in the installation, as
  // python3 walks it.
  void aucun_temporaire() {
    std::string sortie;
    EXPECT_EQ(executer_commande(
                  "/usr/bin/python3 -c " +
                      entre_apostrophes("import os, sys\n"
                                        "for d, ds, fs in os.walk(sys.argv[1]):\n"
                                        "    ds[:] = [x for x in ds if not x.endswith('.app')]\n"
                                        "    for f in fs:\n"
                                        "        if '.thv~' in f: print(os.path.join(d, f))\n") +
                      " " + entre_apostrophes(dossier_.chemin("")),
                  &sortie),
              0);
    EXPECT_EQ(sortie, "");
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  std::string b2_;
  bool cartes_installees_ = false;
  thelvane::test::Demarrage demarrage_;
};

// The TLS handshake stalled by a server that takes the connection and the client's hello and
// never answers: the mail sent over TLS (deadline 120 s) and the online rights request (no
// deadline on its handshake). SIGTERM 3 s after the hello reached the server ends the program
// within seconds; the batch is not marked sent, the rights request leaves no patient and no
// temporary.
TEST_F(FinPendantEnvoi, sigterm_during_a_stalled_tls_handshake_ends_the_program) {
  const struct {
    const char* route;
    const char* ssl;
  } cas[] = {{"courrier", "O"}, {"droits", "N"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.route);
    PairBoucle pair(poignee_muette);
    ASSERT_GT(pair.port(), 0);
    ASSERT_NO_FATAL_FAILURE(installer(pair.port(), c.ssl, 5000));
    const std::string empreinte = sha256(b2_);
    ASSERT_NO_FATAL_FAILURE(demarrer());
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
    if (std::string(c.route) == "courrier") {
      hote.envoyer("EXEC://1" + kFin);
    } else {
      const std::string patient = hote.demander("EXEC://V");
      ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
      // The card's recorded case turned off, so that the request goes to the service.
      ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/0"),
                "OK/0" + kFin);
      hote.envoyer("EXEC://c~D" + kFin);
    }
    ASSERT_NO_FATAL_FAILURE(terminer_pendant(pair, "premiers octets"));
    lot_non_envoye(empreinte);
    EXPECT_FALSE(fs::exists(dossier_.chemin("OB.par")));
    aucun_temporaire();
  }
}

// A send to an SMTP server that answers up to the data and then reads nothing: the mail (an
// 8 MB B2 file, its exchange's deadline 120 s and a second more for each 8 KB) fills the
// sockets' buffers and the send waits. SIGTERM 3 s later ends the program within seconds, and
// the batch is not marked sent.
TEST_F(FinPendantEnvoi, sigterm_during_a_send_the_server_no_longer_reads_ends_the_program) {
  PairBoucle pair(smtp_donnees_non_lues, 64 * 1024);
  ASSERT_GT(pair.port(), 0);
  ASSERT_NO_FATAL_FAILURE(installer(pair.port(), "N", 8 * 1024 * 1024));
  const std::string empreinte = sha256(b2_);
  ASSERT_NO_FATAL_FAILURE(demarrer());
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  hote.envoyer("EXEC://1" + kFin);
  ASSERT_NO_FATAL_FAILURE(terminer_pendant(pair, "donnees"));
  lot_non_envoye(empreinte);
  aucun_temporaire();
}

}  // namespace
