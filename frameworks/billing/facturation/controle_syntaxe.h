#pragma once
// The syntax control of an input zone: the gate through which an operation of kobosx lets a
// caller's zone in, before it reads a single group. Against the data dictionary of tablebin.kob
// (tables 100 ComGrp, 101 ComChpGrp, 200 ComLgValElem, 201 ComValElem) it checks, in order:
//
//   1. format    the zone is a sequence of groups and fields whose coded lengths fill it exactly
//                (group := number on 2 bytes big-endian | coded length | fields;
//                 field := coded length | data; a coded length is 0x00 (0, one byte), 0x01..0x80
//                 (the byte), 0x81..0x84 (the next 1 to 4 bytes big-endian), 0x85.. refused)
//   2. presence  every group the dictionary lists for the function is there, and not more often
//                than its ucNbOccMax (0: no limit)
//   3. groups    every group of the zone is accepted for the function, with exactly ucNbChamps
//                fields
//   4. fields    each field has an allowed length, the characters or date form of its type, a
//                significant value when mandatory and, when the dictionary lists values, one of
//                them (compared with the significant part: 007 as 7, "AB  " as AB)
//
// The first failure is the result; the zone is only read. The ordinals in the statuses count the
// groups (from 1) and the fields of the whole zone (from 1) in zone order; a status keeps its
// family however large the ordinal, so that a zone of many thousand groups or fields can never
// see its refusal wrap round to 0 (success) or into another family.
//
// Every function starts with the sibling guard and returns its non-zero status at once. Traces in
// category "KOB", module 6. Not re-entrant: the dictionary lookups keep their current records in
// module-global cursors, and the framework runs one operation at a time.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

// Field types of the dictionary (ucTypeChamp).
inline constexpr uint8_t TYPE_CHAMP_NUMERIQUE = 1;   // '0'..'9'
inline constexpr uint8_t TYPE_CHAMP_ALPHA = 3;       // digits, 'A'..'Z', space; trailing spaces
                                                     // not significant
inline constexpr uint8_t TYPE_CHAMP_DATE12 = 5;      // YYYYMMDDhhmm
inline constexpr uint8_t TYPE_CHAMP_LIBRE_6 = 6;     // no content check
inline constexpr uint8_t TYPE_CHAMP_LIBRE_7 = 7;
inline constexpr uint8_t TYPE_CHAMP_ALPHA_STRICT = 8;  // as 3, every byte significant
inline constexpr uint8_t TYPE_CHAMP_DATE8 = 9;       // YYYYMMDD
inline constexpr uint8_t TYPE_CHAMP_LIBRE_14 = 14;

// Presence codes (ucPresence); 2 takes the caller's conditional-field mode (0 or 1).
inline constexpr uint8_t PRESENCE_FACULTATIVE = 0;
inline constexpr uint8_t PRESENCE_OBLIGATOIRE = 1;
inline constexpr uint8_t PRESENCE_CONDITIONNELLE = 2;

// The function numbers of the operations that control their input zone.
inline constexpr uint8_t FONCTION_TRADUIRE_ARL = 4;
inline constexpr uint8_t FONCTION_CHARGER_APPLI = 31;
inline constexpr uint8_t FONCTION_CHARGER_DONNEES_TLA = 60;

// The whole control: 0 when the zone passes; 0xF810 (format), 0xB000 + group number (presence),
// 0xA000 + group ordinal (group refused), 0xA800 + group ordinal (field count), 0x9000 + field
// ordinal (field refused), 0xFFFF (a field the dictionary does not define, or of unknown type).
Statut usCTControleDataIn(uint8_t ucNumFonction, uint8_t ucModeConditionnel, ZData tZDataIn);

// Step 1: 0 or 0xF810.
Statut usCTCtrlFormat(ZData tZDataIn);
// Step 2: 0 or 0xB000 + the group number (the group number 0x5000 gives 0xFFFF).
Statut usCTTousGrpInPresents(uint8_t ucNumFonction, ZData tZDataIn);
// Steps 3 and 4. A zone that is not well formed (which step 1 refuses first) gives 0xF810.
Statut usCTCtrlGrpEtTLChp(uint8_t ucNumFonction, uint8_t ucModeConditionnel, ZData tZDataIn);
// Step 4 for field usNumChamp (from 1) of the current group: 0 valid, 1 refused, 0xFFFF no
// definition or unknown type.
Statut usCTControleConformiteChamp(uint16_t usNumChamp, PositionZData tPos, uint64_t ulLgChamp,
                                   uint8_t ucModeConditionnel, ZData tZDataIn);

// Character classes and dates of the bytes at the position: 0 valid, 1 refused (also when the
// bytes run past the zone).
Statut usCTIsNumerique(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn);
Statut usCTIsAlphaNum(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn);
Statut usCTIsDate8(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn);
Statut usCTIsDate12(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn);

}  // namespace kob
