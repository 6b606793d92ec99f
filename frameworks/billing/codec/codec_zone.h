#pragma once
// The zone codec of kobosx: reading and writing zones of groups and fields laid over the blocks
// of a ZData (zdata.h), without copying them into one buffer.
//
//   zone   := group*                  the blocks read in index order, from byte 0 of block 0
//   group  := id (2 bytes, big-endian) | coded content length | field*
//   field  := coded length | data
//
// A group header, a coded length or a field may straddle two blocks. Coded lengths follow
// longueur_codee.h: this codec writes them with the common thresholds (SEUILS_COMMUNS: 255,
// 65535 and 0xFFFFFF take one byte more than they need) and reads them by its own rule
// (LECTURE_KOBOSX): a first byte 0 is "no length coded yet", length 0 on no byte, because the
// output zones are zero-filled and a group just added leaves its length slot as that zero byte;
// in a field walk an empty field (the single byte 0) still counts one byte.
//
// Bounds. Every byte the codec reads or writes lies inside the zone: a position is inside when
// its block index is below the block count (an unsigned 16-bit number) and its offset below that
// block's size. A zone that ends inside a coded length, announces more than four length bytes,
// or holds a field or group running past its end gives an error status, never a read past the
// end. Writers check the room left before every write and refuse what does not fit.
//
// Every operation first calls the sibling guard KOB_getStatuslibrairieExtern and returns a
// non-zero guard status unchanged (operations without a status then do nothing; boolean ones
// give false). While the trace switch is on, each writes "<name> >> IN", "<name> << OUT" and
// "usResultat = 0x%04x" (category "KOB", module 9, level 2), and the lines of the operations
// whose rules it uses. Statuses: statuts_kob.h.
#include <cstddef>
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

// Field types: the padding up to an expected length.
inline constexpr uint8_t TYPE_NUMERIQUE = 1;       // '0' in front
inline constexpr uint8_t TYPE_ALPHANUMERIQUE = 3;  // blanks behind
inline constexpr uint8_t TYPE_DATE12 = 5;          // '0' behind (YYYYMMDDhhmm)

// The code of an absent group: 0xB000 + its id in 16-bit arithmetic. The id 0x5000 would give 0
// (success), so its absence is reported as KOB_ERR_ZONE, which callers also read as absent (its
// 0xB000 bits are set).
constexpr Statut code_groupe_absent(uint16_t id) {
  return id == 0x5000 ? KOB_ERR_ZONE : static_cast<Statut>(KOB_GROUPE_ABSENT + id);
}

}  // namespace kob

// -----------------------------------------------------------------------------------------------
// Reading: stepping through the blocks, decoding coded lengths, finding groups and fields.

// Moves (offset, block index) to the next byte: offset 0 of the next block at the end of a block.
void vMANGetCoordonneesOctetSuivant(uint64_t* pszPosDansMatrice, uint16_t* pusIndiceMatrice,
                                    kob::ZData tZData);
// Moves the position n bytes forward; an end exactly at a block's end becomes offset 0 of the
// next block. 1 when the zone ends first (the position then lies past the end).
kob::Statut usMANAvanceDansZone(kob::ZData tZData, kob::PositionZData* ptPos, uint64_t n);
// Moves the position n bytes back, into the previous blocks when needed; n of 0 or less moves
// nothing. 1, position unchanged, when the position is not inside the zone or the move would
// pass the zone's first byte.
kob::Statut usMANReculeDansZone(kob::ZData tZData, kob::PositionZData* ptPos, int64_t n);
// Decodes the coded length at the position (not moved): its length and the bytes of its form.
// 0xFFFF when the position or one of its bytes lies past the end, 0xF810 for a first byte of
// 0x85 or more (size reported: byte AND 0x7F).
kob::Statut usMANRechercheLgEtNbOctetsDejaCodes(kob::ZData tZData, kob::PositionZData tPos,
                                                uint64_t* pulLongueur, uint8_t* pucNbOctets);
