#pragma once
// What follows a CPS card read: its fixed-layout text record, the form in which the billing
// services receive a professional's card, and the shared reader context "APICPS" written into
// the reader's session of the card access layer so that the reader's other users know the CPS
// card's state, its ATR, its presentation counter and its issuer numbers.
#include <cstddef>
#include <cstdint>

#include "poignees_mgc.h"

namespace carte {

inline constexpr std::size_t TAILLE_TEXTE_CPS = 32768;
inline constexpr std::size_t TAILLE_SIT_EXE = 114;
inline constexpr std::size_t TAILLE_SIT_FACT = 39;
inline constexpr std::size_t TAILLE_COUPLE = 14;
inline constexpr std::size_t TAILLE_EN_TETE_TEXTE_CPS = 95;
inline constexpr std::size_t TAILLE_GROUPE_TEXTE_CPS = 117;
inline constexpr std::size_t COUPLES_TEXTE_MAX = 127;

// The text record of a CPS read into the record's output text (pTexte, 32 768 bytes), its
// length in *pulTaille: 95 characters and 117 per exported couple.
void ExportOILireCPS(char cNature, LectureCPSMGC* pLecture, uint64_t* pulTaille);

// The shared reader context (1076 bytes, 16-bit fields in the machine's byte order).
inline constexpr std::size_t TAILLE_CONTEXTE_CPS = 1076;
struct mgc_stContexteCPS {
  char pcDenomination[10];
  uint16_t usLg;
  uint16_t usNumVersionAPIs;
  uint16_t usNumAPI;
  uint16_t usNumLAD;
  uint16_t usEtatCarte;
  uint16_t usCpt;
  uint16_t usLgAtr;
  uint8_t Atr[32];
  uint8_t aucNonEcrits1[18];
  uint16_t usLgInfo;
  uint8_t IIN[5];
  uint8_t PIX[2];
  uint8_t aucNonEcrits2[993];
};
static_assert(sizeof(mgc_stContexteCPS) == TAILLE_CONTEXTE_CPS && offsetof(mgc_stContexteCPS, usEtatCarte) == 18 &&
              offsetof(mgc_stContexteCPS, Atr) == 24 && offsetof(mgc_stContexteCPS, usLgInfo) == 74 &&
              offsetof(mgc_stContexteCPS, IIN) == 76 && offsetof(mgc_stContexteCPS, PIX) == 81);

// "APICPS", usLg 1076, usNumLAD 1, usEtatCarte 0xAF30, every other byte 0.
mgc_stContexteCPS mgc_stCtxDefaut();

// The card information (183 bytes) of the last CPS read in a reader terminal.
void memoriseCPSInfoCarte(const uint8_t* pucInfoCarte);
const uint8_t* LocalInfoCarte();

// The context the reader's session gave (`usLu` bytes, the card layer's result), or the default
// one when it is short or the result says there is none yet. False for a result that is none of
// 0, 0x20, 0x8020 (the context is then left alone).
bool choisirContexteCPS(const uint8_t* pucLu, uint16_t usLu, uint16_t usResultat, mgc_stContexteCPS* pContexte);
// The update of the context: card state word with the reader's two state bits, counter, ATR,
// issuer number and application suffix of the remembered card information.
void majContexteCPS(mgc_stContexteCPS* pContexte, uint16_t usEtatCarte, uint8_t ucDrapeaux, uint8_t ucCompteur,
                    const uint8_t* pucAtr, uint16_t usLgAtr);

// Reads, updates and writes back the shared context of the reader: 0 or the card layer's result.
uint16_t usMGCEcritContexteCasPCSC(uint16_t usLecteur, uint16_t usEtatCarte);

// The ATR of the card in the reader, as the card access layer recorded it at power-on (at most 32
// bytes; 0x23 when the card was not recognised).
uint16_t atrCarteMGC(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr);

}  // namespace carte
