// The session variants: the input zone is the exchange session's, the output zone is handed to
// the session, which frees it later with VOD_LibererZoneMem. Each first asks the binding guard
// (the session service is a sibling), then reads the session's input zone where the base
// function takes one, calls the base function and hands its output over on success; a refused
// hand-over frees the output at once and returns the session's status.
#include <cstdint>
#include <new>

#include "api_vod.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

using namespace vod;

namespace {

// Turns exceptions into statuses, so that none leaves a session function and reaches a caller that
// knows only return codes. The allocation failure has to be caught first, since the general
// handler would otherwise hide it under the unexpected-error status.
template <typename F>
uint16_t protege(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return VOD_ERR_ALLOCATION;
  } catch (...) {
    return VOD_ERR_NON_PREVU;
  }
}

// Has the signature the session expects for its release callback. The zone must go back through
// the library's own release function, which matches how it was allocated.
void liberer(void* zone) { VOD_LibererZoneMem(zone); }

// Takes ownership of the zone whatever the outcome: the session holds it after a success and it is
// freed here after a refusal. The caller must neither use nor free it afterwards.
uint16_t remettre(uint16_t session, uint8_t* zone, unsigned long taille) {
  // No output is not an error: the session is left as it was and the call succeeds.
  if (zone == nullptr) return 0;
  const uint16_t cr = sgd_ecrireZoneOut(session, zone, taille, liberer);
  if (cr != 0) VOD_LibererZoneMem(zone);
  return cr;
}

// Runs one variant: guard, entry trace, the work, exit traces.
template <typename F>
uint16_t variante(int module, const char* entree, uint16_t session, const char* texteSortie, F&& travail) {
  // The guard and the traces run inside the protection too, so an exception from them also becomes
  // a status. One thrown by the work skips both exit traces.
  return protege([&]() -> uint16_t {
    uint16_t cr = VOD_getStatuslibrairieExtern();
    // Leaves before the entry trace: a call refused by the guard runs no work and writes no trace
    // here.
    if (cr != 0) return cr;
    // The entry text is itself the format and must hold exactly one conversion, for the session
    // number. The exit text goes through "%s" and is printed as it is.
    tracer(module, NIVEAU_PASSAGE, entree, session);
    cr = travail();
    tracer(module, NIVEAU_PASSAGE, "cr = 0x%04X", cr);
    tracer(module, NIVEAU_PASSAGE, "%s", texteSortie);
    return cr;
  });
}

// A view of the session's own memory. There is no destructor because the buffer is borrowed, and
// freeing it here would take it away from the session.
struct ZoneSession {
  uint8_t* buffer = nullptr;
  uint64_t taille = 0;
  // Both fields are meaningful only when this returns 0, which is why the callers leave at once on
  // another status.
  uint16_t lire(uint16_t session) { return sgd_lireZoneIn(session, &buffer, &taille); }
};

}  // namespace

uint16_t VOD_RechercherParMotCle_S(const char* motCle, unsigned long cadreRecherche, uint16_t numeroSession) {
  return variante(MOD_CONSULTATION, "VOD_RechercherParMotCle_S  >> IN : numeroSession = %hu", numeroSession,
                  "VOD_RechercherParMotCle_S << OUT", [&]() -> uint16_t {
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    uint16_t cr = VOD_RechercherParMotCle(motCle, cadreRecherche, &sortie, &taille);
                    // The hand-over can still fail after a successful search, and its status then
                    // replaces the 0.
                    if (cr == 0) cr = remettre(numeroSession, sortie, taille);
                    return cr;
                  });
}

uint16_t VOD_RechercherParFiltre_S(const char* filtre, uint16_t numeroSession) {
  return variante(MOD_CONSULTATION, "VOD_RechercherParFiltre_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_RechercherParFiltre_S << OUT", [&]() -> uint16_t {
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    uint16_t cr = VOD_RechercherParFiltre(filtre, &sortie, &taille);
                    // After a failed search the session is not touched, so an output from an
                    // earlier call stays readable there.
                    if (cr == 0) cr = remettre(numeroSession, sortie, taille);
                    return cr;
                  });
}

uint16_t VOD_ConsulterDonnee_S(const char* identifiant, const char* dateReference, uint16_t numeroSession) {
  return variante(MOD_CONSULTATION, "VOD_ConsulterDonnee_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_ConsulterDonnee_S << OUT", [&]() -> uint16_t {
                    ZoneSession in;
                    uint16_t cr = in.lire(numeroSession);
                    // An unknown session is reported with the session service's status, and the
                    // consultation is not started.
                    if (cr != 0) return cr;
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    cr = VOD_ConsulterDonnee(identifiant, dateReference, in.buffer, in.taille, &sortie, &taille);
                    if (cr == 0) cr = remettre(numeroSession, sortie, taille);
                    return cr;
                  });
}