// Position and length of the data of field ucNumChamp (0: the whole content) of occurrence
// usOccurrence (from 1) of group usIdGroupe. Outputs written only on success; else 1, 0xFFFF,
// 0xF810 or the absent code.
kob::Statut usMANGetAdresseChamp(uint16_t usIdGroupe, uint16_t usOccurrence, uint8_t ucNumChamp,
                                 kob::ZData tZData, kob::PositionZData* ptPosChamp,
                                 uint64_t* pulLongueurChamp);
// The same for the group whose first byte (its id) is at tPosGroupe.
kob::Statut usMANGetAdresseChampGroupeCourant(uint8_t ucNumChamp, kob::ZData tZData,
                                              kob::PositionZData tPosGroupe,
                                              kob::PositionZData* ptPosChamp,
                                              uint64_t* pulLongueurChamp);
// The position of the group's first byte and its rank (from 1) among all groups of the zone.
kob::Statut usMANGetCompteurGroupe(uint16_t usIdGroupe, uint16_t usOccurrence, kob::ZData tZData,
                                   kob::PositionZData* ptPosGroupe, uint16_t* pusRang);
// The number of fields of all the groups before that occurrence (of the whole zone when it does
// not occur): 0; a malformed zone: 1, 0xFFFF or 0xF810 with the count reached.
kob::Statut usMANGetNbChampsAvantGroupe(uint16_t usIdGroupe, uint16_t usOccurrence,
                                        kob::ZData tZData, uint16_t* pusNbChamps);
// ucPremier 1: the first group of the zone; otherwise the group after the one at the position.
// 0 with the position and the id; 1 at the end of the zone; 0xFFFF or 0xF810 on a malformed
// length (position unchanged).
kob::Statut usMANAvanceDebutGroupeSuivant(kob::ZData tZData, uint8_t ucPremier,
                                          kob::PositionZData* ptPos, uint16_t* pusIdGroupe);

// -----------------------------------------------------------------------------------------------
// Writing into a zero-filled output zone. The caller keeps three positions: the end (first free
// byte), the group (the current group's coded length, behind its id) and the field (the coded
// length of the current group's last field).

// The coded form of a length (room for 5 bytes) and its size. 0xFFFF, size 0, for a length of
// 2^32 or more (no coded form).
kob::Statut usMANCodeLongueur(uint64_t ulLongueur, uint8_t* pucOctets, uint8_t* pucNbOctets);
// 0 when n bytes fit from the position to the end of the zone, else 0xFFFF.
kob::Statut usMANVerifieTailleResteOK(kob::ZData tZData, kob::PositionZData tPos, uint64_t n);
// Writes n bytes at the position and moves it behind them; 0 or 0xFFFF (nothing written).
kob::Statut usMANCopieSegmentDansDataOut(kob::ZData tZData, uint64_t* pszPos, uint16_t* pusIndice,
                                         const uint8_t* pucSource, uint64_t n);
// Copies n bytes of the input zone at tPosIn to the output position and moves it; 0 or 0xFFFF.
kob::Statut usMANCopieDonneesDataInFinDataOut(uint64_t* pszPosOut, uint16_t* pusIndiceOut,
                                              kob::PositionZData tPosIn, uint64_t n,
                                              kob::ZData tZDataOut, kob::ZData tZDataIn);
// Moves the n bytes that end at the end position d bytes right and moves the end by d.
kob::Statut usMANDeplaceDonneesDataOut(kob::ZData tZData, uint64_t* pszPosFin,
                                       uint16_t* pusIndiceFin, uint64_t n, uint8_t d);
// Opens d zero bytes at the position, moving everything up to the end position right.
kob::Statut usMANDecalerADroite(kob::ZData tZData, kob::PositionZData tPos, uint8_t d,
                                kob::PositionZData* ptPosFin);
// Appends a group id at the end; the three positions move behind it. 0 or 0xFFFF (the group
// position then back at (0, 0)).
kob::Statut usMANAddGroupeDataOut(uint16_t usIdGroupe, kob::PositionZData* ptPosFin,
                                  kob::PositionZData* ptPosGroupe, kob::PositionZData* ptPosChamp,
                                  kob::ZData tZData);
