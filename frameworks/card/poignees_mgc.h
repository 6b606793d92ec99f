#pragma once
// The card management's resource handles. Every output of the module that owns memory (a CPS
// read, a patient-card read, a signature, a certificate, random bytes, an answer table) is handed
// out as a 64-bit handle number with the address of its data; the handle owns the data until the
// caller releases it (MGC_LibererRessource) or the module terminates. The handles live in one
// list, which also tells whether a reader already holds a CPS or a patient-card read result.
//
// Numbers come from one counter: the first handle after the list was created gets 1, each later
// one the previous number plus 1; when no list exists (before the first handle, after the
// termination) the list is created again and numbering restarts at 1. Data, their own blocks and
// handle records are allocated with the card layer's allocator (allocation_carte.h).
#include <cstddef>
#include <cstdint>

#include "liste_mgc.h"
#include "statuts_carte.h"

namespace carte {

// Kinds of data a handle owns.
inline constexpr int32_t HANDLE_CPS = 1;           // LectureCPSMGC
inline constexpr int32_t HANDLE_ORBILE = 2;        // ContexteLectureOrbile
inline constexpr int32_t HANDLE_SIGNATURE = 3;     // a result buffer (may be absent)
inline constexpr int32_t HANDLE_CERTIFICAT = 4;    // a result buffer (may be absent)
inline constexpr int32_t HANDLE_REPONSES = 5;      // a table of ReponseMGC

struct HandleMGC {
  uint64_t numero;  // never 0
  int32_t type;
  void* donnee;
};

// The CPS read record (512 bytes). With the output format 0 the caller receives its first 504
// bytes, so the layout is part of the interface. The four tables are owned with it.
struct LectureCPSMGC {
  uint16_t usLecteur;
  uint16_t usNbCouples;
  uint16_t usNbSitFact;
  uint16_t usNbSitExe;
  uint8_t infoCarte[183];
  uint8_t identPS[247];
  uint8_t bourrage[2];
  uint8_t infoGen[40];
  uint8_t* pSitExe;    // 114-byte records
  uint8_t* pSitFact;   // 39-byte records
  uint8_t* pCouples;   // 14-byte couples
  char* pTexte;        // the 32 768-byte output text
};
static_assert(offsetof(LectureCPSMGC, infoGen) == 440 && offsetof(LectureCPSMGC, pSitExe) == 480 &&
              offsetof(LectureCPSMGC, pTexte) == 504 && sizeof(LectureCPSMGC) == 512);

// The patient-card reading context: the rights record at its largest size (its first field is
// the patient reader's index), then the message buffer it owns.
inline constexpr std::size_t TAILLE_DROITS_MAX = 578 + 482 * 19;
inline constexpr std::size_t TAILLE_MESSAGE_ORBILE = 32768;
struct ContexteLectureOrbile {
  uint8_t droits[TAILLE_DROITS_MAX];
  uint8_t* message;
};

// One entry of an answer table (32 bytes): entry i of n carries n - i in its first field, so
// entry 0 tells the number of entries; each answer's data is owned with the table.
struct ReponseMGC {
  uint16_t usCompteur;
  char* pcValeur;
  uint16_t usStatut;
  uint64_t ulTaille;
};
static_assert(sizeof(ReponseMGC) == 32);

// 0 when the record or the list could not be had ("[new_Handle] Pas d'allocation memoire,
// Erreur"); the caller then frees its datum.
uint64_t new_Handle(void* donnee, int32_t type);
// 0 when a handle of that number is held, 1 otherwise.
int testHandle(uint64_t numero);
// 0 when found, unlinked and released with the function; 1 otherwise.
int delete_handle(uint64_t numero, void (*liberer)(void*));
// Frees by kind what the handle owns, then the handle record (a null record is ignored).
void delete_MGChandle(void* handle);
// 0, or 0xA025 for a number not held.
Statut LibererRessourceMGC(uint64_t numero);
// 0 when a CPS (kind 1), respectively patient-card (kind 2), read result of the reader is held.
int testRessourceCPS(uint16_t usLecteur);
int testRessourceOrbile(uint16_t usLecteur);

int compareHandle(const void* handle, const void* sonde);
int compareRessourceCPS(const void* handle, const void* sonde);
int compareRessourceOrbile(const void* handle, const void* sonde);

// The termination: every handle released, the list destroyed, numbering back to its start.
void liberer_toutes_ressources();
// The list (null when none exists).
ListeMGC* handlelist();

}  // namespace carte
