#pragma once
// Services that the frame of kobosx calls and that other stretches of the framework provide:
// the reader and output-group lookups of the reference tables, the invoice formatting and
// security (digests, output sizes of invoices and acknowledgements) and the reader layer and
// fleet tracking (file names and paths). They are declared here with their real interfaces; those
// that are not built yet are defined in non_disponible.cpp, which fails each call visibly.
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

// Output groups of batch and file functions (table 300) and the portions of their fields
// (table 301). Mode 1 first row of the function, any other mode the next row; 0 with the row,
// 1 when no row (is) left for the function.
Statut usGTGetFctGroupOut(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupeSortie,
                          uint8_t* pucTypeChamp, uint16_t* pusLgChamp, uint8_t* pucNbParam);
// Length of portion `ucRang` (from 1) of the current output-group row; 1 out of range.
Statut usGTGetLgChpSortie(uint8_t ucRang, uint8_t* pucLgChamp);

// Reader functions: super-groups (table 501, mode 1 first / 2 next), groups of the current
// super-group (502), configuration fields (503) and their sub-fields (504), plain fields (505).
Statut usGTGetLectSuperGroupe(uint8_t ucMode, uint8_t ucNumFonction, uint8_t* pucNbGroupes,
                              uint8_t* pucNbOccMax, uint8_t* pucInfoSuperGroupe);
Statut usGTGetLectGroupe(uint8_t ucRangGroupe, uint16_t* pusIdGroupe, uint8_t* pucModeTraitement,
                         uint8_t* pucNbChamps);
Statut usGTGetChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                       uint8_t* pucTypeChamp, uint8_t* pucNbSousChamps, uint8_t* pucNbOccMaxChamp,
                       uint16_t* pusInfoChamp);
Statut usGTGetSousChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint8_t ucRangSousChamp,
                           uint16_t* pusLgSousChamp, uint8_t* pucTypeSousChamp);
Statut usGTGetLectTypeLg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                         uint8_t* pucTypeChamp);

// Invoice formatting and security: the largest output of an invoice formatting for an invoice
// field of `szLgChampFacture` bytes, and of the translation of `szNbARL` acknowledgements.
Statut usMEMCalculeTailleSortieFSE(uint64_t szLgChampFacture, uint64_t* pszTaille);
Statut usMEMCalculeTailleSortieARL(uint64_t szNbARL, uint64_t* pszTaille);
// SHA-256 of the data into 32 bytes.
void SHA256_Condensat(const uint8_t* pucDonnees, uint64_t szLongueur, uint8_t* pucCondensat);

// Reader layer and fleet tracking: the name of file number `usNumero` of the file-name table
// (the text belongs to the table; 1 when the number is not in it), and the path
// "<directory>[/]<name>" allocated with the common allocator (1 for a null argument, 0xF801).
Statut usGetNomFichier(uint16_t usNumero, const char** ppcNom);
Statut usConstruireChemin(const char* pcRepertoire, const char* pcNom, char** ppcChemin);

// The lookups behind the output sizing, in one table so that tests can put rows of their own in
// place of the reference tables.
struct RecherchesTailles {
  decltype(&usGTGetFctGroupOut) fct_group_out;
  decltype(&usGTGetLgChpSortie) lg_chp_sortie;
  decltype(&usGTGetLectSuperGroupe) lect_super_groupe;
  decltype(&usGTGetLectGroupe) lect_groupe;
  decltype(&usGTGetChampCfg) champ_cfg;
  decltype(&usGTGetSousChampCfg) sous_champ_cfg;
  decltype(&usGTGetLectTypeLg) lect_type_lg;
};
const RecherchesTailles& recherches_tailles();
namespace essai {
// Null restores the reference tables' lookups.
void remplacer_recherches_tailles(const RecherchesTailles* recherches);
}  // namespace essai

}  // namespace kob