// Appends a field to the current group (ucAjout 0) or extends its last field (ucAjout not 0) with
// ulLgDonnees bytes from pucBuffer, or from the input zone at tPosIn when pucBuffer is null,
// padded by the field type up to ulLgAttendue (0: no padding). 0, 0xFFFF, 0xF810; 0xF802 when
// the expected length is below the data length.
kob::Statut usMANAddChampDansDataOut(kob::PositionZData tPosIn, const uint8_t* pucBuffer,
                                     uint64_t ulLgDonnees, uint64_t ulLgAttendue, uint8_t ucType,
                                     kob::ZData tZDataIn, uint8_t ucAjout, kob::ZData tZDataOut,
                                     kob::PositionZData tPosGroupe, kob::PositionZData* ptPosChamp,
                                     kob::PositionZData* ptPosFin);
// usMANAddChampDansDataOut from a buffer.
kob::Statut usMANAddSegmentDansDataOut(const uint8_t* pucBuffer, uint64_t ulLgDonnees,
                                       uint64_t ulLgAttendue, uint8_t ucType, uint8_t ucAjout,
                                       kob::PositionZData* ptPosChamp, kob::ZData tZDataOut,
                                       kob::PositionZData tPosGroupe, kob::PositionZData* ptPosFin);
// usMANAddChampDansDataOut from the input zone.
kob::Statut usMANAddChampDataInDansDataOut(kob::PositionZData tPosIn, uint64_t ulLgDonnees,
                                           uint64_t ulLgAttendue, uint8_t ucType, uint8_t ucAjout,
                                           kob::ZData tZDataIn, kob::ZData tZDataOut,
                                           kob::PositionZData tPosGroupe,
                                           kob::PositionZData* ptPosChamp,
                                           kob::PositionZData* ptPosFin);
// Inserts the segment at tPosInsertion (behind the coded lengths of field ucNumChamp and of the
// group whose id is at tPosGroupe), re-codes the group's length and, with ucMajChamp 1, the
// field's. 0, 1, 0xFFFF or 0xF810.
kob::Statut usMANInsertSegmentDansDataOut(const uint8_t* pucSegment, uint8_t ucLgSegment,
                                          uint8_t ucMajChamp, kob::PositionZData tPosGroupe,
                                          uint8_t ucNumChamp, kob::ZData tZDataOut,
                                          kob::PositionZData tPosInsertion,
                                          kob::PositionZData* ptPosFin);

// -----------------------------------------------------------------------------------------------
// Segments (plain buffers outside the zone), field values and text utilities.

// Copies n bytes from the position (which does not move); 0, or 1 when the zone ends first.
kob::Statut usMANExtraitDonneesZDataDansSegment(kob::ZData tZData, kob::PositionZData tPos,
                                                uint64_t n, uint8_t* pucDestination);
// Copies n bytes to pucSegment + *pulIndex and adds the bytes copied to the index; 0 or 1.
kob::Statut usMANCopieDonneesZDataDansSegment(kob::ZData tZData, kob::PositionZData tPos,
                                              uint64_t n, uint8_t* pucSegment, uint64_t* pulIndex);
// Allocates n bytes (MC_Allouer; the caller frees them with MC_Liberer, also after a 1) and
// copies the zone's bytes into them; 0, 1, or 0xF800 (null segment) when memory lacks.
kob::Statut usMANAlloueSegmentEtCopieDonneesDeZData(kob::ZData tZData, kob::PositionZData tPos,
                                                    uint64_t n, uint8_t** ppucSegment);
// 0 when the n bytes at a and at b are equal; 1 when they differ or either runs past the end.
kob::Statut usMANCompare2Champs(kob::ZData tZData, kob::PositionZData tPosA,
                                kob::PositionZData tPosB, uint64_t n);
// The decimal value of the field, leading zeros dropped: 0; the lookup's error; 0xFFFF for six
// or more digits left, a non-digit or a value above 65535; 1 when the zone ends first.
kob::Statut usMANGetValeurChampEnUShort(uint16_t usIdGroupe, uint8_t ucOccurrence,
                                        uint8_t ucNumChamp, uint16_t* pusValeur, kob::ZData tZData);
