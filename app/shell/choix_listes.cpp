#include "choix_listes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue.h"
#include "rappels_dialogues.h"
#include "tables_natives.h"

namespace {

// Control indexes after the title (0), the scroll view (1) and the table (2).
constexpr int32_t kIndexSaisie = 3;
constexpr int32_t kIndexBoutonFacture = 4;
constexpr int32_t kTagTableChoix = 2;
constexpr int32_t kTagValider = 1;
// The entry's copy at close (SortieChoix) and a patient cell hold 79 bytes and the terminator.
constexpr std::size_t kTailleSortie = 80;

// A chooser's cell: "" without a column; column "0" numbers the rows from 1, the others are the
// chooser's own text, kept until the next cell is asked for.
const char* cellule_choix(const char* colonne, int32_t ligne,
                          std::string (*texte)(const char* colonne, int32_t ligne)) {
  static char numero[16];
  static std::string tampon;
  if (colonne == nullptr) return "";
  if (std::strcmp(colonne, "0") == 0) {
    std::snprintf(numero, sizeof numero, "%d", ligne + 1);
    return numero;
  }
  tampon = texte(colonne, ligne);
  return tampon.c_str();
}

// ---- Template chooser -------------------------------------------------------------------------

struct ChoixFacture {
  std::vector<std::string> source;
  std::vector<std::string> filtree;
  std::string saisie;  // the entry field's text, Windows-1252
  std::string sortie;  // SortieChoix
};

ChoixFacture& facture() {
  static ChoixFacture c;
  return c;
}

std::vector<std::string> lire_modeles() {
  std::vector<std::string> modeles;
  if (Dlg_SaisieModeListe(1) == 0) return modeles;
  // The list is the caller's text: read with a buffer that grows until it fits.
  std::vector<char> tampon(4096);
  while (Dlg_LireSaisieListe(1, tampon.data(), static_cast<int64_t>(tampon.size())) == 0) {
    if (tampon.size() >= (1u << 24)) return modeles;
    tampon.resize(tampon.size() * 4);
  }
  std::string courant;
  for (const char* p = tampon.data(); *p != '\0'; ++p) {
    if (*p == '$') {
      if (!courant.empty()) modeles.push_back(courant);
      courant.clear();
    } else {
      courant += *p;
    }
  }
  if (!courant.empty()) modeles.push_back(courant);
  return modeles;
}

bool filtree_contient(const std::string& texte) {
  const auto& f = facture().filtree;
  return std::find(f.begin(), f.end(), texte) != f.end();
}

void titrer_bouton(const std::string& entree) {
  // "Lancer %@" filled with the entry.
  TableNative_TexteControle(kIndexBoutonFacture, "Lancer " + entree);
}

void mettre_saisie(const std::string& texte) {
  facture().saisie = texte;
  TableNative_TexteControle(kIndexSaisie, texte);
}

int32_t facture_nombre_lignes() { return static_cast<int32_t>(facture().filtree.size()); }

std::string facture_texte(const char* colonne, int32_t ligne) {
  const auto& f = facture().filtree;
  if (std::strcmp(colonne, "1") != 0 || ligne < 0 || static_cast<std::size_t>(ligne) >= f.size())
    return {};
  return f[static_cast<std::size_t>(ligne)];
}

const char* facture_cellule(const char* colonne, int32_t ligne) {
  return cellule_choix(colonne, ligne, facture_texte);
}

void facture_saisie(int32_t, const char* utf8, int32_t) {
  ChoixFacture& c = facture();
  // Compared in Windows-1252, the entries' own bytes; a text of 80 bytes or more is cut at the
  // field's 79.
  c.saisie = Texte_Utf8VersW1252(utf8 == nullptr ? "" : utf8);
  if (c.saisie.size() >= kTailleSortie) c.saisie.resize(kTailleSortie - 1);
  const std::size_t avant = c.filtree.size();
  c.filtree.clear();
  for (const std::string& m : c.source)
    if (m.compare(0, c.saisie.size(), c.saisie) == 0) c.filtree.push_back(m);
  TableNative_Recharger();
  if (avant > 1 && c.filtree.size() == 1) {
    const std::string seule = c.filtree.front();
    mettre_saisie(seule);
    titrer_bouton(seule);
    return;
  }
  titrer_bouton(filtree_contient(c.saisie) ? c.saisie : "?");
}

void facture_selection(int32_t ligne) {
  const auto& f = facture().filtree;
  if (ligne < 0 || static_cast<std::size_t>(ligne) >= f.size()) return;
  const std::string entree = f[static_cast<std::size_t>(ligne)];
  mettre_saisie(entree);
  titrer_bouton(entree);
}

void facture_entree() {
  if (filtree_contient(facture().saisie)) TableNative_Terminer(1);
}

void facture_bouton(int32_t tag) {
  if (tag == kTagValider) TableNative_Terminer(1);
}

void facture_double_clic(int32_t tag) {
  if (tag == kTagTableChoix) TableNative_Terminer(1);
}

// ---- Patient chooser --------------------------------------------------------------------------

// Entry `ligne` of the "+"-separated list of text field 0 (as the patient-choice table reads it), "" past the end.
std::string entree_patient(int32_t ligne) {
  char liste[2049] = {};
  Dlg_LireSaisieListe(0, liste, sizeof liste);
  int32_t n = 0;
  for (const char* p = liste; *p != '\0';) {
    const char* fin = std::strchr(p, '+');
    const std::size_t longueur = fin == nullptr ? std::strlen(p) : static_cast<std::size_t>(fin - p);
    if (longueur > 0 && n++ == ligne) return std::string(p, longueur);
    p += longueur + (fin == nullptr ? 0 : 1);
  }
  return {};
}

std::string patient_texte(const char* colonne, int32_t ligne) {
  return ChoixListes_CellulePatient(entree_patient(ligne), colonne);
}

const char* patient_cellule(const char* colonne, int32_t ligne) {
  return cellule_choix(colonne, ligne, patient_texte);
}

void patient_selection(int32_t ligne) { ChoixPatient_Selection(ligne); }

void patient_valider() {
  const ChoixPatientResultat* r = ChoixPatient_Valider();
  TableNative_Terminer(r->choisi != 0 ? 1 : 0);
}

void patient_bouton(int32_t tag) {
  if (tag == kTagValider) patient_valider();
}

void patient_double_clic(int32_t tag) {
  if (tag != kTagTableChoix) return;
  ChoixPatient_DoubleClic(tag);
  TableNative_Terminer(1);
}

int32_t patient_nombre_lignes() { return ChoixPatient_NombreLignes(); }

ControleNatif bouton_valider(double largeur, bool arrondi) {
  ControleNatif b;
  b.sorte = ControleNatif::Sorte::Bouton;
  b.tag = kTagValider;
  b.cadre = {largeur / 4, 10, largeur / 2, 30};
  b.texte = "Valider";
  b.arrondi = arrondi;
  return b;
}

// A chooser's window: its title and size, the table tagged 2, reduced to the dialog for a
// hidden-mode command.
DescriptionTableNative description_choix(DescriptionTableNative::Sorte sorte, const char* titre,
                                         int32_t largeur, int32_t hauteur, int32_t marge) {
  DescriptionTableNative d;
  d.sorte = sorte;
  d.titre = titre;
  d.largeur = largeur;
  d.hauteur = hauteur;
  d.marge = marge;
  d.tag_table = kTagTableChoix;
  d.fenetre_reduite = TablesNatives_CommandeMasquee() != 0;
  return d;
}

// Runs the chooser; its result flag starts at 0 and Escape leaves it there. `rendre` puts the
// outcome into the dialog model, which is then concluded whatever the outcome, so that the
// caller's validation callback reads the choice.
int32_t executer_choix(DescriptionTableNative d, const RappelsTableNative& r,
                       void (*rendre)(int32_t resultat)) {
  TableNative_Etat().resultat = 0;
  bool echappe = false;
  TableNative_Executer(std::move(d), r, &echappe);
  if (echappe) TableNative_Etat().resultat = 0;
  const int32_t resultat = TableNative_Etat().resultat.load();
  rendre(resultat);
  Dlg_Conclure(0);
  return resultat;
}

void facture_rendre(int32_t resultat) {
  ChoixFacture& c = facture();
  // SortieChoix: the entry as it was at close, kept only when it fits.
  if (c.saisie.size() < kTailleSortie) c.sortie = c.saisie;
  if (resultat == 1) Dlg_Saisie(1, c.sortie.c_str());
}

void patient_rendre(int32_t resultat) {
  // The chosen row's whole entry, marks included, becomes text field 0.
  ChoixPatient_Terminer(resultat == 1 ? 0 : 1);
}

}  // namespace

