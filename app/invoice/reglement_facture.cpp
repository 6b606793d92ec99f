/*
 * Records one payment against the current invoice, through a dialog whose amount is limited to
 * what is still open. An entry finds the invoice's index, puts its path in a static state, then
 * builds and runs the dialog; the validation callback takes the path from that state and leaves
 * amount, mode label and date there for the entry. The payment is appended to five parallel lists
 * in a single write, and only when that succeeds do the information line, history cache and
 * receipts journal follow. The patient side also asks for confirmation and, unless a setting
 * allows it, refuses a zero amount.
 */
#include "reglement_facture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "conversion_decimale.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fichiers_facture.h"
#include "jour_de_travail.h"
#include "journal_recettes.h"
#include "noemie.h"
#include "profils.h"
#include "quittance.h"
#include "reglages_brouilles.h"
#include "ressources.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kChampErreur = 3;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kBoiteQuestionOuiNon = 0x10 | 0x20;
constexpr int32_t kReponseOui = 2;
constexpr const char* kTarification = "Tarification";
constexpr const char* kModePaie = "ModePaie";
// This size and the next count the terminating zero, leaving 255 and 511 usable characters.
constexpr std::size_t kTailleInfo = 256;
constexpr std::size_t kTailleListeModes = 512;

enum class Sorte { patient, assurance };

// What the dialog ended with (the model is cleared when it ends: the validation keeps it), the
// index file the validation checks the amount against, and the mode labels being gathered (the
// table walk's callback has no argument).
struct EtatReglement {
  std::string index;
  Sorte sorte = Sorte::patient;
  std::string libelle;
  double montant = 0;
  int64_t date = 0;
  std::string modes;
};
// One instance for the whole process, because the dialog callbacks receive no context pointer; two
// entries can therefore not run at the same time.
EtatReglement& etat() {
  static EtatReglement e;
  return e;
}

bool existe(const std::string& chemin) {
  struct stat s {};
  return !chemin.empty() && ::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string lire(const char* cle, const std::string& index) {
  return Ini_LireCle(kTarification, cle, "", index.c_str(), 8192);
}

bool assureur(const std::string& mode) { return mode == "AO" || mode == "AC"; }

std::string id_courant() {
  char id[10] = {};
  IdFactureCourante_Lire(id);
  return FichiersFacture_Numero(id);
}

// The current invoice's index: invoice directory, then (patient entry) its back-up directory.
std::string chercher_index(const std::string& numero, bool avec_sauvegarde) {
  const std::string dossier = FichiersFacture_Dossier();
  if (numero.empty() || dossier.empty()) return {};
  std::string index = FichiersFacture_Chemin(dossier, numero, "hif");
  if (existe(index)) return index;
  if (!avec_sauvegarde) return {};
  // The suffix is glued to the path itself: ".../FSE" gives its sibling ".../FSEbak", not a folder
  // inside it. The invoice directory was tried first and wins when both hold the index.
  index = FichiersFacture_Chemin(dossier + "bak", numero, "hif");
  return existe(index) ? index : std::string();
}

// The labels of the block of "ModePaie" ("+" between them, within 512 bytes; a blank for a
// code without one).
void ajouter_libelle(const std::string& libelle) {
  std::string item = libelle.empty() ? std::string(" ") : libelle.substr(0, 63);
  std::string& l = etat().modes;
  const std::size_t ajout = item.size() + (l.empty() ? 0 : 1);
  // A label that does not fit is left out whole, not cut, and a shorter one further on may still
  // get in. The >= keeps a byte for the terminator.
  if (l.size() + ajout >= kTailleListeModes) return;
  if (!l.empty()) l += '+';
  l += item;
}
// The columns lie one after another, each ended by a zero byte, so the label starts just past the
// code's terminator.
int libelle_ligne(const char* colonnes) {
  const char* cle = colonnes;
  const char* libelle = cle + std::strlen(cle) + 1;
  if (*cle != '\0') ajouter_libelle(libelle);
  return 0;
}

std::string libelle_mode(const char* code) {
  char t[1024] = {};
  if (Table_Lire(code, std::strlen(code), 1, kModePaie, t, sizeof t) != 1) return {};
  return t;
}

// The insurer side offers just the labels of "AO" and "AC", the codes assureur() recognises. The
// list is cleared first because ajouter_libelle appends to the shared state.
std::string choix_modes(Sorte sorte) {
  etat().modes.clear();
  if (sorte == Sorte::patient) {
    uint32_t premiere = 0;
    int32_t derniere = 0;
    Table_ParcourirBloc(kModePaie, &premiere, &derniere, libelle_ligne);
  } else {
    for (const char* code : {"AO", "AC"}) ajouter_libelle(libelle_mode(code));
  }
  return etat().modes;
}

// The code (at most 2 characters) of the first "ModePaie" line whose label is the one chosen.
std::string code_du_libelle(const std::string& libelle) {
  if (libelle.empty()) return {};
  char t[1024] = {};
  if (Table_ChercherParColonne(libelle.c_str(), 1, kModePaie, t, sizeof t) != 1) return {};
  return std::string(t).substr(0, 2);
}

// Only an eight-character day is used: "20261214" becomes 20261214. Otherwise 0 stands for no
// date.
int64_t jour_de_travail() {
  const std::string j =
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aucun_jour);
  return j.size() == 8 ? std::atoll(j.c_str()) : 0;
}

