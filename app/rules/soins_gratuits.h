#pragma once
// Free medical care (SMG): an invoice paid by the scheme up to the agreement amount (PEC) the
// practitioner received for the patient. Closing asks EstNatureSMG (app/invoice/
// parametres_facture.h) and runs CalculerSMG: the agreement amount is stored in group 1515, the
// part the AMO amounts do not cover is added as one or two correction act lines ("DPS"/"DAP" for
// reimbursable acts, "SGN"/"SGA" for the others, the first of each pair for a class FR
// speciality), and the fees are brought down to the AMO amounts, an excess over the agreement
// being left on the last acts. Amounts are hundredths of a euro.
#include <cstdint>

// The agreement amount in euros from the act file's [AMO] Montant_PEC or the dialog: 1 with an
// amount, 0 without one ("NEANT"/"Néant"), -1 when an unattended value is not valid (reported).
int32_t SMG_SaisirMontantPEC(int64_t fenetre, double* montant, const char* fichier_actes);

// Works on ZoneFacture: 1 when the invoice may go on, 0 when act definition must stop (reported).
// Meant to run once per closing: a second run adds further correction lines.
int32_t CalculerSMG(int64_t fenetre);
