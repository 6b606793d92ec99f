#pragma once
// What the signing operations of kobosx share with the cards: the controls of the CPS card and of
// the patient card before a signature, the CPS card's signature certificate and its checks, the
// CMS SignedData signed by the CPS card, its verification, a certificate added to a CMS, the typed
// 128-byte records that carry a CMS, a certificate or a cryptogram after an invoice part or a
// batch, and the decision whether an invoice part is masked before it is signed.
//
// Typed record (128 bytes):
//   0            the type letter: 'E' CMS of an invoice part, 'Z' the CPS card's certificate,
//                'F' CMS of a batch, 'D' the patient card's cryptogram, 'C' cipher data
//   1..c         the complement given by the caller ('1' for E, Z, F; 17 bytes for D)
//   c+1, c+2     total length of the carried data, big-endian (the same in every record of a run)
//   c+3..127     the next slice of the data; the last record is padded with zeros
// A run of n data bytes takes max(1, ceil(n / (125 - c))) records.
//
// All of them run on the caller's thread, keep no state, call the library guard first and answer
// an unsigned 16-bit status. The CPS card's holder code is passed through, never copied or
// traced.
#include <cstdint>
#include <ctime>

#include "statuts_kob.h"

namespace kob {

inline constexpr uint64_t LG_ENREGISTREMENT_TYPE = 128;
inline constexpr uint8_t LG_ENTETE_TYPE_MAX = 124;  // letter + complement under 125 bytes

// Statuses of the card controls, the certificate and the CMS.
inline constexpr Statut KOB_ERR_SIGNATURE_REFUSEE = 0xF003;   // the CPS card refused to sign
inline constexpr Statut KOB_ERR_SITUATION_INTERDITE = 0xF006;
inline constexpr Statut KOB_ERR_NIR_CARTE = 0xF023;
inline constexpr Statut KOB_ERR_IDENTIFIANT_FACTURATION = 0xF024;
inline constexpr Statut KOB_ERR_SITUATION_ABSENTE = 0xF025;
inline constexpr Statut KOB_ERR_TYPE_FLUX_CARTE = 0xF026;
inline constexpr Statut KOB_ERR_CODE_CPS = 0xFF21;
inline constexpr Statut KOB_ERR_CRYPTO = 0xFF28;

// Uses of the CPS control and of the CMS.
inline constexpr uint8_t USAGE_CPS_FACTURE = 1;
inline constexpr uint8_t USAGE_CPS_LOT = 2;
inline constexpr uint8_t USAGE_CMS_FACTURE = 0;
inline constexpr uint8_t USAGE_CMS_LOT = 1;

// The CPS card's export (MGC_LireCPS, format 1) as the control reads it.
inline constexpr uint64_t LG_ENTETE_EXPORT_CPS = 95;
inline constexpr uint64_t LG_SITUATION_EXPORT_CPS = 117;
inline constexpr uint64_t LG_DONNEES_LOT_CPS = 30;

// The extension of the CPS certificate that carries the card's serial number ("<prefix>/" and
// ten digits), and the settings of the certificate checks (section kob of korum.ini): the PEM
// file of the CPS authority's roots (default: acps.pem in the tables directory).
inline constexpr const char* OID_NUMERO_SERIE_CPS = "1.2.250.1.71.1.2.3";
inline constexpr const char* CLE_RACINES_CPS = "RacinesAutoriteCPS";
inline constexpr const char* FICHIER_RACINES_CPS_DEFAUT = "acps.pem";

// ---- Typed records -------------------------------------------------------------------------
Statut usCreeTypes(char cType, const uint8_t* pucComplement, uint8_t ucLgComplement,
                   const uint8_t* pucDonnees, uint64_t ulLgDonnees, uint8_t* pucBuffer,
                   uint64_t* pulTaille);
// The part followed by the E run of the CMS and the Z run of the certificate, in a new block of
// the common allocator.
Statut usCreationTypesEZ(uint64_t ulLgCms, const uint8_t* pucCms, uint64_t ulLgCert,
                         const uint8_t* pucCert, uint64_t ulLgFacture, const uint8_t* pucFacture,
                         uint64_t* pulLgNouvelle, uint8_t** ppucNouvelle);
Statut usCreationTypeF(uint64_t ulLgCms, const uint8_t* pucCms, uint64_t ulLgLot,
                       const uint8_t* pucLot, uint64_t* pulLgNouveau, uint8_t** ppucNouveau);

// ---- CMS ---------------------------------------------------------------------------------------
// The CMS of the CPS card's signature over the data: usage 0 an invoice part (no certificate),
// 1 a batch (the card's certificate joins). The buffer comes from malloc; the caller frees it.
// 0, 0xF003, 0xFF21 or 0xFF28.
Statut usSignature(const char* pcNomRessourcePS, const char* pcCodePorteur, uint8_t ucUsage,
                   uint64_t ulLgDonnees, const uint8_t* pucDonnees, uint16_t usLgCert,
                   const uint8_t* pucCert, uint64_t* pulLgCms, uint8_t** ppucCms);
// 0 when the CMS is a signature of the data under the certificate's key, else 0xFF28.
Statut verifieSignature(const uint8_t* pucCms, uint64_t ulLgCms, const uint8_t* pucDonnees,
                        uint64_t ulLgDonnees, const uint8_t* pucCert, uint64_t ulLgCert);
// Adds the certificate to the CMS of the buffer (a null buffer: a new empty SignedData); the
// buffer is reallocated with realloc. 0, 0xFFFF or 0xFF28.
Statut usAjouteCertificatDansCMS(uint8_t** ppucCms, uint64_t* pulLgCms, const uint8_t* pucCert,
                                 uint64_t ulLgCert);

// ---- The CPS certificate -------------------------------------------------------------------
// The card's signature certificate (DER, owned by the handle the caller releases), checked.
Statut usLireCertificatCPS(const char* pcNomRessourcePS, char cTypeFlux, uint16_t* pusLgCert,
                           uint8_t** ppucCert, uint64_t* pulHandle);
// 0 or 0xFF28: the certificate issued under the CPS authority's roots, with its non-repudiation
// usage, and within its validity dates unless the test installation's switch is on for the flux
// types 'D' and 'T'.
Statut usControleCertCPS(uint16_t usLgCert, const uint8_t* pucCert, char cTypeFlux);
// The card type ('T' issuer name beginning "TEST", else 'R'), the serial number (4 bytes) and its
// text (20 characters and a zero) of a certificate issued under the CPS authority's roots.
Statut usExtractDonnDuCertifCPS(const uint8_t* pucCert, uint64_t ulLgCert, char* pcTypeCarte,
                                uint8_t* pucNumSerie, char* pcNumSerieTexte);
// The serial number's text ("<prefix>/" and exactly 10 digits): the 4 bytes and the 20-character
// text; 0 or 0xFF28.
Statut usConvNumSer(const char* pcTexte, uint8_t* pucNumSerie, char* pcNumSerieTexte);
// The moment the validity dates are compared with, the CPS card's and the cipher's certificates
// alike (tests set it; 0 puts the clock back).
void definir_instant_certificats(std::time_t instant);
std::time_t instant_certificats();

// ---- Card controls ---------------------------------------------------------------------------
// Reads the CPS card and checks the situation: usage 1 gives the card type letter and the
// 4-byte serial number, usage 2 one byte and 30 bytes of the export's header.
Statut usControlesSecurisationCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                  uint8_t ucModeAcces, const char* pcCodePorteur,
                                  uint8_t ucNumSituation, const char* pcIdFacturation,
                                  uint8_t ucUsage, char* pcTypeCarte, uint8_t* pucNumSerie,
                                  uint8_t* pucOctetLot, uint8_t* pucDonneesLot);
// The situation check of a CPS export (header, then situations of 117 bytes from offset 95): 0,
// 0xF024 another billing identifier, 0xF025 no such situation, 0xF006 a situation that may not
// sign, 0xFFFF another usage. A situation number present twice is decided on its first record.
Statut usControleExportCPS(const uint8_t* pucExport, uint64_t ulLgExport, uint8_t ucNumSituation,
                           const char* pcIdFacturation, uint8_t ucUsage);
// Reads the patient card in the reader at today's date and compares its NIR with the 13
// characters expected: 0, the read's status, or 0xF023; the card's flux type and 4-byte serial
// number.
Statut usControlesSecurisationOrbile(char* pcTravail1, const char* pcNomLecteur, char* pcTravail2,
                                     const char* pcNirAttendu, char* pcTypeFlux,
                                     uint8_t* pucNumSerie);

}  // namespace kob
