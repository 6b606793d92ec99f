#pragma once
// Invoice masking. Before the B2 records of an invoice are hashed, signed or enciphered, the
// fields that must not take part in the computation are copied aside and filled with a fill
// character, and a mark may be put into some records; unmasking puts every saved byte back, so
// that the invoice comes back byte for byte. Which fields, and whether an invoice is masked at
// all, is the mask type (table 900 typeMasque) that the masking decision chooses for the
// operation code and the selector; its ranges name the record kinds (902 masqueTypeB2, by type
// and complement, the bytes at offsets 0 and 35 of a 128-byte record), their fields (903
// masqueTypeChpB2) and its conditions (901 masqueCondB2).
//
// The save area holds, record after record, the bytes of each masked field in masking order and,
// when the mark was written under an option other than 1, the byte the mark replaced. Unmasking
// restores each record in the reverse order of its masking (the mark, then the fields from the
// last to the first), so that fields masked twice, or a mark over a masked field, come back as
// they were. Under option 1 the mark is meant to stay: it is not saved and not restored.
//
// Everything a mask type names is checked before the first byte changes: its index, its ranges
// within their tables, every masked field and the mark inside a 128-byte record and off the two
// bytes that identify the record kind, the save area under 65536 bytes. A mask type that breaks
// one of these, or a save area that cannot be allocated, refuses the masking with nothing
// changed. Only whole 128-byte records are masked.
//
// One masking at a time: the state is module-global, the framework runs one operation at a time,
// and an operation that unmasks does so within the operation that masked. Traces: category
// "KOB", module 2.
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

inline constexpr uint64_t TAILLE_ENREGISTREMENT_B2 = 128;
// Offset of the complement, the second byte of a record's kind.
inline constexpr uint64_t POSITION_COMPLEMENT_B2 = 35;

inline constexpr uint16_t MODE_MASQUER = 1;
inline constexpr uint16_t MODE_DEMASQUER = 2;
inline constexpr uint16_t OPTION_MARQUE_1 = 1;  // the mark stays after unmasking
inline constexpr uint16_t OPTION_MARQUE_2 = 2;  // the mark is saved and restored

struct EtatMasquage {
  // Index in typeMasque of the last masking's mask type; -1 when it masked nothing.
  int16_t sDernierIndiceMasque = -1;
  // The save area (common allocator) and its size.
  uint8_t* pucMasquage = nullptr;
  uint16_t usTailleMasquage = 0;
  // The byte the last saved mark replaced.
  uint8_t ucMasquage2 = 0;
  // The option of the last masking: marks are in the save area unless it was 1.
  uint16_t usOptionMasquage = OPTION_MARQUE_1;
};
EtatMasquage& etat_masquage();

// Mode 1 masks the records (whole 128-byte records of `szLongueur` bytes), any other mode
// unmasks them; *pucMasque is 1 when they were masked (or, unmasking, had been masked). 0; the
// decision's status; 0xFFFF for a mask type that names what cannot be masked, or an unmasking
// without saved bytes; 0xF801 when the save area cannot be held; the guard's status between two
// records.
Statut usMasquageFactures(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                          uint64_t szLongueur, uint16_t usMode, uint16_t usOption,
                          uint8_t* pucMasque);
Statut usMasquageFacturesON(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                            uint64_t szLongueur, uint16_t usMode, uint16_t usOption,
                            uint8_t* pucMasque);
// The decision alone: *pusIndice 0xFFFF and *pucMasquable 0, then as the decision answers.
Statut usEstMasquable(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                      uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice);
// The condition test of a mask type: *pbVerifie false when a record of a condition's kind holds
// another value at the condition's place (at most usLongueurValeur characters, a zero byte ending
// the comparison). A condition that lies outside the record or the table does not hold. Always 0
// after the guard.
Statut usCtrlDonneeGroupe(const uint8_t* pucFacture, uint64_t szLongueur,
                          uint16_t usPremiereCondition, uint16_t usNbConditions,
                          bool* pbVerifie);
// Frees a save area still held (declared for the frame in services_attendus.h).
Statut usLiberationMasquageFactures();

}  // namespace kob
