#pragma once
// A patient record of the portable reader terminal's logical unload into groups and fields of
// the output zone, driven by the reading tables of reader function 38 (super-groups, groups,
// fields, sub-fields) and the coverage-code table. The record's fields follow one another from
// offset 3 of the answer, without separators; every field is taken only when it ends inside the
// answer (0xF0FF otherwise), never read past.
//
// Group types: 1 the header written when the group starts; 2 the record's V1ter context, handed
// to the business script "KOB_DBContextFactV1Ter"; other the header written when a presence field
// (0x13) says the group is there. Field types: 1 numeric (leading zeros dropped), 3 text (trailing
// blanks dropped), 5 date (length − 4 bytes, blanks dropped, "0" to 12 characters; a sub-field
// only when not empty), 7 and 0x0F a number of periods (one digit), 0x11 skipped, 0x13 group
// presence ("N" absent), 0x18 coverage code (first four characters translated, then as 3), 0x1E
// presence of the next structure ("N": the next field skipped and one empty numeric field per
// sub-field written; otherwise one period), any other written as it is.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_ENREGISTREMENT_PATIENT = 38;
inline constexpr uint16_t DEBUT_ENREGISTREMENT_PATIENT = 3;

// The decoder's state across the records of one unload: the output zone and its three positions,
// and the period count (kept from one record to the next).
struct DecodagePatients;
// What converts a record's V1ter context group (usLECDechargerV1TerScript in the unload).
using ConversionContexte = Statut (*)(DecodagePatients*, const uint8_t*, uint64_t, uint64_t*);
struct DecodagePatients {
  ZData zone{};
  PositionZData fin{}, groupe{}, champ{};
  uint8_t periodes = 0;
  ConversionContexte contexte = nullptr;  // none: a context group cannot be converted (0xFFFF)
};

// One record (the whole answer, `ulTaille` bytes, its fields from offset 3). 0; 0xF0FF for a
// field that would end past the answer or a date field under 4; the table getters', the zone
// writer's or the context script's status.
Statut usLECDecoderPatient(DecodagePatients* pstEtat, const uint8_t* pucReponse, uint64_t ulTaille);

// The V1ter context group: output block 0 exposed as "ZoneSortieGrps" (its first end-of-data
// bytes already written), the answer as "ZoneMsgZones", "KOB_DBContextFactV1Ter"(position); on
// success its output parameter 0 is the new position (0xF0FF when it lies before the old one
// or past the answer) and the zone's used length the new end of data. 0xFFFF when the script
// cannot run.
Statut usLECDechargerV1TerScript(DecodagePatients* pstEtat, const uint8_t* pucReponse, uint64_t ulTaille,
                                 uint64_t* pulPosition);

}  // namespace kob
