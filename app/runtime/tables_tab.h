#pragma once
// Reference table files (.tab): the application's small text tables (specialities, regimes,
// tariffs, holidays, code lists...), one record a line, read and rewritten through one engine
// that knows no table by name and no column by meaning.
//
// File layout (bytes kept as they are, Windows-1252):
//
//   line 1     title (free text)
//   line 2     "Version: " and the version text
//   line 3     "#DEBUT"
//   line 4...  data lines
//   last       "#FIN"
//
// Lines are written ended by CR LF. On reading, a CR ends a line, an LF is skipped wherever it
// stands, and the end of the data ends a last line that holds at least one byte (a file with LF
// line ends only is one line). Lines are numbered from 1 and every line counts, the header lines
// included. A line splits into columns at every ',' and '+'; column 0 is the key. An empty
// column ends the list: it and every column after it read as empty, and a column that the line
// lacks is "absent".
//
// Lookups keep at most 1 022 bytes of a line, the block reads 254, a rewrite 1 023.
//
// Key matching: same length, and at each position equal bytes or a '?' on either side. Extended
// matching (criteria, separator reads) adds that a trailing '*' on either side compares only the
// bytes before it.
//
// Path of a table: "<tables directory>/<name>.tab" (the directory that the configuration load
// keeps for key "Tables" of "Répertoires"); while an alternative folder is set,
// "<folder>/<name>" (the name then carries its extension). A trailing '/' of either folder is
// dropped. Without an alternative folder, a missing tables directory fails every operation.
//
// One engine state for the process (current line, line-remembered flag, the column list of the
// last line read, the alternative folder); no lock: one thread at a time. Every lookup reads the
// whole file through one file slot and one memory-file slot, held for its own duration only.
//
// Results: 1 for success (found), 0 otherwise, unless said. `sortie` and `taille`: a caller
// buffer; a text copied into it keeps at most taille - 1 bytes and is always terminated.
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Lookups.

// Clears the state (current line 0, flag off), finds the first line whose key matches the code
// and copies its column n (an absent column gives an empty text and still 1).
int Table_Lire(const char* code, uint64_t longueur, int32_t colonne, const char* table,
               char* sortie, uint64_t taille);
// Table_Lire with the number written on two digits with a leading zero.
int Table_LireCode(int32_t numero, int32_t colonne, const char* table, char* sortie,
                   uint64_t taille);
// The same search over the lines after the current line, the state not cleared first.
int Table_ChercherSuivante(const char* code, uint64_t longueur, int32_t colonne,
                           const char* table, char* sortie, uint64_t taille);
// Column n of the remembered line; 0 with an empty text when the line has no column n. When no
// line is remembered, the line whose number is the current line is read first.
int Table_LireColonne(int32_t colonne, const char* table, char* sortie, uint64_t taille);
// Reads the line whose number is the current line, remembers it and copies its column n
// (absent: an empty text); 0 when the file has fewer lines.
int Table_LireLigne(int32_t colonne, const char* table, char* sortie, uint64_t taille);
// The line of the code whose validity period contains `date` (AAAAMMJJ): columns c and c + 1
// hold the start and end as JJ/MM/AA (the period includes both ends); a line with a missing or
// empty date is taken as it stands. Copies column n of the line taken.
int Table_LirePeriode(const char* code, uint64_t longueur, int32_t colonne, const char* table,
                      char* sortie, uint64_t taille, int32_t colonneDate, uint64_t date);
// The same over the lines after the current line (the line found by the last lookup), the state
// not cleared first: the next line of the code whose period holds the date; 0 when none.
int Table_LirePeriodeSuivante(const char* code, uint64_t longueur, int32_t colonne,
                              const char* table, char* sortie, uint64_t taille,
                              int32_t colonneDate, uint64_t date);
// The first line whose column n key-matches `valeur`. `sortie` receives the line's column list
// (NUL-separated, ended by an empty text; read as a text, it is the key), cut to taille - 1.
int Table_ChercherParColonne(const char* valeur, int32_t colonne, const char* table,
                             char* sortie, uint64_t taille);
// The same with both sides upper-cased ('a'-'z' only); the value is cut to 255 bytes.
int Table_ChercherParColonneMaj(const char* valeur, int32_t colonne, const char* table,
                                char* sortie, uint64_t taille);
// The same as Table_ChercherParColonne over the lines after the current line.
int Table_ChercherParColonneSuivante(const char* valeur, int32_t colonne, const char* table,
                                     char* sortie, uint64_t taille);
// The first line that meets every criterion: `valeurs` and `colonnes` are parallel lists, ended
// by the first null value or the first negative column. A run of consecutive criteria on one
// column passes when any of its values matches (extended matching). An empty list accepts the
// first line. `sortie` as for Table_ChercherParColonne.
int Table_ChercherCriteres(const char* const* valeurs, const int32_t* colonnes,
                           const char* table, char* sortie, uint64_t taille);
