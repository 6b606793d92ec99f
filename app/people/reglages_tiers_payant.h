#pragma once
// Who pays and under which tariff contract the practitioner works: the default tiers-payant
// (the insurers pay the compulsory and the complementary parts instead of the patient), the
// ACS scheme (coordinated tiers-payant or classic complementary insurer), the practitioner's
// tariff contract (OPTAM, OPTAM-CO or none) and the dates of the general tiers-payant calendar.
//
//   main profile [Remboursement] Tiers_payant_partie_obligatoire, ..._complémentaire  "O"/"N"
//   main profile [Paramètres]    ACS_AMC_classique "O" classic insurer / "N" coordinated
//                                Date1_TPG, Date2_TPG "JJ/MM/AA" or "JJ/MM/AAAA"
//   ER.par [<practitioner>]      CAS "O" OPTAM / "C" OPTAM-CO / "N" none
// Letters are read in either case. The practitioner's section of ER.par is his billing number,
// or his national identifier ("/" as ".") for a health centre's number; ER.par is created 0600.
#include <cstdint>

// The tiers-payant dialog; 1 confirmed (both keys written), 0 cancelled.
int32_t DlgTiersPayantDefaut(int64_t fenetre);
// Both defaults from a host program's two letters ("O"/"N" in either case): the first sets the
// compulsory part, the second the complementary part; 1 when both are valid, else 0 (a valid
// first letter is written all the same).
int32_t DefinirTiersPayantDefaut(const char* code);
// The ACS dialog; 1 when a choice was written, 0 when cancelled or nothing was chosen. A
// coordinated tiers-payant is refused for the specialities 64 and 65 of the card read.
int32_t DlgParametresACS(int64_t fenetre);
// The tariff-contract dialog; 1 written, 0 cancelled.
int32_t DlgContratTarifaire(int64_t fenetre);
// The practitioner's contract: 1 OPTAM, 2 OPTAM-CO, 0 none, 9 nothing recorded.
int32_t LireContratAccesSoins();
// Writes the contract: 1 "O", 2 "C", any other "N".
void EcrireContratAccesSoins(int32_t sorte);
// 1 when the working date is on or after Date1_TPG (Date2_TPG), or when that key holds no
// valid date; 0 otherwise.
int32_t DateTPGAtteinte();
int32_t DateTPG2Atteinte();


// Wires commands 34 (tiers-payant, or the letters of a host program's parameter), 734 (tariff
// contract, after a card read) and 834 (ACS, ending the invoice) into the dispatcher.
void ReglagesTiersPayant_Installer();
