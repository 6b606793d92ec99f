#pragma once
// The anonymisation of the current patient (command 952): the insured person's registration
// number replaced by a fictitious one, "<sex>555555<practitioner's caisse><category>" with its
// key, the category chosen among the labels of table "Anonymis". The sex is the beneficiary's
// own number's first character when the card has one, else the one chosen.
#include <cstdint>

#include "zone_groupes.h"

// 1 done (or nothing to change without a practitioner caisse), 0 cancelled or incomplete.
int32_t AnonymiserBeneficiaire(int64_t fenetre, ZoneGroupes& carte, ZoneGroupes& droits);
// 1 when the invoice's 1130/2 begins with "2555555" or "1555555".
int32_t EstNIRFictif(const uint8_t* zone, uint64_t utilise);

// Command 952.
void Anonymisation_Installer();
