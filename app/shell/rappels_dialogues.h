#pragma once
// Callbacks handed to the dialog model and to the native patient table: the securing-mode
// check boxes that keep exactly one ticked, their three-box and any-size variants, and the data
// source and answer of the patient-choice table.
#include <cstdint>
#include <span>

// A change callback's answer: the identifiers of the controls to redraw written into `sortie` as
// 32-bit integers, as many as fit `taille` bytes; the number written.
int32_t Rappel_EcrireControles(char* sortie, int32_t taille, std::span<const int32_t> ids);

// The change callbacks (the dialog model's shape). A check-box change of box k of the group
// (controle - b_base): ticking it clears the others, clearing it ticks the next one (the first
// after the last), so that one box always stays ticked; the identifiers of the other boxes are
// listed as 32-bit integers into `sortie` (within `taille_sortie`), the model marked modified,
// and the number listed is the answer. Text-field and other changes answer 0.
int32_t CasesExclusives_SurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);
// The same rule over every box the dialog declared (2 or more), for settings dialogs whose
// boxes are all one group.
int32_t CasesUnParmi_SurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);
int32_t CasesTriples_SurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);

// The patient choice: the open flag (1 while the dialog is open), the chosen flag and the
// chosen row (1-based, 0 for none). The open flag is written last.
struct ChoixPatientResultat {
  volatile int32_t ouvert = 0;
  volatile int32_t choisi = 0;
  volatile int32_t ligne = 0;
};
ChoixPatientResultat* ChoixPatient_Valider();
void ChoixPatient_Touche(int32_t sorte);
void ChoixPatient_DoubleClic(int32_t sorte);
int32_t ChoixPatient_Selection(int32_t ligne);
// The rows: the choice list of text field 0, items separated by '+'.
int32_t ChoixPatient_NombreLignes();
// Column "0" the row number, "1" the name, "2" the birth date, "3" the quality (up to its ')'),
// any other the empty text; valid until the next call.
const char* ChoixPatient_Cellule(const char* colonne, int32_t ligne);
// At the dialog's end: escape clears the chosen flag; otherwise the chosen row's item becomes
// the value of text field 0.
void ChoixPatient_Terminer(int32_t echappe);
// Opens the choice (open flag 1, nothing chosen).
void ChoixPatient_Ouvrir();
