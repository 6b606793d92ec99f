#pragma once
// Small completions of the invoice zone at fixed points of its construction:
//   - the start of care of a dental invoice (1212/1, AAAAMMJJHHMM, compared on its first eight
//     characters) follows the acts and their prior agreements (1840/3) as they are entered;
//   - the act-code classes actderog (derogation acts: table "actderog", no fixed list) and
//     Tabcodrs (table "Tabcodrs", fixed list PJC FJC, only under built-in option 26): column 1
//     of the code's line "1" yes, "0" no, anything else the fixed answer;
//   - under option 26, the prestation régime and care-coverage code (1430) and the hospital stay
//     (1190) taken from the act flux ([OSKA], [Hospitalisation]);
//   - the association code of an invoice's only CCAM detail (2100/10) cleared when it is "1...".
// Every write goes through the invoice zone's writers, which refuse an edit the zone cannot
// hold: a refused edit leaves the zone as it was and is traced, never taken for written.
#include <cstdint>
#include <string>

// Lowers the start of care (1212/1) to the date of act `occurrence` of group 1610, then to its
// prior agreement's date, on ZoneFacture. Nothing without 1212 or with a non-numeric start.
// 1 when done (changed or not), 0 when the zone refused the edit.
int32_t Facture_AjusterDebutSoins(int32_t occurrence);

// 1 when the code (counted text) is of the class.
int32_t EstCodeActderog(const char* code, uint64_t longueur);
int32_t EstCodeTabcodrs(const char* code, uint64_t longueur);

// 1 when an act of the invoice has a non-empty code of class actderog.
int32_t Facture_ContientActeActderog(const uint8_t* zone, uint64_t utilise);

// 1 when the invoice definition adds groups 1190 and 1430: under built-in option 26 (not set in
// this edition, so never), for an invoice of type "I" ([FSE] Type, default "S") with
// [KORUM-Orbile] Norme_CP yes in the main profile `profil`.
int32_t Facture_ComplementsSejour(const char* profil);

// Appends group 1430 when 1420/1 reads 3 (field 1 [OSKA] Régime_prestation, else
// Regime_prestation; field 2 [OSKA] Code_PEC), and group 1190 when [Hospitalisation] Date is set,
// from the act flux file `flux`. Each answers the new used length: the old one when nothing is
// added or when the zone could not hold the whole group (traced).
uint64_t Facture_AjouterRegimePrestation(uint8_t* zone, uint64_t capacite, uint64_t utilise,
                                         const char* flux);
uint64_t Facture_AjouterHospitalisation(uint8_t* zone, uint64_t capacite, uint64_t utilise,
                                        const char* flux);

// An act flux date ("JJ/MM/AA" or "JJ/MM/AAAA", two-digit years pivoting at 1950) and the first
// two characters of `heure` (empty: 00) as AAAAMMJJHH00; empty when the date does not read.
std::string Hospitalisation_DateHeure(const std::string& date, const std::string& heure);

// Clears 2100/10 of ZoneFacture when the invoice holds exactly one group 2100 and that field
// begins with "1": 1 when cleared, 0 otherwise (also when the zone refused the edit, traced).
int32_t Facture_EffacerAssociationCCAMUnique();
