#pragma once
// Result pages: read-only web pages of the histories (batches, invoices, payments,
// practitioners, patients, scanned attachments), of the card's beneficiaries and of the
// teleservice answers, shown in the web view by the worker thread, which waits for the page's
// returned URL. Each history page is built afresh: its loader fills the history table, and a
// page template of the pages directory repeats its rows into Dialog.html; Dialog.par is left
// untouched. The two-level histories browse by the command a link returns
// ("thelvanehide?IY<batch>" shows a batch's invoices, "IX" the batches again; "HY<invoice>" and
// "HX" likewise for the invoices); any other answer ends the browse.
//
// The headless shell answers a page by its template name ("ThelvaneIX.htm"), or by the title
// "Dialog.html" for the beneficiaries' page, which has no template.
#include <cstddef>
#include <cstdint>

// The loaders of the pages, from the subsystems that own the data: each fills the history table
// and answers 0 when loaded. Until their owners install them each names itself in the analysis
// trace ("not available") and answers 1: the page is then not shown.
struct ServicesPagesResultats {
  int32_t (*HistoriqueLots_Charger)(int64_t fenetre) = nullptr;
  int32_t (*HistoriqueLots_ChargerFactures)(int64_t fenetre, const char* lot) = nullptr;
  int32_t (*HistoriqueFactures_Charger)(int64_t fenetre) = nullptr;
  int32_t (*HistoriqueFactures_ChargerLignes)(int64_t fenetre, const char* facture) = nullptr;
  int32_t (*HistoriquePaiements_Charger)(int64_t fenetre) = nullptr;
  int32_t (*Praticiens_Charger)(int64_t fenetre) = nullptr;
  int32_t (*Patients_Charger)(int64_t fenetre) = nullptr;
  int32_t (*HistoriquePJ_Charger)(int64_t fenetre) = nullptr;
  // The loaded table written as CSV beside the invoice and attachment histories.
  int32_t (*Tableau_ExporterCSV)(int64_t fenetre) = nullptr;
  // Writes Dialog.html listing the beneficiaries of the card read; 0 written.
  int32_t (*ListeBeneficiairesHtml)(int64_t fenetre) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesPagesResultats PagesResultats_Installer(const ServicesPagesResultats& services);

// The page operations; each answers 1 once its page was shown, 0 when its loader failed (the
// beneficiaries' page: 1 when a rank came back).
int32_t boxfexp_proc_hist_lot_html(int64_t fenetre);
int32_t boxfexp_proc_hist_fse_html(int64_t fenetre);
int32_t boxfexp_proc_hist_rsp_html(int64_t fenetre);
int32_t boxfexp_proc_hist_prat_html(int64_t fenetre);
int32_t boxfexp_proc_hist_pat_html(int64_t fenetre);
int32_t boxfexp_proc_hist_sco_html(int64_t fenetre);
// The beneficiaries' page: a returned command of a letter and a rank n puts the n-th item of
// text field 0's choice list ("+" separated) into that field and concludes the dialog model.
int32_t boxfexp_proc_ob_html(int64_t fenetre);
// A teleservice's answer page, from its template of the pages directory (a bare name).
int32_t boxfexp_proc_tlsi(const char* modele, int64_t fenetre);

// Writes `n` bytes of page as Dialog.html of the interface directory, in place of the former
// one (0644): what a loader that builds its page whole (the beneficiaries' list) hands over.
// 0 once written; 1 otherwise, the former file left (traced).
int32_t PageResultat_Ecrire(const char* html, std::size_t n);

// Shows Dialog.html as written, waits and puts the returned command into `commande` (empty for
// Escape or Return); `titre` names the page for the shell. The page operations' common step.
void PageResultat_MontrerEtAttendre(const char* titre, int32_t hauteur_extra, char* commande,
                                    std::size_t taille);
