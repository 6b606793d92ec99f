#pragma once
// Overrides of one priced attribute of a CCAM act, kept in the main profile for the act
// pricing: one section per attribute, one key per act code (7 characters, or "*" for every
// code):
//   Base_remboursement, PU, Taux   an amount with two decimals ("12.50")
//   ETM, Regroupement              a code of at most 15 characters
#include <cstdint>

#include "dialogue.h"

// "Modification d'acte CCAM": a code and an attribute, then the value dialog. The code dialog's
// result (0 cancelled).
int32_t DlgModificationActeCCAM();
// "Annulation modification d'acte CCAM": a code and an attribute whose override is deleted.
// The code dialog's result.
int32_t DlgAnnulationActeCCAM();
// The value of `attribut` for `code`: "Paramétrer un code" (ETM, Regroupement) or "Paramétrer
// un montant" (the others). 1 when a value was written, 0 cancelled.
int32_t DlgValeurActeCCAM(int64_t fenetre, const char* attribut, const char* code);

// Validation of the code dialogs: text field 0 holds exactly 7 characters or "*"; otherwise
// "Erreur de saisie du code" is reported under "Code CCAM" and the dialog stays open.
int32_t ControlerCodeCCAM(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre,
                          int32_t b_declare, int32_t* b_valeurs, int32_t b_nombre,
                          int32_t i_declare, int32_t* i_valeurs, int32_t i_nombre,
                          int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                          int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre);
