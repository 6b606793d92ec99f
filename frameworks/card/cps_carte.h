#pragma once
// The CPS card's own logic above its files: the holder code, the loading of the whole card into
// the reader's cache in one pass, the check that a cache is still that of the card in the reader,
// and the module's per-reader life (a card registered at power-on, dropped at power-off, its
// cache forgotten).
//
// A loaded cache lives until ControleCache_CPS finds it stale, CPSMst sees another state counter
// of the reader, or CPSInit/CPSHt clear it.
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

// States of ControleCache_CPS.
inline constexpr uint8_t CACHE_CPS_VALIDE = 0;
inline constexpr uint8_t CACHE_CPS_A_RECHARGER = 1;    // no valid cache, or the card's data changed
inline constexpr uint8_t CACHE_CPS_AUTRE_CARTE = 2;    // another card: the cache is cleared
inline constexpr uint8_t CACHE_CPS_ACCES_ECHOUE = 255; // the card did not answer: no CPS card kept

// The general information's card model for an unknown card type, and its anomalies (third byte).
inline constexpr uint16_t MODELE_CPS_INCONNU = 255;
inline constexpr uint8_t ANOMALIE_CPS_AMO = 0x04;
inline constexpr uint8_t ANOMALIE_CPS_IDENTIFICATION = 0x10;
inline constexpr uint8_t ANOMALIE_CPS_TYPE = 0x20;

// Code type 1 of 4 characters, else 0x65. A wrong code gives 0x20 with the presentations left in
// the high byte (0x320, 0x220, 0x120; 0x20 when none is left).
Statut CodeCPS(uint16_t usLecteur, uint16_t usTypeCode, uint16_t usLgCode, const uint8_t* pucCode);
// The card's identification and holder, then with usProtege the code and the situations, or
// without (or with a refused code) the health-insurance directory. The code's status is returned
// when everything was read: a refused code leaves a loaded cache without the situations.
Statut ChargementCache_CPS(uint16_t usLecteur, uint16_t usProtege, uint16_t usLgCode, const uint8_t* pucCode);
Statut ControleCache_CPS(uint16_t usLecteur, uint8_t* pucEtat);
// *pucAccess 1 while the first practice-situation file cannot be read without the code, else 0.
Statut ControleAccess_CPS(uint16_t usLecteur, uint8_t* pucAccess);

// The card's general information into a record the caller zeroed: end of validity (YYYYMMDD),
// serial number (4 bytes and 20 decimal digits), card model (8, 9, 10, 12 for card types "00" to
// "03", else 255) and anomalies in the third anomaly byte (0x04 health-insurance directory not
// conforming, 0x10 card identification E3/82 neither "00" nor starting with "0", 0x20 card type
// unknown). Outside a loaded cache the card's files are read for it. The status ORs the files'
// status (0x90 a file marked invalid, 0xD5 an unreadable health-insurance directory), the holder
// code's presentations left in the high byte, 0x2000 for a card identification "00", and 0x1000
// when any anomaly was found.
Statut CPSInfoGen(uint16_t usLecteur, T_TORVAL_Gen* pGen);
// The card model (8, 9, 10, 12, or 255 when its type is unknown) from the holder's
// identification, read from the current directory's file 4000 when not known yet.
Statut CPSTypeCarte(uint16_t usLecteur, uint16_t* pusModele);

// controle_num_lect, then 0x60 unless a CPS card is registered for the reader.
Statut gestion_appel_CPS(uint16_t usLecteur);
// The reader's card model is a CPS card's (12 or 13).
bool isCPS(uint16_t usLecteur);
// The powered CPS card registered with its first two state bytes; a reader state counter other
// than the cache's forgets the cache.
Statut CPSMst(uint16_t usLecteur, uint16_t usOctet1, uint16_t usOctet2);
void CPSHt(uint16_t usLecteur);
// Every reader's registration dropped; this reader's records and cache forgotten.
void CPSInit(uint16_t usLecteur);

// The update date recorded at the last cache load (the element EC/82 read as four BCD bytes).
uint32_t efactua_enregistre();

}  // namespace carte
