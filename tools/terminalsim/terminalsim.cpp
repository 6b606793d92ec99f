// terminalsim: the portable-terminal simulator of the reader rig. It answers the reader-terminal
// functions (identification, date, configuration, loads and unloads...) from a readable scenario
// (scenario_terminal.h; fixtures/terminaux_simules), and logs every message and answer byte for
// byte.
//
//   terminalsim --ecoute <socket> --scenario <file> [--journal <file>]
//
// It listens on that local socket: our reader-access manager stand-in (platform/trelm) hands it
// the terminal's messages of a resource at "/Library/Application Support/trelm/<resource>.terminal",
// and the PC/SC test double hands it the escapes of a " TL " reader. Framing as cardsim --ecoute:
// each message and each answer a two-byte big-endian length and its bytes; one connection at a
// time, as many messages on it as the client sends. With --journal each message is appended as a
// line "> " and its bytes in hexadecimal, each answer "< " likewise. SIGTERM or SIGINT ends it.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario_terminal.h"
#include "trame_simulateur.h"

namespace {

int tube[2] = {-1, -1};
void signal_recu(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(tube[1], &c, 1);
}

void journaliser(const std::string& chemin, char sens, const terminalsim::Octets& o) {
  if (chemin.empty()) return;
  std::string ligne(1, sens);
  ligne += ' ';
  char h[4];
  for (std::size_t i = 0; i < o.size(); ++i) {
    std::snprintf(h, sizeof h, i == 0 ? "%02X" : " %02X", o[i]);
    ligne += h;
  }
  std::ofstream(chemin, std::ios::app) << ligne << '\n';
}

// One message of the client and its answer; false when the connection ended.
bool servir(int client, terminalsim::Scenario& s, const std::string& journal) {
  terminalsim::Octets message;
  if (!trelm::trame::recevoir(client, &message)) return false;
  journaliser(journal, '>', message);
  const terminalsim::Octets reponse = s.repondre(message);
  journaliser(journal, '<', reponse);
  return trelm::trame::envoyer(client, reponse.data(), reponse.size());
}

int usage() {
  std::fprintf(stderr, "usage: terminalsim --ecoute <socket> --scenario <fichier> [--journal <fichier>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string chemin, scenario, journal;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ecoute" && i + 1 < argc) chemin = argv[++i];
    else if (a == "--scenario" && i + 1 < argc) scenario = argv[++i];
    else if (a == "--journal" && i + 1 < argc) journal = argv[++i];
    else return usage();
  }
  if (chemin.empty() || scenario.empty()) return usage();
  std::ifstream f(scenario, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "terminalsim: scenario illisible %s\n", scenario.c_str());
    return 1;
  }
  std::stringstream texte;
  texte << f.rdbuf();
  std::string erreur;
  auto s = terminalsim::Scenario::lire(texte.str(), &erreur);
  if (!s) {
    std::fprintf(stderr, "terminalsim: %s: %s\n", scenario.c_str(), erreur.c_str());
    return 1;
  }

  if (::pipe(tube) != 0) return 1;
  struct sigaction sa{};
  sa.sa_handler = signal_recu;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  // Bound under a temporary name and renamed once it listens: whoever waits for the path can
  // connect at once.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string provisoire = chemin + ".p" + std::to_string(::getpid());
  if (provisoire.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "terminalsim: chemin de socket trop long\n");
    return 1;
  }
  std::memcpy(a.sun_path, provisoire.c_str(), provisoire.size() + 1);
  const int e = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(provisoire.c_str());
  if (e < 0 || ::bind(e, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(e, 8) != 0 ||
      ::rename(provisoire.c_str(), chemin.c_str()) != 0) {
    std::fprintf(stderr, "terminalsim: ecoute impossible sur %s\n", chemin.c_str());
    ::unlink(provisoire.c_str());
    return 1;
  }
  int client = -1;
  for (;;) {
    pollfd p[2] = {{tube[0], POLLIN, 0}, {client >= 0 ? client : e, POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[0].revents & POLLIN) != 0) break;
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (client < 0) {
      client = ::accept4(e, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (!servir(client, *s, journal)) {
      ::close(client);
      client = -1;
    }
  }
  if (client >= 0) ::close(client);
  ::close(e);
  ::unlink(chemin.c_str());
  return 0;
}
