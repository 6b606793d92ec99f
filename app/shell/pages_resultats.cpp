/*
 * Runs the result pages: a loader fills the data, a template is turned into Dialog.html, and the
 * shell shows it while the calling thread waits for the returned command. The loaders come from an
 * installable table whose fallbacks answer 1, which stops an operation before its page. Two-level
 * histories loop on the returned command, single pages drop it, and the beneficiaries' page turns
 * it into a field value. All of them share the one Dialog.html, so a page must be written before
 * it is shown.
 */
#include "pages_resultats.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "dialogue.h"
#include "dialogue_web.h"
#include "fichier_atomique.h"
#include "retour_dialogue.h"
#include "services_installables.h"
#include "traces.h"

namespace {

// Extra height of a first-level page and of a second-level one.
constexpr int32_t kHauteurPremierNiveau = 300;
// Added to kHauteurPage when the page is shown: 575 + 300 = 875 for a list, 575 + 34 = 609 for a
// detail.
constexpr int32_t kHauteurSecondNiveau = 34;
// The web view's frame that a page is shown in before its extra height: the whole height.
constexpr int32_t kLargeurPage = 600;
constexpr int32_t kHauteurPage = 575;
constexpr std::size_t kCommandeMax = 256;

// The name is a template argument so that each fallback is a plain function pointer that still
// knows which service to report. The answer 1 reads as a failed load for the callers.
template <const char* kNom>
int32_t charger_repli(int64_t) {
  Service_NonDisponible(kNom);
  return 1;
}
template <const char* kNom>
int32_t charger_detail_repli(int64_t, const char*) {
  Service_NonDisponible(kNom);
  return 1;
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kLots[] = "PagesResultats.HistoriqueLots_Charger";
constexpr char kLotsFactures[] = "PagesResultats.HistoriqueLots_ChargerFactures";
constexpr char kFactures[] = "PagesResultats.HistoriqueFactures_Charger";
constexpr char kFacturesLignes[] = "PagesResultats.HistoriqueFactures_ChargerLignes";
constexpr char kPaiements[] = "PagesResultats.HistoriquePaiements_Charger";
constexpr char kPraticiens[] = "PagesResultats.Praticiens_Charger";
constexpr char kPatients[] = "PagesResultats.Patients_Charger";
constexpr char kPJ[] = "PagesResultats.HistoriquePJ_Charger";
constexpr char kCSV[] = "PagesResultats.Tableau_ExporterCSV";
constexpr char kBeneficiaires[] = "PagesResultats.ListeBeneficiairesHtml";

using S = ServicesPagesResultats;
using thelvane::runtime::Service;

// The fallbacks are given by position and must follow the member order of ServicesPagesResultats:
// two loaders of the same type swapped here would still compile, and would trace the wrong name. A
// static inside the function is built on first use, whatever the initialisation order of other
// files.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "PagesResultats",
      S{charger_repli<kLots>, charger_detail_repli<kLotsFactures>, charger_repli<kFactures>,
        charger_detail_repli<kFacturesLignes>, charger_repli<kPaiements>,
        charger_repli<kPraticiens>, charger_repli<kPatients>, charger_repli<kPJ>,
        charger_repli<kCSV>, charger_repli<kBeneficiaires>},
      Service{"HistoriqueLots_Charger", &S::HistoriqueLots_Charger},
      Service{"HistoriqueLots_ChargerFactures", &S::HistoriqueLots_ChargerFactures},
      Service{"HistoriqueFactures_Charger", &S::HistoriqueFactures_Charger},
      Service{"HistoriqueFactures_ChargerLignes", &S::HistoriqueFactures_ChargerLignes},
      Service{"HistoriquePaiements_Charger", &S::HistoriquePaiements_Charger},
      Service{"Praticiens_Charger", &S::Praticiens_Charger},
      Service{"Patients_Charger", &S::Patients_Charger},
      Service{"HistoriquePJ_Charger", &S::HistoriquePJ_Charger},
      Service{"Tableau_ExporterCSV", &S::Tableau_ExporterCSV},
      Service{"ListeBeneficiairesHtml", &S::ListeBeneficiairesHtml}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

const S& services() { return famille().en_place(); }

std::string chemin_page() {
  char html[2048];
  Chemin_FichierInterface(kDialogHtml, html, sizeof html);
  return html;
}

// Builds Dialog.html from the template (the history table already loaded), shows it and waits.
std::string page(const char* modele, int32_t hauteur_extra) {
  const std::string html = chemin_page();
  // The former page is removed before the new one is generated. The generator's answer is not
  // looked at, so without this a generation that wrote nothing would leave the previous page to be
  // shown.
  Trace_Analyse("Contenu webview dialogue : %s\n", html.c_str());
  ::unlink(html.c_str());
  DialogueWeb_GenererPage(modele);
  char commande[kCommandeMax] = {};
  PageResultat_MontrerEtAttendre(modele, hauteur_extra, commande, sizeof commande);
  return commande;
}

// A two-level history: the list, and one element's detail chosen by the list's links. 1 once a
// page was shown; 0 when the list could not be loaded.
int32_t parcourir(int64_t fenetre, int32_t (*charger)(int64_t),
               int32_t (*charger_detail)(int64_t, const char*), bool exporter,
               const char* modele_liste, const char* modele_detail, char lettre) {
  // The browse starts as if a link had returned the list command, for example "IX", so the first
  // list and a return to it take the same path. "IY000042" then loads the detail of "000042", the
  // text after the two letters.
  std::string commande(1, lettre);
  commande += 'X';
  int32_t montree = 0;
  for (;;) {
    // The length is tested first, as Escape leaves an empty command. Another first letter, as in
    // "FIN", also ends the browse.
    if (commande.size() < 2 || commande[0] != lettre) return montree;
    if (commande[1] == 'X') {
      // A load that fails after a page was shown still gives 1, because `montree` keeps the
      // earlier success.
      if (charger(fenetre) != 0) return montree;
      if (exporter) services().Tableau_ExporterCSV(fenetre);
      commande = page(modele_liste, kHauteurPremierNiveau);
    } else if (commande[1] == 'Y') {
      if (charger_detail(fenetre, commande.c_str() + 2) != 0) return montree;
      if (exporter) services().Tableau_ExporterCSV(fenetre);
      commande = page(modele_detail, kHauteurSecondNiveau);
    } else {
      return montree;
    }
    montree = 1;
  }
}

// A single page: the returned command is dropped, so whatever link is followed closes it. The
// export's answer is ignored and does not prevent the page from being shown.
int32_t une_page(int64_t fenetre, int32_t (*charger)(int64_t), bool exporter,
                 const char* modele) {
  if (charger(fenetre) != 0) return 0;
  if (exporter) services().Tableau_ExporterCSV(fenetre);
  page(modele, kHauteurPremierNiveau);
  return 1;
}

// Splits field 0's choice list at each "+". Empty items are kept so that ranks stay aligned:
// "A++B" gives three items, and an empty list gives one empty item.
std::vector<std::string> items_liste() {
  char liste[8193] = {};
  Dlg_LireSaisieListe(0, liste, sizeof liste);
  std::vector<std::string> v;
  std::string courant;
  for (const char* p = liste;; ++p) {
    if (*p == '+' || *p == '\0') {
      v.push_back(courant);
      courant.clear();
      if (*p == '\0') return v;
    } else {
      courant += *p;
    }
  }
}

}  // namespace

ServicesPagesResultats PagesResultats_Installer(const ServicesPagesResultats& s) {
  return famille().installer(s);
}

int32_t PageResultat_Ecrire(const char* html, std::size_t n) {
  const std::string chemin = chemin_page();
  // The null test comes first, so no string_view is built from a null pointer.
  if (html == nullptr ||
      // The page shows patients' data: readable by the user alone.
      thelvane::plateforme::remplacer_fichier(chemin, std::string_view(html, n),
                                              thelvane::plateforme::mode_sous_masque(0600)) !=
          thelvane::plateforme::EchecRemplacement::aucun) {
    Trace_Analyse("Page non ecrite : %s\n", chemin.c_str());
    return 1;
  }
  return 0;
}

void PageResultat_MontrerEtAttendre(const char* titre, int32_t hauteur_extra, char* commande,
                                    std::size_t taille) {
  // Emptied before the wait, so that an answer other than a URL leaves an empty command. A null
  // `commande` is accepted here and in the trace below.
  if (commande != nullptr && taille > 0) commande[0] = '\0';
  // The return is opened before the dialog is shown, because the shell needs its number and the
  // wait below uses the same one.
  const uint64_t numero = RetourDialogue_Ouvrir();
  thelvane::coquille::active().montrer_dialogue(numero, titre, kLargeurPage,
                                                kHauteurPage + hauteur_extra);
  ReponseDialogue reponse = Dlg_AttendreRetour(numero);
  if (reponse.sorte == ReponseDialogue::Sorte::Url) {
    reponse.url += ' ';
    Dlg_AnalyserUrlRetour(reponse.url.c_str(), commande, taille);
    Trace_Analyse("Command=%s\n", commande != nullptr ? commande : "");
  } else {
    Trace_Analyse("Command=%s\n", ReponseDialogue_Texte(reponse).c_str());
  }
  // Reached for every kind of answer, so the dialog is closed before the caller loads or shows
  // another page.
  thelvane::coquille::active().fermer_dialogue();
}

int32_t boxfexp_proc_hist_lot_html(int64_t fenetre) {
  // The letter must match the links of both templates ("IX", "IY"); with another letter the first
  // click would end the browse.
  return parcourir(fenetre, services().HistoriqueLots_Charger,
                   services().HistoriqueLots_ChargerFactures, false, "ThelvaneIX.htm",
                   "ThelvaneIY.htm", 'I');
}

int32_t boxfexp_proc_hist_fse_html(int64_t fenetre) {
  // Exporting is on, so the invoice list and each invoice's lines are both written as CSV, each
  // time they are loaded.
  return parcourir(fenetre, services().HistoriqueFactures_Charger,
                   services().HistoriqueFactures_ChargerLignes, true, "ThelvaneHX.htm",
                   "ThelvaneHY.htm", 'H');
}

int32_t boxfexp_proc_hist_rsp_html(int64_t fenetre) {
  return une_page(fenetre, services().HistoriquePaiements_Charger, false, "ThelvaneHP.htm");
}

int32_t boxfexp_proc_hist_prat_html(int64_t fenetre) {
  return une_page(fenetre, services().Praticiens_Charger, false, "ThelvaneC_I.htm");
}

int32_t boxfexp_proc_hist_pat_html(int64_t fenetre) {
  return une_page(fenetre, services().Patients_Charger, false, "ThelvaneC_I.htm");
}

int32_t boxfexp_proc_hist_sco_html(int64_t fenetre) {
  return une_page(fenetre, services().HistoriquePJ_Charger, true, "ThelvaneYH.htm");
}

// Does not go through page(): the loader writes Dialog.html itself, and there is no template to
// expand.
int32_t boxfexp_proc_ob_html(int64_t fenetre) {
  const std::string html = chemin_page();
  Trace_Analyse("Contenu webview dialogue : %s\n", html.c_str());
  if (services().ListeBeneficiairesHtml(fenetre) != 0) return 0;
  char commande[kCommandeMax] = {};
  PageResultat_MontrerEtAttendre(kDialogHtml, kHauteurPremierNiveau, commande, sizeof commande);
  // A letter and a rank from 1.
  if (!std::isalpha(static_cast<unsigned char>(commande[0])) ||
      !std::isdigit(static_cast<unsigned char>(commande[1])))
    return 0;
  // "R2" gives rank 2 and so items[1]. A rank of 0 or past the end leaves the field as it was, but
  // the dialog is still concluded and the answer is 1.
  const long rang = std::strtol(commande + 1, nullptr, 10);
  const std::vector<std::string> items = items_liste();
  if (rang >= 1 && static_cast<std::size_t>(rang) <= items.size())
    Dlg_Saisie(0, items[static_cast<std::size_t>(rang) - 1].c_str());
  Dlg_Conclure(fenetre);
  return 1;
}

// There is no loader here: the template alone makes the page. A null template shows nothing and
// also answers 1.
int32_t boxfexp_proc_tlsi(const char* modele, int64_t) {
  if (modele == nullptr) return 1;
  page(modele, kHauteurPremierNiveau);
  return 1;
}
