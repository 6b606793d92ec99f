#pragma once
// Test support of the reader layer: a reader-access manager given function by function to the
// real card access layer (carte::essai::remplacer_trelm), with a reader terminal "TLA1" behind
// it. The test says what the terminal answers (one answer per exchange, in order), what the
// exclusivity requests answer, and the context the session holds; it reads back the messages
// the terminal received and the context written to the session.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "transport_trelm.h"
#include "trelm_api.h"

namespace kob::test {

struct TerminalSimule {
  std::vector<std::vector<uint8_t>> messages;
  std::deque<std::vector<uint8_t>> reponses;
  std::deque<uint16_t> exclusivites;  // codes of the next exclusivity requests (then 0)
  std::vector<uint8_t> contexte;      // the session's context as the manager keeps it
  bool sans_contexte = true;
  int demandes_exclusivite = 0, fins = 0, fermetures = 0;
};

inline TerminalSimule& terminal_simule() {
  static TerminalSimule t;
  return t;
}

namespace terminal_essai {

// Called by the card access layer as the manager's C functions (same calling convention).
inline uint16_t ouvrir(const char*, const char*, uint16_t* s, uint8_t*) {
  *s = 42;
  return 0;
}
inline uint16_t fermer(uint16_t, uint16_t*) {
  ++terminal_simule().fermetures;
  return 0;
}
inline uint16_t debut(const char*, int32_t, int32_t, uint16_t* e) {
  TerminalSimule& t = terminal_simule();
  ++t.demandes_exclusivite;
  *e = 9;
  if (t.exclusivites.empty()) return 0;
  const uint16_t c = t.exclusivites.front();
  t.exclusivites.pop_front();
  return c;
}
inline uint16_t fin(uint16_t) {
  ++terminal_simule().fins;
  return 0;
}
inline uint16_t echange(uint16_t, uint16_t, const uint8_t* m, uint32_t lm, uint8_t* r,
                        uint32_t* lr) {
  TerminalSimule& t = terminal_simule();
  t.messages.emplace_back(m, m + lm);
  std::vector<uint8_t> rep;
  if (!t.reponses.empty()) {
    rep = t.reponses.front();
    t.reponses.pop_front();
  }
  const std::size_t n = rep.size() < *lr ? rep.size() : *lr;
  if (n != 0) std::memcpy(r, rep.data(), n);
  *lr = static_cast<uint32_t>(n);
  return 0;
}
inline uint16_t lit(int32_t, uint16_t, uint8_t* c, uint32_t* lg) {
  const TerminalSimule& t = terminal_simule();
  const std::size_t n = t.sans_contexte ? 0 : (t.contexte.size() < *lg ? t.contexte.size() : *lg);
  if (n != 0) std::memcpy(c, t.contexte.data(), n);
  *lg = static_cast<uint32_t>(n);
  return 0;
}
inline uint16_t ecrit(int32_t, uint16_t, uint8_t* c, uint32_t* lg) {
  terminal_simule().contexte.assign(c, c + *lg);
  terminal_simule().sans_contexte = false;
  return 0;
}
inline uint16_t version(char* v, uint16_t* nombre, ProtocoleTrelm*) {
  *nombre = 0;
  std::memcpy(v, "0401", 4);
  return 0;
}
inline uint16_t nombre(uint16_t* n) {
  *n = 1;
  return 0;
}
// One resource, "TLA1", coupler 1.
inline uint16_t table(uint8_t* t, uint16_t* n) {
  std::memset(t, 0, 26);
  std::memcpy(t, "TLA1", 4);
  std::memcpy(t + 9, "TLA1", 4);
  t[20] = 1;
  t[21] = 1;
  *n = 1;
  return 0;
}

inline const carte::essai::FonctionTrelm FONCTIONS[] = {
    {"OuvrirSession", reinterpret_cast<void*>(&ouvrir)},
    {"FermerSession", reinterpret_cast<void*>(&fermer)},
    {"DebutExclusivite", reinterpret_cast<void*>(&debut)},
    {"FinExclusivite", reinterpret_cast<void*>(&fin)},
    {"Echange", reinterpret_cast<void*>(&echange)},
    {"LitContexte", reinterpret_cast<void*>(&lit)},
    {"EcritContexte", reinterpret_cast<void*>(&ecrit)},
    {"LireVersion", reinterpret_cast<void*>(&version)},
    {"DonneNombreRessources", reinterpret_cast<void*>(&nombre)},
    {"DonneTableRessources", reinterpret_cast<void*>(&table)},
};

}  // namespace terminal_essai

// The simulated manager in place of the libraries while it lives (the card access layer is
// started and ended by the test).
class ManagerSimule {
 public:
  ManagerSimule() {
    terminal_simule() = {};
    carte::essai::remplacer_trelm(terminal_essai::FONCTIONS, std::size(terminal_essai::FONCTIONS));
  }
  ~ManagerSimule() { carte::essai::remplacer_trelm(nullptr, 0); }
  ManagerSimule(const ManagerSimule&) = delete;
  ManagerSimule& operator=(const ManagerSimule&) = delete;
};

}  // namespace kob::test
