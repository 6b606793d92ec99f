// libFuzzer harness of the PC/SC transport's reading of what the platform answers: the reader
// list, the card status and its ATR, the card's answers to transmits and the reader's replies to
// escape commands. The input is the platform: each PC/SC call takes its code and its data from
// the next bytes. A reader connected in shared mode then receives the reader messages of the card
// modules (instruction in and out, power on, presence, power off) and an escape command; no answer
// may exceed its capacity. The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "etat_carte.h"
#include "transport_pcsc.h"

namespace reponses_pcsc_fuzz {

namespace {

struct Flux {
  const uint8_t* p = nullptr;
  size_t reste = 0;
  uint8_t octet() {
    if (reste == 0) return 0;
    --reste;
    return *p++;
  }
};
Flux flux;

void exiger(bool condition) {
  if (!condition) std::abort();
}

// A PC/SC code: success most often, else one of the codes the transport treats apart.
LONG code() {
  static const unsigned long codes[] = {0x8010000A, 0x8010000B, 0x8010000C, 0x8010000F, 0x80100016,
                                        0x80100017, 0x8010002F, 0x80100066, 0x80100067, 0x80100068,
                                        0x80100069, 0x80100008, 22,         0x80100001};
  const uint8_t c = flux.octet();
  return c < 0x80 ? SCARD_S_SUCCESS : static_cast<LONG>(codes[c % std::size(codes)]);
}

void donnees(uint8_t* sortie, DWORD* longueur, DWORD capacite) {
  const DWORD n = flux.octet();
  const DWORD lg = n < capacite ? n : capacite;
  for (DWORD i = 0; i < lg; ++i) sortie[i] = flux.octet();
  *longueur = lg;
}

LONG etablir(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT c) {
  *c = 1;
  return code();
}
LONG liberer(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG connecter(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE h, LPDWORD a) {
  *h = 1;
  *a = flux.octet() % 4;
  return code();
}
LONG reconnecter(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD a) {
  *a = flux.octet() % 4;
  return code();
}
LONG deconnecter(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
LONG commencer(SCARDHANDLE) { return code(); }
LONG finir(SCARDHANDLE, DWORD) { return code(); }
LONG statut(SCARDHANDLE, LPSTR n, LPDWORD ln, LPDWORD e, LPDWORD p, LPBYTE a, LPDWORD la) {
  if (n != nullptr && ln != nullptr && *ln > 0) n[0] = '\0';
  *e = static_cast<DWORD>(flux.octet()) | static_cast<DWORD>(flux.octet()) << 16;
  *p = flux.octet() % 4;
  donnees(a, la, *la);
  return code();
}
LONG changement(SCARDCONTEXT, DWORD, SCARD_READERSTATE* e, DWORD n) {
  for (DWORD i = 0; i < n; ++i) e[i].dwEventState = flux.octet() | static_cast<DWORD>(flux.octet()) << 16;
  return code();
}
LONG transmettre(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE r, LPDWORD lr) {
  donnees(r, lr, *lr);
  return code();
}
LONG lister(SCARDCONTEXT, LPCSTR, LPSTR r, LPDWORD l) {
  // The size asked first, then the names: a size the second answer may not keep to.
  const DWORD n = flux.octet();
  if (r == nullptr) {
    *l = n;
    return code();
  }
  const DWORD lg = n < *l ? n : *l;
  for (DWORD i = 0; i < lg; ++i) r[i] = static_cast<char>(flux.octet());
  *l = lg;
  return code();
}
LONG attribut(SCARDHANDLE, DWORD, LPBYTE a, LPDWORD l) {
  donnees(a, l, *l);
  return code();
}
LONG controler(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID r, DWORD lr, LPDWORD rendu) {
  donnees(static_cast<uint8_t*>(r), rendu, lr);
  return code();
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  using namespace carte;
  flux = Flux{octets, taille};
  carte::TransportPCSC& t = etat_pcsc();
  t.fonctions = FonctionsPCSC{etablir,   liberer, connecter,   reconnecter, deconnecter, commencer, finir,
                              statut,    changement, transmettre, lister,   attribut,    controler};
  uint16_t nombre = 0;
  usPCSC_SetListeLecteurCache(nullptr, &nombre);
  for (uint16_t i = 0; i < nombre; ++i) exiger(std::strlen(t.pStListeLecteursCache[i].nom_ressource) < 256);

  etat_torval().G_usCompteurLecteurs = 1;
  if (Allocinit(1) != TOR_OK || AllouerTORPCSC(1) != TOR_OK) std::abort();
  etat_torval().G_usCompteurLecteurs = 2;
  lecteur(1).G_sTempoExclu = 0;
  lecteur(1).G_sRepetitionExclu = 3;
  for (LecteurPCSC& s : t.TableLecteurs) s = LecteurPCSC{};
  AjoutLecteur(1, "L", 0);
  LecteurPCSC& s = t.TableLecteurs[0];
  s.usFlags = SLOT_UTILISE | SLOT_CONNECTE | SLOT_PARTAGE | SLOT_TRANSACTION;
  s.hContexte = 1;
  s.hCarte = 1;
  s.ulProtocoleActif = SCARD_PROTOCOL_T0;
  s.ucEtatCarte = CARTE_SOUS_TENSION;

  static const uint8_t messages[][10] = {
      {0, 0, 0x01, 0, 0x00, 0xB0, 0x00, 0x00, 0x00},  // instruction out, Le 0
      {0, 0, 0x00, 0, 0x00, 0xA4, 0x00, 0x00, 0x02},  // instruction in
      {0, 0, 0x14},                                   // power on
      {0, 0, 0x16},                                   // presence
      {0, 0, 0x15, 0x00},                             // power off
  };
  static const size_t longueurs[] = {9, 9, 3, 3, 4};
  for (size_t m = 0; m < std::size(messages); ++m) {
    for (uint16_t capacite : {uint16_t{3}, uint16_t{5}, uint16_t{300}}) {
      uint8_t reponse[300];
      uint16_t lg = capacite;
      if (usPCSC_Echange(1, messages[m], longueurs[m], reponse, &lg) == 0) exiger(lg <= capacite);
      if (ChercheLecteur(1) < 0) return;
      s.usFlags |= SLOT_CONNECTE;
      s.hCarte = 1;
    }
  }
  const uint8_t message[] = {0x11, 0x22};
  uint8_t reponse[16];
  uint16_t lg = sizeof reponse;
  if (usPCSC_EscapeCommand(1, message, sizeof message, reponse, &lg, 1) == 0) exiger(lg <= sizeof reponse);
  uint16_t type = 0;
  uPCSC_recupTypeCarteByATR("L", &type);
  exiger(type <= 4);

  FinGlobales();
  PCSC_FreeDyna();
  AllocDynListeLecteur(0, &t.pStListeLecteursCache);
  t = carte::TransportPCSC{};
}

}  // namespace reponses_pcsc_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reponses_pcsc_fuzz::exercer(data, size);
  return 0;
}
#endif