// Clears the dialog model, then lays out one list, one amount and one date. The numbers 500, 800,
// 900 and 950 are the bases of the control groups. The validation callback must belong to the same
// side as `reste`, or the dialog would propose one limit and check another.
void construire(int64_t fenetre, Sorte sorte, const std::string& id, double reste,
                const std::string& choix) {
  Dlg_Effacer();
  char titre[128];
  std::snprintf(titre, sizeof titre, "%s%s",
                sorte == Sorte::patient ? "Paiement patient pour la facture "
                                        : "Paiement assurance pour la facture ",
                id.c_str());
  Dlg_Titre(titre);
  Dlg_FenetreParente(Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) != 0 ? 0
                                                                                        : fenetre);
  Dlg_Taille(160, 106);
  Dlg_Textes(3);
  Dlg_Texte(0, "Mode de paiement");
  Dlg_TextePosition(0, 10, 8, 102, 8);
  Dlg_Texte(1, "Somme réglée directement"_w1252.c_str());
  Dlg_TextePosition(1, 10, 48, 102, 8);
  Dlg_Texte(2, "Date de règlement"_w1252.c_str());
  Dlg_TextePosition(2, 10, 68, 62, 8);
  Dlg_Saisies(1, 500);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 10, 22, 140, 100, 1);
  Dlg_SaisieListe(0, choix.c_str());
  Dlg_Nombres(1, 800);
  Dlg_Nombre(0, 1, reste);
  Dlg_NombreDecimales(0, 2);
  Dlg_NombrePosition(0, 120, 46, 30, 12, 2);
  Dlg_Dates(1, 900);
  Dlg_Date(0, jour_de_travail(), 1);
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(0, 94, 66, 13, 12, 3);
  Dlg_Boutons(1, 950);
  Dlg_SurChangement(Paiement_SurChangement);
  Dlg_SurValidation(sorte == Sorte::patient ? PaiementPatient_Valider : PaiementAssurance_Valider);
}

int32_t valider(int64_t fenetre, char** t_valeurs, int32_t t_nombre, int32_t n_declare,
                double* n_valeurs, int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                int32_t d_nombre) {
  // Without an amount field nothing is stored, so the amount keeps the 0 that saisir gave it.
  if (n_declare == 0 || n_valeurs == nullptr || n_nombre < 1) return 1;
  EtatReglement& e = etat();
  // Computed again from the index, not taken from the prefilled field, which the user can edit.
  const double reste = Paiement_ResteOuvert(e.index.c_str(), e.sorte == Sorte::patient);
  // Both amounts are rounded to whole cents, so that binary fractions cannot refuse the exact
  // remainder. With 13.00 open, 14 compares as 1400 > 1300 and is refused, while 13 passes.
  if (std::llround(n_valeurs[0] * 100) > std::llround(reste * 100)) {
    Dlg_MessageRefus(fenetre,
                     "Montant \xE0 percevoir sup\xE9rieur au montant pouvant l'\xEAtre",
                     "Montant \xE0 percevoir", kDrapeauErreur);
    return 0;
  }
  e.montant = n_valeurs[0];
  e.libelle = t_valeurs != nullptr && t_nombre > 0 && t_valeurs[0] != nullptr ? t_valeurs[0] : "";
  e.date = d_declare != 0 && d_valeurs != nullptr && d_nombre > 0 ? d_valeurs[0] : 0;
  return 1;
}

// `Info` less its previous remainder (cut three characters before its first '*' when that
// stands fourth or later), then the mark and the three remaining amounts, each part only when
// the line stays within 255 characters.
std::string info_avec_reste(std::string info, double amo, double amc, double assure) {
  // The three characters are the mark 0xFF 0x81 0x40 in front of the star. After a 17-character
  // text the old star stands at index 20, and resize(17) leaves just the text, so remainders do
  // not pile up. A star at index 0 to 2 has no room for a mark before it and cuts nothing.
  if (const std::size_t k = info.find('*'); k != std::string::npos && k >= 3) info.resize(k - 3);
  const std::string parties[] = {"\xff\x81\x40",
                                 "* Reste : ",
                                 Facture_TexteMontant(amo) + "E",
                                 " ",
                                 Facture_TexteMontant(amc) + "E",
                                 " ",
                                 Facture_TexteMontant(assure) + "E"};
  for (const std::string& p : parties)
    if (info.size() + p.size() < kTailleInfo) info += p;
  return info;
}