uint16_t VOD_ModifierDonnee_S(const char* identifiant, const char* dateEffet, uint16_t numeroSession) {
  return variante(MOD_MODIFICATION, "VOD_ModifierDonnee_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_ModifierDonnee_S << OUT", [&]() -> uint16_t {
                    ZoneSession in;
                    const uint16_t cr = in.lire(numeroSession);
                    if (cr != 0) return cr;
                    // There is no output zone to hand over, so the status of the base function
                    // goes back unchanged.
                    return VOD_ModifierDonnee(identifiant, dateEffet, in.buffer, in.taille);
                  });
}

uint16_t VOD_AnnulerModification_S(const char* identifiant, uint16_t numeroSession) {
  return variante(MOD_MODIFICATION, "VOD_AnnulerModification_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_AnnulerModification_S << OUT", [&]() -> uint16_t {
                    ZoneSession in;
                    const uint16_t cr = in.lire(numeroSession);
                    if (cr != 0) return cr;
                    // The zone is passed straight from the session, without a copy.
                    return VOD_AnnulerModification(identifiant, in.buffer, in.taille);
                  });
}

uint16_t VOD_ControlerDonnees_S(const char* identifiant, const char* dateReference, uint16_t numeroSession,
                                char* resultat) {
  return variante(MOD_REGLES, "VOD_ControlerDonnees_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_ControlerDonnees_S << OUT", [&]() -> uint16_t {
                    ZoneSession in;
                    const uint16_t cr = in.lire(numeroSession);
                    if (cr != 0) return cr;
                    // The result character goes directly to the caller, not through the session.
                    // If the guard or the reading of the zone fails, it keeps the value it had.
                    return VOD_ControlerDonnees(identifiant, dateReference, in.buffer, in.taille, resultat);
                  });
}

uint16_t VOD_AppliquerRegle_S(const char* identifiant, uint16_t numeroSession) {
  return variante(MOD_REGLES, "VOD_AppliquerRegle_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_AppliquerRegle_S << OUT", [&]() -> uint16_t {
                    ZoneSession in;
                    uint16_t cr = in.lire(numeroSession);
                    if (cr != 0) return cr;
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    cr = VOD_AppliquerRegle(identifiant, in.buffer, in.taille, &sortie, &taille);
                    // A rule warning keeps its status; its output does not reach the session.
                    if (cr == 0) return remettre(numeroSession, sortie, taille);
                    // Reached with a non-zero status, where the rule may still have produced a
                    // zone. This function still owns it and has to release it.
                    if (sortie != nullptr) VOD_LibererZoneMem(sortie);
                    return cr;
                  });
}

uint16_t VOD_ControleComplet_S(uint16_t numeroSession) {
  return variante(MOD_REGLES, "VOD_ControleComplet_S >> IN : numeroSession = %hu", numeroSession,
                  "VOD_ControleComplet_S << OUT ", [&]() -> uint16_t {
                    ZoneSession in;
                    uint16_t cr = in.lire(numeroSession);
                    if (cr != 0) return cr;
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    cr = VOD_ControleComplet(in.buffer, in.taille, &sortie, &taille);
                    // Unlike a single rule, the full control also hands its output over for the
                    // first two statuses above the level base, so the caller can read the results
                    // that go with them.
                    if (cr == 0 || cr == VOD_ERR_NIVEAU_CONTROLE + 1 || cr == VOD_ERR_NIVEAU_CONTROLE + 2) {
                      const uint16_t remise = remettre(numeroSession, sortie, taille);
                      // A refused hand-over takes priority over the control's own status, because
                      // the caller would otherwise look for results the session does not have.
                      if (remise != 0) return remise;
                    } else if (sortie != nullptr) {
                      VOD_LibererZoneMem(sortie);
                    }
                    // After a successful hand-over the control's status is returned, not 0. A
                    // non-zero value therefore does not by itself mean that the session has no
                    // output.
                    return cr;
                  });
}

uint16_t VOD_LireVersion_S(uint16_t numeroSession) {
  return variante(MOD_DIVERS, "VOD_LireVersion_S >> IN  : numeroSession = %hu", numeroSession,
                  "VOD_LireVersion_S << OUT", [&]() -> uint16_t {
                    uint8_t* sortie = nullptr;
                    unsigned long taille = 0;
                    // Needs nothing from the session's input zone, so a session that has just been
                    // reserved is enough.
                    uint16_t cr = VOD_LireVersion(&sortie, &taille);
                    if (cr == 0) cr = remettre(numeroSession, sortie, taille);
                    return cr;
                  });
}
