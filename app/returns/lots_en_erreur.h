#pragma once
// Batches in error and batches without acknowledgement.
//
// A rejected batch (its acknowledgement's code, or a returned mail) is recovered: the invoices
// the rejection does not concern go back to "waiting to be batched" (".fs_" -> ".fse", their
// batch and sending keys deleted, `RéémissionFSE` "O"), the invoice it concerns (or all of them
// when the recovery is refused) is marked in error in its `Info` and must be remade on paper.
// `Recyclage` of "Paramètres": "O" recover without asking, "N" never, anything else ask.
// An invoice is put back at most once: one already sent again stays in persistent error.
//
// A batch of the current practitioner sent at least 48 hours (2880 minutes) before the last
// reception ("<batches>/Recept", [Dernière_réception] Date) with no acknowledgement is closed:
// a degraded batch (Type "OSKA" or "DEGRADE", not sent again) counts as accepted; a batch sent
// again (`Attente`) turns "sans ARL" once 15 days (21600 minutes) have passed; any other is put
// back to be sent again ("Oui") or closed "sans ARL" ("Non", or already sent again).
// Every text added to an `Info` stops at 511 characters.
#include <cstdint>

inline constexpr std::size_t kTailleSortieRecuperation = 32;

// Recovers a rejected batch. `facture` "0" singles out no invoice; `sortie` (null, or
// kTailleSortieRecuperation bytes) receives "" (every invoice put back), the invoice eliminated,
// or "****" (recovery refused). `demander` 0 treats every invoice as in error. 0; 1 when memory
// fails ("Erreur d'allocation", title "Deverrouille FSE").
// While one lives, the recoveries are taken again after a kill (`reprise` true): an invoice's
// `Info` already ending with the text a recovery appends, an export line already in its file,
// an invoice already put back (its part back in the invoice folder, out of the batch, marked
// for re-emission) are not done twice.
class RepriseRecuperation {
 public:
  explicit RepriseRecuperation(bool reprise);
  ~RepriseRecuperation();
  RepriseRecuperation(const RepriseRecuperation&) = delete;
  RepriseRecuperation& operator=(const RepriseRecuperation&) = delete;

 private:
  bool avant_;
};

int32_t Lot_RecupererEnErreur(int64_t fenetre, const char* lot, const char* facture,
                              char* sortie, int32_t demander, const char* raison);
// The batches without acknowledgement. 0; 1 when no last reception is recorded.
int32_t Lots_DeverrouillerSansARL(int64_t fenetre);
// The check of the sent attachment batches that ends the watch over the batches without
// acknowledgement, installed by the attachments' follow-up (until then named not available).
// Answers the check in place before.
using SurveillancePJ = int32_t (*)(int64_t fenetre);
SurveillancePJ Lots_DefinirSurveillancePJ(SurveillancePJ surveillance);
// Records now (or Date_du_jour at 00:00) as the last reception. 0.
int32_t Reception_EnregistrerDate();
