#pragma once
// The batch formatting KOB_FormaterLot: one input zone holding the secured invoices of a batch
// and the batch's data becomes the batch's output groups, among them the batch group (11 for a
// batch of FSE, 91 for a batch of DRE) whose field 1 holds the B2 records of the whole batch and
// whose field 2 starts with the seal: the HMAC-SHA-256 of field 1 under the invoice integrity
// key, which the batch signature checks before it signs.
//
//   1. "ZoneEntree" (the input block, mode 1) checked against the data dictionary;
//   2. the script KOB_LOT_RechTypeLot_CtrlLot gives the batch parameters (kept until the next
//      batch): type, FSE or DRE, function code, the invoice and CRL groups, the invoice count;
//   3. KOB_LOT_CtrlB2 checks the invoices' records (it may write 32 bytes per invoice into
//      "ZoneCertif") and returns one calculated value per row of table 310;
//   4. the output engine writes, for the rows of table 300 of the function code in order, the
//      groups and fields whose portions (table 301) come from an input field (a name of
//      professional, value type 0x1B, folded to capitals, digits and spaces), a calculated
//      value, or a default value that KOB_LOT_MefLot turns into the final text; the output is
//      sized beforehand from the tables (a portion of output length 0 stands for the invoices'
//      bytes plus two B2 records) and only the blocks written are kept;
//   5. the seal, written only into a field 2 that has room for its 32 bytes.
//
// On failure the outputs are cleared. In every case, a file lock still held by the framework
// (fleet tracking's history file) is released before the operation returns. Traces: module 7.
#include <cstdint>
#include <string>
#include <vector>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

THELVANE_EXPORT uint16_t KOB_FormaterLot(int16_t sNbZDataIn, uint8_t** TZDataIn,
                                         uint64_t* TTailleZoneIn,
                                         int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                         uint64_t* TTailleZoneOut);

namespace kob {

inline constexpr const char* FONCTION_TYPE_LOT = "KOB_LOT_RechTypeLot_CtrlLot";
inline constexpr const char* FONCTION_CTRL_B2 = "KOB_LOT_CtrlB2";
inline constexpr const char* FONCTION_MEF_LOT = "KOB_LOT_MefLot";
inline constexpr const char* NOM_ZONE_CERTIF = "ZoneCertif";

inline constexpr uint16_t GROUPE_LOT_FSE = 11;
inline constexpr uint16_t GROUPE_LOT_DRE = 91;
// Bytes of the invoice analysis zone per invoice.
inline constexpr uint64_t LG_ANALYSE_FACTURE = 32;
// Value types of table 301: a name of professional, folded; a value the caller would pass.
inline constexpr uint8_t TYPE_NOM_PS = 0x1B;
inline constexpr uint8_t TYPE_DONNEE_APPELANT = 0x1C;

// The batch parameters and calculated values: module-global, set by each batch and kept until
// the next (bLotFSE is also the batch hash's and the batch signature's).
struct ParametresLot {
  char uc_VG_TypeLot = 0;
  bool bLotFSE = false;
  uint8_t ucCodeFonct = 0;
  uint16_t uiGroupe_FAC = 0;
  uint16_t uiGroupe_CRL = 0;
  uint16_t uiGroupe_Signataire = 0;
  uint16_t uiGroupe_Caract_Lot = 0;
  uint16_t uiGroupe_Lot_Out = 0;
  bool bSecuriser = false;
  uint16_t usNbFactures = 0;
  // One value per row of table 310, in row order.
  std::vector<int64_t> valeurs_calculees;
};
ParametresLot& parametres_lot();

Statut usLOTFormaterLot(ZData* ptZDataOut, ZData tZDataIn);
Statut usSCRIPT_LOT_RechTypeLot_CtrlLot();
Statut usLOTAnalyseFSE(uint16_t usNbFactures, uint64_t szTailleAnalyse, uint8_t* pucAnalyse);
Statut usLOTMEFDataOut(uint64_t ulLgDonnees, const uint8_t* pucDonnees, uint64_t ulLgAppelant,
                       ZData* ptZDataOut, ZData tZDataIn);
Statut usSCRIPT_LOT_MefLot(char cTypeLot, uint8_t* pucTypeValeur, uint8_t* pucLgFixe,
                           std::string* pValeur, uint64_t* pulLgValeur);
// Folds every byte in place (Latin-1 in; capitals, digits and spaces out); always 0.
Statut usLOTConverEtenduEnAlpha(uint8_t* pucTexte, uint64_t ulLongueur);
// The seal of the batch group of the output.
Statut usLOTSceller(ZData tZDataOut, uint16_t usGroupeLot);

}  // namespace kob
