#pragma once
// The history exports of the interface directory and the head of the reimbursement-history
// report. Export_debug.csv (any table) is table_historique.h's Tableau_ExporterCSV.
//
//   Historique.csv  header line, then one row per invoice of the directory's history listing
//                   (its cache while caching is on, else its index files, as the listing reads
//                   them; a cache that cannot be read gives the index files' invoices): the
//                   detailed row (17 cells, tables_historique.h)
//   Export.csv      header line, then one acts row per invoice
// Cells joined by ';' with no quoting, rows separated by CR LF and a final CR LF, Windows-1252
// text as held. Both files hold patients' names, registration numbers and birth dates: written
// whole to a private temporary file (0600) beside them and renamed. A file that cannot be written
// is left as it was, nothing reported.
#include <cstdint>
#include <cstdio>

// The exact header lines.
extern const char* const kEnteteHistoriqueCSV;
extern const char* const kEnteteExportCSV;

// 1 written, 0 not. The history table holds the rows until the next loader.
int32_t HistoriqueFactures_ExporterCSV(const char* dossier);
int32_t HistoriquePrestations_ExporterCSV(const char* dossier);

// Appends the report head to the window (column line, drawing codes, the beneficiary from
// "Bénéficiaire" and "Médico_administratif" of the main profile, the period) and writes the
// period's first day "AAAA-MM-JJ" into Periode_debut of "Standard". The period is `Période` of
// "HRi" (default 12) months back from the working day, day kept (29 February taken as the 28th),
// plus one day carried into the next month when past its end.
void HRi_EnteteRapport(int64_t fenetre);
// The first day of the period as AAAAMMJJ, from the day AAAAMMJJ and a number of months.
int32_t HRi_DebutPeriode(int32_t aaaammjj, int32_t mois);

// Line walker of Texte_ParcourirLignes: from the first line "[...]" on, every line is copied
// to the output file followed by CR LF; before it, each skipped line's length + 1 is added to
// the offset. Always goes on (0).
int Texte_CopierDepuisSection(const char* ligne, uint64_t longueur);
// Starts a walk: the output file (null: nothing written), copying off, offset 0.
void CopieSection_Commencer(std::FILE* sortie);
uint64_t CopieSection_Decalage();

// Wires the exports of the invoice directory's history: 218 Historique.csv, 9218 Export.csv
// (the acts of each invoice), both in the interface directory.
void ExportsTables_Installer();
