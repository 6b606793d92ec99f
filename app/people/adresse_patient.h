#pragma once
// The patient's postal address for the printed documents (command 51): [Bénéficiaire] `Adresse`
// of the main profile, given in a one-field dialog titled "Patient <name> <first name>" (the
// current patient: the selected beneficiary of the card, else the beneficiary the panels show,
// as after an invoice whose formatting freed the card), or "Définir une adresse patient" when
// no patient is known.
#include <cstdint>

// 1 when the user confirmed (a non-empty address written, an empty one deleting the key), 0
// when cancelled.
int32_t Beneficiaire_DefinirAdresse(int64_t fenetre);

// Command 51.
void AdressePatient_Installer();