int32_t KOBDlgBoxEx_choix_facture() {
  ChoixFacture& c = facture();
  c = ChoixFacture{};
  c.source = lire_modeles();
  c.filtree = c.source;
  DescriptionTableNative d = description_choix(DescriptionTableNative::Sorte::ChoixFacture,
                                               "Choisir une facture dans la liste", 400, 400, 10);
  d.colonnes = {{"0", "N.", 30}, {"1", "Identifiant de facture", 0}};
  ControleNatif saisie;
  saisie.sorte = ControleNatif::Sorte::Champ;
  saisie.tag = 0;
  saisie.cadre = {10, 50, d.largeur - 20.0, 20};
  saisie.infobulle = "Saisir le nom de facture et/ou filter la liste";
  saisie.taille_police = 14;
  saisie.premier_repondant = true;
  d.controles = {saisie, bouton_valider(d.largeur, false)};
  const int32_t resultat = executer_choix(std::move(d),
                                          {.action_bouton = facture_bouton,
                                           .double_clic = facture_double_clic,
                                           .selection_changee = facture_selection,
                                           .nombre_lignes = facture_nombre_lignes,
                                           .texte_cellule = facture_cellule,
                                           .texte_change = facture_saisie,
                                           .entree = facture_entree},
                                          facture_rendre);
  c = ChoixFacture{};
  return resultat;
}

