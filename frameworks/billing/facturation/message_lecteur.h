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

// The size of a message whose rows may have no width (width 0: the field's length in the input
// zone, first occurrence): base 63 for functions 44 and 45, 4 otherwise, plus each row's width.
// The status of the last field lookup (0 when there is none), 0xFFFF for a missing output.
Statut usLECCalculerTailleMsgInVar(uint8_t ucNumFonction, uint16_t* pusTaille, ZData tZData);
// Writes the input-zone fields of the function's insertion rows at *pusPosition, in row order:
// kind 1 the field's value (width 0: the whole field), kind 2 its length in decimal digits; each
// padded to the row's width by its format (1 "0" in front, 3 spaces behind, other formats leave
// the bytes after the text as they were). The message holds usCapacite bytes: a row that would
// end past them writes nothing and answers 0xF810, as does a value longer than its fixed width;
// a length with more digits than the width, or another kind, 0xFFFF; a field lookup's failure
// its status. The position moves by each row's width.
Statut usLECInsereChampsDataInDansMsgIn(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t usCapacite,
                                        uint16_t* pusPosition, ZData tZData);
// The largest answer of the function: its fixed size (table 500) plus, for each super-group, the
// size of its groups' fields times its largest number of occurrences. The configuration readings
// (13, 22, 25, 30, 37, 38, 42) count a field's length (less 4 for type 5, nothing for type 7 or
// 15) or, with sub-fields, their lengths times the field's occurrences; the others their plain
// field rows. The table getters' status when a row is missing (the first super-group included),
// 0xFFFF for a missing output.
Statut usLECCalculerTailleMsgOut(uint8_t ucNumFonction, uint16_t* pusTailleMax);

// ---- Fixed messages of the terminal's dialogues --------------------------------------------------
//
// The carrier code's field: 12 bytes, the code left-aligned, spaces after it, no terminator. A
// code of more than 12 characters is refused (0xF802) and the field is left all spaces. The field
// is remembered as holding a code, so that every dump of the message it lies in shows "**"
// in its place (vLECTracerMessage).
inline constexpr uint16_t TAILLE_CHAMP_CODE = 12;
Statut usLECCtrlEtMajCodePS(uint8_t* pucChamp, const char* pcCode);
// Dumps a message to the trace (level 2, one line per byte "<name> [%u] = 0x%02x"), every byte
// of a carrier code's field written by usLECCtrlEtMajCodePS shown as "**" instead.
void vLECTracerMessage(const char* pcNom, const uint8_t* pucMsg, uint64_t ulTaille);
// Zeroes a message buffer before it is released (the compiler may not drop the writes), and
// forgets the code fields that lay in it.
void vLECNettoyerMessage(uint8_t* pucMsg, uint64_t ulTaille);

// The invoice-unload record request, 6 bytes: 01 04 00 00, the record kind (model 1: nature 2
// 0x04, 5 0x0D, 3 0x03; another model: nature 3 0x09), 0x02 for the first request else 0x03.
// Another pair leaves byte 4 unwritten and answers 0xFFFF; *pusTaille is 6 whatever the outcome
// (a missing buffer: 0xFFFF).
Statut usLECMefMsgDechgFacture(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bPremier, uint8_t ucNature,
                               uint8_t ucModele);
// End of an invoice-unload dialogue: mode 1 as usLECMefMsgFinDialogue, mode 0 the single byte 02,
// another mode writes nothing (0). A missing buffer: 0xFFFF.
Statut usLECMefMsgFinDialDchgFact(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bSuite, uint8_t ucMode);
// End of a dialogue: 01 04 00 01 when more follows, 01 04 00 02 when not; length 4.
Statut usLECMefMsgFinDialogue(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bSuite);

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
// Puts the default context in place of the card context and writes its block (state low byte
// as it is: 00 AF 30 00, then 39 zero bytes) at *pusPosition; the saved card flags are kept.
// 0xF810 when the block would end past usCapacite (nothing written), 0xFFFF for a missing
// argument.
Statut usLECInsereCtxParDefautMsgIn(uint8_t* pucMsg, uint16_t usCapacite, uint16_t* pusPosition);
// Takes the block at usPosition of the answer (0xF0FF when the answer is too short for it) and
// writes the updated context to the session; the card access layer's status, unconverted.
Statut usLECEcritContexte(uint16_t usNumSession, const uint8_t* pucMsgOut, uint64_t ulTailleMsgOut,
                          uint16_t usPosition, uint16_t usNumLecteur);
// The card counter that the terminal holds (message 00 01 16, answer of exactly 3 bytes starting
// with 0: byte 2, signed). The exchange's status unconverted, 0xFFFF for another answer.
Statut usGetCompteurCarte(uint16_t usNumLecteur, uint16_t usNumSession, uint16_t* pusCompteur);

}  // namespace kob
