#pragma once
// Translation of an invoice part formatted into 128-byte B2 records back into a zone of groups
// and fields (KOB_TraduireFSE), the reverse of the invoice formatting.
//
// The control script "KOB_TRD_CtrlB2" checks the caller's zone ("ZoneEntree") and writes the
// part to translate into the work zone ("ZoneTampon"): one group holding three blocks, its
// complement block, its destination-organisation block and its B2 records. It names them in six
// translation parameters (ParametresSortie 0 to 5). Table 970 then chooses, for function 9, the
// table-driven engine (mode 2, also when the function has no row) or a translation script
// (mode 1, writing into "ZoneSortie").
//
// The engine works in one output block sized beforehand:
//   size      a counting scan of the records (table 601 tests) plus every system group (kind 1
//             of table 600), each at the largest size tables 100 and 101 give it;
//   skeleton  empty groups: system groups of placement 1, the groups the tests create record by
//             record, system groups of placement 2 (before their first occurrence), then 3;
//   filling   the groups of zero or one occurrence from the single blocks (complement block,
//             destination block, records "2", "5" and the first "4" of each complement), then
//             the super-groups (1600-1699 open an occurrence, 1700-1899 and 2000-2299 belong to
//             it, 1900-1999 end the walk) in step with the act records "4".
// Table 605 says what goes into which field; a field that already holds a value keeps it.
//
// Every offset and length a table or a script gives is checked against the record, the block,
// the value table 604 or the CRL field before bytes move: a row reaching outside is a table
// error (0xFFFF), never a read or a write past its bytes; a condition reaching outside a record
// does not hold. Traces: category "KOB", module 10 (7 for the entry point, 8 for the sizes, 9
// for the empty groups).
#include <cstddef>
#include <cstdint>
#include <string>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_TRADUIRE_FSE = 6;  // input groups of table 100
inline constexpr uint16_t FONCTION_SCRIPT_TRD = 9;   // row of table 970
inline constexpr uint8_t MODE_SCRIPT = 1;
inline constexpr uint8_t MODE_NATIF = 2;
inline constexpr const char* SCRIPT_CONTROLE_TRD = "KOB_TRD_CtrlB2";
inline constexpr const char* SCRIPT_AFFECTATION_TRD = "KOB_TRD_AffectSpecif";
inline constexpr uint64_t TAILLE_ZONE_SORTIE_SCRIPT = 10;
inline constexpr std::size_t LG_VALEUR_SCRIPT_MAX = 127;

// Kinds of table 600, placements of a system group, sources and types of table 605.
inline constexpr uint8_t SORTE_SYSTEME = 1;
inline constexpr uint8_t PLACEMENT_DEBUT = 1;
inline constexpr uint8_t PLACEMENT_MILIEU = 2;
inline constexpr uint8_t PLACEMENT_FIN = 3;
inline constexpr uint8_t BLOC_COMPLEMENT = 1;
inline constexpr uint8_t BLOC_ORGANISME = 2;
inline constexpr uint8_t AFF_CONSTANTE = 0;
inline constexpr uint8_t AFF_COPIE = 1;
inline constexpr uint8_t AFF_COPIE_SI_NON_BLANC = 3;
inline constexpr uint8_t AFF_DATE6 = 4;
inline constexpr uint8_t AFF_DATE8 = 9;
inline constexpr uint16_t GROUPE_PRESTATIONS_CINQ = 1720;

// The six translation parameters the control script leaves (module-global, kept until the next
// control), and the count of act records "4" (complement "A" or blank) of the last filling,
// which goes to the script assignments (at most 255).
struct ParametresTRD {
  uint16_t usGroupe_FSE = 0;
  uint8_t ucNum_Champ_CMPLTFSE = 0;
  uint8_t ucNum_Champ_ORGDEST = 0;
  uint8_t ucNum_Champ_FSEB2 = 0;
  uint8_t ucId_Grp_CRL = 0;
  uint8_t ucLg_Grp_CRL = 0;
};
ParametresTRD& parametres_trd();
uint8_t& ucNbrePresT();

// The output block of the engine: its bytes, its capacity, and the end of the data written.
struct SortieTRD {
  uint8_t* octets = nullptr;
  uint64_t capacite = 0;
  uint64_t fin = 0;
};

