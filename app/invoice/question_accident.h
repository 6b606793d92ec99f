#pragma once
// The common-law accident question ("accident de droit commun", AVP): whether the care follows an
// accident caused by a third party, and its date. The answer already stored in a profile file
// ([Prestation] `Accident` read first, else [Assurance] `Accident`, and [Assurance] `Date`) is
// proposed; without dialogs it is taken as it is. The answer goes back into [Assurance] of the
// same file: `Accident` "O" with `Date` (JJ/MM/AA), or `Accident` "N" (an earlier date is kept).
#include <cstdint>

// 1 when an answer was stored (`reponse` 1 yes, 0 no); 0 otherwise, `reponse` untouched.
// Without dialogs an answer other than "O"/"N" is "Erreur de saisie AVP" and a yes without date
// "Erreur de saisie date AVP"; a no with a date that is not a calendar date answers 0 silently.
int32_t QuestionAccidentDroitCommun(int64_t fenetre, int32_t* reponse, const char* profil);

// The command core's question for an invoice template of nature illness: asked on the act flux
// "Actes.par" of the interface folder.
void Assurance_QuestionAccident(int64_t fenetre);

// Installs Assurance_QuestionAccident into the invoice commands' services (the others kept).
void QuestionAccident_Installer();
