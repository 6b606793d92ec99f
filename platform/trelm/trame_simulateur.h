#pragma once
// The local-socket framing that the rig's simulators speak (tools/cardsim --ecoute,
// tools/terminalsim): each message, each way, is two bytes of big-endian length and that many
// bytes. One home for the reader-access manager stand-in, the PC/SC test double and the
// portable-terminal simulator. Header-only: each of them compiles its own copy.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trelm::trame {

inline bool envoyer_tout(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

inline bool recevoir_tout(int fd, uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// One message; false when it is longer than a length can say or the connection ended.
inline bool envoyer(int fd, const uint8_t* octets, std::size_t n) {
  if (n > 0xFFFF) return false;
  const uint8_t entete[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  return envoyer_tout(fd, entete, 2) && (n == 0 || envoyer_tout(fd, octets, n));
}

// One message into `octets`; false when the connection ended first.
inline bool recevoir(int fd, std::vector<uint8_t>* octets) {
  uint8_t entete[2];
  if (!recevoir_tout(fd, entete, 2)) return false;
  octets->assign(static_cast<std::size_t>(entete[0] << 8 | entete[1]), 0);
  return octets->empty() || recevoir_tout(fd, octets->data(), octets->size());
}

// A connection to the simulator listening at `chemin`; -1 when none answers.
inline int connecter(const std::string& chemin) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (chemin.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, chemin.c_str(), chemin.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace trelm::trame
