#pragma once
// The settings that the complementary pricing and the tariff rules read, set by three commands:
// the PMSS of the application profile ([Tarifs] PMSS, hundredths of a euro on 8 digits with
// leading zeros; command 112), the AMC amount of each act of the prepared invoice typed into the
// act data flux ([AMC] Montant_remboursable, a '+' list in euros with 2 decimals, one item per
// act line in the invoice's order, and Total_montant_remboursable; command 56), and the five
// tariff values of one speciality group of a line of table "Tarifcv" read, and rewritten, for a
// host program (command 111 in its host form, answered 'M').
//
// Tarifcv: key the act code; column 1 the specialities (items separated by '+', ',' or '-'), or
// a text holding "NéANT" or "TOUT" (every speciality) or "AUTRE" (those of no other line); group
// d (1 to 9) is columns 5(d - 1) + 2 to 5(d - 1) + 6. Several lines may share one act code.
//
// Host request "<act>_<speciality>_<d>[_<value>...]" (at most 127 characters used); answer
// "<act>_<column 1 upper-cased>_<d>_<five values read before any rewrite>". New values are
// written only when at least two follow d (the last one repeated up to five); a value that could
// not stay one cell (',', '+', CR, LF, NUL, more than 63 characters) refuses the whole request
// before anything is written. The table is rewritten through a temporary file and one rename.
#include <cstddef>
#include <cstdint>

// The PMSS dialog "Paramétrer le PMSS"; 1 confirmed (the value written), 0 cancelled.
int32_t PMSS_Parametrer(int64_t fenetre);
// The PMSS text written for a value in euros: the nearest integer to value x 100 on 8 digits.
void PMSS_Texte(double valeur, char* sortie, std::size_t taille);

// The AMC amounts dialog "Modification de la tarification AMC" over the prepared invoice
// (ZoneFacture); 1 confirmed, 0 cancelled. The previous amounts of the act data flux are
// deleted only once the dialog is confirmed: a cancel keeps them.
int32_t MontantsAMC_Modifier(int64_t fenetre);

// The host request rewritten in place into its answer (`taille` bytes of room); 1 when every
// step succeeded, else 0 (the values read so far stay in the text).
int32_t TableTarifcv_Commande(char* texte, std::size_t taille);

// Installs commands 56 and 112 (command 111's host form is the table editors').
void ReglagesTarifs_Installer();
