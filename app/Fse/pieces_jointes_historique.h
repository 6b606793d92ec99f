#pragma once
// The scanned attachments' history files "<name>.his" of the attachment directory (key `PJ` of
// "Répertoires"): one profile file per attachment, its section named by the 9 characters
// before ".his", with the keys `DansFSE` (the invoice lot), `Facture` (the invoice number),
// `RegroupFSE` (begins with the practitioner identifier), `Erreur` ("A" for a positive
// answer), `PJExterne` and `Mention`. A missing file reads as empty values.
#include <cstdint>

// Sorts `nombre` attachment paths (rows of 1 024 bytes) in place by lot, then invoice number:
// the key of a path is the first 3 characters of `DansFSE` ("ZZZ" when missing or empty)
// followed by `Facture` (at most 9 characters, "999999999" when missing), read from the path
// with its last four characters replaced by ".his". Attachments without a lot come last, and
// within a lot those without an invoice number. Adjacent pairs are swapped while a pass swaps
// any (a stable sort). Answers the number of swaps; 0 when the keys cannot be allocated.
int32_t TrierPJParLotEtFacture(char (*chemins)[1024], int32_t nombre);

// Marks as collected on paper every attachment of the current practitioner (key `Identifiant`
// of "PS", at most 8 characters; every practitioner when empty) that has no positive answer
// (`Erreur` not beginning with "A"): `PJExterne` = its own section name, `Mention` = "Collecte
// papier", and its entry replaced in the directory's history cache. 0.
int32_t PJ_MarquerCollectePapier();

// The attachment listing's cache entry replacer belongs to the attachment history (its listing
// line is theirs). Until installed, the call is reported as not available and answers 1.
using CacheHistoriquePJ_Fonction = int32_t (*)(const char* dossier, const char* index,
                                               const char* cle);
CacheHistoriquePJ_Fonction CacheHistoriquePJ_Installer(CacheHistoriquePJ_Fonction fonction);
int32_t CacheHistoriquePJ_RemplacerEntree(const char* dossier, const char* index, const char* cle);
