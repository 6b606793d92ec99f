#pragma once
// The care-pathway context of an invoice: the patient's situation in the pathway (a two-digit
// code of table "SitPdS"), whether a treating doctor was declared, and the doctor who referred
// the patient, in [MT] of the act flux ("Actes.par", else "OBActes.par" of the interface folder,
// else the main profile), through the dialog "Définir le contexte du parcours de soins" or hidden
// from the values already there.
//
// Table "SitPdS": key the situation code; 1 label; 2 "1" when the situation requires the
// declaration; 3 and 4 the IPS value with and without the declaration.
//
// The referring doctor can come from "Actes_MT.par" of the interface folder (tied to a patient
// by [MT] `Cle_patient`, "<birth date>/<twin rank>/<NIR>" of invoice group 1130, and consumed by
// the first change to situation 11 with empty names, whatever its key), or from the patient's
// base file when [Paramètres] `Enregistre_Patients` is "O", which keeps the last complete name.
#include <cstdint>

// 1 when the context was accepted and written, 0 when cancelled or refused.
int32_t DialogueParcoursSoins(int64_t fenetre);

// The change callback: situations 03, 04, 05 and 11 check "Oui", others clear both boxes;
// situation 11 with empty names takes the referring doctor; the two boxes exclude each other.
int32_t DialogueParcoursSoins_SurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);

// Run once the dialog is built: situations 11 and 12 with empty names take the patient base
// file's referring doctor.
int32_t DialogueParcoursSoins_CompleterMedecin(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);

// The validation callback: a known situation; names required for 11 and 12 (letters, digits,
// blanks), refused for the others; the declaration required, wrongly given for 02, "Non" refused
// for 03 and 04. Every check runs; each refusal is stored by Dlg_MessageRefus.
int32_t ControlerSaisieParcoursSoins(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                     int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                     int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                     int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                     int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                     int32_t d_nombre);
