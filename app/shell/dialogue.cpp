/*
 * Describes a dialog in one process-wide model, runs it and checks what the user gave. A caller
 * declares the number of fields of a kind, fills and positions them by index, sets its callbacks
 * and calls Dlg_Executer. The loop behind it shows the page through the active shell, brings the
 * answer back, then applies Dlg_ToutValide and the validation callback. Declaring comes first: it
 * resets the kind's values, and an index outside the declared count is ignored. The model is
 * cleared when the loop ends; Dlg_Sauver and Dlg_Restaurer set one dialog aside for another.
 */
#include "dialogue.h"

#include "dialogue_interne.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calendrier.h"
#include "conversion_decimale.h"
#include "coquille.h"
#include "dates_nombres.h"
#include "dialogue_web.h"
#include "chemins.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "traces.h"

namespace dialogue_interne {

// Built on the first call and kept for the whole run. The accessors take no lock: threads share
// the model by taking it with prendre_modele first.
Modele& modele() {
  static Modele m;
  return m;
}

}  // namespace dialogue_interne

namespace {

using namespace dialogue_interne;

// Copies at most `maximum` bytes and stops at an earlier terminator, so a text without one is not
// read past the limit. Null gives an empty string; "Bonjour" with a maximum of 3 gives "Bon".
std::string coupe(const char* texte, std::size_t maximum) {
  if (texte == nullptr) return {};
  return std::string(texte, strnlen(texte, maximum));
}

// The declared count held to the kind's capacity; 0 or less declares the kind empty.
int32_t borne(int32_t n, int32_t capacite) { return n <= 0 ? 0 : (n > capacite ? capacite : n); }

// A kind declared with 0 fields is still marked as declared; the callbacks receive that flag apart
// from the count. `base` is the identifier of the kind's first control.
void declarer(Sorte& s, int32_t n, int32_t base, int32_t capacite) {
  s.declaree = true;
  s.nombre = borne(n, capacite);
  s.base = base;
}

// The one index test behind the field accessors: an undeclared kind, a negative index and an index
// equal to the count are all refused.
bool dans(const Sorte& s, int32_t i) { return s.declaree && i >= 0 && i < s.nombre; }

// These five answer null for an index out of range, which callers turn into a no-op or a 0. The
// pointer is good until the kind is declared again or the model is cleared, as both rebuild the
// vector.
Saisie* saisie(int32_t i) { return dans(modele().t, i) ? &modele().saisies[i] : nullptr; }
Case* case_(int32_t i) { return dans(modele().b, i) ? &modele().cases[i] : nullptr; }
Numerique* entier(int32_t i) { return dans(modele().i, i) ? &modele().entiers[i] : nullptr; }
Numerique* nombre(int32_t i) { return dans(modele().n, i) ? &modele().nombres[i] : nullptr; }
Numerique* date(int32_t i) { return dans(modele().d, i) ? &modele().dates[i] : nullptr; }

// Lets one helper serve the five kinds of field by their letter. Static texts ('X') and push
// buttons ('P') have no such common part and end as null, which is why Dlg_LirePosition treats
// them apart.
Commun* commun(char sorte, int32_t i) {
  switch (sorte) {
    case 'T':
      if (Saisie* s = saisie(i)) return &s->commun;
      break;
    case 'B':
      if (Case* c = case_(i)) return &c->commun;
      break;
    case 'I':
      if (Numerique* e = entier(i)) return &e->commun;
      break;
    case 'N':
      if (Numerique* e = nombre(i)) return &e->commun;
      break;
    case 'D':
      if (Numerique* e = date(i)) return &e->commun;
      break;
    default:
      break;
  }
  return nullptr;
}

// Positioning takes the pending static text as the control's label.
void positionner(Dlg_Position& p, int32_t x, int32_t y, int32_t l, int32_t h, int32_t tab) {
  Modele& m = modele();
  p = Dlg_Position{x, y, l, h, tab, m.libelle_en_attente};
  // The label serves one control only: without this reset the next control positioned without a
  // text of its own would claim the same label.
  m.libelle_en_attente = -1;
}

void positionner(char sorte, int32_t i, int32_t x, int32_t y, int32_t l, int32_t h,
                 int32_t tab) {
  // With an index out of range nothing is positioned and the pending label stays for the next
  // control.
  if (Commun* c = commun(sorte, i)) positionner(c->position, x, y, l, h, tab);
}

void marge(char sorte, int32_t i, int32_t oui) {
  if (Commun* c = commun(sorte, i)) c->marge = oui != 0;
}
void retour_ligne(char sorte, int32_t i, int32_t oui) {
  if (Commun* c = commun(sorte, i)) c->retour_ligne = oui != 0;
}
void aide(char sorte, int32_t i, int32_t a) {
  if (Commun* c = commun(sorte, i)) c->aide = a;
}
int32_t renseigne(char sorte, int32_t i) {
  Commun* c = commun(sorte, i);
  return c != nullptr && c->renseigne ? 1 : 0;
}
void definir_valide(char sorte, int32_t i, int32_t oui) {
  if (Commun* c = commun(sorte, i)) c->valide = oui != 0;
}
int32_t est_valide(char sorte, int32_t i) {
  Commun* c = commun(sorte, i);
  return c != nullptr && c->valide ? 1 : 0;
}
// Mandatory off also makes the field valid; a number field becomes unfilled.
void obligatoire(char sorte, int32_t i, int32_t oui) {
  Commun* c = commun(sorte, i);
  if (c == nullptr) return;
  c->obligatoire = oui != 0;
  // Order matters for a number field: turning the mandatory flag off after filling it leaves the
  // value in its array, but the field counts as unfilled and Dlg_ToutValide no longer runs its
  // check. A text field keeps its filled flag.
  if (oui == 0) {
    c->valide = true;
    if (sorte != 'T') c->renseigne = false;
  }
}

void copier_saisie(Saisie& s, char* valeur, const char* texte) {
  // The text is cut to one byte less than the slot, which leaves room for the terminator and keeps
  // the next field's slot untouched. It is copied out first, so it may even point into the slot
  // being written.
  const std::string t = coupe(texte, s.taille - 1);
  std::memcpy(valeur, t.data(), t.size());
  valeur[t.size()] = '\0';
}

int32_t notifier(int32_t controle, Dlg_FonctionChangement changement) {
  Modele& m = modele();
  // Null means the model's own callback, which Dlg_SurChangement and the clearing of the model
  // keep non-null, so the call below needs no test.
  if (changement == nullptr) changement = m.changement;
  char sortie[32] = {};
  // The callback gets the live value arrays, not copies, so what it writes there is what the model
  // holds afterwards. The 32-byte buffer starts zeroed and is not read after the call.
  return changement(controle, m.t.declaree, m.t.base, m.t_valeurs.data(), m.t.nombre,
                    m.b.declaree, m.b.base, m.b_valeurs.data(), m.b.nombre, m.i.declaree,
                    m.i.base, m.i_valeurs.data(), m.i.nombre, m.n.declaree, m.n.base,
                    m.n_valeurs.data(), m.n.nombre, m.d.declaree, m.d.base, m.d_valeurs.data(),
                    m.d.nombre, sortie, static_cast<int32_t>(sizeof sortie));
}

// Null for an unknown selector means "keep the check in place", not "no check": Dlg_Entier
// replaces the field's check only when it gets a function back.
Dlg_FonctionControle controle_entier(int32_t selecteur) {
  switch (selecteur) {
    case 0:
      return Dlg_ControleEntier;
    case 1:
      return Dlg_ControleEntierPositif;
    case 2:
      return Dlg_ControleEntierNonNul;
    default:
      return nullptr;
  }
}

Dlg_FonctionControle controle_nombre(int32_t selecteur) {
  switch (selecteur) {
    case 0:
      return Dlg_ControleNombre;
    case 1:
      return Dlg_ControleNombrePositif;
    case 2:
      return Dlg_ControleNombreNonNul;
    default:
      return nullptr;
  }
}

// The selectors differ from those of the numbers: 0 asks only for a number that is not negative, 1
// for a real calendar day, and there is no third one.
Dlg_FonctionControle controle_date(int32_t selecteur) {
  switch (selecteur) {
    case 0:
      return Dlg_ControleDatePositive;
    case 1:
      return Dlg_ControleDateCalendrier;
    default:
      return nullptr;
  }
}

// A filled number field is checked on its value written as text; the valid flag is only ever
// cleared here.
void verifier_numerique(Numerique& f, char* texte, void* valeur) {
  // An unfilled field is refused only when it is mandatory; its check function is not run, since
  // the value in the array was not given by anybody.
  if (!f.commun.renseigne) {
    if (f.commun.obligatoire) f.commun.valide = false;
    return;
  }
  if (f.commun.obligatoire && texte[0] == '\0') f.commun.valide = false;
  if (f.controle != nullptr && f.controle(texte, valeur) != 0) f.commun.valide = false;
}

bool lire_entier(const char* texte, int64_t* valeur) {
  // The syntax reader is handed a writable buffer, so the caller's constant text is copied first.
  // Null is read as an empty text.
  std::string copie = texte == nullptr ? "" : texte;
  return ChaineZVersEntier(copie.data(), valeur) == 0;
}

// "JJ/MM/AAAA" or a plain AAAAMMJJ number.
bool lire_date(const char* texte, int64_t* valeur) {
  // "25/12/2023" has ten characters with slashes at 2 and 5, so it is turned into "20231225" and
  // read as the number 20231225. The length is tested first, which keeps the two index reads
  // inside the text.
  if (texte != nullptr && std::strlen(texte) == 10 && texte[2] == '/' && texte[5] == '/') {
    char aaaammjj[9];
    DateJJMMAAAAVersAAAAMMJJ(texte, aaaammjj);
    return lire_entier(aaaammjj, valeur);
  }
  return lire_entier(texte, valeur);
}

void effacer(Modele& m) {
  m.titre.clear();
  m.titre_donne = false;
  m.largeur = m.hauteur = 0;
  m.taille_donnee = false;
  m.fenetre = 0;
  m.fenetre_donnee = false;
  m.libelle_en_attente = -1;
  m.changement = changement_vide;
  m.validation = validation_acceptee;
  m.modifie = false;
  m.textes_declares = false;
  m.textes.clear();
  m.t = m.b = m.i = m.n = m.d = m.p = Sorte{};
  m.bloc.fill('\0');
  m.t_valeurs.clear();
  m.saisies.clear();
  m.b_valeurs.clear();
  m.cases.clear();
  m.i_valeurs.clear();
  m.entiers.clear();
  m.n_valeurs.clear();
  m.nombres.clear();
  m.d_valeurs.clear();
  m.dates.clear();
  m.boutons_poussoirs.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dialog level.

void Dlg_Titre(const char* texte) {
  // Even a null or empty text counts as a given title, and it then wins over the title passed to
  // Dlg_Executer.
  modele().titre = coupe(texte, kTitreMax);
  modele().titre_donne = true;
}

int32_t Dlg_LireTitre(char* tampon, int64_t taille) {
  const std::string& titre = modele().titre;
  // The copy is all or nothing: a title of 5 characters needs a buffer of at least 6 bytes,
  // otherwise the buffer is left untouched and the answer is 0.
  if (tampon == nullptr || taille <= 0 || titre.size() >= static_cast<uint64_t>(taille)) return 0;
  std::memcpy(tampon, titre.c_str(), titre.size() + 1);
  return 1;
}

void Dlg_Taille(int32_t largeur, int32_t hauteur) {
  modele().largeur = largeur;
  modele().hauteur = hauteur;
  modele().taille_donnee = true;
}

int32_t Dlg_Largeur() { return modele().largeur; }
int32_t Dlg_Hauteur() { return modele().hauteur; }

void Dlg_FenetreParente(int64_t fenetre) {
  modele().fenetre = fenetre;
  modele().fenetre_donnee = true;
}

int32_t Dlg_LargeurAuto(int32_t large, int32_t textes_longs) {
  // `large` wins over `textes_longs`: 600 when it is set, else 310 for long texts and 250 for
  // short ones.
  const int32_t largeur = large != 0 ? 600 : (textes_longs != 0 ? 310 : 250);
  modele().largeur = largeur;
  modele().taille_donnee = true;
  return largeur;
}

int32_t Dlg_HauteurAuto(int32_t hauteur_contenu) {
  // The content gets 64 more up to a ceiling of 575: 200 gives 264, 510 gives 574, and 511 or more
  // gives 575.
  const int32_t hauteur = hauteur_contenu >= 511 ? 575 : hauteur_contenu + 64;
  modele().hauteur = hauteur;
  modele().taille_donnee = true;
  return hauteur;
}

int32_t Dlg_HauteurLigne(int32_t sorte) {
  static constexpr int32_t kHauteurs[] = {40, 24, 5, 20, 20, 24, 24, 24, 24, 575};
  // An unknown kind of line takes 24 instead of reading outside the table.
  return sorte >= 0 && sorte < 10 ? kHauteurs[sorte] : 24;
}

void Dlg_LibellesBoutons(const char* premier, const char* second) {
  Modele& m = modele();
  // One level of labels is kept for Dlg_LibellesBoutonsDefaut: after two calls in a row it brings
  // back the labels of the first call, not those before it.
  m.boutons_sauves = m.boutons;
  m.boutons = {coupe(premier, kLibelleMax), coupe(second, kLibelleMax)};
}

void Dlg_LibellesBoutonsDefaut() { modele().boutons = modele().boutons_sauves; }

// The pointer aims into the model's own string and holds until the labels are set or restored
// again. A button other than 1 or 2 has an empty label.
const char* Dlg_LibelleBouton(int32_t bouton) {
  return bouton == 1 || bouton == 2 ? modele().boutons[bouton - 1].c_str() : "";
}

void Dlg_BoutonParDefaut(int32_t bouton) {
  if (bouton == 1 || bouton == 2) modele().bouton_defaut = bouton;
}

void Dlg_BoutonParDefautPremier() { modele().bouton_defaut = 1; }
int32_t Dlg_LireBoutonParDefaut() { return modele().bouton_defaut; }

int32_t Dlg_ExecuterRessource(int64_t, int32_t) { return 1; }

void Dlg_Effacer() { effacer(modele()); }

namespace {

// The models set aside, the last on top, each with its page's state; and the thread whose
// dialog holds the model, with how many of its loops and boxes hold it.
struct Reserve {
  std::mutex verrou;
  std::vector<std::pair<Modele, std::shared_ptr<EtatPage>>> pile;
  std::thread::id proprietaire;
  int32_t prises = 0;
  bool boite = false;  // the owner took it for a message box
};
Reserve& reserve() {
  static Reserve r;
  return r;
}

}  // namespace

void Dlg_Sauver() {
  Reserve& r = reserve();
  // The same lock guards the stack and the ownership count, so setting a model aside cannot cross
  // a take or a release by another thread.
  std::lock_guard<std::mutex> garde(r.verrou);
  // Moved, not copied: the value arrays keep their storage and come back to it, and the text
  // fields' pointers aim into the model's own block, which stays in place.
  r.pile.emplace_back(std::move(modele()), sauver_page());
  // The moved-from model has no defined content left. The labels, default button and refusal
  // message are set here because effacer does not touch them; effacer does the rest. Until it is
  // restored, a saved model's text pointers aim at the block now used by the new dialog, so they
  // must not be read from the stack.
  Modele& m = modele();
  m.boutons = {"OK", "Annuler"};
  m.boutons_sauves = m.boutons;
  m.bouton_defaut = 1;
  m.refus.fill('\0');
  effacer(m);
}

// Calls pair with Dlg_Sauver, last saved first restored. The model in use is overwritten, so its
// values must be taken out beforehand; on an empty stack nothing changes. The model and its page
// state come back together, under one lock.
void Dlg_Restaurer() {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> garde(r.verrou);
  if (r.pile.empty()) return;
  modele() = std::move(r.pile.back().first);
  restaurer_page(r.pile.back().second);
  r.pile.pop_back();
}

namespace dialogue_interne {

// Answers 0 at once, without waiting, when another thread holds the model. The owner may take it
// again, and each successful take needs its own Dlg_RendreModele.
int32_t prendre_modele(bool boite) {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> garde(r.verrou);
  const std::thread::id moi = std::this_thread::get_id();
  if (r.prises > 0 && r.proprietaire != moi) return 0;
  // The outermost take alone decides the kind: a box shown from inside a dialog's loop leaves the
  // model marked as held by a dialog.
  if (r.prises == 0) r.boite = boite;
  r.proprietaire = moi;
  ++r.prises;
  return 1;
}

// False as well when the calling thread itself owns the box, so that a thread never waits for its
// own release in boxfexp_proc.
bool modele_pris_par_une_boite() {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> garde(r.verrou);
  return r.prises > 0 && r.boite && r.proprietaire != std::this_thread::get_id();
}

}  // namespace dialogue_interne

int32_t Dlg_PrendreModele() { return prendre_modele(false); }

void Dlg_RendreModele() {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> garde(r.verrou);
  // The count goes down only for the owner, as the tests before it stop the evaluation; a call
  // from another thread does nothing. The owner is forgotten at the last release.
  if (r.prises > 0 && r.proprietaire == std::this_thread::get_id() && --r.prises == 0)
    r.proprietaire = std::thread::id();
}

int32_t Dlg_Executer(const char* titre, int64_t fenetre) { return boxfexp_proc(titre, fenetre); }

namespace {

// Shows the model once and waits for its answer.
ReponseDialogue montrer_et_attendre(const std::string& titre, int32_t largeur,
                                    int32_t hauteur) {
  // The number is opened before the page is shown, because the shell needs it to hand back its
  // answer, which may come during the call itself.
  const uint64_t numero = RetourDialogue_Ouvrir();
  thelvane::coquille::active().montrer_dialogue(numero, titre.c_str(), largeur, hauteur);
  return Dlg_AttendreRetour(numero);
}

// A returned URL: the form written into Dialog.par and the command logged. The URL is wiped
// once read: it may carry a password control's value.
void analyser(ReponseDialogue& reponse) {
  char commande[256] = {};
  reponse.url += ' ';
  Dlg_AnalyserUrlRetour(reponse.url.c_str(), commande, sizeof commande);
  std::fill(reponse.url.begin(), reponse.url.end(), '\0');
  // The command is logged in its masked form, since the URL it comes from may hold what was typed
  // in a password control.
  Trace_Analyse("Command=%s\n", Dlg_UrlMasquee(commande).c_str());
}

}  // namespace

// The dialog loop: show the model, wait for the answer, and leave on a cancel, on valid data
// that the validation accepts, or on a refusal without message; a refusal with its message is
// shown and the dialog comes back with the user's values.
std::atomic<int32_t> DialogueEnCours{0};

// Answers 1 only when the validation callback accepted the data; Escape, the second button and a
// refusal without message all give 0. The accepted values reach the caller through that callback,
// as the model is already cleared on return.
int32_t boxfexp_proc(const char* titre, int64_t fenetre) {
  // A count rather than a flag, because a callback can run another dialog inside this one, and the
  // outer dialog is still up when the inner one ends.
  ++DialogueEnCours;
  // While this loop holds the model, a message box of another thread leaves it alone; a box
  // shown meanwhile by another thread is waited for (a box never waits for a dialog).
  bool proprietaire = Dlg_PrendreModele() != 0;
  while (!proprietaire && modele_pris_par_une_boite()) {
    // One millisecond between two tries, so that the wait for the box does not keep a processor
    // busy.
    usleep(1000);
    proprietaire = Dlg_PrendreModele() != 0;
  }
  const std::string affiche = modele().titre_donne ? modele().titre : coupe(titre, kTitreMax);
  int32_t resultat = 0;
  for (;;) {
    // The page is written anew at each turn, since the last answer may have changed the values and
    // the valid flags.
    Dlg_GenererHtml(affiche.c_str());
    Dlg_MarquerValides();
    const auto [largeur, hauteur] = DialogueWeb_TaillePage();
    Trace_Analyse("Dialogue : %s (%d,%d)\n", affiche.c_str(), largeur, hauteur);
    ReponseDialogue reponse = montrer_et_attendre(affiche, largeur, hauteur);
    int32_t confirme = 0;
    // Escape leaves before any check, so neither Dlg_ToutValide nor the validation callback sees
    // the fields.
    if (reponse.sorte == ReponseDialogue::Sorte::Echap) {
      Trace_Analyse("Command=escape\n");
      break;
    }
    if (reponse.sorte == ReponseDialogue::Sorte::Bouton) {
      // A shell without a page put the values into the model with its answer.
      Trace_Analyse("Command=%s\n", ReponseDialogue_Texte(reponse).c_str());
      confirme = reponse.bouton == 1 ? 1 : 0;
    } else {
      if (reponse.sorte == ReponseDialogue::Sorte::Entree) {
        // Return submits the page's form, then presses the button of Bouton_1.
        Trace_Analyse("Command=enter\n");
        // The first number has had its answer, the Return key itself; the submitted form comes
        // back under a second one. The time limit or the user can still end this wait as Escape,
        // which leaves the dialog as above.
        const uint64_t numero = RetourDialogue_Ouvrir();
        thelvane::coquille::active().soumettre_dialogue(numero);
        reponse = Dlg_AttendreRetour(numero);
        if (reponse.sorte == ReponseDialogue::Sorte::Echap) break;
        if (reponse.sorte == ReponseDialogue::Sorte::Url) {
          analyser(reponse);
          char par[2048];
          Chemin_FichierInterface(kDialogPar, par, sizeof par);
          // The form submitted by Return names no pressed button, so the first one is entered by
          // hand.
          WritePrivateProfileString("Bouton_1", "Valeur", "OK", par);
          // With section, key and value all null, this call follows the profile convention of
          // flushing the cached file, so that the button just written is on disk before the answer
          // is read back.
          WritePrivateProfileString(nullptr, nullptr, nullptr, par);
        }
      } else {
        analyser(reponse);
      }
      if (reponse.sorte != ReponseDialogue::Sorte::Url) {
        // No form came back (a shell without a page): Return confirms unless the second
        // button is the default.
        confirme = modele().bouton_defaut == 2 ? 0 : 1;
      } else if (Dlg_LireReponse(affiche.c_str(), &confirme) == 0) {
        // An answer that cannot be read back shows the dialog again instead of being taken for a
        // cancel.
        continue;
      }
    }
    if (confirme == 0) break;
    // Invalid fields bring the dialog back without a message, and the validation callback is
    // called only with data that passed every field's check.
    if (Dlg_ToutValide() == 0) continue;
    if (Dlg_AppelerValidation(fenetre) != 0) {
      resultat = 1;
      break;
    }
    if (modele().refus[0] == '\0') break;
    thelvane::coquille::active().alerte("Erreur de saisie", modele().refus.data(), 0);
  }
  thelvane::coquille::active().fermer_dialogue();
  // Asked before Dlg_Effacer, which drops the fields together with their `masque` flags.
  if (Dlg_AMasque() != 0) {
    // The dialog held a password control: its file does not outlive it.
    char par[2048];
    Chemin_FichierInterface(kDialogPar, par, sizeof par);
    Ini_ViderSiModifie(par);
    unlink(par);
  }
  // Runs whichever way the loop ended. A dialog run from a callback of another one therefore has
  // to sit between Dlg_Sauver and Dlg_Restaurer, or the outer dialog would find its fields gone.
  Dlg_Effacer();
  // Only a successful take is given back, which keeps the count even with the takes of outer loops
  // on this thread.
  if (proprietaire) Dlg_RendreModele();
  --DialogueEnCours;
  return resultat;
}

// ---------------------------------------------------------------------------------------------
// Static texts.

void Dlg_Textes(int32_t n) {
  // Declaring again replaces all the texts with blank ones; a count below 1 leaves none and one
  // above kTextesMax is cut to it.
  Modele& m = modele();
  m.textes_declares = true;
  m.textes.assign(static_cast<std::size_t>(borne(n, kTextesMax)), TexteStatique{});
}

void Dlg_Texte(int32_t i, const char* texte) {
  Modele& m = modele();
  if (i < 0 || static_cast<std::size_t>(i) >= m.textes.size()) return;
  m.textes[i].texte = coupe(texte, kTexteMax);
  // The text becomes the label of the next control positioned: Dlg_Texte(3, "Nom") followed by
  // Dlg_SaisiePosition(0, ...) gives field 0 the label 3. The two calls must therefore follow each
  // other in that order.
  m.libelle_en_attente = i;
}

void Dlg_TextePosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur) {
  Modele& m = modele();
  if (i < 0 || static_cast<std::size_t>(i) >= m.textes.size()) return;
  // 16-bit rectangles, as the page templates take them.
  m.textes[i].position = Dlg_Position{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                      static_cast<int16_t>(largeur),
                                      static_cast<int16_t>(hauteur), -1, -1};
}

void Dlg_TexteIcone(int32_t i, int32_t icone) {
  Modele& m = modele();
  if (i >= 0 && static_cast<std::size_t>(i) < m.textes.size()) m.textes[i].icone = icone;
}

int32_t Dlg_NombreTextes() { return static_cast<int32_t>(modele().textes.size()); }

// Null means that there is no such text, while a declared text left empty gives "". The pointer
// holds until the text is set again or the texts are declared again or cleared.
const char* Dlg_LireTexte(int32_t i) {
  Modele& m = modele();
  return i >= 0 && static_cast<std::size_t>(i) < m.textes.size() ? m.textes[i].texte.c_str()
                                                                  : nullptr;
}

int32_t Dlg_LireTexteIcone(int32_t i) {
  Modele& m = modele();
  return i >= 0 && static_cast<std::size_t>(i) < m.textes.size() ? m.textes[i].icone : 0;
}

Dlg_Position Dlg_LirePosition(char sorte, int32_t i) {
  Modele& m = modele();
  // An index out of range gives a default position for each kind, so the caller cannot tell it
  // from a control that was never positioned.
  if (sorte == 'X')
    return i >= 0 && static_cast<std::size_t>(i) < m.textes.size() ? m.textes[i].position
                                                                   : Dlg_Position{};
  if (sorte == 'P')
    return dans(m.p, i) ? m.boutons_poussoirs[i].position : Dlg_Position{};
  const Commun* c = commun(sorte, i);
  return c != nullptr ? c->position : Dlg_Position{};
}

// ---------------------------------------------------------------------------------------------
// Text fields.

void Dlg_Saisies(int32_t n, int32_t id_base) {
  // The fields share one block cut into equal slots, so the more fields are declared, the shorter
  // each one's text: four fields get a quarter each, and field 2 starts at the middle. Declaring
  // again wipes the block and drops lists, limits and flags of the earlier fields.
  Modele& m = modele();
  declarer(m.t, n, id_base, kSaisiesMax);
  m.bloc.fill('\0');
  m.saisies.assign(static_cast<std::size_t>(m.t.nombre), Saisie{});
  m.t_valeurs.assign(static_cast<std::size_t>(m.t.nombre), nullptr);
  if (m.t.nombre == 0) return;
  const std::size_t taille = kBlocSaisies / static_cast<std::size_t>(m.t.nombre);
  for (int32_t i = 0; i < m.t.nombre; ++i) {
    Saisie& s = m.saisies[i];
    s.taille = taille;
    s.longueur_max = taille - 1;
    // The field's own list gets as much room as its value; Dlg_SaisieListe relies on this size for
    // its copy.
    s.liste.assign(taille, '\0');
    m.t_valeurs[i] = m.bloc.data() + taille * static_cast<std::size_t>(i);
  }
}

void Dlg_Saisie(int32_t i, const char* texte) {
  Saisie* s = saisie(i);
  if (s == nullptr) return;
  // A text is cut to the slot here, but not to the limit of Dlg_SaisieLongueurMax: one that goes
  // over that limit is kept whole and refused by Dlg_ToutValide.
  copier_saisie(*s, modele().t_valeurs[i], texte);
  s->commun.renseigne = true;
}

void Dlg_SaisiePosition(int32_t i, int32_t x, int32_t y, int32_t l, int32_t h, int32_t tab) {
  positionner('T', i, x, y, l, h, tab);
}
void Dlg_SaisieMarge(int32_t i, int32_t oui) { marge('T', i, oui); }
void Dlg_SaisieRetourLigne(int32_t i, int32_t oui) { retour_ligne('T', i, oui); }
void Dlg_SaisieAide(int32_t i, int32_t a) { aide('T', i, a); }
void Dlg_SaisieObligatoire(int32_t i, int32_t oui) { obligatoire('T', i, oui); }

int32_t Dlg_LireSaisie(int32_t i, char* tampon, int64_t taille) {
  if (saisie(i) == nullptr || tampon == nullptr || taille <= 0) return 0;
  // The slot is terminated at all times, zeroed when declared and terminated by each copy, so its
  // length can be measured without a bound.
  const char* valeur = modele().t_valeurs[i];
  const std::size_t longueur = std::strlen(valeur);
  if (longueur >= static_cast<uint64_t>(taille)) return 0;
  std::memcpy(tampon, valeur, longueur + 1);
  return 1;
}

int32_t Dlg_SaisieRenseignee(int32_t i) { return renseigne('T', i); }
void Dlg_SaisieValide(int32_t i, int32_t oui) { definir_valide('T', i, oui); }
int32_t Dlg_EstSaisieValide(int32_t i) { return est_valide('T', i); }
int32_t Dlg_NotifierSaisie(int32_t i) { return Dlg_NotifierSaisieVers(i, nullptr); }

// Control identifiers of text fields follow each other, so field i is base + i. A null function
// falls back to the model's callback in notifier.
int32_t Dlg_NotifierSaisieVers(int32_t i, Dlg_FonctionChangement changement) {
  if (saisie(i) == nullptr) return 0;
  return notifier(modele().t.base + i, changement);
}

void Dlg_SaisieLongueurMax(int32_t i, int32_t n) {
  Saisie* s = saisie(i);
  if (s == nullptr) return;
  const std::size_t voulu = n < 0 ? 0 : static_cast<std::size_t>(n);
  // The limit can only go down: after 20, a call with 30 leaves 20. This keeps it below the slot's
  // size; declaring the fields again is what raises it. A negative limit counts as 0.
  if (voulu < s->longueur_max) s->longueur_max = voulu;
}

int32_t Dlg_SaisieLongueurMaxi(int32_t i) {
  Saisie* s = saisie(i);
  return s == nullptr ? 0 : static_cast<int32_t>(s->longueur_max);
}

void Dlg_SaisieListe(int32_t i, const char* liste) {
  Saisie* s = saisie(i);
  if (s == nullptr) return;
  const std::string t = coupe(liste, s->taille - 1);
  // Zeroing the whole slot first removes the tail of a longer earlier list and leaves the new one
  // terminated.
  std::fill(s->liste.begin(), s->liste.end(), '\0');
  std::memcpy(s->liste.data(), t.data(), t.size());
  // An outside list would win over this copy in Dlg_LireSaisieListe, so it is let go.
  s->liste_externe = nullptr;
  s->mode_liste = 1;
}

void Dlg_SaisieBasculerListe(int32_t i) {
  Saisie* s = saisie(i);
  if (s == nullptr) return;
  // Swaps between modes 1 and 2; a field in another mode, such as one without a list, is left
  // alone.
  if (s->mode_liste == 1) {
    s->mode_liste = 2;
  } else if (s->mode_liste == 2) {
    s->mode_liste = 1;
  }
}

int32_t Dlg_SaisieModeListe(int32_t i) {
  Saisie* s = saisie(i);
  return s == nullptr ? 0 : s->mode_liste;
}

void Dlg_SaisieListeTexte(int32_t i, const char* liste) {
  // Only the pointer is kept: the caller's text must stay alive and in place until the field gets
  // another list, is declared again or is cleared. Null returns to the field's own copy. The list
  // mode does not change here.
  if (Saisie* s = saisie(i)) s->liste_externe = liste;
}

int32_t Dlg_LireSaisieListe(int32_t i, char* tampon, int64_t taille) {
  Saisie* s = saisie(i);
  if (s == nullptr || tampon == nullptr || taille <= 0) return 0;
  const char* liste = s->liste_externe != nullptr ? s->liste_externe : s->liste.data();
  const std::size_t longueur = std::strlen(liste);
  if (longueur >= static_cast<uint64_t>(taille)) return 0;
  std::memcpy(tampon, liste, longueur + 1);
  return 1;
}

// The values end at the first 0, which is not stored, or after kValeursListeMax of them: {3, 7, 0,
// 9} keeps 3 and 7. A null pointer simply empties the list.
void Dlg_SaisieValeursListe(int32_t i, const int32_t* valeurs) {
  Saisie* s = saisie(i);
  if (s == nullptr) return;
  s->valeurs_liste.clear();
  for (int32_t k = 0; valeurs != nullptr && k < kValeursListeMax && valeurs[k] != 0; ++k)
    s->valeurs_liste.push_back(valeurs[k]);
}

void Dlg_SaisieDrapeau(int32_t i, int32_t oui) {
  if (Saisie* s = saisie(i)) s->drapeau = oui != 0;
}

void Dlg_SaisieMasque(int32_t i, int32_t oui) {
  if (Saisie* s = saisie(i)) s->masque = oui != 0;
}

// ---------------------------------------------------------------------------------------------
// Check boxes.

void Dlg_Cases(int32_t n, int32_t id_base) {
  Modele& m = modele();
  declarer(m.b, n, id_base, kCasesMax);
  // The values live in an array of their own, parallel to the boxes, because the callbacks receive
  // plain arrays; both must keep the same length.
  m.cases.assign(static_cast<std::size_t>(m.b.nombre), Case{});
  m.b_valeurs.assign(static_cast<std::size_t>(m.b.nombre), 0);
}

void Dlg_Case(int32_t i, int32_t coche) {
  Case* c = case_(i);
  if (c == nullptr) return;
  // Stored as 0 or 1 whatever non-zero value is given.
  modele().b_valeurs[i] = coche != 0 ? 1 : 0;
  c->commun.renseigne = true;
}

void Dlg_CasePosition(int32_t i, const char* legende, int32_t x, int32_t y, int32_t l,
                      int32_t h, int32_t tab) {
  Case* c = case_(i);
  if (c == nullptr) return;
  c->legende = coupe(legende, kLegendeMax);
  // A box has its legend and can also take the pending static text as its label, like the other
  // controls.
  positionner(c->commun.position, x, y, l, h, tab);
}

void Dlg_CaseMarge(int32_t i, int32_t oui) { marge('B', i, oui); }
void Dlg_CaseRetourLigne(int32_t i, int32_t oui) { retour_ligne('B', i, oui); }
void Dlg_CaseAide(int32_t i, int32_t a) { aide('B', i, a); }

int32_t Dlg_LireCase(int32_t i, int32_t* coche) {
  if (case_(i) == nullptr || coche == nullptr) return 0;
  *coche = modele().b_valeurs[i];
  return 1;
}

int32_t Dlg_CaseRenseignee(int32_t i) { return renseigne('B', i); }
void Dlg_CaseValide(int32_t i, int32_t oui) { definir_valide('B', i, oui); }
int32_t Dlg_EstCaseValide(int32_t i) { return est_valide('B', i); }

int32_t Dlg_NotifierCase(int32_t i) {
  if (case_(i) == nullptr) return 0;
  return notifier(modele().b.base + i, nullptr);
}

const char* Dlg_LireCaseLegende(int32_t i) {
  Case* c = case_(i);
  return c == nullptr ? nullptr : c->legende.c_str();
}

// ---------------------------------------------------------------------------------------------
// Integers.

void Dlg_Entiers(int32_t n, int32_t id_base) {
  Modele& m = modele();
  declarer(m.i, n, id_base, kEntiersMax);
  m.entiers.assign(static_cast<std::size_t>(m.i.nombre), Numerique{});
  // Each field has a check from the start, so filling it with a selector outside 0 to 2 still
  // leaves the plain syntax check.
  for (Numerique& e : m.entiers) e.controle = Dlg_ControleEntier;
  m.i_valeurs.assign(static_cast<std::size_t>(m.i.nombre), 0);
}

void Dlg_Entier(int32_t i, int32_t valeur, int32_t controle) {
  Numerique* e = entier(i);
  if (e == nullptr) return;
  modele().i_valeurs[i] = valeur;
  e->commun.renseigne = true;
  if (Dlg_FonctionControle f = controle_entier(controle)) e->controle = f;
}

void Dlg_EntierPosition(int32_t i, int32_t x, int32_t y, int32_t l, int32_t h, int32_t tab) {
  positionner('I', i, x, y, l, h, tab);
}
void Dlg_EntierMarge(int32_t i, int32_t oui) { marge('I', i, oui); }
void Dlg_EntierRetourLigne(int32_t i, int32_t oui) { retour_ligne('I', i, oui); }
void Dlg_EntierAide(int32_t i, int32_t a) { aide('I', i, a); }
void Dlg_EntierObligatoire(int32_t i, int32_t oui) { obligatoire('I', i, oui); }

int32_t Dlg_LireEntier(int32_t i, int32_t* valeur) {
  if (entier(i) == nullptr || valeur == nullptr) return 0;
  *valeur = modele().i_valeurs[i];
  return 1;
}

int32_t Dlg_EntierRenseigne(int32_t i) { return renseigne('I', i); }
void Dlg_EntierValide(int32_t i, int32_t oui) { definir_valide('I', i, oui); }
int32_t Dlg_EstEntierValide(int32_t i) { return est_valide('I', i); }

void Dlg_EntierControle(int32_t i, Dlg_FonctionControle controle) {
  // Null is allowed and removes the check, which a selector given to Dlg_Entier cannot do;
  // verifier_numerique then looks at the mandatory flag alone.
  if (Numerique* e = entier(i)) e->controle = controle;
}

int32_t Dlg_NotifierEntier(int32_t i) {
  if (entier(i) == nullptr) return 0;
  return notifier(modele().i.base + i, nullptr);
}

void Dlg_EntierMasque(int32_t i, int32_t oui) {
  if (Numerique* e = entier(i)) e->masque = oui != 0;
}

// ---------------------------------------------------------------------------------------------
// Decimals.

void Dlg_Nombres(int32_t n, int32_t id_base) {
  Modele& m = modele();
  declarer(m.n, n, id_base, kNombresMax);
  m.nombres.assign(static_cast<std::size_t>(m.n.nombre), Numerique{});
  for (Numerique& e : m.nombres) e.controle = Dlg_ControleNombre;
  m.n_valeurs.assign(static_cast<std::size_t>(m.n.nombre), 0.0);
}

// The check selector comes before the value here, the reverse of Dlg_Entier and Dlg_Date. Swapped
// arguments would still compile, through the implicit conversions between int and double.
void Dlg_Nombre(int32_t i, int32_t controle, double valeur) {
  Numerique* e = nombre(i);
  if (e == nullptr) return;
  modele().n_valeurs[i] = valeur;
  e->commun.renseigne = true;
  if (Dlg_FonctionControle f = controle_nombre(controle)) e->controle = f;
}

void Dlg_NombrePosition(int32_t i, int32_t x, int32_t y, int32_t l, int32_t h, int32_t tab) {
  positionner('N', i, x, y, l, h, tab);
}
void Dlg_NombreMarge(int32_t i, int32_t oui) { marge('N', i, oui); }
void Dlg_NombreRetourLigne(int32_t i, int32_t oui) { retour_ligne('N', i, oui); }
void Dlg_NombreAide(int32_t i, int32_t a) { aide('N', i, a); }
void Dlg_NombreObligatoire(int32_t i, int32_t oui) { obligatoire('N', i, oui); }

int32_t Dlg_LireNombre(int32_t i, double* valeur) {
  if (nombre(i) == nullptr || valeur == nullptr) return 0;
  *valeur = modele().n_valeurs[i];
  return 1;
}

int32_t Dlg_NombreRenseigne(int32_t i) { return renseigne('N', i); }
void Dlg_NombreValide(int32_t i, int32_t oui) { definir_valide('N', i, oui); }
int32_t Dlg_EstNombreValide(int32_t i) { return est_valide('N', i); }

void Dlg_NombreControle(int32_t i, Dlg_FonctionControle controle) {
  if (Numerique* e = nombre(i)) e->controle = controle;
}

int32_t Dlg_NotifierNombre(int32_t i) {
  if (nombre(i) == nullptr) return 0;
  return notifier(modele().n.base + i, nullptr);
}

void Dlg_NombreDecimales(int32_t i, int32_t n) {
  // The count matters beyond display: Dlg_ToutValide writes the value with that many decimals and
  // the check reads this text, not the stored double. A negative count becomes 0.
  if (Numerique* e = nombre(i)) e->decimales = n < 0 ? 0 : n;
}

// ---------------------------------------------------------------------------------------------
// Dates.

void Dlg_Dates(int32_t n, int32_t id_base) {
  Modele& m = modele();
  declarer(m.d, n, id_base, kDatesMax);
  m.dates.assign(static_cast<std::size_t>(m.d.nombre), Numerique{});
  for (Numerique& e : m.dates) e.controle = Dlg_ControleDatePositive;
  // Dates are held as AAAAMMJJ numbers; an unfilled one holds 0, and its check does not run until
  // it is filled.
  m.d_valeurs.assign(static_cast<std::size_t>(m.d.nombre), 0);
}

void Dlg_Date(int32_t i, int64_t valeur, int32_t controle) {
  Numerique* e = date(i);
  if (e == nullptr) return;
  modele().d_valeurs[i] = valeur;
  e->commun.renseigne = true;
  if (Dlg_FonctionControle f = controle_date(controle)) e->controle = f;
}

void Dlg_DatePosition(int32_t i, int32_t x, int32_t y, int32_t l, int32_t h, int32_t tab) {
  positionner('D', i, x, y, l, h, tab);
}
void Dlg_DateMarge(int32_t i, int32_t oui) { marge('D', i, oui); }
void Dlg_DateRetourLigne(int32_t i, int32_t oui) { retour_ligne('D', i, oui); }
void Dlg_DateAide(int32_t i, int32_t a) { aide('D', i, a); }
void Dlg_DateObligatoire(int32_t i, int32_t oui) { obligatoire('D', i, oui); }

int32_t Dlg_LireDate(int32_t i, int64_t* valeur) {
  if (date(i) == nullptr || valeur == nullptr) return 0;
  *valeur = modele().d_valeurs[i];
  return 1;
}

int32_t Dlg_DateRenseignee(int32_t i) { return renseigne('D', i); }
void Dlg_DateValide(int32_t i, int32_t oui) { definir_valide('D', i, oui); }
int32_t Dlg_EstDateValide(int32_t i) { return est_valide('D', i); }

void Dlg_DateControle(int32_t i, Dlg_FonctionControle controle) {
  if (Numerique* e = date(i)) e->controle = controle;
}

int32_t Dlg_NotifierDate(int32_t i) { return Dlg_NotifierDateVers(i, nullptr); }

int32_t Dlg_NotifierDateVers(int32_t i, Dlg_FonctionChangement changement) {
  if (date(i) == nullptr) return 0;
  // Each date takes three identifiers, so with a base of 400 date 2 is control 406.
  // Dlg_AppliquerValeur uses the same step of three.
  return notifier(modele().d.base + 3 * i, changement);
}

// ---------------------------------------------------------------------------------------------
// Push buttons.

void Dlg_Boutons(int32_t n, int32_t id_base) {
  Modele& m = modele();
  declarer(m.p, n, id_base, kBoutonsMax);
  m.boutons_poussoirs.assign(static_cast<std::size_t>(m.p.nombre), Bouton{});
}

void Dlg_Bouton(int32_t i, const char* libelle, int32_t x, int32_t y, int32_t l, int32_t h,
                int32_t tab) {
  Modele& m = modele();
  if (!dans(m.p, i)) return;
  m.boutons_poussoirs[i].libelle = coupe(libelle, kLibelleMax);
  // A push button takes the pending static text too, so one left over from an earlier Dlg_Texte
  // ends up here.
  positionner(m.boutons_poussoirs[i].position, x, y, l, h, tab);
}

void Dlg_BoutonAction(int32_t i, Dlg_FonctionAction action) {
  Modele& m = modele();
  if (dans(m.p, i)) m.boutons_poussoirs[i].action = action;
}

int32_t Dlg_NombreBoutons() { return modele().p.nombre; }

// ---------------------------------------------------------------------------------------------
// Checks: each first reads the text with the syntax reader and answers its error.

int32_t Dlg_ControleEntier(char* texte, void*) {
  int64_t v = 0;
  return ChaineZVersEntier(texte, &v);
}

int32_t Dlg_ControleEntierPositif(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  // Zero passes, despite the name: only values below 0 are refused, with 1, apart from the
  // reader's own syntax errors.
  return v < 0 ? 1 : 0;
}

int32_t Dlg_ControleEntierNonNul(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  // Stricter than "not zero": negative values are refused too, so the smallest accepted integer is
  // 1.
  return v < 1 ? 1 : 0;
}

int32_t Dlg_ControleNombre(char* texte, void*) {
  double v = 0;
  return ChaineZVersReel(texte, &v);
}

int32_t Dlg_ControleNombrePositif(char* texte, void*) {
  double v = 0;
  if (const int r = ChaineZVersReel(texte, &v); r != 0) return r;
  return v < 0 ? 1 : 0;
}

int32_t Dlg_ControleNombreNonNul(char* texte, void*) {
  double v = 0;
  if (const int r = ChaineZVersReel(texte, &v); r != 0) return r;
  // The decimal version refuses zero and below, but takes any value above it, such as 0.5.
  return v <= 0 ? 1 : 0;
}

int32_t Dlg_ControleDatePositive(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  // No look at the calendar: 0 and 20231399 both pass here, and only Dlg_ControleDateCalendrier
  // would refuse them.
  return v < 0 ? 1 : 0;
}

int32_t Dlg_ControleDateCalendrier(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  if (v < 0) return 1;
  // 20240230 splits into year 2024, month 2 and day 30; February 2024 has 29 days, so the answer
  // is 2. A negative number answers 1 instead, and 0 answers 2, its year being out of range.
  const int64_t annee = v / 10000;
  const int64_t mois = (v / 100) % 100;
  const int64_t jour = v % 100;
  // The month is held to 1 to 12 before JoursDansMois is asked about it on the next line.
  if (annee < 1800 || annee > 2100 || mois < 1 || mois > 12) return 2;
  if (jour < 1 || jour > JoursDansMois(static_cast<int>(annee), static_cast<int>(mois))) return 2;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Callbacks and validation.

void Dlg_SurChangement(Dlg_FonctionChangement changement) {
  modele().changement = changement != nullptr ? changement : changement_vide;
  modele().modifie = false;
}

void Dlg_SignalerModification(int32_t oui) { modele().modifie = oui != 0; }
int32_t Dlg_Modifie() { return modele().modifie ? 1 : 0; }

void Dlg_SurValidation(Dlg_FonctionValidation validation) {
  modele().validation = validation != nullptr ? validation : validation_acceptee;
}

// Flags are only ever cleared here, then combined. A field that Dlg_AppliquerValeur marked invalid
// for unreadable text thus stays refused, although its array still holds an older value that would
// pass. The flags have to be set back to valid before a new round.
int32_t Dlg_ToutValide() {
  Modele& m = modele();
  for (int32_t i = 0; i < m.t.nombre; ++i) {
    Saisie& s = m.saisies[i];
    // An unfilled field that is not mandatory is passed over, its length included.
    if (!s.commun.renseigne) {
      if (s.commun.obligatoire) s.commun.valide = false;
      continue;
    }
    const std::size_t longueur = std::strlen(m.t_valeurs[i]);
    if ((s.commun.obligatoire && longueur == 0) || longueur > s.longueur_max)
      s.commun.valide = false;
  }
  // Room for the longest 64-bit number, 20 characters with its sign, and its terminator; the
  // decimal writer is given the size.
  char texte[32];
  for (int32_t i = 0; i < m.i.nombre; ++i) {
    std::snprintf(texte, sizeof texte, "%d", m.i_valeurs[i]);
    verifier_numerique(m.entiers[i], texte, &m.i_valeurs[i]);
  }
  for (int32_t i = 0; i < m.n.nombre; ++i) {
    // The check reads the number as text, written with the field's own count of decimals.
    ReelVersTexte(texte, sizeof texte, m.nombres[i].decimales, m.n_valeurs[i]);
    verifier_numerique(m.nombres[i], texte, &m.n_valeurs[i]);
  }
  for (int32_t i = 0; i < m.d.nombre; ++i) {
    std::snprintf(texte, sizeof texte, "%lld", static_cast<long long>(m.d_valeurs[i]));
    verifier_numerique(m.dates[i], texte, &m.d_valeurs[i]);
  }
  bool tout = true;
  for (const Saisie& s : m.saisies) tout = tout && s.commun.valide;
  // Check boxes have no check of their own above, but one marked invalid by Dlg_CaseValide still
  // blocks the dialog.
  for (const Case& c : m.cases) tout = tout && c.commun.valide;
  for (const Numerique& e : m.entiers) tout = tout && e.commun.valide;
  for (const Numerique& e : m.nombres) tout = tout && e.commun.valide;
  for (const Numerique& e : m.dates) tout = tout && e.commun.valide;
  return tout ? 1 : 0;
}

int32_t Dlg_CasesValides() {
  for (const Case& c : modele().cases)
    if (!c.commun.valide) return 0;
  return 1;
}

int32_t Dlg_AppelerValidation(int64_t fenetre) {
  Modele& m = modele();
  // The callback gets the live arrays, so changes it makes remain in the model, and a dialog that
  // comes back after a refusal shows them. A non-zero answer accepts. An array with a count of 0
  // may be null.
  return m.validation(fenetre, m.t.declaree, m.t_valeurs.data(), m.t.nombre, m.b.declaree,
                      m.b_valeurs.data(), m.b.nombre, m.i.declaree, m.i_valeurs.data(),
                      m.i.nombre, m.n.declaree, m.n_valeurs.data(), m.n.nombre, m.d.declaree,
                      m.d_valeurs.data(), m.d.nombre);
}

// Runs the validation without showing the dialog, then clears the model, so the fields must be
// declared again before another call.
int32_t Dlg_Conclure(int64_t fenetre) {
  // Emptied first, so that Dlg_LireMessageRefus tells afterwards about this validation alone; the
  // message survives Dlg_Effacer.
  modele().refus[0] = '\0';
  const int32_t resultat = Dlg_AppelerValidation(fenetre);
  Dlg_Effacer();
  return resultat;
}

const char* Dlg_DefinirMessageRefus(const char* message) {
  auto& refus = modele().refus;
  // Copied out before the buffer is written, so the message may be the very pointer that
  // Dlg_LireMessageRefus gives. Null leaves an empty message, which the dialog loop takes as a
  // refusal to end on. The returned pointer is the shared buffer, overwritten by the next message.
  const std::string t = coupe(message, kRefusMax);
  std::memcpy(refus.data(), t.c_str(), t.size() + 1);
  return refus.data();
}

const char* Dlg_LireMessageRefus() { return modele().refus.data(); }

int32_t Dlg_MessageRefus(int64_t fenetre, const char* message, const char* titre,
                         int32_t drapeaux) {
  const char* refus = Dlg_DefinirMessageRefus(message);
  // Without a window no box is shown, but the message is already stored: if the validation then
  // refuses, the loop of boxfexp_proc shows it as an alert.
  if (fenetre == 0) return 0;
  return BoiteMessage(fenetre, refus, titre, drapeaux);
}

int32_t Dlg_RafraichirSaisie(int32_t) { return 0; }

// ---------------------------------------------------------------------------------------------
// Answers.

void Dlg_MarquerToutValide() {
  // The counterpart of Dlg_ToutValide, which can clear the flags but not set them.
  Modele& m = modele();
  for (Saisie& s : m.saisies) s.commun.valide = true;
  for (Case& c : m.cases) c.commun.valide = true;
  for (Numerique& e : m.entiers) e.commun.valide = true;
  for (Numerique& e : m.nombres) e.commun.valide = true;
  for (Numerique& e : m.dates) e.commun.valide = true;
}

// Finds the field by the identifier's range, trying texts, boxes, integers, decimals and then
// dates, so where ranges overlap the first kind wins. The answer 1 means that the control exists,
// not that its text was accepted; 0 means that no field has this identifier.
int32_t Dlg_AppliquerValeur(int32_t controle, const char* texte) {
  Modele& m = modele();
  if (texte == nullptr) texte = "";
  if (m.t.declaree && controle >= m.t.base && controle < m.t.base + m.t.nombre) {
    Dlg_Saisie(controle - m.t.base, texte);
    return 1;
  }
  if (m.b.declaree && controle >= m.b.base && controle < m.b.base + m.b.nombre) {
    const std::string t = texte;
    // The match is exact: "ON", "true" or an empty text unticks the box.
    const bool coche = t == "1" || t == "O" || t == "o" || t == "on" || t == "oui" || t == "Oui";
    Dlg_Case(controle - m.b.base, coche ? 1 : 0);
    return 1;
  }
  if (m.i.declaree && controle >= m.i.base && controle < m.i.base + m.i.nombre) {
    const int32_t i = controle - m.i.base;
    int64_t v = 0;
    // Marked as filled even when the text cannot be read, so that the field counts as answered.
    // The array then keeps its former value and only the valid flag tells of the error.
    m.entiers[i].commun.renseigne = true;
    if (lire_entier(texte, &v)) {
      m.i_valeurs[i] = static_cast<int32_t>(v);
    } else {
      m.entiers[i].commun.valide = false;
    }
    return 1;
  }
  if (m.n.declaree && controle >= m.n.base && controle < m.n.base + m.n.nombre) {
    const int32_t i = controle - m.n.base;
    std::string copie = texte;
    double v = 0;
    m.nombres[i].commun.renseigne = true;
    if (ChaineZVersReel(copie.data(), &v) == 0) {
      m.n_valeurs[i] = v;
    } else {
      m.nombres[i].commun.valide = false;
    }
    return 1;
  }
  // Only the first of a date's three identifiers takes a value: with a base of 300 and two dates,
  // 300 and 303 are accepted, while 301, 302, 304 and 305 fall through to the answer 0.
  if (m.d.declaree && controle >= m.d.base && controle < m.d.base + 3 * m.d.nombre &&
      (controle - m.d.base) % 3 == 0) {
    const int32_t i = (controle - m.d.base) / 3;
    int64_t v = 0;
    m.dates[i].commun.renseigne = true;
    if (lire_date(texte, &v)) {
      m.d_valeurs[i] = v;
    } else {
      m.dates[i].commun.valide = false;
    }
    return 1;
  }
  return 0;
}
