#pragma once
// What the serving sides of the relay share (service_lecteur.cpp, relais_demandes.cpp): the
// trace window lines, the answer sent through the send slot of TcpClient_TableFlux, an output
// zone of the card-system calls released after its answer, and the guard that keeps an
// exception inside its handler.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "conversions_carte.h"
#include "fenetres_texte.h"
#include "protocole_apikw.h"
#include "sockets_tcp.h"

namespace servir {

inline void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }
inline void tracer(const char* etiquette, const std::string& valeur) {
  tracer(etiquette);
  tracer(valeur.c_str());
}
// The card-holder code is shown masked, never as received.
inline void tracer_code() { tracer("\nCode porteur : ", "****"); }
// "\n\n" and the result line.
inline void tracer_resultat(const char* ligne) {
  tracer("\n\n");
  tracer(ligne);
}

inline void envoyer(const std::string& reponse) {
  TcpClient_TableFlux.envoyer(reponse.data(), static_cast<int64_t>(reponse.size()));
}

// Wipes a text that held a card-holder code.
inline void effacer(std::string& s) {
  std::memset(s.data(), 0, s.size());
  s.clear();
}

// An output zone of a card-system call, released once answered.
struct Sortie {
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  Sortie() = default;
  Sortie(const Sortie&) = delete;
  Sortie& operator=(const Sortie&) = delete;
  // An output of size 0 may still be a zone of its own (a joined empty output): any zone handed
  // back is freed.
  ~Sortie() {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  }
};

// The answer of a function that returns data: group 2 holds the size and the bytes when they
// travel, else two empty fields.
inline std::string reponse_donnees(int32_t fonction, uint16_t statut, const uint8_t* octets,
                                   uint64_t taille, bool avec) {
  const std::string texte_taille = ApiKW_Decimal(taille);
  const std::vector<ChampApiKW> g2 =
      avec && taille != 0 && octets != nullptr
          ? std::vector<ChampApiKW>{ChampApiKW::texte(texte_taille), ChampApiKW(octets, taille)}
          : std::vector<ChampApiKW>{ChampApiKW(), ChampApiKW()};
  return ApiKW_Reponse(fonction, statut, &g2);
}

// The result line of a zone-returning function, the zone dumped when the call succeeded, and
// its answer (the output with result 0 only, unless `toujours`).
inline void repondre_zone(int32_t fonction, const char* format, uint16_t statut, const Sortie& s,
                          bool toujours = false) {
  char ligne[160];
  std::snprintf(ligne, sizeof ligne, format, statut, static_cast<unsigned>(s.taille));
  tracer_resultat(ligne);
  if (statut == 0 && s.zone != nullptr) KOB_Trace_zone(Fen_Trace(), s.zone, s.taille);
  envoyer(reponse_donnees(fonction, statut, s.zone, s.taille, statut == 0 || toujours));
}

// Runs a handler's body; an exception (out of memory above all) ends the request without an
// answer, the peer's own time-out applies.
template <typename Corps>
void proteger(Corps&& corps) {
  try {
    corps();
  } catch (const std::exception&) {
    Fen_AjouterChaine(Fen_Trace(), "\nErreur interne du service lecteur\n");
  }
}

}  // namespace servir
