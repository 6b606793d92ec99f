/*
 * Opens a tunnel through an HTTP proxy on an already connected BIO and reports whether the proxy
 * accepted it. The request goes out whole, then the answer is gathered under a single deadline
 * until its blank line. What arrived is traced even when it is incomplete, and only a complete
 * header has its status examined.
 */
#include "tunnel_proxy.h"

#include <poll.h>

#include <chrono>
#include <string>

#include "traces.h"

namespace {

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// Waits until the socket of `bio` can be read or the deadline passes.
bool attendre(BIO* bio, std::chrono::steady_clock::time_point echeance) {
  int fd = -1;
  if (BIO_get_fd(bio, &fd) <= 0 || fd < 0) return false;
  for (;;) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        echeance - std::chrono::steady_clock::now());
    if (reste.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A negative result goes round the loop again with the remaining time recomputed, so retries
    // never extend the deadline.
    const int r = ::poll(&p, 1, static_cast<int>(reste.count()));
    if (r > 0) return true;
    if (r == 0) return false;
  }
}

void tracer_lignes(std::string_view entete) {
  while (!entete.empty()) {
    std::size_t fin = entete.find('\n');
    // An unterminated last line is taken up to its final byte, so remove_prefix empties the view
    // and the loop ends.
    if (fin == std::string_view::npos) fin = entete.size() - 1;
    std::string ligne(entete.substr(0, fin + 1));
    while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.pop_back();
    Trace_Analyse("Received:%s\r\n", ligne.c_str());
    entete.remove_prefix(fin + 1);
  }
}

}  // namespace

std::string Proxy_RequeteConnect(std::string_view cible) {
  std::string r = "CONNECT ";
  r.append(cible);
  r += " HTTP/1.1\r\nHost: ";
  r.append(cible);
  r += "\r\n\r\n";
  return r;
}

bool Proxy_EnteteComplete(std::string_view recu) {
  return recu.ends_with("\r\n\r\n") || recu.ends_with("\n\n");
}

int Proxy_Statut(std::string_view entete) {
  // "HTTP/1.x NNN" then a blank or the end of the line.
  if (entete.size() < 12 || !entete.starts_with("HTTP/1.") || !chiffre(entete[7]) ||
      entete[8] != ' ' || !chiffre(entete[9]) || !chiffre(entete[10]) || !chiffre(entete[11]))
    return -1;
  // A leading zero is refused, which keeps -1 distinct from the accepted range: "HTTP/1.1 407"
  // gives 4*100 + 0*10 + 7 = 407.
  if (entete[9] == '0') return -1;
  if (entete.size() > 12 && entete[12] != ' ' && entete[12] != '\r' && entete[12] != '\n')
    return -1;
  return (entete[9] - '0') * 100 + (entete[10] - '0') * 10 + (entete[11] - '0');
}

bool Proxy_OuvrirTunnel(BIO* bio, std::string_view cible, int delai_s) {
  if (bio == nullptr) return false;
  const std::string requete = Proxy_RequeteConnect(cible);
  const std::string texte_cible(cible);
  Trace_Analyse("CONNECT->%s\r\n", texte_cible.c_str());
  if (BIO_write(bio, requete.data(), static_cast<int>(requete.size())) !=
      static_cast<int>(requete.size()))
    return false;
  BIO_flush(bio);
  // The deadline covers the whole answer and does not restart with each byte.
  const auto echeance = std::chrono::steady_clock::now() + std::chrono::seconds(delai_s);
  std::string entete;
  while (!Proxy_EnteteComplete(entete)) {
    if (entete.size() >= kProxyTailleMaxEntete || !attendre(bio, echeance)) break;
    char c = 0;
    if (BIO_read(bio, &c, 1) != 1) break;
    entete += c;
  }
  tracer_lignes(entete);
  // A header cut short counts as -1, even if its first line already announced 200.
  const int statut = Proxy_EnteteComplete(entete) ? Proxy_Statut(entete) : -1;
  return statut >= 200 && statut <= 299;
}
