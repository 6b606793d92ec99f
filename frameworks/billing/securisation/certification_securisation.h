#pragma once
// What a securing reads and writes of an invoice part's records around the reader terminal's
// certification: the digest sent, the state of the part before it, and the certification data
// of the terminal's answer written back (tables 553 and 554).
//
// Records of a part, `lg` bytes with a tail of `t` bytes after the certification zone:
//
//   [0, 128)               header record (not digested)
//   [128, lg - t - 32)     digested
//   [lg - t - 32, lg - t)  certification zone (its first 4 bytes: the random value sent)
//   [lg - t, lg)           digested
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

inline constexpr uint64_t TAILLE_ZONE_CERTIF = 32;
inline constexpr uint64_t TAILLE_SHA1 = 20;
inline constexpr Statut KOB_ERR_FACTURE_ABSENTE = 0xFB04;
inline constexpr Statut KOB_ERR_DEJA_SECURISEE = 0xFF27;

// The SHA-1 digest of the part (see above); false when no certification zone fits (a part
// shorter than 160 bytes, or a tail that leaves no room for the zone after the header record).
bool condensat_securisation(const uint8_t* pucFacture, uint64_t ulLg, uint64_t ulLgFin,
                            uint8_t* pucCondensat, bool* pbCalcule);

// The state of the copy: 0xFB04 without a type-5 record, 0xFFFF for an access mode other than
// 1 and 3, 0xFF27 when byte 124 of the type-5 record is '}' or '~'.
Statut usControleAlgoSecurisation(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucModeAcces);

// Writes the certification data of the terminal's answer into the records and the certification
// zone (tables 553 and 554); every copy stays within the answer, the record and the zone.
Statut usSECURMajCertif(uint8_t ucFonction, uint8_t cPartie, uint8_t ucVariante, uint64_t ulLg,
                        uint64_t ulLgFin, uint8_t* pucFacture, const uint8_t* pucReponse,
                        uint64_t ulLgReponse);

}  // namespace kob
