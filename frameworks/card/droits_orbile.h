#pragma once
// The patient card's rights record: what a patient-card read fills and hands back when no tagged
// message is asked. The stores put each card zone into it, the checks accept, normalise or reject
// each zone, and the small character, number and date helpers serve them (and the CPS reading).
//
// Card zones arrive from the card access layer as characters, each zone at its full length. A
// field made only of '?' (numeric parts) or '_' (text parts) is not filled on the card. A digit
// has the value c - '0', any other character c - 55 ('A' is 10). Text fields are stored
// NUL-terminated: a text of n characters takes n + 1 bytes.
//
// The record is one block of 9736 bytes, cleared before the read: a card part of 578 bytes, then
// 19 beneficiary entries of 482 bytes (entry i at 578 + 482 i); it is handed out with the size
// 578 + 482 n for n beneficiaries. Dates take 4 bytes (DateMGC: day, month, 16-bit year); all
// three 0 is "not filled", and every date starts as day '?', month '?', year 0 (invalid).
#include <cstddef>
#include <cstdint>

#include "codes_mgc.h"

namespace carte {

inline constexpr std::size_t TAILLE_PARTIE_CARTE = 578;
inline constexpr std::size_t TAILLE_BENEFICIAIRE = 482;
inline constexpr std::size_t BENEFICIAIRES_MAX = 19;
inline constexpr std::size_t TAILLE_DROITS = TAILLE_PARTIE_CARTE + TAILLE_BENEFICIAIRE * BENEFICIAIRES_MAX;

// Lengths of the zones as the card access layer delivers them ("Famille" after the reader's
// adjustment that drops its character 13).
inline constexpr std::size_t LG_FAMILLE = 92;
inline constexpr std::size_t LG_BENEFICIAIRE = 83;
inline constexpr std::size_t LG_ETM = 24;
inline constexpr std::size_t LG_MUTUELLE = 74;
inline constexpr std::size_t LG_NOM = 27;
inline constexpr std::size_t LG_NIRC = 21;
inline constexpr std::size_t LG_ADRESSE = 165;
inline constexpr std::size_t LG_COMP_ETM = 36;
inline constexpr std::size_t LG_COMP_MUTUELLE = 37;
inline constexpr std::size_t LG_AMO = 18;  // "AMOF" and "AMOB"
inline constexpr std::size_t LG_AT = 60;
inline constexpr std::size_t LG_AMC = 99;
inline constexpr std::size_t LG_RUF_FAMILLE = 55;
inline constexpr std::size_t LG_RUF_AMO = 30;
inline constexpr std::size_t LG_RUF_AMC = 115;
inline constexpr std::size_t LG_RUF_ADMIN = 10;
inline constexpr std::size_t LG_VERMAP = 4;
inline constexpr std::size_t LG_SIGNOP = 62;
inline constexpr std::size_t LG_ADMIN = 33;

// Offsets of the card part.
namespace carte_part {
inline constexpr std::size_t LECTEUR = 0, NB_BENEFICIAIRES = 2, FAMILLE_TEXTE = 4, FAMILLE_18 = 18,
                             FAMILLE_21 = 21, FAMILLE_22 = 22, FAMILLE_26 = 26, DATE_FAMILLE = 32,
                             FAMILLE_36 = 36, FAMILLE_97 = 97, FAMILLE_98 = 98, CODE_ETM = 100,
                             DATE_ETM_1 = 104, DATE_ETM_2 = 108, DATE_ETM_3 = 112, AT = 116,
                             AMOF_CODE = 186, AMOF_DEBUT = 190, AMOF_FIN = 194, NOM = 198,
                             ADRESSE = 226, RUF_FAMILLE = 387, RUF_ADMIN = 443, SIGNOP = 454,
                             SIGNOP_55 = 509, DATE_SIGNOP = 510, ADMIN_FIN = 514, ADMIN_8 = 518,
                             ADMIN_TEXTE = 520, VERMAP_0 = 546, VERMAP = 547, NATURE = 551,
                             NATURE_20 = 552, NATURE_4 = 573;
}
// The address field holds 160 characters and its terminator.
inline constexpr std::size_t ADRESSE_MAX = 160;

// Offsets within a beneficiary entry.
namespace benef {
inline constexpr std::size_t CAR_0 = 0, CAR_1 = 1, CAR_2 = 2, CODE_ETM = 7, NAISSANCE = 10, RANG = 14,
                             QUALITE = 15, DATE_16 = 16, DATE_20 = 20, DATE_24 = 24, DATE_28 = 28,
                             TEXTE_32 = 32, TEXTE_48 = 48, MUTUELLE = 74, MUTUELLE_83 = 83,
                             MUTUELLE_134 = 134, DATE_MUTUELLE = 144, COMP_CODE_1 = 148, COMP_DEBUT_1 = 152,
                             COMP_FIN_1 = 156, COMP_CODE_2 = 160, COMP_DEBUT_2 = 164, COMP_FIN_2 = 168,
                             NIRC = 172, DATE_NIRC = 186, AMC = 190, AMC_201 = 201, AMC_221 = 221,
                             AMC_230 = 230, AMC_DEBUT = 234, AMC_FIN = 238, AMC_242 = 242, AMC_245 = 245,
                             AMC_249 = 249, AMC_270 = 270, AMC_271 = 271, AMC_272 = 272, CMUT_CODE = 290,
                             CMUT_DEBUT = 294, CMUT_FIN = 298, CMUT_302 = 302, CMUT_303 = 303,
                             CMUT_321 = 321, AMOB_CODE = 322, AMOB_DEBUT = 326, AMOB_FIN = 330,
                             RUF_AMO_0 = 334, RUF_AMO = 335, RUF_AMC = 365;
}

// A check's answers: accepted (possibly after normalising or clearing), rejected (the reader
// answers "patient card invalid").
inline constexpr int ZONE_ACCEPTEE = 0;
inline constexpr int ZONE_REJETEE = 20;

// The entry of beneficiary i (0..18), or null.
uint8_t* entree_beneficiaire(uint8_t* pDroits, std::size_t i);
DateMGC lire_date(const uint8_t* p);
void ecrire_date(uint8_t* p, const DateMGC& d);

// Helpers.
void UTIL_InitStruct(uint8_t* pDroits, int iType);
void UTIL_StrCopy(const char* source, char* cible, std::size_t n);
long UTIL_AtoL(const char* texte, int base);
uint16_t UTIL_ItoA(uint32_t valeur, char* cible, int largeur, int base);
uint8_t UTIL_NNtoByte(const char* texte);
int UTIL_CompDat(const DateMGC& a, const DateMGC& b);
void UTIL_CleanCompETM(uint8_t* pDroits, std::size_t i);
void UTIL_NumBCD(char* texte);
void UTIL_ReplNonRens(char* texte, std::size_t n, char c1, char c2, char remplacement);
void UTIL_Rstrip(char* texte, std::size_t n);
void UTIL_TransDate(const char* six, DateMGC* date);
void UTIL_TransAAAAMMJJ(const char* huit, DateMGC* date);
int UTIL_TestChampRens(const char* texte, std::size_t n, int mode);
bool ORB_estSansEtm(const char* code);
int DATE_TstRenseigne(const DateMGC& d);
int DATE_TstValide(const DateMGC& d, int mode);
int DATE_CmpDate(const DateMGC& a, const DateMGC& b);
void DATE_InitDate(DateMGC* d);

// Stores: each takes the zone at its full length.
void ORB_memzFam(uint8_t* pDroits, const char* zone);
void ORB_memzAT(uint8_t* pDroits, const char* zone);
void ORB_memzETM(uint8_t* pDroits, const char* zone);
void ORB_memzAMOF(uint8_t* pDroits, const char* zone);
// '_' and '[' as spaces; trailing blanks removed when no message is built.
void ORB_memzNom(uint8_t* pDroits, const char* zone, bool bSansMessage);
// Lines separated by '[' up to the first '_': answers ADRESSE_GARDEE, ADRESSE_VIDEE (a line over
// 32 characters, other than four separators) or ADRESSE_COUPEE (kept up to the field's 160
// characters: five full lines and their four line feeds make 164).
inline constexpr int ADRESSE_GARDEE = 0, ADRESSE_VIDEE = 1, ADRESSE_COUPEE = 2;
int ORB_memzAdresse(uint8_t* pDroits, const char* zone);
void ORB_memzRUFFamille(uint8_t* pDroits, const char* zone);
void ORB_memzRUFAdminCarte(uint8_t* pDroits, const char* zone);
void ORB_memzSignOP(uint8_t* pDroits, const char* zone);
void ORB_memzAdminCarte(uint8_t* pDroits, const char* zone);
void ORB_memzVerMap(uint8_t* pDroits, const char* zone);
void ORB_memzNature(uint8_t* pDroits, char cNature, const char* vingt, const char* quatre);
void ORB_memzBen(uint8_t* pDroits, std::size_t i, const char* zone, const DateMGC& aujourdhui, bool bNonProtege);
void ORB_memzMutuelle(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzNIRc(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzCompETM(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzCompMut(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzAMOB(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzAMC(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzRUFAMO(uint8_t* pDroits, std::size_t i, const char* zone);
void ORB_memzRUFAMC(uint8_t* pDroits, std::size_t i, const char* zone);

// Checks.
int VAL_ZoneFAM(uint8_t* pDroits);
int VAL_ZoneETM(uint8_t* pDroits);
int VAL_ZoneAT(uint8_t* pDroits);
int VAL_ZoneServiceAMOF(uint8_t* pDroits);
int VAL_ZoneAdminCarte(uint8_t* pDroits, const DateMGC& aujourdhui);
// Also 1 for a filled date at entry offset 16 with a zero day or month.
int VAL_ZoneBenef(uint8_t* pDroits, std::size_t i);
int VAL_ZoneMutuelle(uint8_t* pDroits, std::size_t i, const char* aamm);
int VAL_ZoneNIRC(uint8_t* pDroits, std::size_t i);
int VAL_ZoneCompETM(uint8_t* pDroits, std::size_t i);
int VAL_ZoneCompMut(uint8_t* pDroits, std::size_t i);
int VAL_ZoneServiceAMOB(uint8_t* pDroits, std::size_t i);
int VAL_ZoneAMC(uint8_t* pDroits, std::size_t i);

}  // namespace carte
