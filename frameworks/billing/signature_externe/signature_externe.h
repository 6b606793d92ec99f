#pragma once
// Signatures computed outside kobosx: the digest of what is to be signed, and the signature put
// back into the invoice or the batch once the outside signer (the patient's mobile application,
// a remote or software CPS) has produced it.
//
// Digests (KOB_CalculerHash*):
//   - an invoice part (group 150 FSE, 160 DRE) that was ciphered gets its type-5 certification
//     zone written (card serial number, hash mark '}' at 124, or at 123 for the professional in
//     securing mode 'S'), its records masked, hashed with SHA-256 and unmasked; the output group
//     holds field 1, the records, their new invoice HMAC and the 32-byte digest (field 4);
//   - a batch (group 11 FSE, 91 DRE) gets its configuration article and its type-6 record
//     ('}' at 127) as the CPS batch signature prepares them; the digest is the SHA-256 of the
//     buffer that the CPS signs (type-6 record, D and E records, type-5 certification zones,
//     article); the output holds the batch group and group 17 with the digest.
//
// Insertion (KOB_AjouterSignature*): the outside signature is a CMS SignedData, content
// detached, one signer with a SHA-256 digest, carrying the signer's certificate. It is only
// inserted once it verifies: its signature over the bytes that were hashed (the masked part, the
// batch's buffer to sign), so that its message digest is the digest handed out, and its signer's
// certificate issued under the CPS authority's roots with its non-repudiation usage and dates
// (the CPS certificate checks of the signing operations). Anything else is refused with 0xFF28
// and nothing is inserted. Then:
//   - an invoice part receives a run of 'D' (insured person) or 'E' (professional) records:
//     'D'/'E', '9', the signature's length on 2 bytes big-endian, 124 bytes of signature per
//     record, the last one zero-padded; the first professional's signature of an FSE after the
//     library's initialisation may add the fleet-tracking records behind it;
//   - a batch loses its certificate runs ('Z'); their distinct certificates go into a
//     certificate message (a CMS carrying certificates only), and a run of 'F' records is
//     appended: 'F', '9', 126 bytes per record of the block (signature length on 2 bytes, the
//     signature, certificate message length on 2 bytes, the certificate message).
// Lengths carried on 2 bytes are bounded: a signature or certificate message of 65536 bytes or
// more is refused (0xF802) instead of being written with a wrong length.
#include <cstdint>

#include "export.h"

THELVANE_EXPORT uint16_t KOB_CalculerHashFactureAssure(const char* pcNumSerie, const uint8_t* pZDataIn,
                                                       uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                                       uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_CalculerHashFacturePS(const char* pcNumSerie, const uint8_t* pZDataIn,
                                                   uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                                   uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_CalculerHashLot(const char* pcNumSerie, const uint8_t* pZDataIn,
                                             uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                             uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_AjouterSignatureAssureFacture(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                                           uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_AjouterSignaturePSFacture(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                                       uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_AjouterSignaturePSLot(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                                   uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

#include "services_attendus.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t USAGE_HASH_ASSURE = 1;
inline constexpr uint8_t USAGE_HASH_PS = 2;
inline constexpr uint8_t MARQUE_HACHEE = '}';
inline constexpr uint16_t GROUPE_LOT_FSE = 11;
inline constexpr uint16_t GROUPE_LOT_DRE = 91;
inline constexpr uint16_t GROUPE_CONDENSAT_LOT = 17;
inline constexpr uint16_t GROUPE_OCCURRENCE_ASSURE = 157;
inline constexpr uint64_t LG_CONDENSAT = 32;
inline constexpr uint64_t DONNEES_PAR_TYPE_DE = 124;
inline constexpr uint64_t DONNEES_PAR_TYPE_F = 126;
inline constexpr const char* NUM_SERIE_ABSENT = "4294967295";
inline constexpr const char* RESSOURCE_ECPS = "eCPS";
// Fleet tracking's reader record of the electronic CPS: its serial "00", no identification.
inline InfoLecteurPCSC lecteur_ecps() {
  InfoLecteurPCSC lecteur{};
  lecteur.szNumSerie[0] = '0';
  lecteur.szNumSerie[1] = '0';
  return lecteur;
}

inline constexpr Statut KOB_ERR_MEMOIRE_SERIE = 0xFBF2;
inline constexpr Statut KOB_ERR_LOT_ABSENT = 0xB00B;
inline constexpr Statut KOB_ERR_SIGNATURE_EXTERNE = 0xFF28;

// The decimal serial text (at most 10 significant digits, leading '0' ignored, at most
// 4294967295) as 4 bytes, most significant first: 0 or 0xF802.
Statut ConvNumSerOrb_AcciiDec2Hex(const char* pcTexte, uint8_t* pucNumSerie);

// The digests (usage 1 insured person, 2 professional) and the batch digest.
Statut usCalculerHashFacture(uint8_t ucUsage, const char* pcNumSerie, const uint8_t* pZDataIn,
                             uint64_t szTailleDataIn, uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
Statut usCalculerHashLot(const char* pcNumSerie, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

// The insertions (usage 1 insured person, 2 professional) and the batch insertion.
Statut usAjouterSignatureDansFacture(uint8_t ucUsage, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                     uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
Statut usAjouterSignaturePSLot(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                               uint64_t* pszTailleDataOut);

// The part's records followed by the 'D' or 'E' run of the signature, in a new block of the
// common allocator: 0, 0xF802 (a signature of 65536 bytes or more), 0xF801.
Statut usAjouterSignatureDF(char cType, const uint8_t* pucEnr, uint64_t ulLgEnr, const uint8_t* pucSignature,
                            uint64_t ulLgSignature, uint8_t** ppucNouveaux, uint64_t* pulLgNouveaux);
// The batch's records followed by the 'F' run of the block, in a new block of the common
// allocator: 0, 0xF801.
Statut usAjouterTypeFDLot(const uint8_t* pucLot, uint64_t ulLgLot, const uint8_t* pucBloc, uint64_t ulLgBloc,
                          uint8_t** ppucNouveau, uint64_t* pulLgNouveau);

// The outside signature's checks: a CMS of the content (detached) whose single signer uses
// SHA-256 and whose signer certificate, carried by the CMS, passes the CPS certificate checks for
// the flux type. 0 or 0xFF28 with a trace saying which check failed.
Statut usVerifierSignatureExterne(const uint8_t* pucCms, uint64_t ulLgCms, const uint8_t* pucContenu,
                                  uint64_t ulLgContenu, char cTypeFlux);

}  // namespace kob
