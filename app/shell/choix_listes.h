#pragma once
// The two list choosers, native table dialogs run by the worker over a list that a core function
// put into the dialog model; on confirmation the chosen entry goes back into the model's text
// field, and the model is concluded (Dlg_Conclure) whatever the outcome, so that the caller's
// validation callback reads the choice as if the user had typed it.
//
//   template chooser  "Choisir une facture dans la liste", 400 x 400: the "$"-separated list of
//                     text field 1 (when it is a list field), filtered by the entry field's
//                     prefix (bytes, case-sensitive); the button reads "Lancer <entry>" or
//                     "Lancer ?"; Return confirms only an exact entry, the button any text; the
//                     entry (at most 79 bytes, a longer one cut) becomes text field 1
//   patient chooser   "Choisir un patient dans la liste", 600 x 450: the "+"-separated list of
//                     text field 0, each entry "name<mark>birth date-rank<mark>(quality)", a
//                     mark being 0xFF 0x80 and a letter; Return or the button confirm a selected
//                     row, a double-click its row; the whole entry, marks included, becomes
//                     text field 0
// Escape (or the main window's close) answers 0 and leaves the fields as they were.
#include <cstdint>
#include <string>
#include <string_view>

// 1 confirmed, 0 escaped.
int32_t KOBDlgBoxEx_choix_facture();
// 1 when a row was chosen, 0 otherwise.
int32_t KOBDlgBoxEx_choix_patient();

// The dialog model's list field shown as the native template chooser, whatever the dialogs
// setting: non-zero when the user confirmed. The chooser shows its own header; the window and
// title are the caller's and are not used.
int32_t Dlg_ExecuterListeNative(int64_t fenetre, const char* titre);

// Column "1" (name), "2" (birth date and rank) or "3" (quality and its ")") of a patient entry as
// the chooser shows it, the entry cut at 79 bytes first; any other column "". Entries come from
// cards: every mark is looked for, never assumed.
std::string ChoixListes_CellulePatient(std::string_view entree, const char* colonne);
