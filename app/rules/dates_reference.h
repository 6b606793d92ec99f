#pragma once
// The dates at which the patient's rights are evaluated before an invoice is formed, kept in
// section Bénéficiaire of the main profile as "JJ/MM/AA": Date_lecture (the card must be read
// again at that date), Date_référence (the rights' reference date) and Date_ref (the
// complementary rights' reference date, deleted when there is none); and the coherence of a
// pharmacist's device lines, whose type-R and other lines must not ask for rights of two
// different coding situations.
//
// Dates are AAAAMMJJ numbers; an act date is field 2 of its group 1610, the prescription date
// the first present of 1211/3, 1213/4 and 1214/4 (0 when none).
#include <cstdint>

// The smallest and largest act date of the acts of group 1610 from occurrence n - 1 (1 when n is
// 1) up to the first act without a date; both untouched when there is no such act.
void Actes_BornesDates(const uint8_t* zone, uint64_t utilise, int32_t n, uint32_t* plus_petite,
                       uint32_t* plus_grande);

// 1 when a pharmacist's invoice mixes type-R device lines with others while the beneficiary's
// coverage or service code differs between the last act date and the prescription date
// (reported); else 0. `droits`: the patient-card rights zone.
int32_t LPP_ControlerSituations(int64_t fenetre, const uint8_t* droits, uint64_t longueur);

// Chooses and stores the three dates; `relecture` (in and out) is cleared when the card need not
// be read again. 1, or 0 when the rights reference date changed while the service-code condition
// holds, no reading date was stored, or a stop was requested.
int32_t Beneficiaire_DefinirDatesReference(int64_t fenetre, const uint8_t* droits, uint64_t longueur,
                                           int32_t* relecture);

// The dialog that proposes the complementary reference date ("JJ/MM/AA" in and out) under the
// texts given; non-zero when a date was chosen. Facture_ControlerDateReferenceAMC unless replaced
// (tests, harnesses): answers the one in place before.
using DialogueDateAMC = int32_t (*)(int64_t fenetre, char* date, int32_t nombre_lignes,
                                    const char* const* lignes);
DialogueDateAMC DatesReference_DefinirDialogueAMC(DialogueDateAMC dialogue);

// Installs both into the invoice-forming command (CommandesFacture.LPP_ControlerFacture and
// Facture_EvaluerDateReference).
void DatesReference_Installer();
