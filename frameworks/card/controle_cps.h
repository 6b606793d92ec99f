#pragma once
// The control sequence under every CPS read of the card management: whether the CPS card must be
// powered up again and its data reloaded into the card access layer's cache, the power-up itself
// (in a reader terminal, from the card state the shared reader context remembers), and the card's
// state turned into statuses. The read modes say who asks: 0 when the CPS only protects a
// patient-card read (the card's problems come back as warnings 0xA2xx so that the protected read
// goes on), 1 when the holder code is given, 3 for a read without the holder code.
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

inline constexpr uint16_t MODE_CONTROLE_PROTECTION = 0;
inline constexpr uint16_t MODE_CONTROLE_AVEC_CODE = 1;
inline constexpr uint16_t MODE_CONTROLE_SANS_CODE = 3;

// Control flags of a CPS read (in and out of the read control; they become the card state word
// of the shared reader context): their start, the general information read, the card unusable.
inline constexpr uint16_t DRAPEAUX_CPS_DEPART = 0xAF30;
inline constexpr uint16_t DRAPEAU_INFO_GEN_LUE = 0x0004;
inline constexpr uint16_t DRAPEAU_CPS_INUTILISABLE = 0x0008;

// Card types of the CPS family as M_TypeCarte gives them.
constexpr bool type_famille_cps(uint16_t usType) { return usType == 8 || usType == 9 || usType == 10 || usType == 12; }

// The card checked, powered up and its cache reloaded as needed, then its general information
// read into *pGen and its state bits turned into statuses; on success the nature letter ('T'
// test card, 'R' real card) and the code's tries left in bits 4-7 of the flags. The code counts
// as given when it is not empty and the mode is not 3. A reader terminal restarted meanwhile
// gives 0xA211 when nothing else failed.
Statut controleLectureCPS(uint16_t usLecteur, uint8_t ucModeAcces, const char* pcCode, char* pcNature,
                          uint16_t* pusDrapeaux, uint16_t usMode, T_TORVAL_Gen* pGen);

// *pucNonCharge 0 when the reader holds a CPS card whose cache is loaded and still that card's,
// else 1. 0xA004 for a card outside the CPS family.
Statut CPS_TestCache(uint16_t usLecteur, uint8_t* pucNonCharge);

// The CPS card powered up: directly for a PC/SC reader; in a reader terminal (access mode 3) from
// the card state the shared context remembers (the card powered with the context's ATR when the
// terminal still holds it), one retry after a manager error (0xA211 once it succeeds), and the
// shared context written with the card state word 0xAF30 unless the context's ATR was used.
Statut miseSousTensionCarteCPS(uint16_t usLecteur, uint8_t ucModeAcces);

// The result of the reload of the card's cache (CPS_ChargementCache) as a status of the read
// mode: card taken out, code refused (the card's last status word 0x9804, asked without the
// code), 0x65, a code given that the card refused with no try left (high byte 0: blocked) or with
// tries left (1, 2: wrong); anything else as it is.
Statut statutChargementCPS(Statut usResultat, bool bAvecCode, uint16_t usMode, uint16_t usMe1Me2);
// The result of M_InfoGen after a usable power-up as a status of the read mode: card taken out,
// invalid, unusable (flag 0x0008 for the state bits 0x0800 and 0x1000), code wrong (2 or 1 tries
// left in bits 0x0300) or blocked (none left); on success 0, the tries left in the flags and the
// nature letter ('T' for the state bit 0x2000, else 'R').
Statut statutEtatCPS(Statut usResultat, uint16_t usMode, uint16_t* pusDrapeaux, char* pcNature);

// The module's copy of the shared reader context, as the last power-up in a reader terminal read
// it.
const void* contexteCPSModule();

}  // namespace carte
