#pragma once
// Small services of the batch module that the invoice builder, the returns, the prints and the
// history dialogs call: the identifier of the current invoice, the treating-doctor indicator of
// a beneficiary, whether the current invoice's data file holds group 1321, and the move of an
// invoice's or a lot's files between a working directory and its back-up directory.
//
// Index file of an item: "<directory>/File<invoice>.hif" ("File000000000" with its last
// characters replaced by the identifier) for an invoice, "<directory>/File0<lot>.hil" for a lot.
// An item stays where it is while it is in a lot or a B2 file not yet acknowledged: an invoice
// whose "File<id>.fs_" or "File<id>.dr_" exists, a lot whose "File0<lot>.lo_" exists.
#include <cstdint>

// The current invoice identifier: the 9-character invoice number and its NUL, 10 bytes, empty
// at start and kept for the whole run. Lire copies the 10 bytes out (1); Definir copies the
// identifier in, up to its NUL within 10 bytes, the rest zero-filled.
int32_t IdFactureCourante_Lire(char* tampon);
void IdFactureCourante_Definir(const char* tampon);

// Field 18 of occurrence `occurrence` of group 104 (looked up from the start of that occurrence
// to the start of the next one, or the end of the zone): "0" gives 1 (a treating doctor is
// declared), "1" gives 0; a missing occurrence, a missing or empty field, any other value -1.
int32_t Beneficiaire_MedecinTraitantDeclare(int32_t occurrence, const uint8_t* zone,
                                            uint64_t longueur);

// 1 when "<invoice directory>/File<current identifier>.kob", read whole, holds group 1321; 0
// when the directory does not exist, the file cannot be read, or the group is absent.
int32_t FichierDonnees_ContientGroupe1321();

// Moves an item ("hif" invoice, "hil" lot) from `repertoire` to its back-up directory, or back
// from a back-up directory (a path ending "bak" or "BAK") to the directory it backs up: every
// "<index name>.*" file is copied over, the item's history-cache entry added there, and each
// source file removed once its copy is whole on the disk (a file whose copy failed stays, so
// nothing is lost); the source's cache entry goes when the index file moved. 0 done (or another
// kind, or no source directory), 1 item locked, 2 index file missing (or an identifier that is
// not a bare name).
int32_t Historique_DeplacerBak(int64_t fenetre, const char* identifiant, const char* repertoire,
                               const char* type);

// FOR TESTS ONLY: the current identifier emptied.
void FactureCourante_ReinitialiserPourTests();
