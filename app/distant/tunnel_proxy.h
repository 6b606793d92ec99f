#pragma once
// The HTTP proxy tunnel of the TLS client: on the connection to the proxy, the standard CONNECT
// request for the target "<host>:<port>"
//
//   CONNECT <target> HTTP/1.1\r\n
//   Host: <target>\r\n
//   \r\n
//
// and the proxy's answer: a status line "HTTP/1.<digit> <3-digit status>[ <reason>]", header
// lines, an empty line. Any 2xx status opens the tunnel; its headers are skipped. The answer is
// read byte by byte up to its empty line, so that nothing the server sends afterwards (the TLS
// handshake) is taken; an answer of more than kProxyTailleMaxEntete bytes, a closed connection or
// a silence of kProxyDelai seconds leaves the tunnel closed.
#include <openssl/bio.h>

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kProxyTailleMaxEntete = 8192;
inline constexpr int kProxyDelai = 30;

std::string Proxy_RequeteConnect(std::string_view cible);
// True once the bytes end with the empty line of a header ("\r\n\r\n", or "\n\n").
bool Proxy_EnteteComplete(std::string_view recu);
// The status of the answer's first line (100 to 999); -1 when it is not an HTTP/1.x status line.
int Proxy_Statut(std::string_view entete);
// Sends the request on `bio` (a connected socket BIO) and reads the answer; each line goes to the
// analysis trace ("CONNECT->%s\r\n" for the request's target, "Received:%s\r\n" per line).
// True when the proxy answered a 2xx status.
bool Proxy_OuvrirTunnel(BIO* bio, std::string_view cible, int delai_s = kProxyDelai);
