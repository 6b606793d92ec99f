// A PC/SC framework for unit tests, with the same calls as the platform's: each call answers the
// next code scripted for it (factice_script) or, when none is left, behaves as a reader holding
// the card set by factice_carte. Every call is logged ("<call> <argument>") for the tests to read
// back. Built twice: with and without SCardControl132.
//
// With factice_terminal(socket), the reader is a portable terminal reached as a PC/SC reader: an
// escape (SCardControl132: 01, the 16-bit type, the terminal's message) goes, without its three
// leading bytes, to the portable-terminal simulator listening on that socket (tools/terminalsim,
// framed as it is: two bytes of big-endian length and the bytes), and its answer comes back
// behind the driver's two status bytes 00 00.
#include <unistd.h>
#include <winscard.h>


#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "trame_simulateur.h"

namespace {

struct Factice {
  std::map<std::string, std::deque<LONG>> scripts;
  std::vector<std::string> journal;
  std::string lecteurs{"Lecteur Factice 0\0", 18};
  DWORD protocole = SCARD_PROTOCOL_T0;
  bool carte = true;
  std::vector<uint8_t> atr{0x3B, 0x02, 0x14, 0x50};
  std::vector<uint8_t> reponse_transmit{0x90, 0x00};
  std::vector<uint8_t> reponse_controle{0x00, 0x00};
  std::map<DWORD, std::vector<uint8_t>> attributs;
  SCARDHANDLE prochaine = 0x100;
  uint32_t evenements = 0;
  std::vector<uint8_t> dernier_envoi;
  std::string terminal;  // the simulator's socket, when the reader is a portable terminal
};

Factice& f() {
  static Factice e;
  return e;
}

// The scripted code of the call, or -1 when none is scripted (the call then behaves normally);
// a scripted 0 also behaves normally.
LONG appel(const char* nom, unsigned long argument) {
  f().journal.push_back(std::string(nom) + " " + std::to_string(argument));
  auto& q = f().scripts[nom];
  if (q.empty()) return 0;
  const LONG r = q.front();
  q.pop_front();
  return r;
}

#ifndef FACTICE_SANS_132
// The terminal's answer to one message, from its simulator (escapes of SCardControl132 only);
// false when it cannot be had.
bool demander_au_terminal(const uint8_t* message, size_t lg, std::vector<uint8_t>* reponse) {
  const int fd = trelm::trame::connecter(f().terminal);
  if (fd < 0) return false;
  const bool ok = trelm::trame::envoyer(fd, message, lg) && trelm::trame::recevoir(fd, reponse);
  ::close(fd);
  return ok;
}
#endif

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

void factice_raz() { f() = Factice{}; }
// The bytes of the last transmit or control call; their count.
size_t factice_dernier_envoi(uint8_t* tampon, size_t capacite) {
  const size_t n = std::min(capacite, f().dernier_envoi.size());
  std::memcpy(tampon, f().dernier_envoi.data(), n);
  return f().dernier_envoi.size();
}
void factice_lecteurs(const char* noms, size_t taille) { f().lecteurs.assign(noms, taille); }
void factice_script(const char* fonction, long code) { f().scripts[fonction].push_back(code); }
void factice_protocole(unsigned long protocole) { f().protocole = protocole; }
void factice_carte(int presente, const uint8_t* atr, size_t lg) {
  f().carte = presente != 0;
  if (atr != nullptr) f().atr.assign(atr, atr + lg);
  ++f().evenements;
}
void factice_reponse_transmit(const uint8_t* r, size_t lg) { f().reponse_transmit.assign(r, r + lg); }
void factice_reponse_controle(const uint8_t* r, size_t lg) { f().reponse_controle.assign(r, r + lg); }
void factice_attribut(unsigned long id, const uint8_t* v, size_t lg) { f().attributs[id].assign(v, v + lg); }
void factice_terminal(const char* socket) { f().terminal = socket != nullptr ? socket : ""; }
size_t factice_appels(const char* fonction) {
  size_t n = 0;
  const std::string prefixe = std::string(fonction) + " ";
  for (const std::string& l : f().journal) n += l.rfind(prefixe, 0) == 0;
  return n;
}
// The log, one call a line, into the buffer (NUL-terminated); the log's full length.
size_t factice_journal(char* tampon, size_t capacite) {
  std::string tout;
  for (const std::string& l : f().journal) tout += l + "\n";
  if (capacite != 0) {
    const size_t n = std::min(capacite - 1, tout.size());
    std::memcpy(tampon, tout.data(), n);
    tampon[n] = '\0';
  }
  return tout.size();
}

LONG SCardEstablishContext(DWORD s, LPCVOID, LPCVOID, LPSCARDCONTEXT c) {
  if (const LONG r = appel("SCardEstablishContext", s); r != 0) return r;
  *c = 1;
  return SCARD_S_SUCCESS;
}
LONG SCardReleaseContext(SCARDCONTEXT c) { return appel("SCardReleaseContext", c); }
LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD m, DWORD, LPSCARDHANDLE h, LPDWORD a) {
  if (const LONG r = appel("SCardConnect", m); r != 0) return r;
  if (m != SCARD_SHARE_DIRECT && !f().carte) return SCARD_E_NO_SMARTCARD;
  *h = f().prochaine++;
  *a = m == SCARD_SHARE_DIRECT ? 0 : f().protocole;
  return SCARD_S_SUCCESS;
}
LONG SCardReconnect(SCARDHANDLE, DWORD m, DWORD, DWORD, LPDWORD a) {
  if (const LONG r = appel("SCardReconnect", m); r != 0) return r;
  if (!f().carte) return SCARD_E_NO_SMARTCARD;
  *a = m == SCARD_SHARE_DIRECT ? 0 : f().protocole;
  return SCARD_S_SUCCESS;
}
LONG SCardDisconnect(SCARDHANDLE, DWORD d) { return appel("SCardDisconnect", d); }
LONG SCardBeginTransaction(SCARDHANDLE h) { return appel("SCardBeginTransaction", h); }
LONG SCardEndTransaction(SCARDHANDLE, DWORD d) { return appel("SCardEndTransaction", d); }
LONG SCardStatus(SCARDHANDLE, LPSTR n, LPDWORD ln, LPDWORD e, LPDWORD p, LPBYTE a, LPDWORD la) {
  if (const LONG r = appel("SCardStatus", 0); r != 0) return r;
  if (n != nullptr && ln != nullptr && *ln > 0) n[0] = '\0';
  const uint32_t haut = f().evenements << 16;  // pcsc-lite's event counter in the high half
  if (!f().carte) {
    *e = SCARD_ABSENT | haut;
    *la = 0;
    return SCARD_W_REMOVED_CARD;
  }
  *e = SCARD_PRESENT | SCARD_POWERED | haut;
  *p = f().protocole;
  const size_t lg = std::min<size_t>(*la, f().atr.size());
  std::memcpy(a, f().atr.data(), lg);
  *la = lg;
  return SCARD_S_SUCCESS;
}
LONG SCardGetStatusChange(SCARDCONTEXT, DWORD t, SCARD_READERSTATE* e, DWORD n) {
  if (const LONG r = appel("SCardGetStatusChange", t); r != 0) return r;
  for (DWORD i = 0; i < n; ++i)
    e[i].dwEventState = (f().carte ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY) | (f().evenements << 16);
  return SCARD_S_SUCCESS;
}
LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE b, DWORD l, SCARD_IO_REQUEST*, LPBYTE r,
                   LPDWORD lr) {
  f().dernier_envoi.assign(b, b + l);
  if (const LONG c = appel("SCardTransmit", l); c != 0) return c;
  if (!f().carte) return SCARD_W_REMOVED_CARD;
  if (*lr < f().reponse_transmit.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(r, f().reponse_transmit.data(), f().reponse_transmit.size());
  *lr = f().reponse_transmit.size();
  return SCARD_S_SUCCESS;
}
LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR r, LPDWORD l) {
  if (const LONG c = appel("SCardListReaders", 0); c != 0) return c;
  if (f().lecteurs.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  const DWORD taille = f().lecteurs.size() + 1;
  if (r != nullptr) {
    if (*l < taille) return SCARD_E_INSUFFICIENT_BUFFER;
    std::memcpy(r, f().lecteurs.data(), f().lecteurs.size());
    r[taille - 1] = '\0';
  }
  *l = taille;
  return SCARD_S_SUCCESS;
}
LONG SCardGetAttrib(SCARDHANDLE, DWORD i, LPBYTE a, LPDWORD l) {
  if (const LONG c = appel("SCardGetAttrib", i); c != 0) return c;
  const auto it = f().attributs.find(i);
  if (it == f().attributs.end()) return SCARD_E_UNSUPPORTED_FEATURE;
  const size_t n = std::min<size_t>(*l, it->second.size());
  std::memcpy(a, it->second.data(), n);
  *l = n;
  return SCARD_S_SUCCESS;
}
#ifndef FACTICE_SANS_132
LONG SCardControl132(SCARDHANDLE, DWORD c, LPCVOID e, DWORD le, LPVOID r, DWORD lr, LPDWORD rendu) {
  f().dernier_envoi.assign(static_cast<const uint8_t*>(e), static_cast<const uint8_t*>(e) + le);
  if (const LONG code = appel("SCardControl132", c); code != 0) return code;
  std::vector<uint8_t> reponse = f().reponse_controle;
  if (!f().terminal.empty()) {
    std::vector<uint8_t> du_terminal;
    if (le < 3 || !demander_au_terminal(static_cast<const uint8_t*>(e) + 3, le - 3, &du_terminal))
      return SCARD_E_COMM_DATA_LOST;
    reponse = {0x00, 0x00};
    reponse.insert(reponse.end(), du_terminal.begin(), du_terminal.end());
  }
  const size_t n = std::min<size_t>(lr, reponse.size());
  std::memcpy(r, reponse.data(), n);
  *rendu = n;
  return SCARD_S_SUCCESS;
}
#endif

}  // extern "C"
#pragma GCC visibility pop
