#pragma once
// A reader terminal's configuration read into groups of an output zone (configuration_lecteur.cpp):
// the configuration answer (function 13) converted by the reading tables of function 13, group 61
// (the reader's components) closed by the kernel and card-service versions of the state answer
// (function 43), and the result recorded for fleet tracking.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_CONFIGURATION = 13;
inline constexpr uint8_t FONCTION_ETAT = 43;
// The state answer: 122 bytes, the kernel version at 114 and the card-service version at 118.
inline constexpr uint64_t TAILLE_REPONSE_ETAT = 122;
inline constexpr uint64_t POSITION_NOYAU_ETAT = 114, POSITION_SUPDC_ETAT = 118;
inline constexpr std::size_t TAILLE_VERSION_ETAT = 4;
// The longest header of a reader message.
inline constexpr uint16_t TAILLE_ENTETE_MAX = 5;

// The two versions of a state answer of `ulTaille` bytes; zero bytes for those it does not reach.
void lire_versions_etat(const uint8_t* pucEtat, uint64_t ulTaille, uint8_t* pucNoyau, uint8_t* pucSupDC);
// The number of applications of a configuration of `usTailleMsg` bytes (after the status byte) by
// the tables of function 13: hardware fields (no sub-fields, not a count) then records of the
// sub-fields' lengths. 0; 0xFFFF without an application part; 0xF0FF when the sizes do not fit;
// a getter's status.
Statut usLECCalculerNbAppli(uint16_t usTailleMsg, uint8_t* pucNbAppli);
// The conversion of the answer from `usPosition` into the zone; count fields (type 7 or 15) carry
// ucNbAppli in decimal; group 61's first field is at most 15 characters, "PCSC" in TL mode.
Statut usLECConverMsgLecteurCfgDataOut(uint8_t ucNumFonction, const uint8_t* pcMsg, uint64_t ulTailleMsg,
                                       const uint8_t* pucVersionNoyau, const uint8_t* pucVersionSupDC,
                                       uint16_t usPosition, uint8_t ucNbAppli, ZData zone, PositionZData stPosGroupe,
                                       PositionZData* pstPosChamp, PositionZData* pstPosFin, uint8_t bModeTL);
// One reader: the configuration and state dialogues, the conversion, and (unless bSansSuiviParc)
// the reader's fleet-tracking record. In TL mode a terminal without the portable application
// gives 0 and converts nothing.
Statut usLECLireConfigLecteur(const char* pcNomRessource, uint8_t* pcMsgIn, uint16_t usTailleMsgIn, uint8_t* pcMsgOut,
                              uint16_t usTailleMaxMsgOut, PositionZData* pstPosGroupe, ZData zone,
                              PositionZData* pstPosFin, PositionZData* pstPosChamp, uint16_t* pusNbLecteurs,
                              uint8_t bModeTL, uint8_t* pbTLA, uint8_t bSansSuiviParc);

// The header of the configuration zone: the business script "KOB_LCEntete" appends its groups after
// the *pszEcrit bytes of the zone's first block, given the tables', the reader-access manager's and
// protocol type 0's versions; *pszEcrit then the bytes written. A failed call counts as success
// (the scripts file may not carry it); the script's non-zero result, or the zone's registration
// status otherwise.
Statut usSCRIPT_LCEntete(uint64_t* pszEcrit, ZData zone);

// The workstation's configuration into the zone (one block, allocated here for function 13): the
// header script, the reader terminals of the manager when it is bound, group 67 for each listed
// reader (a " TL " reader's configuration read first), and the component script; *pszEcrit the
// bytes written once the component script succeeded. The first failure in the order: a terminal's
// read, the running status, the component script.
Statut usLECLireConfig(ZData zone, uint64_t* pszEcrit);

}  // namespace kob
