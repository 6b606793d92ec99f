// The TCP command server's round trip over loopback, served by the worker loop: a small EXEC
// (a command started and its result answered) and a 10 MB WRITEFILE (the request read whole,
// the file written); each beside a plain loopback echo of the same request bytes measured in the
// same run (a thread that reads up to the terminator and sends the bytes back).
#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "boucle.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "messages_postes.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "retour.h"
#include "serveur_tcp.h"
#include "services_commande.h"
#include "sockets_tcp.h"

namespace {

const std::string kFin = "\r\n.\r\n";

int connecter(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  return s;
}

int port_de(int s) {
  sockaddr_in a{};
  socklen_t taille = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &taille);
  return ntohs(a.sin_port);
}

void envoyer_tout(int s, const std::string& octets) {
  std::size_t fait = 0;
  while (fait < octets.size()) {
    const ssize_t n = send(s, octets.data() + fait, octets.size() - fait, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    fait += static_cast<std::size_t>(n);
  }
}

// Reads up to the terminator; the bytes read.
std::string lire_message(int s) {
  std::string texte;
  static char morceau[1 << 16];
  while (texte.size() < 5 || texte.compare(texte.size() - 5, 5, kFin) != 0) {
    const ssize_t n = recv(s, morceau, sizeof morceau, 0);
    if (n <= 0) std::abort();
    texte.append(morceau, static_cast<std::size_t>(n));
  }
  return texte;
}

// The command that EXEC starts: answers at once and ends as the dispatcher ends a command.
void commande(int64_t fenetre, int32_t) {
  KOB_Retour(fenetre, 'P', "ABC", Chemin_ProfilPrincipal());
  Interact_en_cours = 0;
}
void sans_sortie(const char*) {}

// The application's TCP server on a temporary application folder, served by the worker loop.
class Serveur {
 public:
  Serveur() {
    char modele[] = "/tmp/tcp_bench_XXXXXX";
    dossier_ = mkdtemp(modele);
    Chemin_DefinirDossierApplicationPourTests(dossier_.c_str());
    ::mkdir((dossier_ + "/B2").c_str(), 0755);
    WritePrivateProfileString("R\xE9pertoires", "Fichiers", (dossier_ + "/B2").c_str(),
                              (dossier_ + "/ThelvaneOSX.ini").c_str());
    ServicesCommande services = Commande_Services();
    services.ecrire_sortie = sans_sortie;
    Commande_DefinirServices(services);
    Messages_DefinirGestionnaire(commande);
    const int ecoute = TcpServeur_Ouvrir(0);
    Tcp_ServirPourTests(ecoute, 30000, kServeurTailleMaxRequete);
    Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
    LaunchThread();
    client_ = connecter(Tcp_PortEcoute());
  }
  ~Serveur() {
    close(client_);
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Tcp_FermerServeur();
    // Google Benchmark makes a server for every run: each leaves nothing behind it, not even
    // a profile write the engine still holds (a WRITEFILE run answers no command, whose result
    // would have written it): held for a folder then removed, it would be tried again at every
    // later command's write-back, and the EXEC runs that follow would time those tries.
    Ini_EcrireModifications();
    std::filesystem::remove_all(dossier_);
  }
  int client() const { return client_; }

 private:
  std::string dossier_;
  int client_ = -1;
};

// A plain loopback echo: reads each message up to the terminator and sends it back; with
// `kLignes`, it first appends that many lines to a file, each opened, written and closed, as
// the analysis trace takes the lines of one EXEC ("Read TCP", "Ready to read" and the command's
// journal line).
template <int kLignes>
class Echo {
 public:
  Echo() {
    ecoute_ = TcpServeur_Ouvrir(0);
    const int port = port_de(ecoute_);
    thread_ = std::thread([this] {
      const int s = accept(ecoute_, nullptr, nullptr);
      std::string texte;
      char morceau[1 << 16];
      for (;;) {
        const ssize_t n = recv(s, morceau, sizeof morceau, 0);
        if (n <= 0) break;
        texte.append(morceau, static_cast<std::size_t>(n));
        if (texte.size() >= 5 && texte.compare(texte.size() - 5, 5, kFin) == 0) {
          for (int i = 0; i < kLignes; ++i) {
            const int f = ::open(trace_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (f < 0 || ::write(f, "Read TCP (17)...\n", 17) != 17) std::abort();
            ::close(f);
          }
          envoyer_tout(s, texte);
          texte.clear();
        }
      }
      close(s);
    });
    client_ = connecter(port);
  }
  ~Echo() {
    close(client_);
    thread_.join();
    close(ecoute_);
    std::remove(trace_.c_str());
  }
  int client() const { return client_; }

 private:
  int ecoute_ = -1;
  int client_ = -1;
  std::string trace_ = "/tmp/tcp_bench_echo_" + std::to_string(::getpid()) + ".txt";
  std::thread thread_;
};

const std::string& requete_ecriture() {
  static const std::string r = "WRITEFILE://Fichiers/bench.bin/" + std::string(10 << 20, 'x') + kFin;
  return r;
}

template <class Pair>
void aller_retour(benchmark::State& state, const std::string& requete) {
  Pair pair;
  for (auto _ : state) {
    envoyer_tout(pair.client(), requete);
    benchmark::DoNotOptimize(lire_message(pair.client()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(requete.size()));
}

void BM_Tcp_Exec(benchmark::State& state) { aller_retour<Serveur>(state, "EXEC://CPabc" + kFin); }
BENCHMARK(BM_Tcp_Exec)->Unit(benchmark::kMicrosecond);

void BM_EchoBoucleLocale_Exec(benchmark::State& state) {
  aller_retour<Echo<0>>(state, "EXEC://CPabc" + kFin);
}
BENCHMARK(BM_EchoBoucleLocale_Exec)->Unit(benchmark::kMicrosecond);

void BM_EchoEtTraces_Exec(benchmark::State& state) {
  aller_retour<Echo<3>>(state, "EXEC://CPabc" + kFin);
}
BENCHMARK(BM_EchoEtTraces_Exec)->Unit(benchmark::kMicrosecond);

void BM_Tcp_WriteFile10Mo(benchmark::State& state) {
  aller_retour<Serveur>(state, requete_ecriture());
}
BENCHMARK(BM_Tcp_WriteFile10Mo)->Unit(benchmark::kMillisecond);

void BM_EchoBoucleLocale_10Mo(benchmark::State& state) {
  aller_retour<Echo<0>>(state, requete_ecriture());
}
BENCHMARK(BM_EchoBoucleLocale_10Mo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(
      argc, argv,
      {{"EXEC round trip", "BM_Tcp_Exec", "BM_EchoBoucleLocale_Exec"},
       {"EXEC round trip / echo with the trace lines", "BM_Tcp_Exec", "BM_EchoEtTraces_Exec"},
       {"WRITEFILE 10 MB round trip", "BM_Tcp_WriteFile10Mo", "BM_EchoBoucleLocale_10Mo"}});
}
