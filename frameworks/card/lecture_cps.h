#pragma once
// The CPS card's reading by the card management: the presentation of the holder code and the
// certificate through the card's PKCS#11 session of the reader, the checks of the card's data
// (validity, card type) and the billing/situation couples with their billing identifiers.
#include <cstddef>
#include <cstdint>

#include "cryptolib_cps.h"
#include "poignees_mgc.h"

namespace carte {

// The longest holder code a CPS card takes, and the longest resource name.
inline constexpr std::size_t TAILLE_CODE_CPS_MAX = 8;
inline constexpr std::size_t TAILLE_NOM_RESSOURCE_MAX = 255;
inline constexpr uint16_t MGC_ERR_PARAMETRE = 0xF802;

// `source` with its terminator into `dest` of `taille` bytes: 0, or 0xF802 (nothing written
// past the buffer) when it does not fit; a null source gives the empty text.
uint16_t copierBorne(char* dest, std::size_t taille, const char* source);

// Presents the holder code (null or empty: the code typed on the reader) on the reader's PKCS#11
// session, found and tested or opened; `ppSession`, when given, receives the session.
uint16_t PresentationCodeCPSMGC(const char* pcCode, SessionCPS** ppSession, const char* pcNomLecteur,
                                uint16_t usModeAcces);
// The card's certificate (1 signature, 2 authentication) under a handle of kind 4.
uint16_t LireCertificatCPSMGC(const char* pcNomLecteur, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                              uint64_t* pulHandle);
uint16_t LireCertificatCPSLecteur(const char* pcNomLecteur, uint16_t usModeAcces, int iType, uint16_t* pusTaille,
                                  uint8_t** ppucCertificat, uint64_t* pulHandle);

// Power-up again of the CPS card of a reader (card access layer).
uint16_t RemiseSousTensionCPS(const char* pcNomLecteur, uint16_t usModeAcces);

// 0 for a test card (any nature but 'R') or a real card within its validity dates, else 0xA004.
uint16_t SCPS_Validite(char cNature, const uint8_t* pucInfoCarte);
// 0 for a card type 8, 9 or 10 whose second type byte is 0x00 or 0x40, else 0xA004.
uint16_t SCPS_ctrlTypeCarte(const uint8_t* pucInfoGen, const uint8_t* pucIdentPS);
// The couples of the record's situations into its couple table (usNbCouples entries).
uint16_t SCPS_calToutCouple(LectureCPSMGC* pLecture);
// The billing identifier of a couple (9 characters and a zero) from the identifier origin.
uint16_t SCPS_calcIdentPS(char* pcIdentifiant, uint16_t usIndFact, uint16_t usIndExe, const LectureCPSMGC* pLecture);
// Bits 4-7 of the control flags: the tries left (3, 2, 1, 0) for the counter states 0 to 3.
void SCPS_majCntCP(uint16_t usEtatCompteur, uint16_t* pusDrapeaux);

}  // namespace carte
