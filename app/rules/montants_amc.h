#pragma once
// The complementary (AMC) part of an invoice at its closing.
//
// While closing walks the acts of an invoice with AMC tiers-payant (1100/4 of 3 or more),
// AMC_AppliquerFormules gives each act the amount the application computes itself when the
// complementary tariff front is switched off ([Paramètres] ZUV): an act rule (regles_amc.h)
// chosen by the coverage of the beneficiary, the AMC type bits of 1100/2 or the act's formula
// setting ([AMC] Formule_<n> of the act flux), capped by the fee minus the AMO, and listed in
// [AMC] Montant_remboursable of the act flux (euros with 2 decimals, '+'-separated, one per act,
// act 1 starting the list again).
//
// After the acts, AMC_CalculerMontants brings the act flux's formulas into the main profile
// (host command mode), checks them against the front, runs the complementary pricing and, after
// an error diagnostic, offers the tariff assistance and a second pricing.
#include <cstdint>

// 0 when done or nothing to do; 1 when the rule does not read or its named formula is missing
// (closing stops).
int32_t AMC_AppliquerFormules(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t acte);
// 0 when the complementary part is set, 1 otherwise (closing stops).
int32_t AMC_CalculerMontants(int64_t fenetre);

// Fills closing's two complementary places with the functions above.
void MontantsAMC_Installer();
