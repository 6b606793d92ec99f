#pragma once
// The ADRi day index (IndexADRi): the online rights requests already answered today, so that a
// second request for the same card and reference date on the same day reuses the first answer.
// File "ADRi_<AAAAMMJJ>.ind" of the caller's directory (the application folder when none), the
// date being the working date ([Paramètres] `Date_du_jour`, JJ/MM/AA, when set, else today).
// Fixed-width records:
//
//   offset  size  content
//        0    29  the request key: the card key of the beneficiary (20 characters), ".",
//                 the reference date AAAAMMJJ
//       29     1  ","
//       30    36  the message identifier of the teleservice's answer
//       66     2  CR LF                                   (68 bytes)
//
// A record is written as the fields come (not padded): one of another length is skipped by the
// readers. The first write of a day deletes the former days' indexes of the directory and the
// simulator's recorded answers "ADRi_*.sim" (working directory "Simulateur"). The index says
// which patients had their rights asked: it is created 0600. A field holding CR, LF or ","
// would forge or break records: nothing is written for it.
#include <cstddef>
#include <cstdint>

// Appends the answer's record to the day's index, creating it (and purging) when missing.
// 0 when written; 1 when the file cannot be opened or written, or a field is refused.
int32_t ADRi_IndexerReponse(const char* repertoire, const char* cle_carte,
                            const char* date_reference, const char* message);

// The message identifier recorded for "<cle_carte>.<date_reference>" (within 79 characters,
// '?' matching any character) in the day's index, into `reponse` (cut to taille - 1,
// terminated). 1 when found; 0 for no file or no record.
int32_t ADRi_ChercherReponse(const char* repertoire, const char* cle_carte,
                             const char* date_reference, char* reponse, std::size_t taille);
