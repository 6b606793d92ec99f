#pragma once
// Files of the interface directory that the portable reader terminal's work appends to, among
// them the yearly receipts journal "Recettes_20<AA>.par": one line per receipt
// "<JJ/MM/AA>,<a>,<b>,<c>[,<d>]" ended by CRLF, <AA> the year of the receipt's date.
#include <cstdint>

// Appends the data to the file of the interface directory (created 0600 when missing: it
// holds the practice's receipts). The file name must be a bare name. -1 when the file cannot be
// opened nor created (or the name is not a bare name); else the offset of its end where the
// data went (negative: nothing written).
int64_t AjouterFichierInterface(const char* nom, const void* donnees, uint64_t longueur);

// Appends one receipt line. The date is the given text (at most 8 characters) when not empty,
// else today as JJ/MM/AA, replaced by `Date_du_jour` of "Paramètres" when that is set. `d` may
// be null (no fourth value). The file's year is the date's 7th and 8th characters; a date whose
// year is not two digits goes to the journal of today's year, so that no date text ever names
// another file.
void JournaliserRecette(const char* date, const char* a, const char* b, const char* c,
                        const char* d);
