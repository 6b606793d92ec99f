#pragma once
// KOB_SignerFactureCPS: the health professional's signature of an invoice with the CPS card.
// For each part (FSE in group 150, DRE in group 160) whose securing mode (the letter at offset 18
// of the FSE's CRL zone, 40 of the DRE's) asks for it:
//   'F', 'D'  the part must be ciphered (a 'C' record, cipher mark at 125-126) and carry no
//             signature or hash mark at 124;
//   'S'       the part must carry the patient card's signature (mark at 124 and a 'D' record)
//             and no professional mark at 123.
// The CPS card is read with the holder code (situation, billing identifier, invoice signing
// allowed, card type against the part's flux type). The part's records are copied, the card's
// serial number and the signature mark written into the certification zone of the type-5 record
// (bytes 96-127), the fields the masking tables name masked, and the card signs a detached CMS
// over that copy, verified at once; the copy, unmasked, is followed by the E records (the CMS)
// and the Z records (the card's certificate) and, for the FSE, the fleet-tracking records, and
// stamped with a new invoice HMAC.
//
// Output zone, FSE then DRE, one group per part signed: field 1 of the input group, the records
// with their runs, the HMAC, field 4 of the input group (or an empty field). It is allocated at
// the exact size of these groups, computed from the real fields.
//
// The names are held in 256 characters, the holder code in 4: a longer text is refused (0xF802),
// never cut. The holder code is passed to the card management and never traced.
#include <cstddef>
#include <cstdint>

#include "etat_carte.h"
#include "export.h"

THELVANE_EXPORT uint16_t KOB_SignerFactureCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur, uint8_t ucNumeroSituation,
                                              const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                              uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr uint16_t KOB_ERR_NON_SIGNEE_ASSURE = 0xFB0C;
inline constexpr uint16_t KOB_ERR_ACCES_LECTEUR = 0xF101;
// Capacities of the names and of the holder code (characters, without the terminator).
inline constexpr std::size_t LG_NOM_RESSOURCE = 256;
inline constexpr std::size_t LG_CODE_PORTEUR_FACTURE = 4;
// The extended reader identity.
inline constexpr std::size_t LG_IDENTITE_ETENDUE = 1536;

// The reader information of a resource for a card kind: the resource name the card management
// gives is copied into pcNomRessource (capacity LG_NOM_RESSOURCE + 1); 0xF101 for a reader in
// access mode 2, else the converted status of the card management.
// With an identity buffer (LG_IDENTITE_ETENDUE bytes) and a card kind other than 1, the PC/SC
// reader's identification is asked first, then the information alone when that fails.
uint16_t usExtraireInfosRessource(char* pcNomRessource, uint16_t usTypeCarte, carte::InfosLecteur* pInfosLecteur,
                                  uint8_t* pucIdentiteEtendue);

}  // namespace kob
