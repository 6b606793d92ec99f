#pragma once
// The CCAM detail of an act of the invoice: when act entry records a CCAM act (act group 1610 of
// the invoice zone), a group 2100 follows it, completed by the act-coding framework, and for a
// dental act that needs a location a group 2200 of teeth.
//
//   2100 (13)  1 act number, 2 CCAM code (7), 3 documentary extension, 4 activity, 5 phase,
//              6-9 modifiers (one character each), 10 non-provided association code,
//              11 exceptional reimbursement, 12 charge supplement ('O' written 'C'),
//              13 modifier codes: the "TB15-1" answers of the modifiers, one after another
//   2200 (17)  1 act number, 2-17 tooth numbers (one '0' in front of 1 to 9)
//
// The act's code field in 1610 receives the grouping code ("CCAM-42"), or the one the act flux
// imposes in its section "Regroupement" under the act's CCAM code.
//
// Every write is checked against the invoice zone's capacity: a group that does not fit leaves
// the zone as it was before the act's detail and the operation answers 0, so that act entry
// refuses the act instead of keeping half a detail.
#include <cstdint>

// Appends the 2100 of act occurrence n of 1610 (act number `acte`) when the code has exactly 7
// characters, then its modifier codes and its grouping code. 1 when added or nothing to add (a
// code of another length); 0 when the zone could not hold it (the zone unchanged).
int32_t Acte_AjouterDetailCCAM(int32_t n, int32_t acte, const char* code, const char* extdoc,
                               const char* activite_phase, const char* modificateurs,
                               const char* supplement);
// Appends the 2200 of act number `acte` when the list ('+', ',' or '-' separated) holds only
// numbers, at least one, the first not 0 (at most 16 are written). 1; 0 when the zone could not
// hold it.
int32_t Acte_AjouterDents(int32_t acte, const char* dents);

// On act (g, o) of a zone of capacity `capacite`: the change of the used length.
// The "TB15-1" codes of the act's modifiers into field 13 of its 2100 ("TB15-2" gives how many
// modifier fields are taken, at most the four).
int64_t TB15_Consulter(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite, uint64_t utilise);
// The grouping code into the act's code field.
int64_t CCAM42_Regroupement(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite, uint64_t utilise);
// "TB15-2" at the act's date (no request data): 1 when answered, *nombre = the count.
int32_t TB15_NombreActe(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise, int64_t* nombre);
// 1 when "CCAM-43a" (3102 code, "1", "0") answers 'O' for act n of 1610 of the invoice zone.
int32_t CCAM43a_Consulter(int32_t n);

// The same family by code.
int32_t CCAM42_CodeRegroupement(const char* code, const char* activite, const char* date,
                                char* tampon, uint64_t taille);
int32_t TB15_Nombre(const char* date, int64_t* nombre);
int32_t TB15_CodeModificateur(const char* date, char modificateur, char* code);
int32_t CCAM43a_ConsulterCode(const char* code, const char* activite, const char* phase,
                              const char* date, int64_t* nombre);

// Installs the writers into act entry's services.
void DetailCCAM_Installer();
