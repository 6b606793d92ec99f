#pragma once
// The reader-terminal operations of kobosx: one complete dialogue with a reader terminal under
// exclusivity (usLECDialogue), the portable terminal's identity and date (KOB_IdentifierTLA,
// KOB_LireDateLecteur, KOB_MajDateLecteur), and the business-script check of a group of
// workstation invoices (usTLAControleFacturesPdT).
//
// A terminal is reached either through the reader-access manager (TL mode 0: the manager bound,
// a resource name of at most 8 characters that its table knows as a patient-card resource) or as
// a PC/SC reader whose name holds " TL " (TL mode 1: names of up to 256 characters, no manager).
//
// Every answer of a terminal starts with a status byte (0 accepted, 1 refused with the reason in
// byte 1); the functions below that read an answer take only bytes that lie inside it: a field at
// p of length n is read when p + n <= the answer's size, else the answer is refused with 0xF0FF.
#include <cstdint>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_MAJ_DATE = 17;
inline constexpr uint8_t FONCTION_LIRE_DATE = 18;
inline constexpr uint8_t FONCTION_IDENTIFIER_TLA_LECTEUR = 30;
inline constexpr uint8_t MODE_EXCLUSIVITE_TERMINAL = 2;
// The date answer: exactly 122 bytes, "AAAAMMJJHHMM" at offset 102.
inline constexpr uint64_t TAILLE_REPONSE_DATE = 122;
inline constexpr uint64_t POSITION_DATE_REPONSE = 102;
inline constexpr std::size_t TAILLE_DATE_LECTEUR = 12;
// The identification message: 01 04 00 00 07 01, the billing services' version on 4
// characters, the caller's requirements-book version (pcVersionCdc) on 8, zero-padded.
inline constexpr uint16_t TAILLE_MSG_IDENTIFICATION = 18;
inline constexpr std::size_t TAILLE_VERSION_CDC = 8;
inline constexpr uint16_t OCCURRENCES_IDENTIFICATION = 99;
inline constexpr std::size_t TAILLE_NOM_TL = 256;

// One dialogue: the reader initialised (coupler 1), the caller's sessions and exclusivity taken
// over, a session opened under the label, exclusivity taken with its retries, the message sent,
// the answer's status byte checked, exclusivity released and the session closed on every path
// that took them; the first failure is the result. *pulTailleMsgOut: the room on entry, the bytes
// received on return (written as soon as the exchange ran). 0; 0xFFFF for an empty message, a
// missing buffer or no room; outside TL mode the resource checks' status; the reader
// initialisation's status as it comes; converted card-layer statuses (0xFF24 still busy); 0xF0FF
// for no answer or a status byte other than 0 and 1; 0xF000 + the terminal's reason when it
// refused with an answer length the function allows.
Statut usLECDialogue(const char* pcLibelle, const char* pcNomRessource, uint8_t ucModeExclusivite,
                     uint8_t ucNumFonction, uint8_t* pucMsgIn, uint16_t usTailleMsgIn, uint8_t* pucMsgOut,
                     uint64_t* pulTailleMsgOut, uint8_t bModeTL);

// The identification answer from `usPosition` into the output zone, by the configuration tables
// of the function (501 to 504): each super-group as many times as the answer holds it (at most
// its maximum), each group's fields taken at the running position with their table length and
// trimmed by type, a field with sub-fields repeated up to its maximum while bytes remain. A field
// that would end past the answer: 0xF0FF, nothing more written. *pszPosEcriture: the bytes
// written so far. The table getters' or the zone writer's status otherwise.
Statut usLECConverMsgLecteurIdTlaDataOut(uint8_t ucNumFonction, const uint8_t* pucMsg, uint64_t ulTailleMsg,
                                         uint64_t ulDebut, ZData tZDataOut, uint64_t* pszPosEcriture);
// The date and time of a date answer: 0 with the 12 characters and a zero byte in pcDate (13
// bytes); 0xF000 + v when the terminal's status byte v is not 0; 0xF0FF for an answer that is not
// 122 bytes or whose characters at 102 are not a valid "AAAAMMJJHHMM".
Statut usLECLireReponseDate(const uint8_t* pucMsg, uint64_t ulTailleMsg, char* pcDate);

// The resource resolved by the card management for a reader terminal (card kind 4), and the way
// it is reached: a PC/SC reader whose resolved name holds " TL " is a portable terminal on PC/SC
// (TL mode 1); a resource of the reader-access manager one through it (TL mode 0); a PC/SC
// reader without " TL ", or one reached through the manager (mode 2), is none: 0xFF23.
struct TerminalResolu {
  char nom[TAILLE_NOM_TL + 1] = {};
  uint8_t mode_tl = 0;
};
Statut usLECResoudreTerminal(const char* pcNomRessource, TerminalResolu* ptTerminal);

Statut usLECIdentifierTLA(const char* pcNomRessource, const char* pcVersionCdc, uint8_t bModeTL, ZData* ptZDataOut);
Statut usLECLireDateLecteur(const char* pcNomRessource, char* pcDate, uint8_t bModeTL);
Statut usLECMajDateLecteur(const char* pcNomRessource, const char* pcDate, uint8_t bModeTL);

// The business script "KOB_TLA_ControleB2"(billing identifier, group, mode): 0 with the invoice
// count and their total size from its output parameters 0 and 1; the script's non-zero result;
// 0, outputs untouched, when the script cannot be called; the output parameters' status.
Statut usTLAControleFacturesPdT(const char* pcIdentifiant, uint16_t usGroupe, uint8_t ucMode,
                                uint16_t* pusNbFactures, uint64_t* pulTaille);

}  // namespace kob
