#pragma once
// Entry points of the exchange session service (sessionosx). A caller reserves a numbered
// session (1 to 100), builds its input zone group by group and field by field, calls a
// framework's session variant with the number, reads the output zone that the framework left
// there, and frees the session. Every function returns a 16-bit status (0 = success; the codes
// are in statuts_sgd.h and statuts.h).
//
// Frameworks call SGD_LireZoneIn (a pointer into the session's input buffer, no copy) and
// SGD_EcrireZoneOut (the session owns the output buffer from then on and releases it with the
// given function when a later output replaces it or when the session is freed).
#include <cstdint>

#include "export.h"

// Releases an output buffer handed to a session.
typedef void (*SGD_FonctionLiberation)(void* zone);

THELVANE_EXPORT uint16_t SGD_ReserverSession(uint64_t taille, uint16_t* numeroSession);
THELVANE_EXPORT uint16_t SGD_RedimensionnerBuffer(uint16_t numeroSession, uint64_t nouvelleTaille);
THELVANE_EXPORT uint16_t SGD_LibererSession(uint16_t numeroSession);
THELVANE_EXPORT uint16_t SGD_AjouterGroupe(uint16_t numeroSession, uint16_t idGroupe);
THELVANE_EXPORT uint16_t SGD_AjouterChamp(uint16_t numeroSession, const char* valeurChamp);
THELVANE_EXPORT uint16_t SGD_AjouterChampBin(uint16_t numeroSession, const uint8_t* valeurChamp,
                                             uint64_t tailleChamp);
THELVANE_EXPORT uint16_t SGD_AjouterChampFichier(uint16_t numeroSession, const char* nomFichier);
THELVANE_EXPORT uint16_t SGD_LireGroupeSuivant(uint16_t numeroSession, uint16_t idGroupeCourant,
                                               uint16_t occurrenceGroupeCourant,
                                               uint16_t* idGroupeSuivant,
                                               uint16_t* occurrenceGroupeSuivant);
// The value and a NUL: the buffer holds *tailleMax + 1 bytes.
THELVANE_EXPORT uint16_t SGD_LireChamp(uint16_t numeroSession, uint16_t idGroupe,
                                       uint16_t occurrenceGroupe, uint16_t numeroChamp,
                                       char* valeurChamp, uint64_t* tailleMax);
THELVANE_EXPORT uint16_t SGD_LireChampBin(uint16_t numeroSession, uint16_t idGroupe,
                                          uint16_t occurrenceGroupe, uint16_t numeroChamp,
                                          uint8_t* valeurChamp, uint64_t* tailleMax);
THELVANE_EXPORT uint16_t SGD_LireChampFichier(uint16_t numeroSession, uint16_t idGroupe,
                                              uint16_t occurrenceGroupe, uint16_t numeroChamp,
                                              const char* nomFichier);
THELVANE_EXPORT uint16_t SGD_InitTrace(const char* nomFichier, const char* modeOuverture,
                                       int module, int niveau);
THELVANE_EXPORT uint16_t SGD_Init(const char* cheminFichierConfig);
THELVANE_EXPORT uint16_t SGD_LireZoneIn(uint16_t numeroSession, uint8_t** zoneIn,
                                        uint64_t* tailleZoneIn);
THELVANE_EXPORT uint16_t SGD_EcrireZoneOut(uint16_t numeroSession, uint8_t* zoneOut,
                                           uint64_t tailleZoneOut,
                                           SGD_FonctionLiberation fonction);
