#pragma once
// Test support of the mail tests: the trace window's text, the mails of a Maildir as python3's
// own mail readers see them, and a mail peer playing a script on a loopback port, for the faults
// that real servers do not give on demand.
//
//     PairScripte pair({{"", {"220 essai\r\n"}}, {"EHLO", {"250-a\r\n", "250 b\r\n"}}});
//     pair.port(), pair.recu()
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenetres_texte.h"
#include "support_test.h"

namespace thelvane::test {

// The lines of the trace window, each followed by a line feed.
inline std::string texte_trace() {
  std::string texte;
  for (int32_t n = 0; n < Fen_NombreLignes(Fen_Trace()); ++n) {
    std::string ligne(1 << 16, '\0');
    Fen_LireLigne(Fen_Trace(), n, ligne.data(), static_cast<int64_t>(ligne.size()));
    texte += ligne.c_str();
    texte += "\n";
  }
  return texte;
}

// "<subject> <sha256 of the decoded attachment>" of each mail of a Maildir, or of each mail
// file given, sorted, as python3's own mail readers see them.
inline std::set<std::string> courriers_lus(const std::string& maildir,
                                           const std::string& fichiers = {}) {
  const std::string script =
      "import sys, mailbox, email, hashlib, glob\n"
      "if sys.argv[2]:\n"
      "    msgs = [email.message_from_bytes(open(f,'rb').read()) for f in "
      "sorted(glob.glob(sys.argv[2]))]\n"
      "else:\n"
      "    msgs = list(mailbox.Maildir(sys.argv[1], create=False))\n"
      "for m in msgs:\n"
      "    print(m['Subject'], m.get_filename(), "
      "hashlib.sha256(m.get_payload(decode=True)).hexdigest())\n";
  std::string sortie;
  const int r = executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                                      entre_apostrophes(maildir) + " " +
                                      entre_apostrophes(fichiers),
                                  &sortie);
  EXPECT_EQ(r, 0) << sortie;
  std::set<std::string> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    const std::size_t fin = sortie.find('\n', debut);
    lignes.insert(sortie.substr(debut, fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

inline std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// The peer: for each step, the text awaited from the client (empty for the greeting), then the
// segments answered, each sent on its own after a short pause so that the client receives them
// apart. One client is served; every wait is bounded (15 s).
class PairScripte {
 public:
  struct Etape {
    std::string attendu;
    std::vector<std::string> segments;
  };
  explicit PairScripte(std::vector<Etape> script) : script_(std::move(script)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(ecoute_, 1);
    socklen_t n = sizeof a;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { jouer(); });
  }
  ~PairScripte() {
    fil_.join();
    ::close(ecoute_);
  }
  int port() const { return port_; }
  const std::string& recu() const { return recu_; }

 private:
  void jouer() {
    pollfd p{ecoute_, POLLIN, 0};
    if (::poll(&p, 1, 15000) != 1) return;
    const int c = ::accept(ecoute_, nullptr, nullptr);
    std::size_t lu = 0;
    for (const Etape& e : script_) {
      while (!e.attendu.empty() && recu_.find(e.attendu, lu) == std::string::npos) {
        if (!lire(c)) break;
      }
      if (!e.attendu.empty()) lu = recu_.find(e.attendu, lu) + e.attendu.size();
      for (std::size_t i = 0; i < e.segments.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::send(c, e.segments[i].data(), e.segments[i].size(), MSG_NOSIGNAL);
      }
    }
    while (lire(c)) {
    }
    ::close(c);
  }
  bool lire(int c) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 15000) != 1) return false;
    char b[4096];
    const ssize_t n = ::recv(c, b, sizeof b, 0);
    if (n <= 0) return false;
    recu_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  std::vector<Etape> script_;
  int ecoute_ = -1;
  int port_ = 0;
  std::thread fil_;
  std::string recu_;
};

}  // namespace thelvane::test
