#pragma once
// Recognition of the card in a reader from its answer to reset and its directory file: the
// first-generation patient card's chip, a card carrying the second-generation patient-card
// application, or a CPS card. The card state it writes (4 bytes):
//   byte 0: card model (1 to 6 first generation, 20 second generation, 12 CPS, 255 none);
//   bytes 1 to 3: historical bytes 2, 4, 1 of the ATR (9, 11, 10 for a CPS card).
// A card that answers 6A 81 gives the 0x800 family (0x800 from the historical bytes, 0x820 at the
// directory selection, 0x823 when the directory names no application).
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

inline constexpr uint8_t MODELE_ORBILE2 = 20;
inline constexpr uint8_t MODELE_CPS = 12;
inline constexpr uint8_t MODELE_AUCUN = 255;
inline constexpr uint16_t TAILLE_LECTURE_EFDIR = 512;

// The raw ATR (at least 33 bytes readable); *pusLgAtr its length.
Statut reconnaissanceCarte(uint16_t usLecteur, const uint8_t* pucAtr, uint16_t* pusLgAtr, uint8_t* pucEtat);
Statut testCarteOrbile1(uint16_t usLecteur, const uint8_t* pucHistoriques, uint8_t* pucEtat);
Statut TestCarteORBILE2(uint16_t usLecteur, const uint8_t* pucHistoriques, uint8_t* pucEtat);
Statut Test_CPS(uint16_t usLecteur, const uint8_t* pucHistoriques, uint8_t* pucEtat);
// The directory file 2F00 selected through the second-generation commands; its size.
Statut SelectFichierEFDir(uint16_t usLecteur, uint16_t* pusTaille);

}  // namespace carte
