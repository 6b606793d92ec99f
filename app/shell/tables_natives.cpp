#include "tables_natives.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "coquille.h"
#include "cp1252.h"
#include "encodages.h"
#include "retour_dialogue.h"
#include "traces.h"

std::atomic<void (*)(int32_t)> Pont_ActionBouton{nullptr};
std::atomic<void (*)(int32_t)> Pont_DoubleClicBouton{nullptr};
std::atomic<void (*)(int32_t)> Pont_SelectionChangee{nullptr};
std::atomic<int32_t (*)()> Pont_NombreLignes{nullptr};
std::atomic<const char* (*)(const char*, int32_t)> Pont_TexteCellule{nullptr};
std::atomic<bool (*)(const char*, int32_t, CelluleNative*)> Pont_VueCellule{nullptr};
std::atomic<void (*)(int32_t, const char*, int32_t)> Pont_TexteChange{nullptr};

namespace {

// The one native dialog: its flags, its slots and, for a history, what the history's handlers
// share. The slots are written by the worker while no window is shown; the rest is the main
// thread's while the window is up.
struct Tables {
  EtatTableNative etat;
  std::atomic<int32_t> echap{0};
  RappelsTableNative rappels;
  std::atomic<int32_t (*)()> commande_masquee{nullptr};
  const HistoriqueNatif* historique = nullptr;
  int32_t ligne_table = -1;
  bool ordre_inverse = false;
  std::atomic<int32_t> code_demande{0};
  // The guarded action waiting for its code: the key and the data row selected when it was
  // pressed.
  uint16_t touche_gardee = 0;
  int32_t ligne_gardee = -1;
};

Tables& tables() {
  static Tables t;
  return t;
}

void installer_pont(const RappelsTableNative& r) {
  Pont_ActionBouton = r.action_bouton;
  Pont_DoubleClicBouton = r.double_clic;
  Pont_SelectionChangee = r.selection_changee;
  Pont_NombreLignes = r.nombre_lignes;
  Pont_TexteCellule = r.texte_cellule;
  Pont_VueCellule = r.vue_cellule;
  Pont_TexteChange = r.texte_change;
  tables().rappels = r;
}

// Polls the running flag every millisecond until it drops (or Escape, with `echap`); false when
// `limite` (0: none) ran out.
bool attendre_fin(std::chrono::milliseconds limite, bool echap) {
  Tables& t = tables();
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (t.etat.en_cours.load() == 1) {
    if (echap && t.echap.load() != 0) return true;
    // The end of the run: the table ends as Escape, its window is not waited for.
    if (RetourDialogue_Ferme()) {
      if (!echap) return false;
      t.echap = 1;
      return true;
    }
    if (limite.count() > 0 && std::chrono::steady_clock::now() >= fin) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace

void TableNative_Placer(DescriptionTableNative& d, double largeur_vue, double hauteur_vue) {
  const bool historique = d.sorte == DescriptionTableNative::Sorte::Historique;
  const double W = d.largeur;
  const double H = d.hauteur;
  const double M = d.marge;
  const double cx = largeur_vue / 2;
  const double cy = historique ? (hauteur_vue - 10) / 2 : hauteur_vue / 2;
  CadreNatif o{cx - W / 2, cy - H / 2, W, H};
  // A chooser shown for a host program's hidden command: the window is the dialog.
  if (!historique && d.fenetre_reduite) o = CadreNatif{0, 0, W, H};
  d.cadre = o;
  d.cadre_titre = o;
  if (historique) {
    d.cadre_defilement = {o.x, o.y + M + 15, W, H - 2 * M - 15};
    d.hauteur_table = H - 2 * M;
  } else if (d.sorte == DescriptionTableNative::Sorte::ChoixPatient) {
    d.cadre_defilement = {o.x, o.y + H / 8, W, 3 * H / 4};
    d.hauteur_table = d.cadre_defilement.hauteur;
  } else {
    d.cadre_defilement = {o.x, o.y + H / 4, W, 5 * H / 8};
    d.hauteur_table = d.cadre_defilement.hauteur;
  }
  // A chooser's controls are given from O; a history's from the view's corner.
  if (!historique)
    for (ControleNatif& c : d.controles) {
      c.cadre.x += o.x;
      c.cadre.y += o.y;
    }
  // The last shown column without a width takes what the others leave.
  double prises = 0;
  for (const ColonneNative& c : d.colonnes)
    if (c.visible) prises += c.largeur;
  for (auto it = d.colonnes.rbegin(); it != d.colonnes.rend(); ++it)
    if (it->visible && it->largeur == 0) {
      it->largeur = std::max(0.0, W - prises);
      break;
    }
}

const RappelsTableNative& TableNative_Rappels() { return tables().rappels; }

EtatTableNative& TableNative_Etat() { return tables().etat; }

void TableNative_Terminer(int32_t resultat) {
  if (resultat >= 0) tables().etat.resultat = resultat;
  tables().etat.en_cours = 0;
}

void TableNative_Echap() { tables().echap = 1; }

void TableNative_TexteControle(int32_t index, const std::string& texte) {
  thelvane::coquille::active().texte_controle_natif(index, texte);
}

void TableNative_Recharger() { thelvane::coquille::active().recharger_table_native(); }

void TableNative_Executer(DescriptionTableNative description, const RappelsTableNative& rappels,
                          bool* escape) {
  Tables& t = tables();
  t.echap = 0;
  installer_pont(rappels);
  t.etat.en_cours = 1;
  Trace_Analyse("Table native : %s\n", description.titre.c_str());
  const bool historique = description.sorte == DescriptionTableNative::Sorte::Historique;
  const bool reduite = !historique && description.fenetre_reduite;
  // A history comes forward with the application (Historique_Executer); for a host program's
  // hidden-mode command the application hides again after it, as after a chooser.
  const bool masquer = reduite || (historique && TablesNatives_CommandeMasquee() != 0);
  thelvane::coquille::active().montrer_table_native(description);
  if (reduite) AfficherApplication(0, 9);
  attendre_fin(std::chrono::milliseconds{0}, true);
  const bool echappe = t.echap.exchange(0) != 0;
  if (escape != nullptr) *escape = echappe;
  // The close step clears the flag first, so that the worker goes on while the window goes.
  t.etat.en_cours = 1;
  thelvane::coquille::active().retirer_table_native();
  if (!attendre_fin(std::chrono::seconds(10), false)) {
    Trace_Analyse("Table native : fermeture sans reponse de la fenetre\n");
    t.etat.en_cours = 0;
  }
  if (masquer) MasquerApplication(0);
  installer_pont(RappelsTableNative{});
}

void TablesNatives_DefinirCommandeMasquee(int32_t (*lire)()) { tables().commande_masquee = lire; }

int32_t TablesNatives_CommandeMasquee() {
  const auto lire = tables().commande_masquee.load();
  return lire == nullptr ? 0 : lire();
}

// ---- Histories --------------------------------------------------------------------------------

namespace {

const HistoriqueNatif* historique() { return tables().historique; }

int32_t donnees(int32_t ligne_table) {
  const HistoriqueNatif* h = historique();
  if (h == nullptr || h->nombre_lignes == nullptr || ligne_table < 0) return -1;
  const int32_t n = h->nombre_lignes();
  if (ligne_table >= n) return -1;
  return tables().ordre_inverse ? n - 1 - ligne_table : ligne_table;
}

// Index of the sort button in the control list (3 onwards), -1 when the history has none.
int32_t index_tri(const HistoriqueNatif& h) {
  for (std::size_t i = 0; i < h.description.controles.size(); ++i)
    if (h.description.controles[i].sorte == ControleNatif::Sorte::BoutonTri)
      return static_cast<int32_t>(i) + 3;
  return -1;
}

const char* titre_tri(bool inverse) { return inverse ? "Ordre direct" : "Ordre inverse"; }

void recharger_apres_action() {
  const HistoriqueNatif* h = historique();
  if (h->recharger != nullptr) {
    h->recharger();
  } else if (h->charger != nullptr) {
    h->charger("");
  }
  TableNative_Recharger();
}

int32_t h_nombre_lignes() {
  const HistoriqueNatif* h = historique();
  return h == nullptr || h->nombre_lignes == nullptr ? 0 : h->nombre_lignes();
}

bool h_vue_cellule(const char* colonne, int32_t ligne, CelluleNative* cellule) {
  const HistoriqueNatif* h = historique();
  const int32_t d = donnees(ligne);
  if (h == nullptr || h->cellule == nullptr || d < 0 || cellule == nullptr) return false;
  return h->cellule(colonne, d, ligne, cellule);
}

void h_selection(int32_t ligne) { tables().ligne_table = ligne; }

void h_texte_change(int32_t tag, const char* utf8, int32_t) {
  const HistoriqueNatif* h = historique();
  if (h == nullptr || h->tag_filtre == 0 || tag != h->tag_filtre || h->charger == nullptr) return;
  // The typed text and "*", at most 79 bytes in all: a longer text is cut at the field.
  std::string filtre = Texte_Utf8VersW1252(utf8 == nullptr ? "" : utf8);
  if (filtre.size() > 78) filtre.resize(78);
  if (!filtre.empty()) filtre += '*';
  h->charger(filtre.c_str());
  TableNative_Recharger();
}

void h_action_bouton(int32_t tag) {
  const HistoriqueNatif* h = historique();
  if (h == nullptr || !h->tri || tag != kTagTri) return;
  Tables& t = tables();
  // The button names the order that its next press gives.
  TableNative_TexteControle(index_tri(*h), t.ordre_inverse ? "Ordre inverse" : "Ordre direct");
  t.ordre_inverse = !t.ordre_inverse;
  TableNative_Recharger();
}

void ouvrir_selection() {
  const HistoriqueNatif* h = historique();
  const int32_t d = donnees(tables().ligne_table);
  if (h == nullptr || h->ouvrir == nullptr || d < 0) return;
  if (h->ouvrir(d)) TableNative_Terminer();
}

void h_double_clic(int32_t tag) {
  const HistoriqueNatif* h = historique();
  if (h == nullptr) return;
  if (tag == h->description.tag_table) {
    ouvrir_selection();
  } else if (tag <= 0 && h->bouton_ligne != nullptr) {
    h->bouton_ligne(tag);
  }
}

void executer_gardee(uint16_t touche, int32_t ligne) {
  const HistoriqueNatif* h = historique();
  void (*action)(int32_t) = touche == kToucheF11 ? h->deplacer : h->reinitialiser;
  if (action != nullptr) action(ligne);
  recharger_apres_action();
}

void rendre_code(int32_t, const char* code) {
  Tables& t = tables();
  const HistoriqueNatif* h = historique();
  const uint16_t touche = t.touche_gardee;
  t.touche_gardee = 0;
  if (h == nullptr || touche == 0 || code == nullptr) return;
  // The code is checked once and never kept; a refused one changes nothing.
  if (h->verifier_code(code) != 1) return;
  --t.code_demande;
  executer_gardee(touche, t.ligne_gardee);
}

void h_commande_fonction(uint16_t touche) {
  const HistoriqueNatif* h = historique();
  if (h == nullptr || h->verifier_code == nullptr) return;
  Tables& t = tables();
  const int32_t ligne = donnees(t.ligne_table);
  if (touche == kToucheF1) {
    if (h->analyser != nullptr) h->analyser(ligne);
    return;
  }
  if (touche != kToucheF11 && touche != kToucheF12) return;
  if (ligne < 0 || (h->ligne_gardee != nullptr && !h->ligne_gardee(ligne))) return;
  if (t.code_demande.load() < 1) {
    executer_gardee(touche, ligne);
    return;
  }
  t.touche_gardee = touche;
  t.ligne_gardee = ligne;
  AlerteNative alerte;
  alerte.critique = true;
  alerte.message = touche == kToucheF11
                       ? "Etes-vous habilit\xE9s \xE0 d\xE9placer ces donn\xE9" "es ?"
                         "Intervention syst\xE8me d\xE9licate !"
                       : "Etes-vous habilit\xE9s \xE0 modifier ces donn\xE9" "es ?"
                         "Intervention syst\xE8me d\xE9licate !";
  alerte.informatif = "Si oui, entrez ci-dessous votre code de maintenance :";
  alerte.code_masque = true;
  alerte.rendre = rendre_code;
  Historique_Alerte(alerte);
}

void h_entree() { ouvrir_selection(); }

}  // namespace

int32_t Historique_Executer(const HistoriqueNatif& h) {
  Tables& t = tables();
  thelvane::coquille::active().afficher_application(9);
  t.historique = &h;
  t.ligne_table = -1;
  t.touche_gardee = 0;
  t.code_demande = h.verifier_code != nullptr ? 1 : 0;
  t.ordre_inverse = h.tri && h.ordre_inverse_initial;
  if (h.charger_a_l_ouverture && h.charger != nullptr) h.charger("");
  if (h.exporter != nullptr) h.exporter();
  DescriptionTableNative d = h.description;
  d.sorte = DescriptionTableNative::Sorte::Historique;
  for (ControleNatif& c : d.controles)
    if (c.sorte == ControleNatif::Sorte::BoutonTri) c.texte = titre_tri(t.ordre_inverse);
  RappelsTableNative r;
  r.nombre_lignes = h_nombre_lignes;
  r.vue_cellule = h_vue_cellule;
  r.selection_changee = h_selection;
  r.texte_change = h.tag_filtre != 0 ? h_texte_change : nullptr;
  r.action_bouton = h_action_bouton;
  r.double_clic = h_double_clic;
  r.entree = h_entree;
  r.commande_fonction = h_commande_fonction;
  TableNative_Executer(std::move(d), r);
  t.historique = nullptr;
  t.ordre_inverse = false;
  t.touche_gardee = 0;
  return 1;
}

void Historique_Alerte(const AlerteNative& alerte) {
  thelvane::coquille::active().montrer_alerte_native(alerte);
}

int32_t Historique_LigneTable() { return tables().ligne_table; }
int32_t Historique_LigneDonnees() { return donnees(tables().ligne_table); }
bool Historique_OrdreInverse() { return tables().ordre_inverse; }
int32_t Historique_CodeMaintenanceDemande() { return tables().code_demande.load(); }

void Historique_SelectionnerLigne(int32_t ligne_table) {
  tables().ligne_table = ligne_table;
  thelvane::coquille::active().selectionner_ligne_native(ligne_table);
}

std::string Texte_Utf8VersW1252(const char* utf8) {
  std::string sortie;
  const char* p = utf8;
  const char* fin = p + std::strlen(p);
  while (p < fin) {
    const char* avant = p;
    const uint32_t cp = Utf8_DecoderCaractere(&p);
    if (p == avant) ++p;  // a byte that starts nothing: skip it
    const int octet = thelvane::cp1252::octet(static_cast<char32_t>(cp));
    sortie.push_back(octet < 0 ? '?' : static_cast<char>(octet));
  }
  return sortie;
}
