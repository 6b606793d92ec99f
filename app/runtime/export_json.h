#pragma once
// The JSON column of the invoice history table: the invoice's insurance situation, treating
// physician, prescription and acts, built from its index file (".hif", a profile file).
//
// Shape (CR LF after each object's opening, after "[" and after each act's "}"; nothing between
// pairs; objects present only when their first key is not empty):
//   {"assurance":{CRLF [date,] [numero,] [cle,] [victimes_attentat,] [adr_amo,] [adr_amc,] nature},
//    "mt":{CRLF [nom,] [prenom,] top_mt, code_pds},
//    "prescription":{CRLF [num,] [cle,] date},
//    "actes":[CRLF {code, date, quantite, [taux,] coefficient,
//                   [codefin, [modificateurs,] [code_compl_ccam,] [code_suppl_ccam,]]
//                   montant, [date_dep,] exoneration}CRLF ,CRLF {...}CRLF ]}
//
// The text is JSON in ASCII: in names and values '"' and '\' are escaped, control characters
// are written \b \f \n \r \t or \u00XX, and each Windows-1252 byte above 0x7F is written as the
// \uXXXX escape of its character ('é' as \u00e9, '€' as \u20ac; the five unassigned bytes as
// the code point of the same number). Any JSON reader gets the invoice's text back, and the
// row stays plain bytes for the rest of the history table.
#include <cstdint>

struct Tableau;
struct Tampon;

// Appends "name":"value" to the text, then "," unless `dernier` is set. 1, or 0 when memory
// lacks (the text then holds what was appended before).
int Json_AjouterPaire(Tampon* texte, const char* nom, const char* valeur, int dernier);

// Builds the JSON text of the invoice whose index file is `cheminIndex` and appends it as a new
// string to the last row of `historique` (a Tableau of ListeChaines pointers). Nothing for a
// table without rows.
void Facture_ExporterJSON(Tableau* historique, const char* cheminIndex);
