#pragma once
// The reader message of an invoice: the input message that carries one part of an invoice to a
// reader terminal for its certification. Its layout comes from the tables: the header of reader
// function 46 (table 510), then the zones of the certification record (551 CERTIFMsgIn, 552
// CERTIFMsgInZones) chosen by the function, the certification kind and the part code. Each zone
// writes, at a running position:
//
//   first zone   its constant byte ('0' only), then (except for operation '4') the reader's PAD
//                and LAD, the 43-byte card context of the reader-access session, the carrier
//                code on 12 characters (padded with spaces) and the logical situation number
//   '0'          a constant byte (0x31: 5 for part '1', 6 for part '2'), usLongueur bytes
//   '1'          the caller's 4-character field (four spaces over the message make it 0xFF bytes)
//   '2'          usLongueur bytes at usPosition of the first B2 record of the part with the
//                zone's type; as an amount (value 0x33) with a decimal comma before the last two
//                digits, one byte more
//   '3'          the caller's digest
//
// The message is written into the caller's buffer of the capacity given: the buffer is first
// zero-filled, so a byte that a zone skips is 0 and never an earlier message's, and a message
// that would not fit is refused with 0xF801 before anything is written beyond the capacity. The
// digest and the 4-character field are read only within their sizes.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_LECTEUR_CERTIFICATION = 46;
inline constexpr uint8_t FONCTION_LECTEUR_SECURISATION = 47;
inline constexpr uint16_t TAILLE_CODE_PORTEUR = 12;
inline constexpr uint16_t TAILLE_CHAMP_4 = 4;
// The card context that the reader layer inserts for a reader-access session.
inline constexpr uint16_t TAILLE_CONTEXTE_LECTEUR = 43;

// Builds the message; 0 when built (its length is not returned). 0xFFFF: the header not written,
// or table 551 empty; 1: the reader resource unknown, or a B2 record beyond the invoice zone;
// 0xF801: the message does not fit the capacity; 0xF802: a source a zone needs is missing, or a
// zone asks more of the 4-character field or of the digest than they hold; otherwise the status
// of the context insertion, of a zone lookup or of the amount's comma. The certification kind is
// 1 for operation '4', 3 for '/', 2 for '3', 0 for '1' and '5', unchanged otherwise.
Statut usLECMEFMsgFSE(const char* pcNomRessource, const char* pcCodePorteur, uint16_t usNumSession,
                      uint8_t ucNumSituation, char cOperation, uint64_t szTaillePartie,
                      ZData tZDataFacture, PositionZData tpPositionFSE, uint8_t* pucMsg,
                      uint16_t usCapaciteMsg, char cPartie, char* pcChamp4,
                      const uint8_t* pucCondensat, uint16_t usLgCondensat, uint8_t* pucTypeCertif,
                      uint16_t usNumLecteur, uint8_t bTLPCSC, uint8_t ucOptionContexte);

}  // namespace kob
