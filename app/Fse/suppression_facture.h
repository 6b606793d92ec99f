#pragma once
// Deletion of an invoice, or of one of its parts, from an invoice directory:
//
//   "hif"  the whole invoice: the parts still formed, and the index, image and data file when
//          both go (an FSE already in a lot stays, and only the DRE goes)
//   "fse"  the FSE part, only when marked for re-emission (`RéémissionFSE` "O")
//   "dre"  the DRE part, only when marked for re-emission (`RéémissionDRE` "O")
//
// A part loaded into a portable terminal (`TLA` neither empty nor "X") is refused with a
// message. Before a part's file goes, its index section is rewritten (written beside, synced,
// renamed) so that it reads as eliminated: `Regroup<part>` "X", `Erreur<part>` "FSE éliminée"
// or "DRE éliminée". The whole deletion runs under the directory's folder lock, always lifted
// before returning; the folder index "ListDoss.ind" loses the invoice's record (kind "hif"),
// rewritten through a temporary and renamed.
#include <cstdint>

// 1 when the deletion was carried out (or nothing was left to delete), 0 when refused or left
// undone (another kind: 0, nothing touched).
int32_t Facture_Detruire(int64_t fenetre, const char* identifiant, const char* repertoire,
                         const char* sorte, const char* profil);
// Asks "Voulez-vous supprimer la facture <id> ?"; 0 when the user answers no, 1 otherwise, and
// 1 without asking when the directory or both part files are missing.
int32_t Facture_ConfirmerSuppression(int64_t fenetre, const char* identifiant,
                                     const char* repertoire);

// Wires commands 22 (the current invoice, after confirmation) and 124 (the invoice named in the
// parameter).
void SuppressionFacture_Installer();
