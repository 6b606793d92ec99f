#pragma once
// The file formatting KOB_FormaterFichier: one input zone holding batches already formatted and
// signed, with the data of the file, becomes the file's output groups.
//
//   1. "ZoneEntreeFichier" (a copy of the input, mode 1) checked against the data dictionary;
//   2. the script KOB_FIC_CtrlZoneIn gives the file kind: 1 a file of FSE batches (CRF controls
//      of table 321, output rows of function code 2, destination data in group 12), any other
//      value a file of DRE batches (table 322, function code 46, group 92);
//   3. the CRF controls: each row says that a portion of a field of the CRF group must equal an
//      input field, both compared without their leading "0" characters (0xFC01 when they
//      differ, 0xFFFF when a field is missing or the portion leaves its field);
//   4. the script KOB_FIC_CtrlVolumeEtNbLots checks the volume and the number of batches;
//   5. the output, allocated once at the size of function code 2 for no data, zero-filled: one
//      group per row of table 300, one field per group made of the row's portions (table 301):
//      a default text, an input field or a part of it, a byte volume turned into a count of
//      128-byte records plus a fixed number, a destination type taken from field 6 of group
//      12/92 or, when that field is blank, from the regime code through table 320 (0x9006 plus
//      the number of fields before group 12/92 when the regime is not in the table);
//   6. the script KOB_FIC_MEFDataOut on the whole output, registered as "Fichier".
//
// The output size handed back is the allocated size. On failure the outputs are cleared.
// Traces: module 7.
#include <cstdint>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

THELVANE_EXPORT uint16_t KOB_FormaterFichier(const uint8_t* pZDataIn,
                                             uint64_t szTailleDataIn,
                                             uint8_t** pZDataOut,
                                             uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr const char* FONCTION_CTRL_ZONE_IN = "KOB_FIC_CtrlZoneIn";
inline constexpr const char* FONCTION_CTRL_VOLUME = "KOB_FIC_CtrlVolumeEtNbLots";
inline constexpr const char* FONCTION_MEF_FICHIER = "KOB_FIC_MEFDataOut";
inline constexpr const char* NOM_ZONE_ENTREE_FICHIER = "ZoneEntreeFichier";
inline constexpr const char* NOM_ZONE_FICHIER = "Fichier";

inline constexpr uint8_t FICHIER_FSE = 1;
inline constexpr uint8_t FONCTION_FICHIER_FSE = 2;
inline constexpr uint8_t FONCTION_FICHIER_DRE = 46;
inline constexpr uint16_t GROUPE_DESTINATION_FSE = 12;
inline constexpr uint16_t GROUPE_DESTINATION_DRE = 92;
inline constexpr uint8_t CHAMP_TYPE_DESTINATAIRE = 6;
// Value type of a destination type portion.
inline constexpr uint8_t TYPE_DESTINATAIRE = 0x0B;

inline constexpr Statut KOB_CRF_DIFFERENT = 0xFC01;
inline constexpr Statut KOB_REGIME_INCONNU = 0x9006;
inline constexpr Statut KOB_PORTION_SANS_VALEUR = 0x0001;

Statut usFICFormaterFichier(uint16_t usNumZoneEntree, ZData tZDataIn, ZData* ptZDataOut);
Statut usSCRIPTFICControleZoneIn(uint8_t* pucTypeFichier);
Statut usFICControleCRF(uint8_t ucTypeFichier, ZData tZDataIn);
Statut usSCRIPTFICControleVolumeEtNbLots(uint8_t ucTypeFichier);
Statut usFICMEFParamOut(uint8_t ucTypeFichier, ZData tZDataIn, ZData* ptZDataOut);
Statut usSCRIPTFICMEFDataOut(uint8_t* pucSortie, uint64_t szTailleSortie);

}  // namespace kob
