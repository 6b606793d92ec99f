// The TCP command path measured from outside, as a host program meets it: the real headless
// application, started from a generated application folder, answers EXEC round trips over one
// kept connection; beside it, in the same run, a C echo server in a process of its own answers
// the same bytes with the same answer over the same kind of connection. Two settings: no
// journal (the default profile: the echo makes no file write), and the dated journal on
// ("Type_log=D": the echo appends the three lines a command leaves there, "#", "-" and "*",
// one open, write and close each, as the journal does).
//
// Prints, beside Google Benchmark's table, the wall-time ratio of a round trip and the ratio of
// the server's processor time per request (the serving process's threads' time on a processor,
// read from /proc, over the benchmark's requests). THELVANE_BENCH_OUT in the environment names
// another build's output folder to measure (its ThelvaneOSX.app and libpelv.dylib).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "rapport_ratios.h"

namespace fs = std::filesystem;

namespace {

const std::string kRequete = "EXEC://cpabc\r\n.\r\n";
const std::string kReponse = "OK/PABC\r\n.\r\n";

std::map<std::string, double>& cpu_par_requete() {
  static std::map<std::string, double> m;
  return m;
}

int port_libre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

int connecter(int port) {
  for (int essai = 0; essai < 500; ++essai) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const int un = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
      return s;
    }
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool aller_retour(int s) {
  if (send(s, kRequete.data(), kRequete.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kRequete.size()))
    return false;
  char tampon[256];
  std::size_t recu = 0;
  for (;;) {
    const ssize_t n = recv(s, tampon + recu, sizeof tampon - recu, 0);
    if (n <= 0) return false;
    recu += static_cast<std::size_t>(n);
    if (recu >= 5 && std::memcmp(tampon + recu - 5, "\r\n.\r\n", 5) == 0) return true;
    if (recu == sizeof tampon) return false;
  }
}

// Processor time of a process so far, in seconds: the time its threads ran on a processor, in
// nanoseconds (/proc/<pid>/schedstat of each thread), finer than the clock ticks of utime and
// stime.
double cpu_processus(pid_t pid) {
  double total = 0;
  std::error_code e;
  for (const auto& tache : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", e)) {
    std::ifstream f(tache.path() / "schedstat");
    unsigned long long ns = 0;
    if (f >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// The echo: one client at a time, a request read up to its terminator, the journal lines
// appended when asked, the answer sent.

void ajouter_ligne(const std::string& journal, const char* ligne) {
  const int f = open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (f < 0) return;
  [[maybe_unused]] ssize_t n = write(f, ligne, std::strlen(ligne));
  close(f);
}

[[noreturn]] void servir_echo(int ecoute, const std::string& journal) {
  for (;;) {
    const int c = accept(ecoute, nullptr, nullptr);
    if (c < 0) continue;
    char tampon[4096];
    std::size_t recu = 0;
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 1000) < 0) break;
      const ssize_t n = recv(c, tampon + recu, sizeof tampon - recu, MSG_DONTWAIT);
      if (n == 0) break;
      if (n < 0) continue;
      recu += static_cast<std::size_t>(n);
      if (recu < 5 || std::memcmp(tampon + recu - 5, "\r\n.\r\n", 5) != 0) continue;
      recu = 0;
      if (!journal.empty()) {
        ajouter_ligne(journal, "16/12/2026 00:00:00 # >> KOB_Command IDM_EXEC : id=0\r\n");
        ajouter_ligne(journal, "16/12/2026 00:00:00 - >> KOB_Retour : code=P\r\n");
        ajouter_ligne(journal, "16/12/2026 00:00:00 * >> KOB_Command fin : id=0-->0\r\n");
      }
      send(c, kReponse.data(), kReponse.size(), MSG_NOSIGNAL);
    }
    close(c);
  }
}

struct Serveur {
  pid_t pid = -1;
  int port = 0;
  fs::path dossier;
  ~Serveur() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!dossier.empty()) {
      std::error_code e;
      fs::remove_all(dossier, e);
    }
  }
};

fs::path dossier_temporaire() {
  char modele[] = "/tmp/thelvane-exec-XXXXXX";
  return mkdtemp(modele);
}

void demarrer_echo(Serveur& s, bool journal) {
  s.dossier = dossier_temporaire();
  const int ecoute = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &n);
  listen(ecoute, 4);
  s.port = ntohs(a.sin_port);
  const std::string chemin = journal ? (s.dossier / "journal.log").string() : std::string();
  s.pid = fork();
  if (s.pid == 0) servir_echo(ecoute, chemin);
  close(ecoute);
}

