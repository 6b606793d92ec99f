#pragma once
// The attachment commands of the dispatcher that work on the attachment directory as a whole:
//
//   607  the listing of the attachments' histories made again, and its cache
//   608  the purge of the old attachments (to the back-up directory "<directory>bak")
//   609  every unanswered attachment of the practitioner switched to the paper circuit: its scan
//        printed, then the history marked "Collecte papier"
//   611  one attachment deleted, named by the parameter
//
// A host program reaches 611 and 608 by the letters "YD" and "YP"; a reception posts 608 when
// `Epuration_SCOR` is "O".
#include <cstdint>

// Deletes the attachment `nom` (its number "<n>", or "P-<n>") of the attachment directory: its
// scan "P-<n>.pdf" and its document "P-<n>.xml"; its history stays, its listing cache entry
// goes. 1 when its scan was deleted, 0 when there was none to delete or the name is unsafe
// ("Impossible de détruire cette PJ", title "PJ inaccessible", reported by the command).
int32_t PJ_Detruire(const char* nom);

// Prints, into the prints directory (key `Impressions` of "Répertoires", default the interface
// directory), the scan of every attachment of the current practitioner that has no positive
// answer (`Erreur` not "A"), under the scan's own name (a name already taken there gets
// "_<n>" from 2, no print replaces another), then marks them "Collecte papier". The number of
// scans printed.
int32_t PJ_ImprimerCircuitPapier();

// Wires 607, 608, 609 and 611 into the dispatcher.
void CommandesPJ_Installer();
