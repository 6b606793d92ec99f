#pragma once
// The choice of one row of a table among those that match a main list of criteria and, when
// given, a second list (the rows of the second not already among the first): the practitioner's
// conventions when the complementary insurer of an invoice is determined. The candidates are
// recorded as warnings; with more than one, or when [Paramètres] `Voir_table` (default "O")
// reads 'O', the user picks one in the list dialog "Sélection de <libellé>", unless the command
// mode asks for automatic answers (bit 0x20), which take the first. The chosen row becomes the
// table engine's current row and is copied to the caller.
//
// Criteria are parallel lists of values and columns as Table_ChercherCriteres takes them, ended
// by a null value or a negative column; no second list is a null value list or a first column
// below 0. Display columns end with -1: the first is the row's title, the others follow it.
#include <cstdint>

// 1 a row was chosen (copied into `ligne`: the row's columns separated by NUL, ended by an
// empty text); 0 no row matched, or the user left the list without choosing.
int32_t Table_ChoisirLigne(const char* const* valeurs, const int32_t* colonnes,
                           const char* const* valeurs2, const int32_t* colonnes2,
                           const char* table, const char* libelle, char* ligne, uint64_t taille,
                           const int32_t* colonnes_vues);

// 1 when the table engine's current row is one of the `nombre` rows matching the criteria, the
// first being line `premiere`; the current row is left as it was.
int32_t Table_LigneParmiResultats(const char* const* valeurs, const int32_t* colonnes,
                                  const char* table, int32_t nombre, uint32_t premiere);
