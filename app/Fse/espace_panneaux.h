#pragma once
// The main invoice workspace follows the main window's information panels.
//
// The panels are the invoice being built as the window shows it: every record of the workspace
// (practitioner, beneficiary, insured person, invoice head and act lists, care pathway, totals)
// has a panel record of the same fields and widths, set by the panel field codes. After each
// store the record the code belongs to is copied into the main workspace, so that the image
// "File<id>.inf" written at closing, the templates and the prints read what the window showed.
// The workspace being read back for a listing (the secondary one) is never touched.
#include <cstdint>

// Copies the panel record of field code `code` into the main workspace (code 0: every record).
// A record's state is valid when one of its fields holds a text, empty otherwise; the invoice
// head is valid once it holds an invoice number.
void EspaceFacture_SuivrePanneau(int32_t code);
