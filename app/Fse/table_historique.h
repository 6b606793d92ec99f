#pragma once
// The history table behind the history and base lists: one process-wide dynamic array of rows,
// each row a string list whose items are the cells, numbered from 0. Every filler frees the
// previous table with its rows and starts a new, possibly empty, one; the table then lives until
// the next filler. The lists read it on the worker thread after the filler returns.
//
// Export_debug.csv (interface directory): the rows of a table, cells joined by ';' with no
// quoting, each row ended by CR LF, Windows-1252 text as held. The file holds patients' and
// practitioners' data: it is written whole to a private temporary file (0600) and renamed.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "conteneurs.h"

// The current table (null before the first filler).
Tableau* TableHistorique_Lire();
// Frees the current table with its rows and puts a new empty one in its place; the new table,
// null when memory lacks.
Tableau* TableHistorique_Renouveler();
// Frees the current table; nothing is left in place.
void TableHistorique_Liberer();

// A new empty table of string lists (freed with Tableau_Detruire, which frees its rows).
Tableau* Tableau_CreerLignes();
// Appends a row of the given cells; 1, or 0 when memory lacks (nothing appended).
int32_t Tableau_AjouterLigne(Tableau* table, std::initializer_list<std::string_view> cellules);
int32_t Tableau_AjouterLigne(Tableau* table, const std::vector<std::string>& cellules);
// Cell n of row `ligne` ("" when either is out of range).
std::string_view Tableau_Cellule(const Tableau* table, int32_t ligne, int32_t n);
// The number of cells of row `ligne` (0 out of range).
int32_t Tableau_NombreCellules(const Tableau* table, int32_t ligne);
// Orders the rows by cell n, bytewise ascending; rows with equal cells keep their order.
void Tableau_TrierLignes(Tableau* table, int32_t n);

// The CSV text of a table as Export_debug.csv holds it.
std::string Tableau_TexteCSV(const Tableau* table);
// Writes Export_debug.csv of the interface directory from the table: a null table writes
// nothing (0); an empty table writes an empty file. 1 written, 0 not (nothing reported).
int32_t Tableau_ExporterCSV(const Tableau* table);