// The source of an assignment: its identity (first byte 1 or 2 for a block, else the record's
// type and complement) and its bytes.
struct BlocSource {
  char identite[2] = {0, 0};
  const uint8_t* octets = nullptr;
  uint64_t longueur = 0;
};

// ---- Sizes (module 8) --------------------------------------------------------------------------
// The largest coded size of a group of tables 100 and 101 (0, and 0xFFFF with size 0 for a
// group the dictionary lacks).
Statut taille_max_groupe_trd(uint16_t usIdGroupe, uint64_t* pszTaille);
// The counting scan plus the system groups.
Statut usMEMCalculeTailleSortieTRD(ZData tZDataIn, uint64_t* pszTaille);
// The output block of that size into *ptZDataOut (capacity 1); 0xFFFF for a size of 0.
Statut usMEMCalculeEtAlloueZoneSortieTraduireFSE(ZData tZDataIn, ZData* ptZDataOut);

// ---- Skeleton --------------------------------------------------------------------------------
// The scan of the records: pass 1 adds the sizes of the groups the tests would create into
// *pszTaille, pass 2 creates them. 1 when the records end without a record "5".
Statut usTRDBalayageB2(ZData tZDataIn, SortieTRD& sortie, uint8_t ucPassage, uint64_t* pszTaille);
// 0 when the test row, respectively the condition, holds for the record; 1 otherwise.
uint8_t bTrdVerifieTest(const uint8_t* pucEnregistrement, uint16_t usIndiceTest);
uint8_t bTrdVerifieCondition(const uint8_t* pucEnregistrement, uint8_t ucNumCondition);
// The system groups of one placement (1, 2 for the middle, 3).
Statut usTRDAddSqGrpSys(SortieTRD& sortie, uint8_t ucPlacement);
// An empty group appended at the end, or inserted at a position; 1 for a group table 100 lacks,
// 0xFFFF when it does not fit.
Statut usTRDAddSqGrpDsDataOut(uint16_t usIdGroupe, SortieTRD& sortie);
Statut usTRDInsertSqGrpDsDataOut(uint16_t usIdGroupe, SortieTRD& sortie, uint64_t szPosition);
Statut usTRDCreerSqueletteGroupesOut(ZData tZDataIn, SortieTRD& sortie);
// The whole native translation of the work zone into the caller's output (pointer and size).
Statut usTRDMEFGroupesOut(ZData tZDataIn, uint8_t** ppucSortie, uint64_t* pszTailleSortie);

// ---- Filling ---------------------------------------------------------------------------------
Statut usTRDRenseignerGroupesZeroUn(ZData tZDataIn, SortieTRD& sortie);
Statut usTRDRenseignerSuperGroupes(ZData tZDataIn, SortieTRD& sortie);
Statut usTRDAffecterFromBlocUnique(const BlocSource& source, SortieTRD& sortie);
// The assignment rows of the row (group, sub-index, kind) of table 600 on the occurrence of the
// group that starts at szPosGroupe.
Statut usTRDAffecterDsGrpOut(uint16_t usIdGroupe, uint8_t ucSousIndice, uint8_t ucSorte,
                             uint64_t szPosGroupe, const BlocSource& source, SortieTRD& sortie);
Statut usTRDAffecterNumPrestInGrp(uint32_t ulOccurrence, uint16_t usIdGroupe, uint64_t szPosGroupe,
                                  SortieTRD& sortie);
// YYMMDD (type 4) or YYYYMMDD (type 9) into 12 characters YYYYMMDD0000: 0; 1 when the first six
// characters are "000000" (nothing to write); 0xFFFF for another type.
Statut usTRDDateInDate12(const uint8_t* pucSource, uint8_t ucType, char* pcDate12);
// The script assignment: its status, and on 0 the value to write.
Statut usSCRIPT_TRDAffectSpecif(uint16_t usIdGroupe, uint8_t ucNbrePres, uint8_t ucCible,
                                uint8_t ucType, const uint8_t* pucValeur, uint8_t ucLongueur,
                                std::string* pValeur);

// ---- Scripts -----------------------------------------------------------------------------------
// Runs the control script and reads the six parameters.
Statut usTRDControleDataIn();

}  // namespace kob

// The exported translation; the output zone is freed with KOB_LibererZoneMem.
THELVANE_EXPORT uint16_t KOB_TraduireFSE(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
