#pragma once
// The complementary insurer's rights applied to the acts of the invoice being built
// (ZoneFacture), just before it is completed: when the AMC pays in the patient's place (group
// 1321 present), its rights on the card must be open at the beneficiary's reference date
// ([Bénéficiaire] `Date_ref`, "JJ/MM/AA"), or, without one, at the date of every act.
//
// Closed rights stop the invoice with a message ("Erreur de tarification - tiers payant
// complémentaire impossible") unless a forcing lets it go: the invoice's AMO forcing letter
// (1440/1) beginning with D, N, O, G or I, its AMC letter (1440/2) or the user's (1100/9)
// beginning with D. The checks are traced into the given text window.
//
// A beneficiary of the scheme whose indicator (112/1 of the block) begins with "6", billed
// without the commitment request CLC, keeps the invoice going: the formula of the whole invoice
// ([AMC] `Formule_0`) becomes one formula per act inside the rights (`Formule_<act>`) and each
// act outside them is billed 0 to the AMC.
//
// Acts are walked through the act index (group 1600: 2 the act's group, 3 its occurrence); an
// act's date is its date field on eight digits (0, in no period, when absent or not numeric).
#include <cstdint>

// 1 to go on, 0 to stop the invoice (the message has then been shown). The AMC start and end
// texts (Beneficiaire_DateDebutAMC, _DateFinAMC) are emptied first and show the bounds the
// checks read.
int32_t KOB_Actes_OB_AMC(int64_t fenetre, const uint8_t* droits, uint64_t utilise);

// Whether the complementary-insurer service chosen for the invoice is the commitment request
// CLC: a service of the complementary-insurer teleservices, installed by them (null: the
// fallback, which names itself not available and answers 0). Answers the one in place before.
using ActesAMC_FonctionCLC = int32_t (*)();
ActesAMC_FonctionCLC ActesAMC_InstallerServiceCLC(ActesAMC_FonctionCLC fonction);
