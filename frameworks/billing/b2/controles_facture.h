#pragma once
// The controls of the input zone of an invoice formatting, run in a fixed chain by usFSEControle
// before any B2 record is built; the first failure ends the chain and is its status:
//
//    1. the securing mode is in table 530                         0xF802
//    2. the invoice type is '1' (FSE), '2' (DRE) or '3' (both)    0xF802
//    3. the syntax of the memory zone "ZoneEntree"                (common services' status)
//    4. the framing of the zone; the groups of table 102 are removed in place, "ZoneEntree" is
//       registered again over the shortened bytes                 0xF810, 0x0001
//    5. the format of "ZoneEntree" against the dictionary         (common services' status)
//    6. the groups table 100 lists for function 99 are there      0xB000 + group
//    7. the professional family, from the script KOB_FACRechercherFamillePS
//    8. the exclusive sets of the family (244, 245)               0xF900 + n, 0xB000 + base
//    9. the walk of the expected structure (240 to 243), with the incompatible groups (256),
//       the groups an act makes mandatory (257) and the invoice size in B2 records (294, 295,
//       script KOB_FACT_CtrlNbType4)                              0xB000 + g, 0xA000 + n,
//                                                                 0xF900 + n, 0xF901, 0xFFFF
//   10. step 1 of table 970 (type, length, presence, value)       the script's status
//   11. step 6 of table 970 (coherence between zones)             the script's status
//
// n is the ordinal of a group in the zone (from 1), capped at 255 in a status. The run-time
// columns of tables 243 (mandatory flags), 256, 257 (presence) and 294 (counting states) are
// rewritten by the controls. Traces in category "KOB", module 6.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr const char* NOM_ZONE_ENTREE = "ZoneEntree";
inline constexpr const char* FONCTION_FAMILLE_PS = "KOB_FACRechercherFamillePS";
inline constexpr const char* FONCTION_CTRL_NB_TYPE4 = "KOB_FACT_CtrlNbType4";
inline constexpr uint8_t FONCTION_FORMATAGE_FACTURES = 99;
inline constexpr uint16_t ETAPE_TYPE_LG_PRESENCE_VALEUR = 1;
inline constexpr uint16_t ETAPE_COHERENCE_INTER_ZONES = 6;
inline constexpr Statut KOB_STRUCTURE = 0xF900;

Statut usFSEControle(char cModeSecur, char cTypeFactures, uint8_t* pucFamillePS,
                     uint16_t* pusNumZoneEntree, ZData* ptZDataIn);

Statut usFSEControlerModeSecurisation(char cModeSecur);
Statut usFSEControlerTypeFactures(char cTypeFactures);
// The framing of the groups of a buffer and the removal, in place, of the groups of table 102;
// *pulLongueur becomes the length left. 0, 0xF810, or 1 for a group running past the data.
Statut usCTRetirerGroupesNonTraites(uint8_t* pucDonnees, uint64_t* pulLongueur);
// The same over the one-block input zone, whose size is updated; "ZoneEntree" is registered
// again over the bytes left when they changed.
Statut usCTCtrlFormatGrpNonTraite(uint16_t* pusNumZoneEntree, ZData* ptZDataIn);
Statut usFSERechercherFamillePS(uint8_t* pucFamillePS);
Statut usFSEControlerGrpExcl(uint8_t ucFamillePS, ZData tZDataIn);
Statut usFACTMajOccGrpObl(uint8_t ucFamillePS, uint16_t usIdGroupe, uint8_t ucValeur);
Statut usFSEControlerStructureFSE(uint8_t ucFamillePS, ZData tZDataIn);
// The rule for an expected hyper- or super-group that is not the group read: optional, the
// element index moves on (0); mandatory, a status.
Statut usFSEControleGroupeLu(uint16_t usIdAttendu, uint16_t usIdLu, uint8_t ucObligatoire,
                             bool bZoneEpuisee, uint16_t usRang, uint8_t* pucIndice);
Statut usFSEControleTailleFacture(uint16_t usIdGroupe, uint8_t ucCritere, uint8_t ucFamillePS,
                                  uint16_t usRang, uint16_t* pusNbEnr, uint16_t* pusNbGroupes,
                                  uint16_t* pusNbUniques);
// Runs KOB_FACT_CtrlNbType4 with its arguments in this order.
Statut usSCRIPTFACTCtrlNbType4(uint16_t usNbEnr, uint16_t usNbGroupes, uint16_t usNbUniques,
                               uint8_t ucNonCompte, uint16_t usRang, uint8_t ucSorte,
                               uint8_t ucEtatComptage);
Statut usFSEControleGrpIncomp(uint16_t usIdGroupe, uint16_t usRang);
Statut usFSEControleGrpNivActeRdObl(uint16_t usIdGroupe, uint16_t usRang);
Statut usFSEControlerTypeLgPresenceValeur(char cModeSecur, char cTypeFactures);
Statut usFSEControlerCoherenceInterZones(char cModeSecur, char cTypeFactures,
                                         uint8_t ucFamillePS);

}  // namespace kob
