#pragma once
// libpelv's entry points: the card-signature library that the application opens beside the
// frameworks to check that a patient card is present and to read the library's version, and that
// other callers use to have a patient card compute a cryptogram. Every PELV_ operation answers a
// 16-bit status of the card-management family (statuts_pelv.h); 0 is success. C linkage; no
// exception leaves them.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "gestion_cartes.h"

// The key/value list of PELV_Init is the card management's (gestion_cartes.h): a signed 32-bit
// count in an 8-byte slot, then `count` pairs (key text, value text). Its accepted keys are
// "log4c_config" (folder of the trace configuration), "tempo_exclu_OT" and "repetiton_exclu_OT".
using ListeClesPelv = ListeInitMGC;

// The card information record PELV_SignatureOrbile fills, 318 bytes in this order.
struct InfosCartePelv {
  uint16_t usTypeCarte;        // answer to "TYPE_CARTE"
  uint8_t ucNatureCarte;       // first byte of "NATURE_CARTE"
  uint8_t aucAtr[33];          // "ATR"
  uint16_t usLgAtr;
  char acNumSerie[22];         // "NUM_SERIE"
  uint16_t usNumEncar;         // first byte of "NUM_ENCAR"
  char acNomCleMere[256];      // for a card of type 3, "NOM_CLE_MERE" of the signature object
};
static_assert(offsetof(InfosCartePelv, usLgAtr) == 36);
static_assert(offsetof(InfosCartePelv, acNumSerie) == 38);
static_assert(offsetof(InfosCartePelv, usNumEncar) == 60);
static_assert(offsetof(InfosCartePelv, acNomCleMere) == 62);
static_assert(sizeof(InfosCartePelv) == 318);

// Signature identifiers: the patient card's two security data objects.
inline constexpr uint8_t PELV_SIG_AMO = 1;  // "SIG-AMO"
inline constexpr uint8_t PELV_SIG_AMC = 2;  // "SIG-AMC"

// Initialises the card management (and through it the card access layer) once; a second call
// while initialised answers 0xA00E. The card management's 0xA20E (no PKCS#11 module) is answered
// 0 and leaves the library uninitialised.
THELVANE_EXPORT uint16_t PELV_Init(const ListeClesPelv* pListe);
THELVANE_EXPORT uint16_t PELV_Terminer(void);
// Checks that the patient card with that serial number (20 characters; empty: the card's is
// written there) is in the reader.
THELVANE_EXPORT uint16_t PELV_ControlePresenceCarteOrbile(const char* pcNomRessource, char* pcNumSerie,
                                                          uint8_t* pucEtatCarte);
// "0" followed by the library's version: eight characters and a NUL (9 bytes of room).
THELVANE_EXPORT uint16_t PELV_LireVersion(char* pcVersion);
// The card information record of the patient card in the reader and, when data are given (1 to
// 256 bytes), the card's cryptogram over them with the chosen signature object, written over the
// start of the data.
THELVANE_EXPORT uint16_t PELV_SignatureOrbile(const char* pcNomRessource, uint8_t ucIdSig, uint16_t usTailleDonnees,
                                              uint8_t* pucDonnees, InfosCartePelv* pInfosCarte);

// Reads the 16-bit big-endian group identifier at *pulPosition and moves past it.
THELVANE_EXPORT uint16_t getIdentifiantGroupePelv(const uint8_t* pucBuffer, uint32_t* pulPosition);
// Reads the coded length at *pulPosition of a buffer of ulTaille bytes and moves past it: a first
// byte below 0x80 is the length, 0x80 + n announces n (at most 4) big-endian length bytes. When
// fewer than two bytes remain, or the announced bytes are not all there, 0 and the position
// unchanged.
THELVANE_EXPORT uint32_t getLongueurBlocPelv(const uint8_t* pucBuffer, uint32_t* pulPosition, uint32_t ulTaille);
// 0xA01A when a key of the list is not one of the accepted three, else 0 (also for a null or
// empty list).
THELVANE_EXPORT uint16_t checkValue(const ListeClesPelv* pListe);
// A new list (one malloc block, the caller frees it) holding the pairs of the list but the one at
// the index, its count one less (never below 0). 0xA00E for a null out pointer, 0xA107 without
// memory.
THELVANE_EXPORT uint16_t rebuildList(const ListeClesPelv* pListe, ListeClesPelv** ppNouvelle, int32_t lIndex);
// Builds into G_fichierCarteVirtuellePelv the virtual-card file named by the configuration file
// whose path G_cheminFichierAvecInfoFichierCarteVirtuellePelv holds (set by the caller first).
THELVANE_EXPORT uint16_t getNomFichierCarteVirtuellePelv(void);
// (A declaration in a C linkage block is a declaration only: these two are defined once.)
THELVANE_EXPORT char* G_cheminFichierAvecInfoFichierCarteVirtuellePelv;
THELVANE_EXPORT char* G_fichierCarteVirtuellePelv;

// The algorithm of a signature identifier: 256 always; status 0 for 1 and 2, 1 otherwise.
THELVANE_EXPORT uint16_t usIdSigToAlgo(uint8_t ucIdSig, uint16_t* pusAlgo);
// The security data object of a signature identifier into 8 bytes: "SIG-AMO", "SIG-AMC" (status
// 0), or an empty name and status 1.
THELVANE_EXPORT uint16_t usIdSigToNomSDO(uint8_t ucIdSig, char* pcNomSDO);