int32_t Dlg_ExecuterListeNative(int64_t, const char*) { return KOBDlgBoxEx_choix_facture(); }

int32_t KOBDlgBoxEx_choix_patient() {
  ChoixPatient_Ouvrir();
  DescriptionTableNative d = description_choix(DescriptionTableNative::Sorte::ChoixPatient,
                                               "Choisir un patient dans la liste", 600, 450, 0);
  d.colonnes = {{"0", "N.", 20},
                {"1", "Nom et pr\xE9nom", d.largeur - 310.0},
                {"2", "Date de naissance", 110},
                {"3", "Qualit\xE9", 100}};
  d.controles = {bouton_valider(d.largeur, true)};
  return executer_choix(std::move(d),
                        {.action_bouton = patient_bouton,
                         .double_clic = patient_double_clic,
                         .selection_changee = patient_selection,
                         .nombre_lignes = patient_nombre_lignes,
                         .texte_cellule = patient_cellule,
                         .entree = patient_valider},
                        patient_rendre);
}

// A longer entry is cut before it is split: it still shows its first columns, never another
// row's (the cell's buffer holds 79 bytes and the terminator).
std::string ChoixListes_CellulePatient(std::string_view entree, const char* colonne) {
  if (colonne == nullptr) return {};
  entree = entree.substr(0, kTailleSortie - 1);
  const std::size_t m1 = entree.find('\xFF');
  const std::size_t d2 = m1 == std::string_view::npos ? entree.size() : std::min(entree.size(), m1 + 3);
  const std::size_t m2 = entree.find('\xFF', d2);
  if (std::strcmp(colonne, "1") == 0) return std::string(entree.substr(0, m1));
  if (std::strcmp(colonne, "2") == 0)
    return std::string(entree.substr(d2, m2 == std::string_view::npos ? std::string_view::npos : m2 - d2));
  // The quality without its parentheses: a quality whose label is unknown ("()") shows an
  // empty cell, not a lone ")".
  if (std::strcmp(colonne, "3") == 0) {
    const std::size_t d3 = m2 == std::string_view::npos ? entree.size() : std::min(entree.size(), m2 + 4);
    const std::size_t fin = entree.find(')', d3);
    return std::string(
        entree.substr(d3, fin == std::string_view::npos ? std::string_view::npos : fin - d3));
  }
  return {};
}
