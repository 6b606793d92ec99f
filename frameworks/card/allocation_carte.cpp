/*
 * Grows the layer's tables and buffers while keeping one shared count of live blocks. Both table
 * builders first extend the pointer table with a null last element, then allocate and zero what it
 * points to. allouer adds one to the count, liberer takes one off and a plain resize leaves it
 * alone, so blocks obtained here must come back through liberer.
 */
#include "allocation_carte.h"

#include <cstdlib>

#include "etat_carte.h"
#include "trace_torval.h"

namespace carte {

namespace {

struct EtatAllocation {
  const essai::Allocateur* essai = nullptr;
  std::size_t blocs = 0;
};

EtatAllocation& etat_allocation() {
  static EtatAllocation e;
  return e;
}

}  // namespace

void* allouer(std::size_t taille) {
  EtatAllocation& e = etat_allocation();
  // Asking malloc for 0 bytes may give null, so 1 is asked for and null can only mean failure.
  void* bloc = e.essai != nullptr && e.essai->allouer != nullptr ? e.essai->allouer(taille)
                                                                 : std::malloc(taille == 0 ? 1 : taille);
  if (bloc != nullptr) ++e.blocs;
  return bloc;
}

void* reallouer(void* bloc, std::size_t taille) {
  if (bloc == nullptr) return allouer(taille);
  EtatAllocation& e = etat_allocation();
  // When std::realloc fails, the old block is still the caller's and still counted.
  return e.essai != nullptr && e.essai->reallouer != nullptr ? e.essai->reallouer(bloc, taille)
                                                             : std::realloc(bloc, taille == 0 ? 1 : taille);
}

void liberer(void* bloc) {
  if (bloc == nullptr) return;
  --etat_allocation().blocs;
  // A replacement allouer must hand out blocks that std::free accepts.
  std::free(bloc);
}

std::size_t blocs_alloues() { return etat_allocation().blocs; }

void tracer_echec_allocation() { TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR); }

namespace essai {
void remplacer_allocateur(const Allocateur* allocateur) { etat_allocation().essai = allocateur; }
}  // namespace essai

Statut AllocDynTableauUChar(uint16_t n, uint8_t**& table, std::size_t taille) {
  if (const Statut s = AllocDyn<uint8_t*>(n, table, nullptr); s != TOR_OK) return s;
  table[n - 1] = static_cast<uint8_t*>(allouer(taille));
  if (table[n - 1] == nullptr) return TOR_ERR_MEMOIRE;
  std::memset(table[n - 1], 0, taille);
  return TOR_OK;
}

Statut AllocDynTableau2DimUChar(uint16_t n, uint8_t***& table, std::size_t nombre,
                                std::size_t taille) {
  if (const Statut s = AllocDyn<uint8_t**>(n, table, nullptr); s != TOR_OK) return s;
  auto** tampons = static_cast<uint8_t**>(allouer(nombre * sizeof(uint8_t*)));
  if (tampons == nullptr) {
    tracer_echec_allocation();
    return TOR_ERR_MEMOIRE;
  }
  for (std::size_t i = 0; i < nombre; ++i) {
    tampons[i] = static_cast<uint8_t*>(allouer(taille));
    // A failure at i = 2 frees buffers 1 and 0, then the pointer array; table[n - 1] stays null.
    if (tampons[i] == nullptr) {
      while (i > 0) liberer(tampons[--i]);
      liberer(tampons);
      tracer_echec_allocation();
      return TOR_ERR_MEMOIRE;
    }
    std::memset(tampons[i], 0, taille);
  }
  table[n - 1] = tampons;
  return TOR_OK;
}

}  // namespace carte
