#pragma once
// KOB_SignerFactureOrbile: the insured person's signature of an invoice with the patient card.
// For each part (FSE in group 150, DRE in group 160) that was ciphered and not yet signed: the
// card in the reader must carry the invoice's NIR and flux type; the part's records, with the
// certification zone of the type-5 record set (card serial number at 104, signature mark 0x7E at
// 124) and masked, are hashed with SHA-256; the card computes a cryptogram of the digest with
// its security object ("SIG-AMO"/"SIGAMO2" for the FSE, "SIG-AMC"/"SIGAMC2" for the DRE); a
// type-D record carrying the mask type and the cryptogram (at most 16 bytes: a longer one is an
// error, never cut) is appended, the card information written at 120-121, and the invoice HMAC
// computed again. The output zone holds, FSE then DRE, each signed group: field 1 of the input,
// the records with the D record, the HMAC, an empty field 4.
#include <cstdint>

#include "export.h"

THELVANE_EXPORT uint16_t KOB_SignerFactureOrbile(const char* pcNomRessourceLecteur,
                                                 const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                                 uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr uint16_t KOB_ERR_FACT_NON_CHIFFREE = 0xFB09;
// The card-management failure of the cryptogram, before its conversion.
inline constexpr uint16_t KOB_ERR_CRYPTOGRAMME_ORBILE = 0xF014;
inline constexpr uint64_t LG_CRYPTOGRAMME_TYPE_D = 16;

}  // namespace kob
