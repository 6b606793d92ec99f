#pragma once
// The prescription of the acts being billed: [Prescription] of the act flux ("Actes.par", else
// "OBActes.par" of the interface folder, under the acts flag of the command mode) or of the main
// profile, entered in the dialog "Définir la prescription" or checked hidden from the values
// already there; each new prescriber is added to [Prescription] `Prescripteurs` of the main
// profile ("<number><key> [<speciality>]" items, '+' between them).
//
// The history is a key of at most 4 095 characters: a new item is appended only when the whole
// list still fits, otherwise the list stays as it was (a cut list would end in a broken item).
#include <cstdint>

// 1 when the prescription was accepted and written; 0 when the hidden check or the validation
// refused it. A cancelled dialog deletes the prescription keys and answers 1 under the
// Libéral-only restriction when no error is kept for the command's result, else 0.
int32_t DialoguePrescription(int64_t fenetre, int32_t avec_origine, int32_t liberal_seul);

// The validation callback of the prescription forms: number of 8 characters, its Luhn key
// (a second character 'A' or 'B' read as '1' or '2'), RPPS number and key, structure, speciality
// of table "Special", condition among the allowed ones, origin of table "Orgpresc". Every check
// runs (the origin's last, answering at once); each refusal is stored by Dlg_MessageRefus.
int32_t ControlerSaisiePrescription(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                    int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                    int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                    int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                    int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                    int32_t d_nombre);

// The conditions of practice the validation accepts, set by each entry: "Libéral+L" under the
// Libéral-only restriction, else "Libéral+Salarié+Bénévole+L+S+B".
void Prescription_DefinirConditions(int32_t liberal_seul);

// Appends the prescriber of [Prescription] `Numero`/`Cle` (and `Code_specialite`) of the source
// to `Prescripteurs` of the main profile when no item begins with his number and key and the
// list still fits its 4 095 characters. 1 when an item was added.
int32_t Prescripteurs_AjouterCourant(const char* source);

// Command 932: the prescription of the current practitioner (speciality of his chosen
// situation), the invoice ended when it was entered.
void Prescription_Installer();
