// The local web server serving a 1 KB page of its Pages directory to 8 clients at once (each
// one connects, sends a GET, reads the answer to its end and starts again), beside, in the same
// run, a minimal server written straight on the system calls: one thread that accepts, reads
// the request up to its blank line, reads the file (open, fstat, read, close) and sends a
// status line, its length and the page, then closes. The application's server is the worker
// loop on a temporary application folder, with a site header file; the page is asked in
// upper case, as the browsers of the workstation send it, so that it is found ignoring case.
// Prints the throughput of the application's server over the minimal one's, and the same ratio
// in the processor time of each server's one serving thread per request (which the turns a
// busy machine makes a thread wait for a core do not enter).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boucle.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "serveur_http.h"
#include "sockets_tcp.h"

namespace {

constexpr int kClients = 8;
// The server answers only requests meant for it: the Host header names its address and port.
std::string requete_pour(int port) {
  return "GET /PAGE.HTM HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

std::string page() { return std::string(1024 - 8, 'x') + "</html>\n"; }

// The processor time a thread has used, in microseconds.
double processeur_us(clockid_t horloge) {
  timespec t{};
  clock_gettime(horloge, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The processor clock of the worker loop's thread, had by a command code it runs.
std::promise<clockid_t>* horloge_attendue = nullptr;
void noter_horloge(int64_t, int32_t) {
  clockid_t horloge{};
  pthread_getcpuclockid(pthread_self(), &horloge);
  horloge_attendue->set_value(horloge);
}

void ecrire(const std::string& chemin, const std::string& texte) {
  FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(texte.data(), 1, texte.size(), f);
  std::fclose(f);
}

int port_de(int s) {
  sockaddr_in a{};
  socklen_t taille = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &taille);
  return ntohs(a.sin_port);
}

// One request on a new connection, read until the server closes; the bytes received.
std::size_t une_requete(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  const std::string requete = requete_pour(port);
  if (send(s, requete.data(), requete.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requete.size()))
    std::abort();
  std::size_t recu = 0;
  char morceau[8192];
  for (;;) {
    const ssize_t k = recv(s, morceau, sizeof morceau, 0);
    if (k <= 0) break;
    recu += static_cast<std::size_t>(k);
  }
  close(s);
  return recu;
}

// The application's web server on a temporary application folder, served by the worker loop.
class ServeurApplication {
 public:
  ServeurApplication() {
    char modele[] = "/tmp/http_bench_XXXXXX";
    dossier_ = mkdtemp(modele);
    Chemin_DefinirDossierApplicationPourTests(dossier_.c_str());
    ::mkdir((dossier_ + "/Pages").c_str(), 0755);
    ecrire(dossier_ + "/Pages/Page.htm", page());
    ecrire(dossier_ + "/Entete_HTTP.par", "Access-Control-Allow-Origin: http://127.0.0.1\r\n");
    ecrire(dossier_ + "/ThelvaneOSX.ini", "[R\xE9pertoires]\r\nPages=" + dossier_ + "/Pages\r\n");
    const int ecoute = TcpServeur_Ouvrir(0);
    port_ = port_de(ecoute);
    Web_ServirPourTests(ecoute, 30000, 1 << 20);
    Boucle_DefinirServeurs(nullptr, Web_ServeurBoucle());
    LaunchThread();
    std::promise<clockid_t> horloge;
    horloge_attendue = &horloge;
    const ExecutantCommande avant = Boucle_DefinirExecutant(noter_horloge);
    DefinirCommandeEnAttente(1);
    horloge_ = horloge.get_future().get();
    Boucle_DefinirExecutant(avant);
    horloge_attendue = nullptr;
    // Files changed within the last seconds are read again at every request (their times
    // could hide a change in the same clock tick): the site is measured once it has settled.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  ~ServeurApplication() {
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Web_Arreter();
    std::filesystem::remove_all(dossier_);
  }
  int port() const { return port_; }
  clockid_t horloge() const { return horloge_; }

 private:
  std::string dossier_;
  int port_ = 0;
  clockid_t horloge_{};
};

// The minimal server: one thread, one connection at a time.
class ServeurMinimal {
 public:
  ServeurMinimal() {
    char modele[] = "/tmp/http_bench_c_XXXXXX";
    dossier_ = mkdtemp(modele);
    ecrire(dossier_ + "/PAGE.HTM", page());
    ecoute_ = TcpServeur_Ouvrir(0);
    port_ = port_de(ecoute_);
    thread_ = std::thread([this] { servir(); });
    pthread_getcpuclockid(thread_.native_handle(), &horloge_);
  }
  ~ServeurMinimal() {
    fin_ = true;
    une_requete(port_);  // wakes the accept
    thread_.join();
    close(ecoute_);
    std::filesystem::remove_all(dossier_);
  }
  int port() const { return port_; }
  clockid_t horloge() const { return horloge_; }

 private:
  void servir() {
    const std::string chemin = dossier_ + "/PAGE.HTM";
    char requete[4096];
    char corps[4096];
    while (!fin_) {
      const int c = accept(ecoute_, nullptr, nullptr);
      if (c < 0) continue;
      std::size_t lu = 0;
      while (lu < sizeof requete) {
        const ssize_t k = recv(c, requete + lu, sizeof requete - lu, 0);
        if (k <= 0) break;
        lu += static_cast<std::size_t>(k);
        if (lu >= 4 && std::memcmp(requete + lu - 4, "\r\n\r\n", 4) == 0) break;
      }
      const int f = open(chemin.c_str(), O_RDONLY);
      struct stat s {};
      ssize_t n = 0;
      if (f >= 0 && fstat(f, &s) == 0) n = read(f, corps, sizeof corps);
      if (f >= 0) close(f);
      char tete[256];
      const int t = std::snprintf(tete, sizeof tete,
                                  "HTTP/1.1 200 OK\r\nContent-Length: %zd\r\n"
                                  "Content-Type: text/html\r\n\r\n",
                                  n);
      send(c, tete, static_cast<std::size_t>(t), MSG_NOSIGNAL | MSG_MORE);
      send(c, corps, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      close(c);
    }
  }

  std::string dossier_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> fin_{false};
  std::thread thread_;
  clockid_t horloge_{};
};

// Each of the 8 benchmark threads is one client.
// Each server is set up by the first request of its benchmark and stopped before the program
// ends.
std::unique_ptr<ServeurApplication> application;
std::unique_ptr<ServeurMinimal> minimal;
std::mutex mise_en_place;

template <class Serveur>
Serveur& serveur_pret(std::unique_ptr<Serveur>& serveur) {
  std::lock_guard<std::mutex> verrou(mise_en_place);
  if (!serveur) serveur = std::make_unique<Serveur>();
  return *serveur;
}

constexpr const char* kProcesseurServeur = "serveur_us";

// The first client also reads the serving thread's processor time over its run; the clients
// start together and make as many requests each, so that it spans the run of all of them.
template <class Serveur>
void requetes(benchmark::State& state, std::unique_ptr<Serveur>& serveur) {
  const Serveur& s = serveur_pret(serveur);
  const int port = s.port();
  std::size_t octets = 0;
  const double avant = state.thread_index() == 0 ? processeur_us(s.horloge()) : 0;
  // The application's server keeps a newer connection waiting while its client's request is
  // under way, so no request should go unanswered: one that does (the connection ended without
  // an answer) is made again, its lost attempt counted in the time and in `reprises`, which
  // should stay 0.
  double reprises = 0;
  for (auto _ : state) {
    std::size_t recu = une_requete(port);
    for (int essai = 0; recu == 0 && essai < 100; ++essai, ++reprises) recu = une_requete(port);
    octets += recu;
  }
  state.counters["reprises"] = reprises;
  if (state.thread_index() == 0) {
    const double requetes = static_cast<double>(state.iterations()) * state.threads();
    state.counters[kProcesseurServeur] = (processeur_us(s.horloge()) - avant) / requetes;
  }
  if (octets < 1024 * static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("short answers");
  state.SetItemsProcessed(state.iterations());
}

void BM_Http_Page1Ko(benchmark::State& state) { requetes(state, application); }
void BM_ServeurMinimal_Page1Ko(benchmark::State& state) { requetes(state, minimal); }

// A second at least per run: a shorter one is swayed by a moment of load on a shared machine.
BENCHMARK(BM_Http_Page1Ko)
    ->Threads(kClients)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeurMinimal_Page1Ko)
    ->Threads(kClients)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

// Also keeps each run's processor time of the serving thread per request.
class RapportServeur : public banc::RapportRatios {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto c = r.counters.find(kProcesseurServeur);
      if (!r.error_occurred && c != r.counters.end()) processeur_[r.benchmark_name()] = c->second;
    }
    banc::RapportRatios::ReportRuns(runs);
  }
  void ratio_processeur(const banc::Ratio& r) const {
    imprimer_ratio(processeur_, r.quoi, " (processor time of the serving thread per request)",
                   r.mesure, r.base);
  }

 private:
  std::map<std::string, double> processeur_;
};

}  // namespace

int main(int argc, char** argv) {
  // Times per request: the minimal server's over the application's is the application's
  // throughput over the minimal server's.
  const banc::Ratio ratio{"HTTP GET 1 KB, 8 clients, throughput of the application / minimal "
                          "server",
                          "BM_ServeurMinimal_Page1Ko/min_time:1.000/real_time/threads:8",
                          "BM_Http_Page1Ko/min_time:1.000/real_time/threads:8"};
  benchmark::Initialize(&argc, argv);
  RapportServeur rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratio(ratio.quoi, ratio.mesure, ratio.base);
  rapport.ratio_processeur(ratio);
  benchmark::Shutdown();
  application.reset();
  minimal.reset();
  return 0;
}
