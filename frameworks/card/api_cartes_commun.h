#pragma once
// What the exported card functions share: their trace lines, the layer's started state and the
// kind of card the reader holds, told from the card model that recognition recorded.
#include <cstdint>
#include <cstdio>

#include "etat_carte.h"
#include "statuts_carte.h"
#include "trace_torval.h"

namespace carte::api {

// A debug line of the reader, formatted here.
template <typename... Args>
void ligne(uint16_t usLecteur, const char* format, Args... args) {
  char texte[512];
  std::snprintf(texte, sizeof texte, format, args...);
  TraceMessage(usLecteur, texte, PRIORITE_DEBUG);
}

inline void ligne(uint16_t usLecteur, const char* texte) { TraceMessage(usLecteur, texte, PRIORITE_DEBUG); }

inline void debut(uint16_t usLecteur, const char* texte) { TraceMessageDebut(usLecteur, texte, PRIORITE_DEBUG); }

inline bool initialisee() { return etat_torval().FLAG_TORVAL_INIT == 1; }

// The closing line "<name> (ret = ...)"; the result handed back.
inline uint16_t fin(uint16_t usLecteur, const char* nom, Statut s) {
  TraceMessageFin(usLecteur, nom, PRIORITE_DEBUG, s);
  return s;
}

// The card of the reader: first-generation patient card (models 1 to 6), a card of the
// second-generation application (model 20: the patient card or its associated card, which the
// second-generation module tells apart), CPS card (12, 13), none.
enum class Genre { aucune, orbile1, orbile2, cps };

inline constexpr uint8_t MODELE_V2 = 20;

// The reader number must have passed controle_num_lect.
inline Genre genre(uint16_t usLecteur) {
  const uint8_t m = lecteur(usLecteur).G_sModeleCarte;
  if (m >= 1 && m <= 6) return Genre::orbile1;
  if (m == MODELE_V2) return Genre::orbile2;
  if (m == 12 || m == 13) return Genre::cps;
  return Genre::aucune;
}

}  // namespace carte::api

namespace carte::api {

// Steps 2 to 6 of the common shape: 0x60 while the layer is not started, 0x65 for a missing
// required pointer (or an argument out of range), the module's check, the reader's kept error
// cleared, then the operation, whose status is the result.
template <typename Controle, typename Operation>
Statut appel_module(uint16_t usLecteur, bool arguments_valides, Controle controle, Operation operation) {
  if (!initialisee()) return TOR_NON_INIT;
  if (!arguments_valides) return TOR_ERR_PARAM;
  if (const Statut s = controle(usLecteur); s != TOR_OK) return s;
  resetErreur(usLecteur);
  return operation();
}

}  // namespace carte::api
