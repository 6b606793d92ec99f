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

// State bytes 1 to 3 from historical bytes 2, 4, 1 and what those bytes say of a first-generation
// card: 0x800 (byte 0 at 255) for 6A and 81, 0x21 for a blank card (bit 6 of byte 2 at 0, traced,
// byte 0 at 255), else 0.
Statut infoM9(uint16_t usLecteur, const uint8_t* pucHistoriques, uint8_t* pucEtat);
// The same three bytes for a second-generation card: 0x800 for 6A and 81 (byte 0 untouched), else 0.
Statut infoV2(const uint8_t* pucHistoriques, uint8_t* pucEtat);
// The value of a tag in the file control information template (62, its length, then elements
// 80, 82, 83, 84, 85, 88, 8A, 8C, A5, each a tag, a length byte and its value) held in the
// usLgFcp bytes given; the value goes to pucValeur (255 bytes at most). Its length; 0 when the
// tag is absent, the template is not a 62 one, or an element is unknown or runs past the template.
uint16_t LectureFCP(const uint8_t* pucFcp, uint16_t usLgFcp, uint8_t ucTag, uint8_t* pucValeur);
// The CPS card's GET RESPONSE of ucLongueur bytes (0 asks for 256) into pucReponse (256 bytes),
// checked with the CPS status-word rule; an answer shorter than asked gives 0x40.
Statut verification_reponse(uint16_t usLecteur, uint8_t* pucReponse, uint8_t ucLongueur);
// The CPS card's directory 2F00 selected in the current directory; *pucAttente the length of the
// header waiting for GET RESPONSE.
Statut SelectCPS_EFDIR(uint16_t usLecteur, uint8_t* pucAttente);
// The selected CPS directory of usTaille bytes (0 reads 256) read in chunks of 255 into pucTampon,
// cleared first (TAILLE_LECTURE_EFDIR bytes): a directory larger than that is refused with 0xA0
// before anything is read.
Statut LectureEFDirCps(uint16_t usLecteur, uint16_t usTaille, uint8_t* pucTampon);
// The second-generation applet forced: SELECT by name of A0 00 00 02 "CORBILE2"; its status.
Statut PatchChangeApplet(uint16_t usLecteur);

}  // namespace carte
