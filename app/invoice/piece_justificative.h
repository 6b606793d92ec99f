#pragma once
// The AMO supporting document of an invoice made without the patient card (securing modes M, I
// and G): its nature (codes "0", "1", "2", "4", labelled by table PJustif), date of validity and
// origin code, asked in the dialog "Pièce justificative AMO" or taken silently from [OSKA] of the
// act flux, and stored in group 1420 of the invoice zone (1 nature, 2 date AAAAMMJJ0000,
// 3 origin). Group 1420 field 1 stays "0" after any failure.
#include <cstdint>

// 1 when group 1420 was filled; 0 when the entry was refused or abandoned.
int32_t Facture_SaisirPieceJustificative(int64_t fenetre, const char* flux);

// The dialog's change callback: a nature "0" makes the date optional, another nature makes it
// mandatory (proposed at the working date when empty); only nature "2" makes the origin
// mandatory. The validation callback accepts every input.
int32_t PieceJustificative_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                         char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                         int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                         int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                         int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                         double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                         int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                         char* sortie, int32_t taille_sortie);
int32_t PieceJustificative_SurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                         int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                         int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                         int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                         int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                         int32_t d_nombre);
