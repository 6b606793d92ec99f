#pragma once
// Lookups over the cipher tables (610 to 618) and the business-script call that decides whether
// a key record applies to an invoice. The caller walks key record -> its B2 record types -> their
// fields, or certificate record -> its update records, one rank (from 1) at a time; the current
// record of each level is kept between calls. A two-byte field (B2 type, choice) is handed out as
// one 16-bit value holding its two bytes in memory order.
#include <cstdint>

// Current records (0 at load).
struct CurseursChiffrement {
  uint16_t usFactCle = 0;      // 610
  uint16_t usFactTypeB2 = 0;   // 611
  uint16_t usCertMajTL = 0;    // 614
  uint16_t usCertMajPCSC = 0;  // 617
  uint16_t usFicatMajTL = 0;   // 615 (last index given; nothing reads it)
  uint16_t usFicatMajPCSC = 0; // 618
};
extern CurseursChiffrement g_stCurseursChiffrement;

// The script function and the zone name under which it sees the invoice.
inline constexpr const char* FONCTION_CHIFF_FACT_CLE = "KOB_CHIFFactCle";
inline constexpr const char* ZONE_FACTURE_CHIF = "FactureChif";
// The caller's buffers of the three key texts, terminator included.
inline constexpr unsigned TAILLE_TEXTE_CLE = 255;

// Key record n: makes it current and gives its second key at once; when it serves the mode (its
// mode, or 3 for every mode) and the script says that it applies to the invoice, the other
// outputs too. 0, 1 for a rank out of range, or the script call's status.
uint16_t usGTGETCHIFFactCle(uint16_t usRang, uint8_t ucMode, uint8_t* pucCle2,
                            uint16_t* pusNbTypesB2, uint8_t* pucInfo1, uint8_t* pucInfo2,
                            char* pcTexte1, char* pcTexte2, char* pcTexte3, uint16_t* pusInfo3,
                            uint8_t* pucInfo4, uint8_t* pucFacture, uint64_t szTailleFacture);
// KOB_CHIFFactCle(cle1, cle2, mode, size) over the invoice as zone "FactureChif": its status,
// and on 0 the applies-flag from output parameter 0. 0xFFFF when the script cannot run.
uint16_t usSCRIPT_CHIFFactCle(uint8_t ucCle1, uint8_t ucCle2, uint8_t ucMode,
                              uint8_t* pucFacture, uint64_t szTailleFacture,
                              uint8_t* pucApplique);
uint16_t usGTGETCHIFFactTypeB2(uint16_t usRang, uint16_t* pusTypeB2, uint8_t* pucNbChampsB2);
uint16_t usGTGETCHIFFactChpB2(uint16_t usRang, uint8_t* pucPosChampB2, uint8_t* pucLgChampB2);
// The value of the flag code (the last match wins: among the first three records of 613, among
// every record of 616); the output unchanged when no record has the code. Always 0.
uint16_t usGTGetFlagParite(uint8_t ucCode, uint8_t* pucValeur);
uint16_t usGTGetFlagDefaut(uint8_t ucCode, uint8_t* pucValeur);
// From rank n: the first record whose code (low byte) is the one asked becomes current and gives
// its update count; when none does the last record becomes current, the output unchanged. 0, or
// 1 when n is 0 or beyond the table.
uint16_t usGTGETCHIFCertMajTL(uint16_t usRang, uint8_t ucCode, uint16_t* pusNbFicatMaj);
uint16_t usGTGETCHIFCertMajPCSC(uint16_t usRang, uint8_t ucCode, uint16_t* pusNbFicatMaj);
// Update record n of the current certificate record; the choice is the first byte of its
// characters when both criteria match, the second otherwise.
uint16_t usGTGETCHIFFicatMajTL(uint16_t usRang, uint8_t ucCritere1, uint8_t ucCritere2,
                               uint8_t* pcTypeZone, uint16_t* pusTypeB2, uint16_t* pusValeur1,
                               uint16_t* pusValeur2, uint8_t* pucChoix, uint16_t* pusValeur3);
uint16_t usGTGETCHIFFicatMajPCSC(uint16_t usRang, uint8_t ucCritere1, uint8_t ucCritere2,
                                 uint8_t* pcTypeZone, uint16_t* pusTypeB2, uint16_t* pusValeur1,
                                 uint16_t* pusValeur2, uint8_t* pucChoix, uint16_t* pusValeur3);
