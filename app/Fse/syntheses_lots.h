#pragma once
// Lot summaries: one sheet per sent lot (`Envoi` set, `Erreur` empty) of the lot directory,
// listing its invoices with the patient's identity and the amounts, printed once per kind:
//
//   command  kind                     print mark  lots taken
//   146      Bordereaux_ImprimerLots          PrintL      every sent lot
//   148      Bordereaux_ImprimerDegrades      PrintD      sent lots of `Type` "OSKA" or "DEGRADE"
//   147      Bordereaux_ImprimerOrdonnances   PrintO      every sent lot (prescription summary)
//
// A lot is marked "O" under its kind's key when it is put on the sheet and never printed again
// by that kind. Each invoice's readable data comes from its workspace image "File<id>.inf",
// read into the secondary workspace (the main one stays current). An image that cannot be read
// gives a row with the identifier and empty cells, never another invoice's data.
//
// The sheets are lines of a text window with its control sequences: 0xFF 0x80 p moves to the
// horizontal position p − 32, 0xFF 0x83 … 0xFF 0x82 encloses an amount, 0xFF 0xB2 and a line
// feed break the page. Stored amounts are printed as stored; computed ones (the AMC part and the
// totals) with two decimals, rounded half away from zero; every amount is followed by " E".
#include <cstdint>

// Fill the text window `document` with the sheets of every lot that qualifies; 1.
int32_t Bordereaux_ImprimerLots(int64_t document);
int32_t Bordereaux_ImprimerDegrades(int64_t document);
int32_t Bordereaux_ImprimerOrdonnances(int64_t document);
// One sheet of `lot` from its index file.
void Bordereau_ImprimerLot(int64_t document, const char* lot, const char* index);
void BordereauOrdonnances_ImprimerLot(int64_t document, const char* lot, const char* index);

// Wires commands 146, 147 and 148: each sheet kind printed as a PDF through the report runner.
void SynthesesLots_Installer();
