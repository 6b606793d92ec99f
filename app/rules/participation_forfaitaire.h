#pragma once
// The last amount adjustments of an invoice's closing, once every act is priced and its
// care-pathway surcharge applied:
//   - the base copy (first 2020 at or after the act line, field 2) of a CCAM act whose expense
//     qualifier (1610/7) begins with 'N' is cleared;
//   - the insured's flat participation: an act line coded "PAV" stands for it; its base rate
//     (1610/13) is 0 and its amount is taken from the reduced reimbursed amount (1610/14) of the
//     act line just before it, never below 0, that line then bearing the forcing letter '5' —
//     unless the patient is under the Alsace-Moselle local scheme or an act's care-pathway case
//     (1820/2 beginning with '4', '5' or '9') already exempts him;
//   - under option 26 instead: the stay adjustment between a "GHS" line and the "FJA" line after
//     it, and the participation taken from the act line before each act header whose 1600/11
//     begins with 'A'.
//
// Tables and settings:
//   TablAlMo     key régime (2 characters); column 1 the service codes (1130/8) of the local
//                scheme
//   Patient.par  interface directory, [Assurance] Alsace_Moselle: "O" (any case) local scheme
//   Tarifs       row "PAV", column 1: the participation in hundredths (1800 without the row, 0
//                for a cell that is not a number); the main profile's [Tarifs] PAV replaces it
//
// Each operation takes a groups data zone (data, capacity, used length) and answers the change
// of its used length, which the caller adds; an edit that does not fit the capacity is left
// undone.
#include <cstdint>

int64_t Facture_AnnulerBaseCCAMNonRemboursable(uint8_t* zone, uint64_t capacite, uint64_t utilise);
int64_t Facture_AppliquerPAV(uint8_t* zone, uint64_t capacite, uint64_t utilise);
int64_t Facture_AjusterSejour(uint8_t* zone, uint64_t capacite, uint64_t utilise);
int64_t Facture_DeduirePAVParEntete(uint8_t* zone, uint64_t capacite, uint64_t utilise);
// What closing runs after the acts' surcharges: the participation, or under option 26 the stay
// adjustment then the participation by act header.
int64_t Facture_AjusterMontantsFinaux(uint8_t* zone, uint64_t capacite, uint64_t utilise);

// The participation amount in hundredths.
int64_t Participation_Montant();

// Installs the care-pathway surcharge, the cleared CCAM bases and the final adjustments into
// invoice closing.
void MontantsFinaux_Installer();
