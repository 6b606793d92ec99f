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

// ---- The reader messages' toolkit (header, sizes, answer lengths) -------------------------------
//
// Every message to a reader terminal starts with the header of its reader function (table 510):
//
//   offset 0 application, 1 unit function, 2 message nature, 3 function code (not for function 8),
//   4 the row's fifth byte (function 10 only)
//
// and every answer starts with a status byte: 0 accepted, 1 refused with the terminal's reason in
// byte 1 (reported as 0xF000 + reason), anything else a malformed answer (0xF0FF).
inline constexpr uint8_t FONCTION_LECTEUR_REPONSE_SECURISATION = 55;
inline constexpr Statut KOB_ERR_REPONSE_LECTEUR = 0xF0FF;
inline constexpr Statut KOB_ERR_LECTEUR = 0xF000;  // + the terminal's reason code
inline constexpr uint8_t REPONSE_ACCEPTEE = 0;
inline constexpr uint8_t REPONSE_REFUSEE = 1;

// Writes the header of the function at the start of the message, *pusTaille its length (3 to 5).
// 1 when the function has no header row (nothing written); 0xFFFF for a missing argument.
Statut usLECEnteteMsgIn(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t* pusTaille);
// The size of the message of the function: its base size plus the width of each of its insertion
// rows (table 505). 0, or 0xFFFF for a missing output.
Statut usLECCalculerTailleMsgIn(uint8_t ucNumFonction, uint16_t* pusTaille);
// 0 when the answer length is one the function allows, 0xF0FF when it is not, 0xFFFF for a
// function without a length rule.
Statut usLECVerifLongueurMessageLecteur(uint8_t ucNumFonction, uint64_t ulTailleMsg);

// ---- The card context carried by the terminal's messages ----------------------------------------
//
// The CPS card's context (1076 bytes, "APICPS") is kept by the reader session; a message to the
// terminal carries it as a block of 43 bytes, and the terminal's answer brings it back at the
// position its caller gives:
//
//   0 counter byte, 1 card state high byte, 2 card state low byte, 3 ATR length, 4..35 ATR,
//   36..42 the 7 information bytes
//
// On the way out the state's low byte is ORed with 0x37 (the terminal always sees three tries and
// the low flags); on the way back the tries and the initial-code flag that the session had are
// restored, and the terminal can only lower the tries.
inline constexpr uint16_t TAILLE_BLOC_CONTEXTE = TAILLE_CONTEXTE_LECTEUR;

// Reads the session's context (the default one when the session has none, or one too short) and
// writes its block at *pusPosition, which moves past it. With ucCompteurCarte set the counter
// byte is asked of the terminal (message 00 01 16). 0xF801 without memory; the card access
// layer's statuses unconverted; 0xFFFF for a counter answer that is not 3 bytes starting with 0.
Statut usLECInsereCtxMsgIn(uint16_t usNumSession, uint8_t* pucMsg, uint16_t* pusPosition,
                           uint16_t usNumLecteur, uint8_t ucCompteurCarte);
// Takes the block at usPosition of the answer (0xF0FF when the answer is too short for it) and
// writes the updated context to the session; the card access layer's status, unconverted.
Statut usLECEcritContexte(uint16_t usNumSession, const uint8_t* pucMsgOut, uint64_t ulTailleMsgOut,
                          uint16_t usPosition, uint16_t usNumLecteur);
// The card counter that the terminal holds (message 00 01 16, answer of exactly 3 bytes starting
// with 0: byte 2, signed). The exchange's status unconverted, 0xFFFF for another answer.
Statut usGetCompteurCarte(uint16_t usNumLecteur, uint16_t usNumSession, uint16_t* pusCompteur);

}  // namespace kob
