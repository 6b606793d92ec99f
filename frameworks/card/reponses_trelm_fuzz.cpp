// libFuzzer harness of the reader-access manager transport's reading of what the manager answers:
// its resource count and records, its version text, its codes, the reader's answers to the
// messages with the answer length the manager claims, and the session context. The input is the
// manager: each of its functions takes its code and its data from the next bytes. The layer then
// lists the readers, initialises one by name, powers the card, sends instructions in and out,
// tests the card, exchanges a message and reads a context for a caller that manages its
// sessions; no length it gives back may exceed the room it was given. The card is also powered on
// and recognised from the answers (its state must name a known model) and checked for sameness.
// The unit tests run the
// seeds through the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "etat_carte.h"
#include "transport_trelm.h"
#include "trelm_api.h"

namespace reponses_trelm_fuzz {

namespace {

struct Flux {
  const uint8_t* p = nullptr;
  size_t reste = 0;
  uint8_t octet() {
    if (reste == 0) return 0;
    --reste;
    return *p++;
  }
  uint16_t mot() { return static_cast<uint16_t>(octet() << 8 | octet()); }
};
Flux flux;

void exiger(bool condition) {
  if (!condition) std::abort();
}

// A manager code: success most often, else "held elsewhere" or another error.
uint16_t code() {
  const uint8_t c = flux.octet();
  return c < 200 ? 0 : c < 230 ? 4 : c;
}

uint16_t nombre_annonce = 0;

extern "C" {
uint16_t f_ouvrir(const char*, const char*, uint16_t* s, uint8_t* o) {
  *s = flux.mot();
  if (o != nullptr) *o = flux.octet();
  return code();
}
uint16_t f_fermer(uint16_t, uint16_t* n) {
  *n = flux.mot();
  return code();
}
uint16_t f_debut(const char* liste, int32_t, int32_t, uint16_t* e) {
  exiger(liste != nullptr && std::strlen(liste) == 7);
  *e = flux.mot();
  return code();
}
uint16_t f_fin(uint16_t) { return code(); }
// The answer's bytes within the room given; the length the manager claims, sometimes beyond it.
uint16_t f_echange(uint16_t, uint16_t, const uint8_t* m, uint32_t lm, uint8_t* r, uint32_t* lr) {
  exiger(m != nullptr && lm >= 3 && lm <= 4 + 265);
  const uint32_t capacite = *lr;
  const uint32_t n = flux.octet() < 240 ? flux.octet() % 64 + flux.octet() : flux.mot();
  for (uint32_t i = 0; i < n && i < capacite; ++i) r[i] = flux.octet();
  *lr = n;
  return code();
}
uint16_t f_version(char* v, uint16_t* nombre, ProtocoleTrelm* protocoles) {
  for (std::size_t i = 0; i < trelm::TAILLE_VERSION; ++i)
    v[i] = static_cast<char>(flux.octet() % 2 == 0 ? '9' : flux.octet());
  const uint16_t n = static_cast<uint16_t>(flux.octet() % (*nombre + 1u));
  for (uint16_t i = 0; i < n; ++i) protocoles[i] = {flux.octet(), {'0', '1', '0', '0'}};
  *nombre = n;
  return code();
}
uint16_t f_nombre(uint16_t* n) {
  nombre_annonce = static_cast<uint16_t>(flux.octet() % 12);
  *n = nombre_annonce;
  return code();
}
// At most the records the caller made room for, most of them well formed (a reader and its
// aliases), some raw bytes; the count given back is the manager's claim.
uint16_t f_table(uint8_t* t, uint16_t* n) {
  const uint16_t place = *n;
  for (uint16_t i = 0; i < place; ++i) {
    uint8_t* r = t + i * 26;
    if (flux.octet() >= 240) {
      for (int k = 0; k < 26; ++k) r[k] = flux.octet();
      continue;
    }
    std::memset(r, 0, 26);
    static const char* const noms[] = {"LECT1", "SESAM1", "PCSC1", "LECT2"};
    std::memcpy(r, noms[flux.octet() % 4], 6);
    std::memcpy(r + 9, noms[flux.octet() % 2 == 0 ? 0 : 3], 6);
    r[20] = flux.octet();
    r[21] = static_cast<uint8_t>((flux.octet() + 1) % 4);
    r[24] = flux.octet() < 200 ? 0 : 1;
  }
  *n = static_cast<uint16_t>(flux.octet() < 200 ? place : flux.octet() % 16);
  return code();
}
uint16_t f_contexte(int32_t, uint16_t, uint8_t* c, uint32_t* lg) {
  const uint32_t capacite = *lg;
  const uint32_t n = flux.mot();
  for (uint32_t i = 0; i < n && i < capacite; ++i) c[i] = flux.octet();
  *lg = n;
  return code();
}
}

const carte::essai::FonctionTrelm FONCTIONS[] = {
    {"OuvrirSession", reinterpret_cast<void*>(&f_ouvrir)},
    {"FermerSession", reinterpret_cast<void*>(&f_fermer)},
    {"DebutExclusivite", reinterpret_cast<void*>(&f_debut)},
    {"FinExclusivite", reinterpret_cast<void*>(&f_fin)},
    {"Echange", reinterpret_cast<void*>(&f_echange)},
    {"LireVersion", reinterpret_cast<void*>(&f_version)},
    {"DonneNombreRessources", reinterpret_cast<void*>(&f_nombre)},
    {"DonneTableRessources", reinterpret_cast<void*>(&f_table)},
    {"LitContexte", reinterpret_cast<void*>(&f_contexte)},
    {"EcritContexte", reinterpret_cast<void*>(&f_contexte)},
};

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  flux = {octets, taille};
  carte::essai::remplacer_trelm(FONCTIONS, std::size(FONCTIONS));
  carte::ConfigTORVAL(nullptr);

