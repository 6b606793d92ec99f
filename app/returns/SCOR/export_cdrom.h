#pragma once
// Export of the attachments to CD-ROM folders (command 610): every attachment of a date range
// that went into a batch and is not acknowledged is laid out under the attachment directory,
// ready to be burnt: "CDROM<k>/<scheme>/<fund>_Nb_<c1>/<PS>_lot_<FSE lot>_du_<today>_Nb_<c2>/",
// with a summary page per scheme and fund, a bordereau per FSE lot listing its invoices with a
// link to each scan, and "Etiquette.txt" per disc. Each exported attachment becomes external
// (`PJExterne`) with the mention "Archivé sur CDROM".
//
// "<attachment directory>/Index" (a profile file made again at each run) lists what was met:
//   [Racine] Regimes=<schemes>   [Regimes] <scheme>=<funds>   [<scheme>] <fund>=<FSE lots>
//   [<scheme><fund>] <FSE lot>=<invoices>                        (lists joined by "+")
#include <cstdint>
#include <string>

// Asks the date range and runs both passes; 0 (also when the range dialog is cancelled).
int32_t ExportCD_Lancer(int64_t fenetre);
// The same over a given range (AAAAMMJJ, inclusive), without the dialog.
int32_t ExportCD_Exporter(uint32_t du, uint32_t au);
// The two passes, for one history file name "P-<n>.his" of the attachment directory; 0 to go on.
int32_t ExportCD_Recenser(const char* historique);
int32_t ExportCD_ArchiverPJ(const char* historique);
// The bordereau's table heading; one row for a scan, the grand-total line rewritten after it.
void ExportCD_EnteteTableau(const char* bordereau);
void ExportCD_AjouterLigne(const char* bordereau, const char* lot_fse, int32_t factures,
                           const char* scan);

// Installs command 610 (behind the practitioner card guard, form B).
void ExportCD_Installer();
