#pragma once
// The patient definition dialog's two callbacks, and the forced extension of the complementary
// (AMC) rights.
//
// Fields of the patient definition dialog the callbacks use: text fields 2 qualité label (table
// "Qualite"), 3 and 4 the beneficiary's own registration number and key, 5 and 6 the insured
// person's name and first name, 7 and 8 the insured person's registration number and key, 9 the
// régime label (table "Regimes"); integer fields 0 the beneficiary's twin rank, 3 the centre;
// date field 1 the insured person's birth date.
#include <cstdint>

// A new qualité (text field 2, with the declared flag set) empties the insured person's name,
// first name and birth date and makes them optional: they belong to another person now. The
// three controls are listed for redrawing (negated ids, int32, as the list's room allows). The
// number listed; any other change gives 0.
int32_t DefinitionPatient_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                        char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                        int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                        int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                        int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                        double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                        int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                        char* sortie, int32_t taille_sortie);

// Checks the entry: a known qualité, registration numbers of the right form with their keys, a
// twin rank of 1 to 9; each refusal leaves its message (Dlg_MessageRefus). An insured person's
// own number that differs from the insured number is only shown. A centre of régime 03 given
// on three digits is multiplied by 10 in the dialog's values. 1 accept, 0 refuse.
int32_t DefinitionPatient_Valider(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                  int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                  int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                  int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                  int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                  int32_t d_nombre);

// "Prolongation de droits AMC (par forçage)": the end of the forced AMC period, starting from
// [AMC] `Date2` (else the working date), written back there as "JJ/MM/AAAA". 1 saved, 0
// cancelled.
int32_t ProlongerDroitsAMC(int64_t fenetre);