  uint16_t nombre = 0;
  if (L_ListeLecteurs(4, nullptr, &nombre) == 0 && nombre <= 16) {
    carte::InfosLecteur liste[16];
    if (L_ListeLecteurs(4, liste, &nombre) == 0)
      for (uint16_t i = 0; i < nombre; ++i) exiger(::strnlen(liste[i].nom_ressource, 256) < 256);
  }
  uint16_t n = 0;
  if (L_Init("LECT1", flux.octet(), 0, 0, &n) == 0 && n != 0) {
    carte::lecteur(n).G_sRepetitionExclu = flux.octet() % 3;
    uint8_t atr[64];
    uint16_t lg = 0;
    L_On(n, atr, &lg);
    exiger(lg <= 32);
    const uint8_t select[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    uint8_t sw[2];
    L_Entrant(n, select, sizeof select, sw, &lg);
    exiger(lg <= 2);
    const uint8_t lecture[] = {0xA0, 0xB0, 0x00, 0x00, flux.octet()};
    uint8_t donnees[258];
    uint8_t compteur = 0;
    L_SortantCompteur(n, lecture, donnees, &lg, &compteur);
    exiger(lg <= sizeof donnees);
    uint8_t etat = 0;
    L_CompteurEtat(n, &etat, &compteur);
    uint8_t etat_carte[4] = {};
    C_Mst(n, etat_carte, nullptr);
    const uint8_t m = etat_carte[0];
    exiger(m == 0 || (m >= 1 && m <= 6) || m == 12 || m == 20 || m == 255);
    uint8_t change = 0xAA;
    C_MemeCarte(n, &change);
    exiger(change <= 1);
    L_Off(n);
    GEST_GestionExterne();
    uint16_t session = 0;
    uint8_t octet = 0;
    GEST_OuvrirSession(n, "SESSION", &session, &octet);
    const uint8_t message[] = {0x00, 0x01, 0x16};
    uint8_t reponse[16];
    lg = sizeof reponse;
    GEST_Echange(n, session, 0, message, sizeof message, reponse, &lg);
    exiger(lg <= sizeof reponse);
    uint8_t contexte[8];
    lg = sizeof contexte;
    GEST_LireContexte(n, session, contexte, &lg);
    exiger(lg <= sizeof contexte);
  }
  carte::FinTORVAL();
  carte::essai::remplacer_trelm(nullptr, 0);
}

}  // namespace reponses_trelm_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reponses_trelm_fuzz::exercer(data, size);
  return 0;
}
#endif