// An empty element still adds its separator to a list that has items: "ES" becomes "ES+", which
// Facture_ElementsListe reads as two items.
std::string liste_plus(const std::string& liste, const std::string& element) {
  return liste.empty() ? element : liste + "+" + element;
}

const char* titre_saisie() { return "Règlement de la part patient"_w1252.c_str(); }

void non_enregistre(int64_t fenetre) {
  AfficherChampPanneau(fenetre, kChampErreur, "Règlement non enregistré"_w1252.c_str());
}

// Records the payment; false when the index could not be written (nothing recorded then).
bool enregistrer(int64_t fenetre, const std::string& index, const std::string& id,
                 const std::string& code, const std::string& montant, const std::string& date) {
  const std::string neant = "Néant"_w1252.c_str();
  // Each of the five lists gains one item, because readers pair them by position. Leaving one out
  // would shift its later items against the other lists.
  const std::string modes = liste_plus(lire("Mode_paiement", index), code);
  const std::string paiements = liste_plus(lire("Paiement", index), montant);
  const std::string dates = liste_plus(lire("Date_paiement", index), date);
  const std::string codes = liste_plus(lire("Code_refus", index), neant);
  const std::string libelles = liste_plus(lire("Libelle_refus", index), neant);
  if (Ini_EcrireClesSynchronise(index.c_str(),
                                {{kTarification, "Mode_paiement", modes.c_str()},
                                 {kTarification, "Paiement", paiements.c_str()},
                                 {kTarification, "Date_paiement", dates.c_str()},
                                 {kTarification, "Code_refus", codes.c_str()},
                                 {kTarification, "Libelle_refus", libelles.c_str()}}) != 1) {
    non_enregistre(fenetre);
    KOB_Err_Message(
        fenetre,
        "L'index de la facture ne peut pas \xEAtre \xE9" "crit : r\xE8glement non enregistr\xE9",
        titre_saisie(), kDrapeauErreur);
    return false;
  }
  double amo = 0, amc = 0, assure = 0;
  // Has to come after the write: the totals are read from the index and must include the new
  // payment.
  CalculerTotauxFacture(index.c_str(), &amo, &amc, &assure);
  char info[kTailleInfo] = {};
  Ini_LireBrouille(id.c_str(), "Info", "", info, sizeof info, index.c_str());
  Ini_EcrireBrouille(id.c_str(), "Info", info_avec_reste(info, amo, amc, assure).c_str(),
                     index.c_str());
  Ini_ViderSiModifie(index.c_str(), true);
  const std::size_t barre = index.rfind('/');
  // The directory is the one holding the index, thus the "bak" one for a backed-up invoice. The
  // temporary made by substr lives until the call returns, so its c_str() stays valid throughout.
  Cache_MettreAJourEntree(barre == std::string::npos ? "." : index.substr(0, barre).c_str(),
                          index.c_str(), id.c_str());
  // The rounded text is tested, so 0.004, written as "0.00", enters the lists but not the journal.
  if (Facture_Montant(montant) != 0)
    JournaliserRecette(date.c_str(), id.c_str(), montant.c_str(), code.c_str(), nullptr);
  return true;
}

