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

// Power-up again of the CPS card of a reader (card access layer): reading initialised as a CPS
// resource, the session opened, the card powered up; a card-layer result converted as an error.
uint16_t RemiseSousTensionCPS(const char* pcNomLecteur, uint16_t usModeAcces);

// Output formats of a CPS read: the read record (its first 504 bytes), or the text record.
inline constexpr uint16_t FORMAT_CPS_ENREGISTREMENT = 0;
inline constexpr uint16_t FORMAT_CPS_TEXTE = 1;
inline constexpr uint64_t TAILLE_SORTIE_ENREGISTREMENT_CPS = 504;

// The CPS card of the resource read (a null or empty name: the one reader holding a CPS card).
// With the couple flag 1 the holder code is presented to the card's PKCS#11 session and to the
// card, and the practice and billing situations are read with their couples; without it the
// identity alone. The read record hangs on a handle of kind 1 (a reader holding one already:
// 0xA025); the output is the record (format 0, 504 bytes) or its text record (format 1). The
// shared reader context is written with the control flags. On failure: size 0, no handle. A
// name longer than a reader name: 0xA100; with the couple flag 1, a code longer than a card
// takes: 0xA002; nothing sent.
uint16_t LireCPSMGC(const char* pcNomRessource, const char* pcCode, uint16_t usFormat, uint16_t usControleCouples,
                    void** ppSortie, uint64_t* pulTaille, uint64_t* pulHandle);

// The CPS card protecting a patient-card read (access mode 1, or 3/4 for a reader terminal):
// read control in mode 0 (the card's problems as warnings 0xA2xx), identity, card type and
// validity; the nature letter and the reader number out. With the warning flag 1 a card-layer
// result left unconverted comes back as 0xA207.
uint16_t CPS_AccesCarte(const char* pcNomRessource, uint16_t usModeAcces, const char* pcCode, char* pcNature,
                        uint16_t* pusLecteur, uint16_t usDrapeauAvertissement);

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
