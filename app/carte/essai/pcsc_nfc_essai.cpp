// Test double of the system's PCSC framework for the application's reader listing and NFC
// reading, where the reader rig cannot play the part: more readers than the rig has, and an
// electronic patient card that answers READ BINARY past its file with 6C and the length left.
// Installed at /System/Library/Frameworks/PCSC.framework/PCSC under a test's system root; the
// test sets it up through the essai_* calls found in the same loaded library.
#include <winscard.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Etat {
  std::string lecteurs;  // multi-string: names ended by NUL, then an empty name
  std::vector<unsigned char> fichier;
  DWORD protocole = SCARD_PROTOCOL_T1;
  LONG connexion = SCARD_S_SUCCESS;
  int selections_refusees = 0;  // 1: the application selection fails
  std::string journal;
};

Etat& e() {
  static Etat etat;
  return etat;
}

bool commence(const unsigned char* c, DWORD n, std::initializer_list<unsigned char> debut) {
  return n >= debut.size() && std::equal(debut.begin(), debut.end(), c);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void essai_raz() { e() = Etat{}; }
__attribute__((visibility("default"))) void essai_lecteurs(const char* multi, size_t taille) {
  e().lecteurs.assign(multi, taille);
}
__attribute__((visibility("default"))) void essai_fichier(const unsigned char* d, size_t n) {
  e().fichier.assign(d, d + n);
}
__attribute__((visibility("default"))) void essai_protocole(unsigned long p) { e().protocole = p; }
__attribute__((visibility("default"))) void essai_connexion(long code) { e().connexion = code; }
__attribute__((visibility("default"))) void essai_refuser_application(int oui) {
  e().selections_refusees = oui;
}
__attribute__((visibility("default"))) size_t essai_journal(char* tampon, size_t capacite) {
  const size_t n = std::min(capacite == 0 ? 0 : capacite - 1, e().journal.size());
  if (capacite != 0) {
    std::memcpy(tampon, e().journal.data(), n);
    tampon[n] = '\0';
  }
  return e().journal.size();
}

__attribute__((visibility("default"))) LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID,
                                                                  LPSCARDCONTEXT c) {
  *c = 1;
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardReleaseContext(SCARDCONTEXT) {
  e().journal += "release\n";
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR r,
                                                             LPDWORD l) {
  if (e().lecteurs.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  if (r == nullptr) {
    *l = e().lecteurs.size();
    return SCARD_S_SUCCESS;
  }
  if (*l < e().lecteurs.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(r, e().lecteurs.data(), e().lecteurs.size());
  *l = e().lecteurs.size();
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD,
                                                         LPSCARDHANDLE h, LPDWORD p) {
  if (e().connexion != SCARD_S_SUCCESS) return e().connexion;
  *h = 7;
  *p = e().protocole;
  e().journal += "connect\n";
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardStatus(SCARDHANDLE, LPSTR n, LPDWORD ln, LPDWORD etat,
                                                        LPDWORD p, LPBYTE a, LPDWORD la) {
  const char nom[] = "Lecteur NFC essai";
  if (n != nullptr && *ln >= sizeof nom) std::memcpy(n, nom, sizeof nom);
  *ln = sizeof nom;
  *etat = SCARD_SPECIFIC;
  *p = e().protocole;
  const unsigned char atr[] = {0x3B, 0x80, 0x80, 0x01, 0x01};
  if (a != nullptr && *la >= sizeof atr) std::memcpy(a, atr, sizeof atr);
  *la = sizeof atr;
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardBeginTransaction(SCARDHANDLE) {
  e().journal += "begin\n";
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardEndTransaction(SCARDHANDLE, DWORD d) {
  e().journal += "end " + std::to_string(d) + "\n";
  return SCARD_S_SUCCESS;
}
__attribute__((visibility("default"))) LONG SCardDisconnect(SCARDHANDLE, DWORD d) {
  e().journal += "disconnect " + std::to_string(d) + "\n";
  return SCARD_S_SUCCESS;
}
// The card: the application and its file selected, then READ BINARY at an offset: the bytes
// asked when the file holds them all, else 6C and what is left (90 00 alone at its end).
__attribute__((visibility("default"))) LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*,
                                                          LPCBYTE c, DWORD n, SCARD_IO_REQUEST*,
                                                          LPBYTE r, LPDWORD lr) {
  std::vector<unsigned char> reponse;
  if (commence(c, n, {0x00, 0xA4, 0x04, 0x0C})) {
    reponse = e().selections_refusees != 0 ? std::vector<unsigned char>{0x6A, 0x82}
                                           : std::vector<unsigned char>{0x90, 0x00};
  } else if (commence(c, n, {0x00, 0xA4, 0x02, 0x00})) {
    reponse = {0x90, 0x00};
  } else if (commence(c, n, {0x00, 0xB0}) && n == 5) {
    const size_t position = (static_cast<size_t>(c[2]) << 8) | c[3];
    const size_t demande = c[4];
    const size_t reste = position < e().fichier.size() ? e().fichier.size() - position : 0;
    if (reste == 0) {
      reponse = {0x90, 0x00};
    } else if (reste < demande) {
      reponse = {0x6C, static_cast<unsigned char>(reste)};
    } else {
      reponse.assign(e().fichier.begin() + static_cast<long>(position),
                     e().fichier.begin() + static_cast<long>(position + demande));
      reponse.push_back(0x90);
      reponse.push_back(0x00);
    }
    e().journal += "read " + std::to_string(position) + " " + std::to_string(demande) + "\n";
  } else {
    reponse = {0x6D, 0x00};
  }
  if (*lr < reponse.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(r, reponse.data(), reponse.size());
  *lr = reponse.size();
  return SCARD_S_SUCCESS;
}
}
