#pragma once
// The choice of one item among a list on the dialog model, as the beneficiary and the situation
// choices show it: 200 x 80 dialog units, one text field (control 500, at 10, 6, 180, 56) holding
// the preselected item with the list as an editable combo. The value the user leaves in the field
// is kept by the dialog's validation, so that it can be read once the model is cleared.
#include <cstdint>
#include <string>

// Fills the dialog model (cleared first) with the field, its item and its list.
void ChoixListe_Preparer(int64_t fenetre, const std::string& element, const std::string& liste);
// The field's value kept by the last validation (the item prepared until then).
const std::string& ChoixListe_Choisi();
