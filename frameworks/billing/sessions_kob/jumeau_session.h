#pragma once
// The steps shared by every session twin: the input read from the session, the output handed to
// it, and the frame of a twin (guard, call-sequence lines, traces) around the operation's call.
#include <cstdint>

#include "allocation_kob.h"
#include "cadre_kob.h"
#include "cinematique.h"
#include "cp1252.h"
#include "sgd.h"
#include "trace_kob.h"

namespace kob::sessions {

using kob::Statut;
using namespace thelvane::cp1252;

inline constexpr Statut SGD_SESSION_INVALIDE = 0xF807;
inline constexpr Statut SGD_BUFFER_INEXISTANT = 0xF801;

inline void ligne(const char* format, auto... valeurs) {
  kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_INFO, format, valeurs...);
}
inline void erreur(const char* format, const char* nom) {
  kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_ERREUR, format, nom);
}

// The session's release of an output zone handed over: the framework's own release.
inline void liberer_sortie(void* zone) { KOB_LibererZoneMem(zone); }

// The session's input zone. A number beyond 16 bits names no session (it must not wrap onto
// one). Whatever the session refuses stops the twin with the session's status: the operation is
// never run on an input that was not given.
inline Statut usSIS_LireZoneIn(unsigned int uiSession, uint8_t** ppucZoneIn, uint64_t* pszTailleIn) {
  static constexpr const char* NOM = "usSIS_LireZoneIn";
  ligne("%s >> IN", NOM);
  Statut usResSGD = SGD_SESSION_INVALIDE;
  if (uiSession <= 0xFFFF)
    usResSGD = KOB_LIE(SGD_LireZoneIn)(static_cast<uint16_t>(uiSession), ppucZoneIn, pszTailleIn);
  if (usResSGD == SGD_SESSION_INVALIDE)
    erreur("%s : Numéro de session non valide ou pas de zone d'entrée associée."_w1252.c_str(), NOM);
  else if (usResSGD == SGD_BUFFER_INEXISTANT)
    erreur("%s : Buffer interne d'entree inexistant", NOM);
  const Statut usResultat = usResSGD;
  ligne("%s << OUT    usResultat = 0x%04x    usResSGD = 0x%04x", NOM, usResultat, usResSGD);
  return usResultat;
}

// Hands the operation's output zone to the session with its release function. An empty output
// writes nothing and the operation's result stands (a zone holding nothing is freed here). When the session refuses the zone, the twin
// frees it at once and returns the session's status: the caller must not believe that an output
// it cannot find was delivered.
inline Statut usSIS_EcrireZoneOut(Statut usResultat, uint8_t* pucZoneOut, uint64_t szTailleOut, unsigned int uiSession) {
  static constexpr const char* NOM = "usSIS_EcrireZoneOut";
  ligne("%s >> IN", NOM);
  Statut usResSGD = 0;
  if (szTailleOut != 0) {
    usResSGD = SGD_SESSION_INVALIDE;
    if (uiSession <= 0xFFFF)
      usResSGD = KOB_LIE(SGD_EcrireZoneOut)(static_cast<uint16_t>(uiSession), pucZoneOut, szTailleOut,
                                            &liberer_sortie);
    if (usResSGD != 0) {
      KOB_LibererZoneMem(pucZoneOut);
      if (usResSGD == SGD_SESSION_INVALIDE)
        erreur("%s : Numéro de session non valide."_w1252.c_str(), NOM);
      else if (usResSGD == SGD_BUFFER_INEXISTANT)
        erreur("%s : Buffer interne de sortie inexistant", NOM);
      usResultat = usResSGD;
    }
  } else if (pucZoneOut != nullptr) {
    // A zone that holds nothing is handed to nobody: the twin, its only holder, frees it.
    KOB_LibererZoneMem(pucZoneOut);
  }
  ligne("%s : tailleZoneOut = %u", NOM, static_cast<unsigned>(szTailleOut));
  ligne("%s << OUT    usResultat = 0x%04x    usResSGD = 0x%04x", NOM, usResultat, usResSGD);
  return usResultat;
}

enum class Entree : bool { Non, Oui };
enum class Sortie : bool { Non, Oui };

// The whole of a twin around `appel(in, size, &out, &outsize)`: guard, call-sequence lines and
// traces, the input read (when the twin has one), the call, the output handed over (when it has
// one).
template <typename Appel>
Statut jumeau(const char* nom, Entree entree, Sortie sortie, unsigned int uiSession, Appel&& appel) noexcept {
  KOB_GARDE();
  writeCinematiqueTrace(nom, CINEMATIQUE_DEBUT);
  ligne("%s >> IN", nom);
  ligne("%s", "");
  uint8_t* pucIn = nullptr;
  uint64_t szIn = 0;
  uint8_t* pucOut = nullptr;
  uint64_t szOut = 0;
  Statut usResultat = 0;
  if (entree == Entree::Oui) usResultat = usSIS_LireZoneIn(uiSession, &pucIn, &szIn);
  if (usResultat == 0) usResultat = appel(pucIn, szIn, &pucOut, &szOut);
  if (sortie == Sortie::Oui) usResultat = usSIS_EcrireZoneOut(usResultat, pucOut, szOut, uiSession);
  ligne("%s << OUT", nom);
  ligne("usResultat = 0x%04x", usResultat);
  writeCinematiqueTrace(nom, CINEMATIQUE_FIN);
  return usResultat;
}

// A twin that only traces and calls.
template <typename Appel>
Statut jumeau_simple(const char* nom, Appel&& appel) noexcept {
  return jumeau(nom, Entree::Non, Sortie::Non, 0,
                [&](uint8_t*, uint64_t, uint8_t**, uint64_t*) { return appel(); });
}

}  // namespace kob::sessions
