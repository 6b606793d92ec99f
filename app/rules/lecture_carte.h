#pragma once
// The card-reading result: the beneficiaries of a patient card summary zone shown as the web page
// to pick one from (the result page of the card's beneficiaries, written by
// ListeBeneficiairesHtml). The caller has put the choice into the dialog model beforehand: text
// field 0 with the beneficiaries' items as its "+"-separated list; a rank that comes back from
// the page puts that item into the field and concludes the model, so that the caller's
// validation reads the choice.
#include <cstdint>

// Renders the page of the beneficiaries of `zone` (its `utilise` bytes) for the window `fenetre`
// and waits for it; non-zero when the user confirmed a rank.
int32_t Dlg_AfficherLectureCarte(int64_t fenetre, const uint8_t* zone, uint64_t utilise);

// The card-reading result dialog of the beneficiary choice: 1 when it was confirmed, else 0.
int32_t AfficherLectureCarte(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
