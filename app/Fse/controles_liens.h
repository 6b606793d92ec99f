#pragma once
// Link checks of invoice and lot entries. An invoice names its lot (DansFSE / DansDRE), the lot
// lists its invoices (Liste) and names its B2 file (Dans), the B2 index lists its lots: the
// history dialogs' analysis checks these links and that the entry belongs to the current
// practitioner (key `Identifiant` of "PS" of the profile given, 8 characters; unset: not
// checked). The invoice builder checks right after writing an invoice that every record of its
// FSE file carries the practitioner's number.
//
// Results are bit sets: 1 the entry's `Date` is not exactly 12 characters long; 2 a link is
// broken. Messages go to message boxes on the owner window (none when the owner is 0) and, while
// a report buffer is set, to it as lines ended by CR LF.
#include <cstddef>
#include <cstdint>

struct Tampon;

// The report buffer that the checks append to; null: none. The caller keeps it (the dialog
// creates it before analysing every entry and frees it afterwards). Answers the previous one.
Tampon* Liaisons_DefinirRapport(Tampon* rapport);

// Invoice File<id>.hif of the directory. 0 without checking when kind is not "hif" or the
// directory does not exist.
int32_t Facture_VerifierLiaisons(int64_t fenetre, const char* identifiant,
                                 const char* repertoire, const char* sorte, const char* profil);
// Lot File0<lot>.hil of the directory (per-lot form). 0 without checking when kind is not "hil"
// or the directory does not exist.
int32_t Lot_VerifierLiaisons(int64_t fenetre, const char* lot, const char* repertoire,
                             const char* sorte, const char* profil);

// 1 when every 128-byte record of File<id>.fse (plain or scrambled) that does not begin with a
// capital letter holds the invoice's practitioner number (`NumPS` of its index, 8 characters)
// in its bytes 1 to 8 (byte 0 being the record's type); 0 when a record fails, the last record is
// short, or the file cannot be loaded (a file that cannot be read is damaged, not sound).
int32_t Facture_VerifierPSFichier(const char* identifiant, const char* repertoire);

namespace thelvane::fse {
// The record rule of Facture_VerifierPSFichier on the plain bytes of an FSE file.
bool enregistrements_du_ps(const unsigned char* octets, std::size_t taille, const char* numps);
}  // namespace thelvane::fse
