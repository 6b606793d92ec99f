#pragma once
// Special payment situations beside free medical care: the CMU/C2S and AME rights of the current
// beneficiary asked by host programs, and the APIAS scheme (régime 08 outside free medical care),
// paid up to an agreement amount with one correction act line "DAT".
#include <cstdint>

// Rights types, as the command interface maps its words.
inline constexpr uint16_t kDroitCMU = 1, kDroitSCMU = 2, kDroitAMEB = 3, kDroitAMEC = 4,
                          kDroitAME = 5;

// 1 when the beneficiary of [Bénéficiaire] Rang (default 1) holds the right `type` at `date`
// (AAAAMMJJ) in the patient-card zone; 0 for an empty zone, an unknown type or rights that do
// not apply at the date.
int32_t KOB_Droits_CMUAME(uint16_t type, uint32_t date, const uint8_t* zone, uint64_t longueur);

// 1 when the invoice being built (ZoneFacture) falls under the APIAS scheme.
int32_t EstNatureAPIAS();

// The agreement amount in euros from the act file's [AMO] Montant_PEC or the dialog: 1 with an
// amount, 0 without one, -1 when an unattended value is not valid (reported).
int32_t APIAS_SaisirMontantPEC(int64_t fenetre, double* montant, const char* fichier_actes);

// Adds the APIAS correction line and brings the fees down to the AMO amounts: 1 when the invoice
// may go on, 0 when act definition must stop (reported).
int32_t CalculerAPIAS(int64_t fenetre);

// Installs EstNatureAPIAS, CalculerSMG and CalculerAPIAS into the invoice closing.
void RegimesPEC_Installer();
