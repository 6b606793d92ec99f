#pragma once
// The fill of an invoice part's B2 records from the groups of the input zone. The part is L
// bytes (a multiple of 128) at position P of the output zone, laid out beforehand as blank
// records; every field of every input group is looked up in the reference tables: 100 ComGrp
// (its fields), 101 ComChpGrp (the B2 types each field feeds), 210 MefDefTypeB2 (which records,
// located how), 211 MefDefChpB2 (position, length, conversion, default, correspondences of 293,
// condition of 213), and written into the records.
//
// Record location modes (210 TousTypeB2Identiques): 0 one record, by the occurrence the business
// script KOB_FACTDeterminerOccTypeB2aMaj gives (by act, continuation and detail when it names an
// act); 1 every record of the identifier; 2 every record of the identifier within the run of the
// current act, up to the final identifier.
//
// A field is never written outside its record: a position and length that leave the 128 bytes,
// or a value longer than 128, are refused before the write (0xFFFF for that B2 type). Errors
// inside a B2 type only skip the rest of the group; the fill fails only when the input zone has
// no group (0xFFFF), cannot be walked, or holds a group that table 100 does not know (0xFFFF).
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr const char* FONCTION_OCC_TYPE_B2 = "KOB_FACTDeterminerOccTypeB2aMaj";

// The walk's occurrence state of one part, carried from one B2 type to the next.
struct OccurrencesB2 {
  uint16_t usOccActe = 0;
  uint16_t usOccActeSuite = 0;
  uint16_t usOccActeDet = 0;
  uint8_t ucOccDecalActeDet = 0;
};

Statut usFSEMajB2AvecDataIn(uint8_t ucFamillePS, uint8_t ucFacture, char cTypeFactures,
                            PositionZData tPosFact, uint64_t ulLgFact, ZData tZDataIn,
                            ZData tZDataOut);

// The decision and the value (128-byte buffer, blank on entry) for B2 field ucIndiceChpB2 of the
// current B2 type, fed by the input field at tPosChampIn.
Statut usFSEGetInfoPourMiseAJour(uint8_t ucIndiceChpB2, uint8_t ucNbMaxGrpInTypeB2,
                                 uint8_t ucRelationActe, uint8_t ucFacture, char cTypeFactures,
                                 uint64_t ulLgChampIn, ZData tZDataIn, PositionZData tPosChampIn,
                                 uint8_t ucTypeChampIn, uint64_t ulLgDernierChamp,
                                 uint8_t ucOccDecalActeDet, uint8_t* pucMaj, uint8_t* pucPosChpB2,
                                 uint8_t* pucLgChpB2, uint8_t* pucValeurB2,
                                 uint8_t* pucBlancSeul);

// Locates the record (mode 0, 1, 2) and writes the field at position ucPosChpB2 (from 1): 0
// written, 1 no record qualifies.
Statut usFSEMajChampB2(PositionZData tPosFact, uint64_t ulLgFact, const char* pcIdTypeB2,
                       uint8_t ucMode, const char* pcIdTypeB2Final, ZData tZDataOut,
                       uint16_t usNumOccurrence, const OccurrencesB2& occ, uint8_t ucPosChpB2,
                       uint8_t ucLgChpB2, const uint8_t* pucValeur, uint8_t ucBlancSeul);

// Writes n bytes at szOffset of the record at tPosEnr (only over blanks with ucBlancSeul 1): 0,
// or 1 when the zone ends first.
Statut usFSEMajTypeB2Courant(PositionZData tPosEnr, uint64_t szOffset, uint64_t n,
                             const uint8_t* pucValeur, uint8_t ucBlancSeul, ZData tZDataOut);

// *pucResultat 0 when the ucLg bytes at ucPos of field ucChamp of group usGroupe (occurrence 1)
// equal the text, 1 otherwise; 0xFFFF for an absent or empty field.
Statut usMANVerifCondition(uint16_t usGroupe, uint8_t ucChamp, uint8_t ucPos, uint8_t ucLg,
                           const char* pcTexte, uint8_t* pucResultat, ZData tZDataIn);

// Runs KOB_FACTDeterminerOccTypeB2aMaj; the four occurrence values come back from
// ParametresSortie 0 to 3.
Statut usKOB_FACTDeterminerOccTypeB2aMaj(uint8_t ucFamillePS, uint8_t ucRelationActe,
                                         uint16_t usGroupe, uint16_t usGroupePrecedent,
                                         uint16_t usRangGroupe, uint16_t usRangDernierGroupe,
                                         uint8_t ucNbMaxGrpInTypeB2, OccurrencesB2* pOcc);

}  // namespace kob
