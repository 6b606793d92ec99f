#pragma once
// KOB_SignerLotCPS: the health professional's signature of a batch with the CPS card, and the
// batch operations that the batch hash and the insertion of a batch signature made elsewhere use
// too.
//
// Input zone (one block): group 11 (batch of FSE) or 91 (batch of DRE), never both, field 1 the
// batch's B2 records (the last the closing type-6 record), field 2 its invoice HMAC; group 16,
// field 1 the batch's rank in its series ('4' inside, '5' first, '6' last, '7' single), fields 2
// and 3 present.
//
// Type-6 record, as the signature fills it:
//   1-9    professional identifier, used when 87 is blank     54      flux type ('R', 'T', 'D')
//   10-12  three digits                                        60-71   approval number
//   87-95  professional identifier (nine '0' when blanked)     96-99   0xFF
//   100-103 the CPS card's serial number (from its certificate) 104-119 0xFF
//   120-126 0x00                                               127     ' ' unsigned, 0x7E signed
//
// The bytes the card signs: the updated type-6 record; then, for each record of the batch (the
// configuration article inserted), a 'D' or 'E' record whole and a type-5 record's
// certification zone (its bytes 96-127); then the configuration article. The CMS (the card's
// certificate in it) takes the distinct certificates of the invoices' Z runs, which leave the
// batch; the F run of the CMS is appended and the batch gets its new HMAC.
//
// Series (module state bSerieEnCours): a first batch opens a series, a last one closes it, a
// batch inside needs one open, a first or single one needs none open (0xFB05). A failure other
// than 0xFB05 puts the state back as it was.
//
// Names and the holder code are held in 256 characters: a longer text is refused (0xF802),
// never cut. The holder code goes to the card management only.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

// One input zone (sNbZDataIn must be 1: 0xF802 otherwise), given by its address and its size; the
// output goes in arrays whose room *psNbZDataOut gives on entry (the number of zones written on
// return).
THELVANE_EXPORT uint16_t KOB_SignerLotCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                          const char* pcCodePorteur, uint8_t ucNumeroSituation, int16_t sNbZDataIn,
                                          const uint8_t* pZDataIn, uint64_t szTailleDataIn, int16_t* psNbZDataOut,
                                          uint8_t** TZDataOut, uint64_t* TTailleZoneOut);

namespace kob {

inline constexpr Statut KOB_ERR_SERIE_LOT = 0xFB05;
inline constexpr Statut KOB_ERR_GROUPE_LOT_ABSENT = 0xB00B;
inline constexpr Statut KOB_ERR_GROUPE_16_ABSENT = 0xB010;
inline constexpr uint16_t GROUPE_RANG_LOT = 16;
inline constexpr uint16_t GROUPE_CONDENSAT_LOT = 17;
inline constexpr uint8_t USAGE_SIGNER_LOT = 1;
inline constexpr uint8_t MARQUE_LOT_SIGNE = 0x7E;
// Capacities of group 16's fields 2 and 3 as the batch data copies them.
inline constexpr std::size_t LG_CHAMP_GROUPE16 = 256;

// The batch data of the input zone.
struct DonneesLot {
  char cTypeFlux = 0;
  char cRang = 0;
  uint8_t aucChamp2[LG_CHAMP_GROUPE16] = {};
  uint64_t ulLgChamp2 = 0;
  uint8_t aucChamp3[LG_CHAMP_GROUPE16] = {};
  uint64_t ulLgChamp3 = 0;
  char acTroisChiffres[4] = {};
  char acIdPS[10] = {};
  char acNumAgrement[13] = {};
};

// Usage 1 also requires group 16. *pbLotFSE 1 for group 11, 0 for group 91.
Statut usControlesEntreeSignerLot(uint8_t ucUsage, const uint8_t* pucZone, uint64_t szTaille, uint8_t* pbLotFSE);
// Reads the batch data of the group of *bLotFSE*: 0xFB04 without a type-6 record, 0xFB0A when it
// is signed already, 0xF802 for a group-16 field longer than its place.
Statut usRecupDataEntreeSignerLot(const uint8_t* pucZone, uint64_t szTaille, uint8_t bLotFSE, DonneesLot* pDonnees);
// The series rules for the rank character's value (4 to 7); 0 or 0xFB05.
Statut usVerifieSerieEnCours(uint8_t ucRangLot);
// A new zone (one block, common allocator) holding the group with field 1 = the input group's
// field 1 with the article inserted before its first type-6 record.
Statut usLOTAjSPDataOut(uint16_t usGroupe, const uint8_t* pucArticle, uint64_t ulLgArticle, ZData* ptZDataSortie,
                        ZData tZDataEntree);
// Fills the last record of field 1 of the group (see the table above) and copies it out.
Statut usMAJType6(uint16_t usGroupe, const uint8_t* pucNumSerie, uint8_t bIdentifiantBlanc, uint8_t ucMarque,
                  uint8_t* pucType6, ZData tZData);
// The bytes the card signs (system allocator; the caller frees them).
Statut usCreatBufASigner(ZData tZData, uint16_t usGroupe, const uint8_t* pucArticle, uint64_t ulLgArticle,
                         const uint8_t* pucType6, uint8_t** ppucBuffer, uint64_t* pulLgBuffer);
// Moves the distinct certificates of the batch's Z runs into the CMS (system allocator, grown),
// leaving out the signer's; the batch shrinks by the runs removed.
Statut usExtraireCertificatsFactures(uint8_t** ppucCms, uint64_t* pulLgCms, uint8_t* pucLot, uint64_t* pulLgLot,
                                     const uint8_t* pucCertSignataire, uint64_t ulLgCertSignataire);
// The next certificate from the offset (a multiple of 128), its run removed from the batch; no
// certificate (null, length 0) when none is left. 0xFFFF for an offset off a record, 0xFF28 for a
// malformed run.
Statut usExtraireProchainCertificat(uint8_t* pucLot, uint64_t* pulLgLot, uint64_t* pulOffset, uint8_t** ppucCert,
                                    uint64_t* pulLgCert);
// The output zone: the group with field 1 = the records, field 2 = their invoice HMAC, and with a
// 32-byte hash group 17 after it. One block of the common allocator.
Statut usCreationZoutLot(uint16_t usGroupe, const uint8_t* pucLot, uint64_t ulLgLot, const uint8_t* pucHash,
                         uint8_t** ppucSortie, uint64_t* pulLgSortie);
// With flag 1: fleet tracking's processing ended, the two zones' blocks and the article released.
Statut usRAZDonneesParc(uint8_t ucDrapeau, ZData* ptZData1, ZData* ptZData2, uint8_t** ppucArticle);

// The fleet-tracking configuration data of the open series (common allocator).
struct EtatSignatureLot {
  uint8_t* pcDataOutSSP = nullptr;
  uint64_t szTailleSSP = 0;
};
EtatSignatureLot& etat_signature_lot();

// The reader layer's check of the resources of a reader terminal, in one table so that tests can
// put a check of their own in place while the reader layer is not built.
struct ServicesSignatureLot {
  Statut (*controle_trelm)(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcLibelle);
};
const ServicesSignatureLot& services_signature_lot();
namespace essai {
// Null restores the reader layer's own check.
void remplacer_services_signature_lot(const ServicesSignatureLot* services);
}  // namespace essai

}  // namespace kob
