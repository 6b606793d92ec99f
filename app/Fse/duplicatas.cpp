/*
 * Prints a paper duplicate of the invoice held in the main workspace and records it in that
 * invoice's index. The FSE and DRE duplicates share one routine, driven by a constant table per
 * part, while the care sheet only prints. The order is fixed: check the invoice, check the part in
 * the index, print, then write the index, the export line, the acknowledgement and the cache
 * entry. The command handlers wrap these functions with status texts and, for a host request, the
 * answer.
 */
#include "duplicatas.h"

#include <sys/stat.h>

#include <string>

#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "etats.h"
#include "impression.h"
#include "impressions_facture.h"
#include "index_lots.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "retour.h"

using thelvane::cp1252::operator""_w1252;
namespace fse = thelvane::fse;

namespace {

constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr int32_t kDrapeauErreur = 0x08;
// Size of the buffer with its terminating zero, so the text itself holds at most 255 characters.
// Both the reading buffer and the trimming in info_avec depend on it.
constexpr std::size_t kTailleInfo = 256;
constexpr const char* kSeparateurInfo = " - ";

// What differs between the two parts' duplicates.
struct Partie {
  const char* titre;
  const char* cle_partie;
  const char* manquante;
  const char* prefixe;
  PagePDF_Fonction page;
  const char* texte_info;
  const char* cle_erreur;
  char lettre_export;
  int32_t (*acquitter)(const char*);
  // The one difference in flow between the parts: false for the FSE, whose export and
  // acknowledgement need a filled error key, true for the DRE, which gets them each time.
  bool suite_sans_erreur;  // export and acknowledgement even when the error key was empty
};

const Partie& partie_fse() {
  static const Partie p{"Impression feuille de soin",
                        "RegroupFSE",
                        "Il manque la FSE correspondante",
                        "FSE",
                        Duplicata_PageFSE,
                        "Duplicata FSE imprimé"_w1252.c_str(),
                        "ErreurFSE",
                        'A',
                        Facture_AcquitterFSE,
                        false};
  return p;
}

const Partie& partie_dre() {
  static const Partie p{"Impression demande de remboursement",
                        "RegroupDRE",
                        "Il manque la DRE correspondante",
                        "DRE",
                        Duplicata_PageDRE,
                        "Duplicata DRE imprimé"_w1252.c_str(),
                        "ErreurDRE",
                        'B',
                        Facture_AcquitterDRE,
                        true};
  return p;
}

bool dossier_existe(const std::string& d) {
  struct stat s {};
  return !d.empty() && ::stat(d.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}
bool fichier_existe(const std::string& f) {
  struct stat s {};
  return ::stat(f.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string identifiant() {
  const char* n = ZonesFacture_Principales().fse.fact_num;
  // The length is bounded by the field's size, so a number that fills the whole field without a
  // terminating zero is still read correctly.
  return std::string(n, strnlen(n, sizeof ZonesFacture_Principales().fse.fact_num));
}

// The invoice's index: invoice directory, else its back-up directory; the first when neither
// holds it (its keys then read empty).
std::string index_facture(const std::string& dossier, const std::string& id) {
  const std::string nom = fse::nom_facture(id, ".hif");
  // An empty name means that no index file can be named from this number; the caller then reports
  // the part as missing.
  if (nom.empty()) return {};
  const std::string ici = fse::chemin_dans(dossier, nom);
  if (fichier_existe(ici)) return ici;
  const std::string bak = fse::chemin_dans(dossier + "bak", nom);
  return fichier_existe(bak) ? bak : ici;
}

// The previous text, " - " and the new one; the oldest characters go when the whole passes 255.
std::string info_avec(const std::string& info, const std::string& texte) {
  std::string r = info.empty() ? texte : info + kSeparateurInfo + texte;
  // The cut is made from the front. A 237-character text plus the separator and a 21-character
  // addition makes 261, so the 6 oldest characters go and 255 remain.
  if (r.size() >= kTailleInfo) r.erase(0, r.size() - (kTailleInfo - 1));
  return r;
}

bool facture_valide() { return ZonesFacture_Principales().fse.etat == kEtatValide; }

void manque(int64_t fenetre, const char* message, const char* titre) {
  KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
}

int32_t imprimer(const char* prefixe, PagePDF_Fonction page) {
  ZonesFacture& z = ZonesFacture_Principales();
  // The print state is cleared before the pages are drawn and again afterwards, so that neither an
  // earlier print nor this one leaves its value in the workspace.
  z.fse.etat_impression = 0;
  const int32_t r = ImprimerPagesPDF(prefixe, page, &DispositionFeuille_Impression());
  z.fse.etat_impression = 0;
  return r;
}

// Returns 1 before anything is printed or written when the invoice or its part is missing. Without
// an invoice directory there is no index to consult: the part check is skipped, the pages are
// printed and the function ends with 0.
int32_t imprimer_duplicata(int64_t fenetre, const Partie& p) {
  if (!facture_valide()) {
    manque(fenetre, "Il manque la facture correspondante", p.titre);
    return 1;
  }
  const std::string id = identifiant();
  const std::string dossier = fse::repertoire_factures();
  const bool avec_dossier = dossier_existe(dossier);
  if (avec_dossier) {
    const std::string index = index_facture(dossier, id);
    if (index.empty() || fse::lire_cle_index(id, p.cle_partie, index, 256).empty()) {
      manque(fenetre, p.manquante, p.titre);
      return 1;
    }
  }
  imprimer(p.prefixe, p.page);
  if (!avec_dossier) return 0;

  const std::string index = index_facture(dossier, id);
  char info[kTailleInfo] = {};
  Ini_LireBrouille(id.c_str(), "Info", "", info, sizeof info, index.c_str());
  Ini_EcrireBrouille(id.c_str(), "Info", info_avec(info, p.texte_info).c_str(), index.c_str());
  // Tests only whether the key holds text, not its value, so "0" counts as filled too. It must be
  // read before the next line overwrites it, since the result also decides the FSE's export.
  const bool erreur = !fse::lire_cle_index(id, p.cle_erreur, index, 5).empty();
  if (erreur) WritePrivateProfileString(id.c_str(), p.cle_erreur, "0", index.c_str());
  // The index changes are flushed here, ahead of the export, the acknowledgement and the cache
  // update, which is given the index by its path.
  Ini_ViderSiModifie(index.c_str(), true);
  if (erreur || p.suite_sans_erreur) {
    if (Export_Actif("Export_FSE"))
      Export_AjouterLigne("FSE.par", id.c_str(), p.lettre_export, nullptr);
    if (Export_Actif("Marque_acquitte")) p.acquitter(id.c_str());
  }
  // Comes last, so that the history entry is replaced once the index and the part's
  // acknowledgement have been dealt with.
  Cache_MettreAJourEntree(dossier.c_str(), index.c_str(), id.c_str());
  return 0;
}

// The invoice management's interaction bit: a host's letter '%' followed by 'P', 'R' or 'X'
// posted the print.
constexpr uint64_t kBitGestionFacture = 0x40000000;

// A print command: the status line says it is running, then what came of it. A host that asked
// for it through the invoice management is answered '%' once the print is made; a missing
// invoice or part is the error kept for it, which the dispatcher's end answers.
void commande_impression(int64_t fenetre, int32_t (*imprimer_partie)(int64_t), const char* en_cours,
                         const char* fait, const char* manquant) {
  const bool hote = (Mode_KOB & kModeCommandeHote) != 0 && (Mode_KOB & kBitGestionFacture) != 0;
  // The bit is cleared before printing, whatever the outcome, so one host request gets at most one
  // '%' answer and a later print command does not inherit it.
  if (hote) Mode_KOB &= ~kBitGestionFacture;
  AfficherChampPanneau(fenetre, kChampMessage, en_cours);
  if (imprimer_partie(fenetre) == 0) {
    AfficherChampPanneau(fenetre, kChampMessage, fait);
    if (hote) KOB_Retour(fenetre, '%', "", Chemin_ProfilPrincipal());
  } else {
    AfficherChampPanneau(fenetre, kChampErreur, manquant);
  }
}

}  // namespace

int32_t ImprimerDuplicataFSE(int64_t fenetre) { return imprimer_duplicata(fenetre, partie_fse()); }
int32_t ImprimerDuplicataDRE(int64_t fenetre) { return imprimer_duplicata(fenetre, partie_dre()); }

int32_t ImprimerFeuilleSoins(int64_t fenetre) {
  if (!facture_valide()) {
    manque(fenetre, "Il manque la facture correspondante", "Impression feuille de soin");
    return 1;
  }
  imprimer("Fact", Duplicata_PageDevis);
  return 0;
}

// The three handlers differ only in the print function and the texts. They have to be installed
// before commands 84, 85 and 985 can reach this code.
void Duplicatas_Installer() {
  Commande_DefinirGestionnaire(84, [](int64_t fenetre, CodeCommande) {
    commande_impression(fenetre, ImprimerDuplicataFSE, "Impression feuille de soins en cours...",
                        "Feuille de soins imprimée"_w1252.c_str(),
                        "Il faut avoir élaboré une FSE"_w1252.c_str());
  });
  Commande_DefinirGestionnaire(85, [](int64_t fenetre, CodeCommande) {
    commande_impression(fenetre, ImprimerDuplicataDRE,
                        "Impression demande de remboursement en cours...",
                        "Demande de remboursement imprimée"_w1252.c_str(),
                        "Il faut avoir élaboré une DRE"_w1252.c_str());
  });
  Commande_DefinirGestionnaire(985, [](int64_t fenetre, CodeCommande) {
    commande_impression(fenetre, ImprimerFeuilleSoins, "Impression devis en cours...",
                        "Devis imprimé"_w1252.c_str(),
                        "Il faut avoir élaboré une simulation FSE"_w1252.c_str());
  });
}
