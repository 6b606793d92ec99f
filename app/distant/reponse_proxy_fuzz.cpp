// libFuzzer harness of the proxy answer that opens the TLS client's tunnel: the input is the
// proxy's answer on a connected socket, read by the tunnel's own reader up to its empty line.
// The tunnel opens only on a complete 2xx header; nothing past the header is taken.
#include <openssl/bio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "../runtime/banc_fuzz.h"
#include "tunnel_proxy.h"

namespace reponse_proxy_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view reponse(reinterpret_cast<const char*>(octets), taille);
  const int statut = Proxy_Statut(reponse);
  banc_fuzz::exiger(statut == -1 || (statut >= 100 && statut <= 999));
  int paire[2];
  banc_fuzz::exiger(::socketpair(AF_UNIX, SOCK_STREAM, 0, paire) == 0);
  banc_fuzz::exiger(::write(paire[1], octets, taille) == static_cast<ssize_t>(taille));
  ::shutdown(paire[1], SHUT_WR);
  BIO* bio = BIO_new_socket(paire[0], BIO_NOCLOSE);
  const bool ouvert = Proxy_OuvrirTunnel(bio, "hote:443", 1);
  // What the tunnel read: the shortest complete header at the start of the input.
  std::size_t fin = std::string_view::npos;
  for (std::size_t i = 1; i <= reponse.size() && i <= kProxyTailleMaxEntete; ++i)
    if (Proxy_EnteteComplete(reponse.substr(0, i))) {
      fin = i;
      break;
    }
  const int attendu = fin == std::string_view::npos ? -1 : Proxy_Statut(reponse.substr(0, fin));
  banc_fuzz::exiger(ouvert == (attendu >= 200 && attendu <= 299));
  if (fin != std::string_view::npos) {
    // The bytes after the header are still there for the TLS handshake.
    std::string reste(reponse.size() - fin + 1, '\0');
    const ssize_t lu = reste.size() > 1 ? ::read(paire[0], reste.data(), reste.size()) : 0;
    banc_fuzz::exiger(lu == static_cast<ssize_t>(reponse.size() - fin));
  }
  BIO_free(bio);
  ::close(paire[0]);
  ::close(paire[1]);
}

}  // namespace reponse_proxy_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  reponse_proxy_fuzz::exercer(data, size);
  return 0;
}
#endif
