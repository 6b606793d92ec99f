// cardsim: a card in a virtual reader. Connects to the virtual reader driver of pcsc-lite
// (vsmartcard's vpcd) at 127.0.0.1:<port>; connecting is inserting the card, closing is removing
// it. Every message is two bytes of big-endian length and the payload; one-byte payloads are
// control messages (0x00 power off, 0x01 power on, 0x02 reset, 0x04 asks for the ATR, answered
// with it), longer ones are command APDUs answered with response APDUs.
//
//   cardsim --port <n> --modele <file> [--retiree] [--attente <seconds>] [--journal <file>]
//           [--delai <microseconds>]
//   cardsim --ecoute <socket> --modele <file> [--retiree] [--journal <file>] [--delai <microseconds>]
//           [--retrait-apres <hex>]
//
// With --ecoute the card sits in a reader of our reader-access manager stand-in (platform/trelm)
// instead: the program listens on that local socket and serves one connection at a time with the
// same messages. The card then keeps its own state: absent, present without power, powered (0, 1,
// 3), and a state counter that every change of that state advances; the control 0x05 answers
// those two bytes. Power on and off change the state; commands reach the card only when powered.
// The counter is the reader's: it is kept beside the socket ("<socket>.compteur", one byte), so
// that a card simulated in the same reader after another one (a card swapped) goes on from the
// reader's count, its arrival counted as a change, as a reader tells a new card from the old one.
//
// With --journal every command and its answer are appended to the file, one line each in
// hexadecimal ("> " then the command, "< " then the answer), and in listening mode every change
// of the card's presence made by a signal once it is in effect ("# retiree", "# inseree"). With --delai every answer (to a
// command, the ATR, the reader state) is held back that long, as a real card and reader take
// their time (benchmarks).
//
// With --retrait-apres (listening mode) the card is taken out as soon as it has answered the first
// command that starts with those bytes, before any later message: a card pulled out in the middle
// of an exchange, at a point a test chooses whatever the machine's load.
//
// SIGUSR1 removes the card, SIGUSR2 inserts it again, SIGTERM or SIGINT ends the program. While
// the card is inserted and the reader goes away, the program ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "modele_carte.h"

