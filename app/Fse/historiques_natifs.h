#pragma once
// The native history windows: the practitioners' and patients' bases, the batches, the invoices
// (all of them, or those in error), the payments and the attachments, each a history of the
// native dialog frame (tables_natives.h) over the rows that the history loaders put in the
// history table. They run on the worker thread, inside the command that opens them; every
// action inside them runs on the main thread while the worker waits.
//
// Rows (cells by number):
//   practitioners  0 n of "PS_<n>.par", 1 name, 2 health-insurance number, 3 national identifier
//   patients       0 id of "OB_<id>.par", 1 name, 2 first name, 3 birth date, 4 twin rank, 5 NIR
//   batches        0 number, 1 date, 2 information, 3 state code; then a list row whose cell 2
//                  holds the batch's invoice numbers (cell 0 empty)
//   invoices       0 number, 1 date, 2 name, 3 amount, 4 FSE state code, 5 DRE state code
//                  (in error: 6 FSE sending date, 7 DRE sending date, 8 operations text)
//   payments       "@", number, date, transfer, information[, second information part], then
//                  one row per paid invoice: "", invoice number, date, amounts summary
//   attachments    0 number, 1 date, 2 invoice, 3 information, 4 state code
//
// Opening a practitioner or a patient record posts its reading command only once the record has
// been copied whole into the interface directory: a copy that failed would have the command read
// a stale record, so it is reported instead and nothing is posted.
#include <cstdint>
#include <string>
#include <string_view>

// The windows; each answers 1 once closed. The practitioner and patient windows show the rows
// already in the history table (the opening command loads them).
int32_t KOBDlgBoxEx_hist_ps(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_patient(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_lot(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_fse(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_fse_erreur(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_paiement(int64_t fenetre);
int32_t KOBDlgBoxEx_hist_pj(int64_t fenetre);

// The tooltip of an invoice part's state picture (Windows-1252): "0", "2" to "9" by their first
// character, "1" and "10" to "19", any other code the format "FSE repfe%s.png" / "DRE ...".
std::string Historique_InfobulleEtatFacture(std::string_view code, bool dre);
// An invoice may be deleted from the history when both its state codes allow it: a code starting
// with "0", "2" or "9", the code "1", or a code starting with "10".
bool Historique_FactureSupprimable(std::string_view fse, std::string_view dre);
// The tooltip of a batch's state picture: "3" to "6", else the format "Lot repfe%s.png".
std::string Historique_InfobulleEtatLot(std::string_view code);
// The command parameter that opens an invoice: "L" and the number on 9 digits, "L000000000" for
// a number that does not fit.
std::string Historique_ParametreOuverture(std::string_view numero);

// Installs the native windows of the invoice, batch and payment histories (100, 104, 109), the
// invoices in error (8100), the attachments (606) and the native side of the practitioner and
// patient bases (9177, 9180), each opened when the main profile asks for native histories.
void HistoriquesNatifs_Installer();
