#pragma once
// The transport the harnesses of the peers' answers run on: nothing is connected or sent, and
// the answer under test is handed over one receive at a time, in pieces of `morceau` bytes, so
// that every reader meets it cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chaines.h"
#include "client_securise.h"

namespace transport_fuzz {

// What is left to hand over, and the size of each piece.
inline std::string_view entree;
inline std::size_t morceau = 1;

inline uint16_t connecter(const char*, int, int) { return 0; }
inline uint16_t envoyer(const void*, int64_t) { return 0; }
inline uint16_t attendre(int) { return 1; }
inline uint16_t recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise) {
  if (entree.empty()) return 1;
  const std::string_view m = entree.substr(0, morceau);
  entree.remove_prefix(m.size());
  if (Memoire_Ajouter(bloc, capacite, *utilise, m.data(), m.size()) != 1) return 1;
  *utilise += m.size();
  return 0;
}
inline uint16_t fermer() { return 0; }

inline TransportDistant operations() { return {connecter, envoyer, attendre, recevoir, fermer}; }

}  // namespace transport_fuzz