namespace {

int tube[2] = {-1, -1};
FILE* journal = nullptr;
long delai_us = 0;
// --retrait-apres: the command's first bytes; empty when no command takes the card out.
std::vector<uint8_t> retrait_apres;

void journaliser(const char* sens, const std::vector<uint8_t>& octets) {
  if (journal == nullptr) return;
  std::fputs(sens, journal);
  for (const uint8_t o : octets) std::fprintf(journal, " %02X", o);
  std::fputc('\n', journal);
  std::fflush(journal);
}

// A change of the card's presence, once it is in effect: "# retiree" or "# inseree", so that
// whoever signalled can wait for it instead of guessing how long it takes.
void journaliser_etat(const char* ligne) {
  if (journal == nullptr) return;
  std::fputs(ligne, journal);
  std::fputc('\n', journal);
  std::fflush(journal);
}

void signal_recu(int numero) {
  const char c = static_cast<char>(numero);
  const int sauve = errno;
  [[maybe_unused]] const ssize_t n = ::write(tube[1], &c, 1);
  errno = sauve;
}

int connecter(int port, int attente_s) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(attente_s);
  for (;;) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const int un = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
      return s;
    }
    ::close(s);
    if (std::chrono::steady_clock::now() >= fin) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool tout_lire(int s, uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(s, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool envoyer(int s, const std::vector<uint8_t>& charge) {
  if (delai_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(delai_us));
  std::vector<uint8_t> m{static_cast<uint8_t>(charge.size() >> 8), static_cast<uint8_t>(charge.size())};
  m.insert(m.end(), charge.begin(), charge.end());
  std::size_t fait = 0;
  while (fait < m.size()) {
    const ssize_t r = ::send(s, m.data() + fait, m.size() - fait, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    fait += static_cast<std::size_t>(r);
  }
  return true;
}

// The card's place in the reader as the manager stand-in sees it (listening mode).
struct EtatLecteur {
  bool inseree = true;
  bool sous_tension = false;
  uint8_t compteur = 0;
  std::string fichier_compteur;
  uint8_t etat() const { return !inseree ? 0 : sous_tension ? 3 : 1; }
  void changer(bool inseree_, bool sous_tension_) {
    const uint8_t avant = etat();
    inseree = inseree_;
    sous_tension = inseree_ && sous_tension_;
    if (etat() != avant) compter();
  }
  // The reader's count where an earlier card left it, this card's arrival counted.
  void reprendre(const std::string& fichier) {
    fichier_compteur = fichier;
    const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    uint8_t lu = 0;
    if (fd >= 0) {
      if (::read(fd, &lu, 1) == 1) compteur = lu;
      ::close(fd);
      compter();
    }
    garder();
  }
  void compter() {
    ++compteur;
    garder();
  }
  void garder() const {
    if (fichier_compteur.empty()) return;
    const int fd = ::open(fichier_compteur.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    if (::write(fd, &compteur, 1) != 1) std::fprintf(stderr, "cardsim: compteur non garde\n");
    ::close(fd);
  }
};

// One message of the reader: false when the connection ended. Without a reader state (vpcd)
// power and presence are the connection's.
bool servir(int s, cardsim::CarteSimulee& carte, EtatLecteur* lecteur = nullptr) {
  uint8_t entete[2];
  if (!tout_lire(s, entete, 2)) return false;
  const std::size_t n = static_cast<std::size_t>(entete[0] << 8 | entete[1]);
  std::vector<uint8_t> charge(n);
  if (n != 0 && !tout_lire(s, charge.data(), n)) return false;
  if (n == 1) {
    switch (charge[0]) {
      case 0x00: case 0x01: case 0x02:
        carte.remettre_a_zero();
        if (lecteur != nullptr) lecteur->changer(lecteur->inseree, charge[0] != 0x00);
        return true;
      case 0x04: return envoyer(s, lecteur != nullptr && lecteur->etat() == 0 ? std::vector<uint8_t>{} : carte.atr());
      case 0x05:
        if (lecteur == nullptr) return true;
        return envoyer(s, {lecteur->etat(), lecteur->compteur});
      default: return true;
    }
  }
  if (n == 0) return true;
  // A card without power answers nothing.
  if (lecteur != nullptr && lecteur->etat() != 3) return envoyer(s, {});
  journaliser(">", charge);
  const std::vector<uint8_t> reponse = carte.traiter(charge);
  journaliser("<", reponse);
  const bool retirer = lecteur != nullptr && !retrait_apres.empty() && charge.size() >= retrait_apres.size() &&
                       std::equal(retrait_apres.begin(), retrait_apres.end(), charge.begin());
  if (!envoyer(s, reponse)) return false;
  if (retirer) {
    retrait_apres.clear();  // once
    lecteur->changer(false, false);
    carte.remettre_a_zero();
    journaliser_etat("# retiree");
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: cardsim --port <n> --modele <fichier> [--retiree] [--attente <s>] [--journal <fichier>]\n"
                       "               [--delai <us>]\n"
                       "       cardsim --ecoute <socket> --modele <fichier> [--retiree] [--journal <fichier>] [--delai <us>]\n"
                       "               [--retrait-apres <hex>]\n");
  return 2;
}

// Listening mode: one client at a time on the local socket; SIGUSR1 and SIGUSR2 remove and insert
// the card, SIGTERM ends.
int ecouter(const std::string& chemin, cardsim::CarteSimulee& carte, bool inseree) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (chemin.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "cardsim: chemin de socket trop long\n");
    return 1;
  }
  // The socket is bound under a temporary name and renamed once it listens: whoever waits for
  // the path to appear can connect at once, never between the bind and the listen.
  const std::string provisoire = chemin + ".p" + std::to_string(::getpid());
  if (provisoire.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "cardsim: chemin de socket trop long\n");
    return 1;
  }
  std::memcpy(a.sun_path, provisoire.c_str(), provisoire.size() + 1);
  const int e = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(provisoire.c_str());
  if (e < 0 || ::bind(e, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(e, 8) != 0 ||
      ::rename(provisoire.c_str(), chemin.c_str()) != 0) {
    std::fprintf(stderr, "cardsim: ecoute impossible sur %s\n", chemin.c_str());
    ::unlink(provisoire.c_str());
    return 1;
  }
  EtatLecteur lecteur;
  lecteur.inseree = inseree;
  lecteur.reprendre(chemin + ".compteur");
  int client = -1;
  for (;;) {
    pollfd p[2] = {{tube[0], POLLIN, 0}, {client >= 0 ? client : e, POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if ((p[0].revents & POLLIN) != 0) {
      char c = 0;
      bool fin = false;
      while (::read(tube[0], &c, 1) == 1) {
        if (c == SIGTERM || c == SIGINT) fin = true;
        if (c == SIGUSR1) {
          lecteur.changer(false, false);
          carte.remettre_a_zero();
          journaliser_etat("# retiree");
        }
        if (c == SIGUSR2) {
          lecteur.changer(true, false);
          journaliser_etat("# inseree");
        }
      }
      if (fin) break;
      continue;
    }
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (client < 0) {
      client = ::accept4(e, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (!servir(client, carte, &lecteur)) {
      ::close(client);
      client = -1;
    }
  }
  if (client >= 0) ::close(client);
  ::close(e);
  ::unlink(chemin.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int attente = 10;
  bool inseree = true;
  std::string chemin;
  std::string chemin_journal;
  std::string socket_ecoute;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    else if (a == "--modele" && i + 1 < argc) chemin = argv[++i];
    else if (a == "--attente" && i + 1 < argc) attente = std::atoi(argv[++i]);
    else if (a == "--retiree") inseree = false;
    else if (a == "--journal" && i + 1 < argc) chemin_journal = argv[++i];
    else if (a == "--ecoute" && i + 1 < argc) socket_ecoute = argv[++i];
    else if (a == "--delai" && i + 1 < argc) delai_us = std::atol(argv[++i]);
    else if (a == "--retrait-apres" && i + 1 < argc) {
      const std::string h = argv[++i];
      if (h.empty() || h.size() % 2 != 0 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return usage();
      for (std::size_t k = 0; k < h.size(); k += 2)
        retrait_apres.push_back(static_cast<uint8_t>(std::stoi(h.substr(k, 2), nullptr, 16)));
    } else return usage();
  }
  if (chemin.empty() || (socket_ecoute.empty() && (port <= 0 || port > 65535)) || delai_us < 0 ||
      delai_us > 10'000'000)
    return usage();
  std::ifstream f(chemin);
  if (!f) {
    std::fprintf(stderr, "cardsim: %s illisible\n", chemin.c_str());
    return 1;
  }
  std::stringstream texte;
  texte << f.rdbuf();
  cardsim::ModeleCarte modele;
  std::string erreur;
  if (!cardsim::lire_modele(texte.str(), &modele, &erreur)) {
    std::fprintf(stderr, "cardsim: %s: %s\n", chemin.c_str(), erreur.c_str());
    return 1;
  }
  cardsim::CarteSimulee carte(std::move(modele));
  if (!chemin_journal.empty() && (journal = std::fopen(chemin_journal.c_str(), "a")) == nullptr) {
    std::fprintf(stderr, "cardsim: journal %s impossible a ouvrir\n", chemin_journal.c_str());
    return 1;
  }

  if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = signal_recu;
  for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
  if (!socket_ecoute.empty()) return ecouter(socket_ecoute, carte, inseree);

  int s = -1;
  for (;;) {
    if (inseree && s < 0) {
      s = connecter(port, attente);
      if (s < 0) {
        std::fprintf(stderr, "cardsim: lecteur injoignable sur le port %d\n", port);
        return 1;
      }
      carte.remettre_a_zero();
    }
    pollfd p[2] = {{tube[0], POLLIN, 0}, {s, POLLIN, 0}};
    const int r = ::poll(p, s >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 1;
    if ((p[0].revents & POLLIN) != 0) {
      char c = 0;
      while (::read(tube[0], &c, 1) == 1) {
        if (c == SIGTERM || c == SIGINT) {
          if (s >= 0) ::close(s);
          return 0;
        }
        if (c == SIGUSR1 && s >= 0) {  // removal
          ::close(s);
          s = -1;
          inseree = false;
        } else if (c == SIGUSR2) {  // insertion
          inseree = true;
        }
      }
      continue;
    }
    if (s >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !servir(s, carte)) {
      ::close(s);
      return 0;  // the reader went away
    }
  }
}
