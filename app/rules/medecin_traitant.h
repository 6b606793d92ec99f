#pragma once
// The treating-physician data and the rights flags of the invoice.
//
// Facture_DefinirMedecinTraitant, at the invoice closing: the care-pathway code and the treating
// doctor that the host program wrote into [MT] of the act flux ("Actes.par", else "OBActes.par"
// of the interface folder, else the main profile) go into the invoice zone, then the [MT] keys
// are deleted so that they serve one invoice only:
//   Code_PdS (2)          -> 1100/7, always written (empty when absent)
//   IPS (1)               -> 1180/1      and "H" into 1100/8 when it is 'S'
//   Top_MT (1)            -> 1180/2
//   Nom (25)              -> 1180/5, filtered (upper case, letters, digits and blanks)
//   Prénom, Prenom (15)   -> 1180/6, filtered; the plain key wins
//   1180/7                "O" under an access-to-care contract (choice 1 or 2) or with
//                         convention 1 (1120/5), else empty
// Group 1180 is written only when the code is not "01" and IPS is given. Fields of a group the
// invoice does not hold are left absent.
#include <cstdint>

// Works on ZoneFacture; 1.
int32_t Facture_DefinirMedecinTraitant();

// The flags with the bits of the beneficiary [Bénéficiaire] `Rang` (default 1) of the rights
// zone added (the bits of 1100/2): 0x1000 coverage type 11 in force; with complementary rights
// at the reference date, 0x2000 an ACS contract or the complementary indicator '3', 0x4000
// indicator '4', 0x8000 indicator '5'.
int32_t Facture_DrapeauxDroitsBeneficiaire(int32_t drapeaux, const uint8_t* zone,
                                           uint64_t utilise);