// ---------------------------------------------------------------------------------------------
// The application: its bundle and card-signature library copied into a generated application
// folder beside its profile, started headless with its input held open.

void demarrer_application(Serveur& s, bool journal) {
  s.dossier = dossier_temporaire();
  const char* autre = std::getenv("THELVANE_BENCH_OUT");
  const fs::path out = autre != nullptr ? autre : THELVANE_BENCH_OUT;
  const fs::path& d = s.dossier;
  for (const char* sous : {"Interf", "B2", "Pages", "lib"}) fs::create_directories(d / sous);
  fs::copy(out / "ThelvaneOSX.app", d / "ThelvaneOSX.app", fs::copy_options::recursive);
  fs::copy_file(out / "lib" / "libpelv.dylib", d / "lib" / "libpelv.dylib");
  fs::copy_symlink(out / "libpelv.dylib", d / "libpelv.dylib");
  s.port = port_libre();
  std::string profil = "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                       "Serveur_port=" + std::to_string(s.port) + "\r\nServeur_delai=30\r\n";
  if (journal) profil += "Type_log=D\r\n";
  profil += "[R\xE9pertoires]\r\nInterface=" + (d / "Interf").string() + "\r\nFichiers=" +
            (d / "B2").string() + "\r\nPages=" + (d / "Pages").string() + "\r\n";
  std::ofstream(d / "ThelvaneOSX.ini", std::ios::binary) << profil;
  int entree[2];
  if (pipe(entree) != 0) return;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(entree[0], 0);
    close(entree[1]);
    const int sortie = open((d / "sortie.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(sortie, 1);
    dup2(sortie, 2);
    const std::string programme = (d / "ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX").string();
    execl(programme.c_str(), programme.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(entree[0]);  // the write end stays open in this process: the input never ends
}

void aller_retours(benchmark::State& etat, const char* nom, bool application, bool journal) {
  Serveur s;
  if (application)
    demarrer_application(s, journal);
  else
    demarrer_echo(s, journal);
  const int c = connecter(s.port);
  if (c < 0 || !aller_retour(c)) {
    etat.SkipWithError("the server did not answer");
    if (c >= 0) close(c);
    return;
  }
  for (int i = 0; i < 50; ++i) aller_retour(c);  // warm: caches, first reads
  const double avant = cpu_processus(s.pid);
  int64_t n = 0;
  for (auto _ : etat) {
    if (!aller_retour(c)) {
      etat.SkipWithError("a round trip failed");
      break;
    }
    ++n;
  }
  const double cpu = cpu_processus(s.pid) - avant;
  close(c);
  if (n > 0) {
    etat.counters["cpu_serveur_us"] = cpu / static_cast<double>(n) * 1e6;
    cpu_par_requete()[nom] = cpu / static_cast<double>(n);
  }
}

void BM_Application_EXEC(benchmark::State& e) { aller_retours(e, "BM_Application_EXEC", true, false); }
void BM_Echo(benchmark::State& e) { aller_retours(e, "BM_Echo", false, false); }
void BM_Application_EXEC_journal(benchmark::State& e) {
  aller_retours(e, "BM_Application_EXEC_journal", true, true);
}
void BM_Echo_journal(benchmark::State& e) { aller_retours(e, "BM_Echo_journal", false, true); }

BENCHMARK(BM_Application_EXEC)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Echo)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Application_EXEC_journal)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Echo_journal)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  banc::RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  rapport.ratio("EXEC round trip, real application from outside",
                "BM_Application_EXEC/iterations:2000/real_time",
                "BM_Echo/iterations:2000/real_time");
  rapport.ratio("EXEC round trip with the dated journal",
                "BM_Application_EXEC_journal/iterations:2000/real_time",
                "BM_Echo_journal/iterations:2000/real_time");
  const auto& cpu = cpu_par_requete();
  banc::RapportRatios::imprimer_ratio(cpu, "server processor time per request", "",
                                      "BM_Application_EXEC", "BM_Echo");
  banc::RapportRatios::imprimer_ratio(cpu, "server processor time per request with the journal",
                                      "", "BM_Application_EXEC_journal", "BM_Echo_journal");
  benchmark::Shutdown();
  return 0;
}
