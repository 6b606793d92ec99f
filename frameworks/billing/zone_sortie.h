#pragma once
// Output zones of kobosx. An exported operation does not grow its output as it writes: it first
// computes the largest output its input can produce, allocates a zeroed ZData of that size, and
// the zone writer then fills it, refusing any write that would not fit.
//
// Sizes come from the reference tables, which describe for each function code the groups and
// fields its output may hold. The sizing counts the length bytes of a field or group as the
// zones code them: below 0x80 one byte, below 0x100 two, below 0x10000 three, below 0x1000000
// four, else five (reader functions stop at three: below 0x80 one, below 0x100 two, else three).
// A group costs 2 bytes of group number, its length bytes and its content.
//
// A zone is a matrix of blocks of at most MAXBLOC (2^31 - 1) bytes: (size - 1) / MAXBLOC + 1
// blocks, every one but the last full. The caller's arrays must hold that many entries: an
// operation with one output zone (capacity 1) cannot return more than MAXBLOC bytes.
//
// Trace lines: category "KOB", module 8, level 2 (refusals at level 5).
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

// Function codes whose output the dispatcher sizes.
enum CodeFonctionSortie : uint8_t {
  FONCTION_FICHIER = 2,          // KOB_FormaterFichier: batch and file sizing, input volume
  FONCTION_FACTURE = 3,          // invoice formatting: length of the invoice field
  FONCTION_ARL = 4,              // KOB_TraduireARL: number of acknowledgements
  FONCTION_LIRE_CONFIG = 13,     // KOB_LireConfig: reader sizing, configuration fields
  FONCTION_LIRE_CARTE_PS = 20,   // KOB_LireCartePS: reader sizing, plain fields
  FONCTION_LECTEUR_22 = 22,      // reader sizing, configuration fields
  FONCTION_DECHARGER_FACTURES = 23,  // KOB_DechargerFacturesPdT: the hint is the size
  FONCTION_SCRIPT = 24,          // sized by the business scripts
  FONCTION_LECTEUR_25 = 25,      // reader sizing, plain fields
  FONCTION_IDENTIFIER_TLA = 30,  // KOB_IdentifierTLA: reader sizing, configuration fields
  FONCTION_CHARGER_FACTURES = 32,  // KOB_ChargerFacturesPdT: the hint is the size
  FONCTION_BENEFICIAIRES_37 = 37,  // KOB_DechargerBeneficiaires: configuration fields
  FONCTION_BENEFICIAIRES_38 = 38,
  FONCTION_LECTEUR_42 = 42,      // reader sizing, plain fields
  FONCTION_LOT_PREMIER = 50,     // KOB_FormaterLot: batch sizing, codes 50 to 53
  FONCTION_LOT_DERNIER = 53,
};

// Batch sizing refuses an input volume of 2^32 - 100 bytes or more.
inline constexpr uint64_t VOLUME_FSE_MAX = 0xFFFFFF9C;

// Length bytes counted by the sizing (five forms), and by the reader sizing (three forms).
unsigned octets_longueur(uint64_t longueur);
unsigned octets_longueur_lecteur(uint64_t longueur);
// Blocks of a zone of `taille` bytes (taille >= 1).
uint64_t nombre_blocs(uint64_t taille);

// Sizes the output of `ucCodeFonction` with `szIndication` and allocates it into *pZData, whose
// sNbZData is the capacity of its arrays: 0, 0xFFFF for a size of 0, the sizing's status, or
// the allocation's.
Statut usMEMCalculeEtAlloueZoneSortie(uint8_t ucCodeFonction, uint64_t szIndication,
                                      ZData* pZData);
// Stores the largest output of the function; 0xFFFF for a null size address or an unknown code.
Statut usMEMCalculerTailleDataOut(uint8_t ucCodeFonction, uint64_t szIndication,
                                  uint64_t* pszTaille);
// Allocates the zeroed blocks of a zone of `szTaille` bytes (at least 1): 0; 0xF801 when the
// capacity is too small or memory is exhausted (nothing then stays allocated and the count is
// 0); 0xF802 for a null zone or block arrays.
Statut usMEMAllouerZoneSortie(uint64_t szTaille, ZData* pZData);
// Frees every block, clears the arrays' entries and the count: 0, 0xF802 for a null address.
Statut usMEMLibererZone(ZData* pZData);
// The same over `sNbBlocs` entries, without check and without trace: 0.
Statut usMEMLibererZoneImpl(int16_t sNbBlocs, ZData* pZData);
// Batch and file sizing; reader sizing (configuration fields for 13, 22, 30, 37 and 38, plain
// fields otherwise).
Statut usMEMCalculeTailleSortieLotFichier(uint8_t ucCodeFonction, uint64_t szIndication,
                                          uint64_t* pszTaille);
Statut usMEMCalculeTailleSortieFctsLecteur(uint8_t ucCodeFonction, uint64_t szIndication,
                                           uint64_t* pszTaille);
// A new zone holding a copy of the buffer: 0; 0xF802 for a null zone, block arrays or buffer;
// 0xF801 when the arrays cannot hold the blocks the buffer needs (count 0) or memory is
// exhausted.
Statut usMEMAllouerZoneEtCopierBuffer(const uint8_t* pucBuffer, uint64_t szTaille, ZData* pZData);

}  // namespace kob
