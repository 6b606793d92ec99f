#pragma once
// The import of a practice's conventions with complementary insurers (command 118): a CSV file
// chosen by the user (';'-separated, UTF-8 labels), each line asking to import (I), create (C),
// modify (M) or delete (S, and any other action) one row of the practitioner's conventions table
// ("<id>_Convention.tab", lines of more than 10 fields, the row from field 5) or groupings table
// ("<id>_Regroup.tab", the row from field 3). Fields 1 and 2 list the practitioner categories
// and specialities a line applies to ('+', ',' or '-' separated; empty: all). Each change is
// asked (title "Importation de conventions (n)") unless [Paramètres] `Conventions_confirmation`
// is N, and logged in "<id>_Convention_norme.log" or "<id>_Regroup_norme.log" beside the tables.
//
// Rows are matched on key fields: conventions CSV 5, 8, 9, 10, 11 against row 0, 3, 4, 5, 6;
// groupings CSV 3, 5, 7, 8 against row 0, 2, 4, 5 (an empty key field counts as "Néant").
// A row written by the import is the CSV fields from its base, an empty one "Néant", padded to
// 22 CSV fields with "Néant" for a convention, then the state field "X".
//
// The CSV's texts (keys, labels, the questions and the log) are converted to the table's
// Windows-1252: a character it has no byte for becomes '?', a byte that is not UTF-8 is kept as
// the Windows-1252 byte it is; a UTF-8 signature before the first line is dropped. The texts of
// a table row are Windows-1252 already and are shown and logged as they are.
//
// Safe forms:
// - a CSV line whose row would hold ',', '+', NUL or a field of more than 127 bytes, or whose
//   key starts with '#', is refused (nothing changed): the warning "Ligne <n> non importée ..."
//   is recorded under "Importation de conventions" and the CSV is kept; a value never adds a
//   column, a line or a "#FIN"; a line without any row field is ignored; an I, C or M line
//   whose table is missing, or whose row would be created in a table without "#FIN", is
//   reported and keeps the CSV the same way;
// - each table is copied to ".bak" before the import first rewrites it, and rewritten whole
//   through a temporary file and a rename; a table that gives no row is not rewritten; a table
//   or log that cannot be written is reported as an error ("Erreur d'écriture de <path>"),
//   which ends the import with the CSV kept;
// - the identifier that names the tables is a bare name (else the import refuses to start);
// - only the CSV file that was read, only after every line was walked and applied, is deleted.
#include <cstdint>

#include "conteneurs.h"

// Runs the import with the practitioner-card output zone. 1 when a file was processed; 0 when
// no file was chosen, its name does not end in ".csv"/".CSV", it is not a regular file that can
// be read ("Erreur de chargement convention - Fichier illisible") or the identifier is not a
// bare name (each reported under "Fonction Korum").
int32_t Conventions_Importer(int64_t fenetre, const uint8_t* zone, uint64_t taille);
// The same with a path already chosen (the file panel skipped).
int32_t Conventions_ImporterFichier(int64_t fenetre, const char* chemin, const uint8_t* zone,
                                    uint64_t taille);
// One CSV line; 0 to go on, nonzero when a stop was asked.
int Conventions_TraiterLigne(Champs* champs);
