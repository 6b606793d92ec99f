#pragma once
// The counters: the system numbers FSE/DRE invoices, lots of FSE, lots of DRE and B2 files
// itself. The last number used stands in a counter file of the directory it numbers (a profile
// file, section "KORUM-Orbile"); invoices and lots keep a second copy per practitioner in the
// main profile, and a check copy of the number about to be used is written before it is used.
//
//   counter      form          counter file (directory)   key written     check copy
//   FSE invoice  9 digits      Numero.rpf (FSE)           Numero_FSE      Numerob.rpf
//   FSE lot      3 digits      Numero.rpl (Lots)          Numero_Lots_FSE Numerob.rpl
//   DRE lot      3 letters     Numero.rpl (Lots)          Numero_Lots_DRE Numeroc.rpl
//   B2 file      3 digits      Numero.rpb (Fichiers)      Numero_B2       none
//
// Keys read, in order, each defaulting to the value found so far (the last one found wins):
//   FSE invoice  Numéro_FSE, Numero_FSE
//   FSE lot      Numéro_Lots, Numero_Lots, Numéro_Lots_FSE, Numero_Lots_FSE
//   DRE lot      Numéro_Lots_DRE, Numero_Lots_DRE
//   B2 file      Numéro_B2, Numero_B2
// Per-practitioner copy (main profile, "KORUM-Orbile"): "<key written>_<Identifiant of [PS]>",
// the key name cut to 31 characters. Range keys (main profile, "KORUM-Orbile"), accented form
// read first, plain form winning: Numéro_FSE_début/fin ("0000", 999999999), Numéro_Lots_FSE_
// début/fin ("000", 999), Numéro_Lots_DRE_début/fin ("AAA", "ZZZ"), Numéro_B2_début/fin
// ("000", 999). A range never holds fewer than 9999 FSE numbers, 99 lots of FSE or B2 files,
// 1757 lots of DRE, unless it reaches the largest value.
//
// A DRE lot number is base 26 in letters: "XYZ" is (X-'A')*676 + (Y-'A')*26 + (Z-'A') + 1, so
// "AAA" is 1 and "ZZZ" 17576. Text that is not a number (or not three capitals) reads as 0.
//
// Check copies, exactly these bytes and no line end:
//   Numerob.rpf  "[KORUM-Orbile]" CR LF "Numero_FSE=" + 9 digits        27 + 9 bytes
//   Numerob.rpl  "[KORUM-Orbile]" CR LF "Numero_Lots_FSE=" + 3 digits   32 + 3 bytes
//   Numeroc.rpl  "[KORUM-Orbile]" CR LF "Numero_Lots_DRE=" + 3 letters  32 + 3 bytes
// After a commit the counter file is read back at a fixed offset (FSE 27, FSE lot 32, DRE lot
// 53, or 32 when the file is shorter than 53 bytes) and the check copy at 27 or 32; differences
// go to the teletransmission journal and the incident report ("Fse/compteur") and never undo
// the commit.
//
// Counter files and check copies are replaced whole: written beside, synced, then renamed, so
// that a crash leaves the old number or the new one, never half of a file. Numbers travel as
// NUL-terminated texts of their width (buffers of 10 bytes for invoices, 4 for the others).
// Numbering runs under the directory lock of the invoice (or lot) directory, which keeps two
// stations sharing the folders from taking the same number.
#include <cstdint>

// The last number used. 0 when the counter file gave no number while the practitioner's copy
// in the main profile holds one (the counter was lost: numbering again would reuse numbers),
// and for invoices when every number of the range is held by an invoice on the disk; else 1.
// A missing directory reads as the default (first value - 1).
int32_t Compteur_FSE_Lire(char* numero, const char* profil);
int32_t Compteur_LotsFSE_Lire(char* numero, const char* profil);
int32_t Compteur_LotsDRE_Lire(char* numero, const char* profil);
void Compteur_B2_Lire(char* numero, const char* profil);

// The next number, in place: last + 1, or the range's first value when that leaves the range.
// An invoice number is never one whose invoice index is in the invoice directory: a counter left behind by a stop between the invoice's
// writing and the counter's catches up past it (going round the range at most once), and the
// dossier the index of each invoice passed names is recorded in the dossier list when missing.
void Compteur_FSE_LireBornes(char* numero, const char* profil);
void Compteur_LotsFSE_Suivant(char* numero, const char* profil);
void Compteur_LotsDRE_Suivant(char* numero, const char* profil);
void Compteur_B2_Suivant(char* numero, const char* profil);

// The check copy of the number about to be used (nothing when the directory does not exist).
void Compteur_FSE_EcrireControle(const char* numero);
void Compteur_LotsFSE_EcrireControle(const char* numero);
void Compteur_LotsDRE_EcrireControle(const char* numero);

// Commit, once the numbered item was written: the counter file, the practitioner's copy, then
// (key Verif_compteur of "Paramètres", default "O") the read-back and the check-copy
// verification. Nothing when the directory does not exist.
void Compteur_FSE_Ecrire(const char* numero, const char* profil);
void Compteur_LotsFSE_Ecrire(const char* numero, const char* profil);
void Compteur_LotsDRE_Ecrire(const char* numero, const char* profil);
// Numero_B2 into Numero.rpb only: no copy, no verification.
void Compteur_B2_Ecrire(const char* numero);

// 1 when the check copy holds the number (or the directory does not exist); 0, journaled and
// reported, otherwise (a missing or short check copy included).
int32_t Compteur_FSE_VerifierControle(const char* numero);
int32_t Compteur_LotsFSE_VerifierControle(const char* numero);
int32_t Compteur_LotsDRE_VerifierControle(const char* numero);

// 1 when the invoice may take the counter's number; 0 when the acts file (Actes.par, else
// OBActes.par of the interface directory, converted from their XML form first when FluxXML is
// "O") holds a Numero in section Facture, which is then copied into `numero` (11 bytes).
int32_t Compteur_FSE_NumeroImpose(char* numero);

// The invoice number kept in step with the cloud instance: key Numero_FSE of "KORUM-Orbile" in
// "<invoice directory>/Numero.rps". Reading fills 10 bytes (empty when none) and answers 1 when
// a number was read; writing answers 1 once the file is on disk, 0 otherwise.
int32_t Compteur_FSE_LireRps(char* tampon);
int32_t Compteur_FSE_EcrireRps(const char* valeur);

namespace thelvane::fse {
// The next-number rule over values: `dernier` + 1, or `premier` (0 taken as 1) when that is
// below `premier` or above max(`fin`, premier + `increment`) bounded by `plus_grand`; a
// negative `fin` (no last key in the range) stands for `plus_grand`.
int64_t numero_suivant(int64_t dernier, int64_t premier, int64_t fin, int64_t increment,
                       int64_t plus_grand);
// A DRE lot number's value (0 for text that is not three capital letters) and its letters.
int64_t valeur_lettres(const char* texte);
void ecrire_lettres(int64_t valeur, char* numero);
}  // namespace thelvane::fse
