#pragma once
// The behaviour of the act dialog "Définition de la prestation": the change callback keeps the
// fee and the related controls in step with what is typed, the validation refuses inconsistent
// input, and three notifications run once before the dialog is shown. Controls (the act dialog's
// families and indexes):
//
//   text 0 code (upper case, at most 20)   1 expense qualifier (Qualific)   6 CCAM code or the
//   refined / CIP / LPP codes   7 activity-phase   8 CCAM modifiers   9 GHS / GHT number
//   number 0 fee in euros   1 coefficient        integer 0 quantity   1 tariff reduction %
//   2 CCAM association      box 0 home   1 ALD   2 Sunday or holiday   3 night   4 emergency
//   5 prior agreement   6 exceptional reimbursement   7 charge supplement
//   date 0 execution date   1 prior agreement's date
//
// The fee: the conventional tariff of the code (0 for "HN" and for the qualifier of Qualific's
// line "G") × quantity × coefficient, rounded; plus the night or the Sunday supplement (never
// both: checking one clears the other), in its percentage form when the act's surcharge class
// says so; a CCAM act (code "CCAM" with a 7-character CCAM code) takes quantity × the base of
// the incremental "C-Base" request × coefficient instead; the built-in option 26 multiplies by
// the kept act coefficient. Tariff lookups are silent and leave the closing's tariff-known flag
// as it was.
//
// Tables: Qualific (key "G" free, "N" not reimbursable; column 1 the qualifier), Tabllieu
// (column 1 "1" home visit, "0" not), Table70 (compulsory consultations by tariff context:
// column 1 funds, "Tout" or "Autres", 2 age interval in days or "Néant", 3 codes with '_' for
// '+'), Bio, Lpp / Lpp_NNN, Ghs, Ght, Feries.
#include <cstdint>

#include "dialogue.h"

// The change callback (Dlg_FonctionChangement): the control that changed, the value arrays of
// the dialog; writes the redrawn controls' numbers into `sortie` ('+' between) and answers
// their count.
int32_t SaisieActe_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                 char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                 int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                 int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                 double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                 int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                 char* sortie, int32_t taille_sortie);
// The validation callback (Dlg_FonctionValidation): every check runs, each refusal is left with
// Dlg_MessageRefus; 1 when none refused.
int32_t SaisieActe_Valider(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre,
                           int32_t b_declare, int32_t* b_valeurs, int32_t b_nombre,
                           int32_t i_declare, int32_t* i_valeurs, int32_t i_nombre,
                           int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                           int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre);

// The notifications on the dialog model before it is shown; each answers the number of
// controls it redrew. The fee worked out from the code (fee item "?").
int32_t SaisieActe_SurCode();
// The expense qualifier "not reimbursable" for an invoice of flag 0x80 (1100/2).
int32_t SaisieActe_SurCodeQualificatif();
// Box 2 from the execution date: set on a Sunday or a public holiday (Feries).
int32_t SaisieActe_SurDate();

// The fee in hundredths for the dialog's values (code, qualifier, date, quantity, coefficient,
// boxes, CCAM controls), as the change callback computes it.
struct SaisieActeValeurs {
  const char* code = "";
  const char* qualificatif = "";
  const char* code_ccam = "";
  const char* activite_phase = "";
  const char* modificateurs = "";
  int64_t date = 0;  // AAAAMMJJ
  int32_t quantite = 0;
  double coefficient = 0;
  int32_t domicile = 0, dimanche = 0, nuit = 0, remboursement_exceptionnel = 0,
          supplement_charge = 0, association = 0;
};
int64_t SaisieActe_Honoraires(const SaisieActeValeurs& v);

// Fills act entry's places of the act dialog.
void ControlesSaisie_Installer();