// The decimal value of the ulLongueur digits at the position: 0; 0xFFFF for more than 10
// characters or a non-digit; 1 when the zone ends first.
kob::Statut usMANGetValeurChampCourantEnULong(kob::ZData tZData, kob::PositionZData tPos,
                                              uint64_t ulLongueur, uint64_t* pulValeur);
// Trims a field in place: type 1 drops leading '0' (one stays), type 3 trailing blanks.
void vMANReduireTailleChampDataIn(kob::ZData tZData, kob::PositionZData* ptPos,
                                  uint64_t* pulLongueur, uint8_t ucType);
// Trims a segment: types 3 and 5 drop trailing blanks; type 1 skips leading '0' (one stays) by
// moving the pointer.
void vMANReduireTailleSegment(uint8_t** ppucSegment, uint8_t* pucLongueur, uint8_t ucType);
// Trims a buffer in place: type 1 removes leading '0' (one stays), type 3 trailing blanks.
void vMANReduireTailleSegmentLocal(uint8_t* pucBuffer, uint8_t* pucLongueur, uint8_t ucType);
// Copies the n bytes from the offset when they lie inside the source.
bool bMANGetSegment(const uint8_t* pucSource, uint64_t ulLgSource, uint64_t ulOffset, uint16_t n,
                    uint8_t* pucDestination);
// Decimal digits to a number. A non-digit, or a value too large for the result, is refused: the
// value is then 0 and a level-5 line says why.
void vMANChaineEnUShort(const char* pcTexte, uint8_t ucLongueur, uint16_t* pusValeur);
void vMANChaineEnULong(const char* pcTexte, uint8_t ucLongueur, uint64_t* pulValeur);
void vMANChaineEnSize_t(const char* pcTexte, uint8_t ucLongueur, uint64_t* pszValeur);
// Writes every decimal digit of the value (no terminator), the capacity in *pucLongueur, and
// sets it to the digit count; 0xFFFF, nothing written, when they do not fit.
kob::Statut usMANLongEnChaine(char* pcDestination, uint64_t ulValeur, uint8_t* pucLongueur);
// Fills the text to the expected length (the buffer holds that many bytes): type 1 '0' in
// front, type 3 blanks behind; 0xFFFF, unchanged, when the text is longer.
kob::Statut usMANFormaterChaine(uint8_t ucType, char* pcBuffer, uint64_t szTailleDepart,
                                uint64_t szTailleAttendue);

// -----------------------------------------------------------------------------------------------
// Field checks and small helpers around the codec.

// True when the values form a valid date (Gregorian leap years) and time.
bool bMANIsDateValide(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour, uint8_t ucHeure,
                      uint8_t ucMinute);
// 0 when the characters are digits forming a valid YYMMDD, YYYYMMDD or YYYYMMDDhhmm; else 1.
kob::Statut usMANIsDate6(const char* pcDate);
kob::Statut usMANIsDate8(const char* pcDate);
kob::Statut usMANIsDate12(const char* pcDate);
// Puts a comma before the last two digits of an amount in cents (12345 -> 123,45; the buffer
// holds one more byte); 0xF802 for a length below 2.
kob::Statut usMANMontantLec(char* pcMontant, uint16_t* pusLongueur);
// The position of the first byte of occurrence usOccurrence of group usIdGroupe: 0; the absent
// code; 0xF810, 0xFFFF or 1 on a damaged zone (the position is then where the damage was met).
kob::Statut usMANGetPosGroupe(uint16_t usIdGroupe, uint16_t usOccurrence, kob::PositionZData* ptPos,
                              kob::ZData tZData);
// Bytes of the coded form this codec writes for the length: 1 to 5 (5 from 0xFFFFFF on).
std::size_t stMANCalculerTailleLongueur(uint64_t ulLongueur);
// True while the position lies inside the zone's data.
bool bMANEstAvantFinZone(kob::PositionZData tPos, kob::ZData tZData);
