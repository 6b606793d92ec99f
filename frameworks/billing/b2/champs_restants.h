#pragma once
// The two passes that complete an invoice part after the fill from the input groups:
//
//   usFSEMajChampsB2Restants  for every record, the fields no input filled get their default
//     (table 261 by the record's identifier in 260), the sequence counters the rank of the
//     record in its run (identifiers counted by 260), the fields tied to the securing mode their
//     value (262); the last act record of a run gets the complement 'A'. A part of fewer than 3
//     or more than 1002 records is refused (0xE100).
//   usFSEMajChampB2ActeDet    for every rule of table 280, a value of each reference record is
//     copied into the target records that follow it, cycle by cycle.
//
// The passes write only inside the records: a remaining field longer than 16 bytes, a reference
// or checked length above 13, or a field that leaves its record is refused before any write
// (0xFFFF). Statuses: 0; 0xFFFF (an identifier without a row in 260, a securing row count beyond
// table 262, no rule of 280 for the part, a position past the zone); 0xE100; a write's status.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr Statut KOB_ERR_NB_ENREGISTREMENTS = 0xE100;

Statut usFSEMajChampsB2Restants(uint8_t ucFacture, char cTypeFactures, char cModeSecur,
                                PositionZData tPosFact, uint64_t ulLgFact, ZData tZDataOut);
Statut usFSEMajChampB2ActeDet(PositionZData tPosFact, uint64_t ulLgFact, uint8_t ucFacture,
                              ZData tZDataOut);

}  // namespace kob