int Table_ChercherCriteresSuivant(const char* const* valeurs, const int32_t* colonnes,
                                  const char* table, char* sortie, uint64_t taille);
// A variant of Table_Lire that splits lines at `separateur` only and, in mode 1, accepts a line
// whose key occurs inside the code; other modes use extended matching.
int Table_LireSeparateur(const char* code, uint64_t longueur, int32_t colonne, const char* table,
                         int32_t mode, char separateur, char* sortie, uint64_t taille);

// State after a search: Table_Lire, Table_LireCode, Table_ChercherParColonne(Maj),
// Table_ChercherCriteres and Table_LireSeparateur set the current line to the line found, or to
// the number of lines read when none is; the flag is then on (after a failure the buffer holds
// the last line). The ...Suivante/...Suivant forms change the current line and the flag only
// when they find a line.
uint32_t Table_LigneCourante();
// Sets the current line and turns the line-remembered flag off.
void Table_PositionnerLigne(uint32_t ligne);
// Sets the alternative folder (at most 1 023 bytes); an empty text or null goes back to the
// tables directory.
void Table_DefinirFichier(const char* dossier);
const char* Table_FichierDefini();
// 1 when the table file exists as a regular file.
int Table_Existe(const char* table);

// ---------------------------------------------------------------------------------------------
// Modifications. Each streams the whole file into a copy beside it, named like the table with
// its last character replaced by '_' ("Special.ta_"), every line ended by CR LF; the copy then
// replaces the table in one rename. A failed read or write removes the copy and leaves the table
// as it was (0).

// Replaces column n (0: the key) of the current line and writes the line back with ','
// between columns, every other column kept (empty ones and those after them included); a line
// without column n is written back unchanged. 1 when the file has the current line.
int Table_ModifierColonne(int32_t colonne, const char* table, const char* valeur);
// Inserts after the current line a line of k columns reading "Néant" (k = 0: as many as the
// current line has); the line buffer then holds that line and the flag is on; the current line
// does not change. 1 when the file has the current line.
int Table_InsererLigneVide(const char* table, int32_t colonnes);
// Replaces column n of the remembered line in the line buffer only; 1 when the line has column
// n (always for n = 0).
int Table_ModifierColonneMemoire(int32_t colonne, const char* valeur);
// Replaces the current line by the remembered line, columns joined by ','.
int Table_EcrireLigne(const char* table);
// Removes the current line.
int Table_SupprimerLigne(const char* table);
// Creates the file with its four lines: title (at most 253 bytes), "Version: " and the version
// (at most 244 bytes), "#DEBUT", "#FIN". An existing file is left as it is and gives 1.
int Table_CreerFichier(const char* table, const char* version, const char* titre);
// Copies the file to the same path with its last four characters replaced by ".bak"; an
// existing backup is kept unless `remplacer` is set.
void Table_Sauvegarder(const char* table, int32_t remplacer);
// Removes the table file; 1 when it existed.
int Table_Supprimer(const char* table);
// Writes the table under the new name (same folder and extension rule) with its first line
// replaced by the title and its second by "Version: " and the version, then removes the old
// file.
int Table_Renommer(const char* table, const char* nouveauNom, const char* version,
                   const char* titre);
// When the first line differs from the title, puts the title and "Version: " + version in front
// of the file. 0 only when the title is there and the third line is not "#DEBUT", or when the
// rewrite fails; else 1 (also when the file cannot be opened).
int Table_AjouterEntete(const char* table, const char* version, const char* titre);

// ---------------------------------------------------------------------------------------------
// Blocks: the data lines are those after a line whose key is "#DEBUT" and before the next line
// whose key is "#FIN"; a later "#DEBUT" opens the block again.

// Reads "<tables directory>/<name>.tab" whatever the alternative folder. Empties `sortie`, then
// appends the key of every data line, separated by '+'; each '+' and each key only when it fits
// in what is left. 1 when the file has a "#DEBUT" line.
int Table_LireBloc(const char* table, char* sortie, uint64_t taille);
// Gets the column list (NUL-separated, ended by an empty text) of a data line; its result is
// ignored.
using Table_TraiterLigne = int (*)(const char* colonnes);
// Calls `traiter` for every data line (in the alternative folder when one is set). When
// *premiereLigne is 0 it is set to the number of the line after the first "#DEBUT" line;
// *dernierIndice is set to the number of lines of the file minus 1. 1 when the file has a
// "#DEBUT" line.
int Table_ParcourirBloc(const char* table, uint32_t* premiereLigne, int32_t* dernierIndice,
                        Table_TraiterLigne traiter);