int32_t saisir(int64_t fenetre, Sorte sorte) {
  if (ZonesFacture_Principales().fse.etat != kEtatValide) {
    KOB_Err_Message(fenetre, "Il manque la facture correspondante", titre_saisie(), kDrapeauErreur);
    return 0;
  }
  const std::string id = id_courant();
  const std::string index = chercher_index(id, sorte == Sorte::patient);
  if (index.empty()) return 0;
  EtatReglement& e = etat();
  // The state must be set before the dialog runs, since validation reads the index path from it,
  // and before choix_modes, which gathers its labels in the same object.
  e = EtatReglement{index, sorte, "", 0, 0, ""};
  construire(fenetre, sorte, id, Paiement_ResteOuvert(index.c_str(), sorte == Sorte::patient),
             choix_modes(sorte));
  const int32_t r = Dlg_Executer("Paiement patient", fenetre);
  if (r == 0) return 0;

  // The index stores codes while the dialog returns the label shown, hence the lookup back. The
  // date goes from the number 20261214 to "14/12/26".
  const std::string libelle = e.libelle;
  const std::string code = code_du_libelle(libelle);
  const std::string montant = Facture_TexteMontant(e.montant);
  char aaaammjj[16], date[16] = {};
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(e.date));
  DateAAAAMMJJVersJJMMAA(aaaammjj, date);

  if (sorte == Sorte::patient) {
    // The validation checks only the upper limit, so a zero or negative amount gets this far and
    // is stopped here.
    if (Ini_LireOuiNon(Ini_SectionParametres(), "Extension_paiements", 0,
                       Chemin_ProfilPrincipal()) == 0 &&
        e.montant <= 0) {
      non_enregistre(fenetre);
      KOB_Err_Message(fenetre, "Impossible d'inscrire ce r\xE8glement de somme nulle",
                      "R\xE8glement patient de montant nul", kDrapeauErreur);
      return 0;
    }
    std::string question =
        std::string("R\xE8glement d'une somme de ") + montant + " euros\n";
    // The label is looked up from the code found, so the question names the mode that will be
    // recorded; without a code or label the phrase is left out.
    if (const std::string l = code.empty() ? std::string() : libelle_mode(code.c_str()); !l.empty())
      question += "en '" + l + "'.";
    question += "\nConfirmation et enregistrement ?";
    if (question.size() > 127) question.resize(127);
    const std::string titre = "Règlement patient"_w1252.c_str();
    // Any answer but kReponseOui counts as no, and the index has not been touched yet.
    if (BoiteMessage(fenetre, question.c_str(), titre.c_str(), kBoiteQuestionOuiNon) !=
        kReponseOui) {
      non_enregistre(fenetre);
      return 0;
    }
  }
  return enregistrer(fenetre, index, id, code, montant, date) ? 1 : 0;
}

}  // namespace

double Paiement_ResteOuvert(const char* index, bool patient) {
  if (index == nullptr || *index == '\0') return 0;
  const std::string i = index;
  // With 23.00 for the insured person, 50.00 in all, and payments of 10.00 (ES) and 5.00 (AO), the
  // patient side gives 23 - 10 = 13 and the insurer side 50 - 15 = 35.
  const double total = Facture_Montant(lire(patient ? "Total_assure" : "Total_honoraires", i));
  const std::vector<std::string> paiements = Facture_ElementsListe(lire("Paiement", i));
  const std::vector<std::string> modes = Facture_ElementsListe(lire("Mode_paiement", i));
  double paye = 0;
  for (std::size_t k = 0; k < paiements.size() && k < modes.size(); ++k)
    if (!patient || !assureur(modes[k])) paye += Facture_Montant(paiements[k]);
  // Texts such as "1e999" read as infinite: no amount is open on them.
  const double reste = total - std::min(total, paye);
  // Capping the payments at the total makes an overpaid invoice give 0. Infinity minus infinity is
  // NaN, which isfinite rejects as well.
  return std::isfinite(reste) && reste > 0 ? reste : 0;
}

int32_t SaisirPaiementPatient(int64_t fenetre) { return saisir(fenetre, Sorte::patient); }
int32_t SaisirPaiementAssurance(int64_t fenetre) { return saisir(fenetre, Sorte::assurance); }

int32_t Paiement_SurChangement(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                               int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                               int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                               char*, int32_t) {
  return 0;
}

int32_t PaiementPatient_Valider(int64_t fenetre, int32_t, char** t_valeurs, int32_t t_nombre,
                                int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t,
                                int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                                int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre) {
  // Sets the side itself, so the limit fits this callback whatever the state held. The index path
  // still comes from saisir: with none, the open amount is 0 and a payment of one cent is already
  // refused.
  etat().sorte = Sorte::patient;
  return valider(fenetre, t_valeurs, t_nombre, n_declare, n_valeurs, n_nombre, d_declare, d_valeurs,
                 d_nombre);
}

int32_t PaiementAssurance_Valider(int64_t fenetre, int32_t, char** t_valeurs, int32_t t_nombre,
                                  int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t,
                                  int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                                  int32_t d_declare, int64_t* d_valeurs, int32_t d_nombre) {
  etat().sorte = Sorte::assurance;
  return valider(fenetre, t_valeurs, t_nombre, n_declare, n_valeurs, n_nombre, d_declare, d_valeurs,
                 d_nombre);
}

void ReglementFacture_Installer() {
  // Each handler serves a single command, so the code is ignored; the entry's 0 or 1 is dropped.
  Commande_DefinirGestionnaire(
      186, [](int64_t fenetre, CodeCommande) { SaisirPaiementPatient(fenetre); });
  Commande_DefinirGestionnaire(
      187, [](int64_t fenetre, CodeCommande) { SaisirPaiementAssurance(fenetre); });
}
