#pragma once
// The dialog model: the one global description of a form that the worker thread fills, the
// shell shows, and the user's answers come back into. A dialog is described (title, size, button
// labels, static texts, typed input fields with their checks and positions), run by
// Dlg_Executer, read back, checked field by field, accepted or refused by the validation
// callback, and cleared before the next one.
//
// Kinds of input field (declared with a count n and a first control identifier idBase; field i
// is control idBase + i, date field i is control idBase + 3 i):
//   T text field  Dlg_Saisies   20 fields   text of 8192 / n bytes, choice list of the same size
//   B check box   Dlg_Cases     64 boxes    0/1, caption of 511 characters
//   I integer     Dlg_Entiers   340 fields  signed 32-bit, check function (syntax by default)
//   N decimal     Dlg_Nombres   340 fields  double, 5 decimals shown by default
//   D date        Dlg_Dates     20 fields   AAAAMMJJ number, check function (syntax by default)
//   push buttons  Dlg_Boutons   10 buttons  label of 15 characters, action callback (not drawn)
// Static texts (Dlg_Textes, 512) hold 1023 characters; titles 127, labels 15 and the refusal
// message 255: longer texts are cut. Counts beyond a kind's capacity are held to it.
//
// After declaration a field is unfilled, valid and mandatory, starts a new line, has no
// rectangle, tab rank -1, no label and no help. Operations on an index out of range do nothing;
// getters answer 0. The model is used by the worker thread; while a dialog waits, the main thread
// applies the user's values to it through the answer hand-off (retour_dialogue.h).
#include <cstdint>

// Icons of static text 0 (the page template follows it).
inline constexpr int32_t kIconeErreur = 32513;
inline constexpr int32_t kIconeQuestion = 32514;
inline constexpr int32_t kIconeAvertissement = 32515;
inline constexpr int32_t kIconeInformation = 32516;

// A check: the field's value as text and a pointer to the value; 0 when valid.
using Dlg_FonctionControle = int32_t (*)(char* texte, void* valeur);
// The change callback: the control identifier, then for each kind T, B, I, N, D its declared
// flag, idBase, values and count, then a 32-byte output buffer and its size. A positive answer
// asks the page to submit itself.
using Dlg_FonctionChangement = int32_t (*)(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);
// The validation callback: nonzero accepts the dialog.
using Dlg_FonctionValidation = int32_t (*)(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                           int32_t t_nombre, int32_t b_declare,
                                           int32_t* b_valeurs, int32_t b_nombre,
                                           int32_t i_declare, int32_t* i_valeurs,
                                           int32_t i_nombre, int32_t n_declare,
                                           double* n_valeurs, int32_t n_nombre,
                                           int32_t d_declare, int64_t* d_valeurs,
                                           int32_t d_nombre);
// The action of a push button.
using Dlg_FonctionAction = int32_t (*)(int64_t fenetre, int32_t bouton);

// ---------------------------------------------------------------------------------------------
// Dialog level.

void Dlg_Titre(const char* texte);
// 1 when the title fits the buffer (and was copied), else 0.
int32_t Dlg_LireTitre(char* tampon, int64_t taille);
void Dlg_Taille(int32_t largeur, int32_t hauteur);
int32_t Dlg_Largeur();
int32_t Dlg_Hauteur();
void Dlg_FenetreParente(int64_t fenetre);
// 600 when wide, else 310 with long texts, else 250; set as the width and answered.
int32_t Dlg_LargeurAuto(int32_t large, int32_t textes_longs);
// content + 64, or 575 from a content of 511; set as the height and answered.
int32_t Dlg_HauteurAuto(int32_t hauteur_contenu);
// Layout height of a row kind 0 ... 9; 24 for any other kind.
int32_t Dlg_HauteurLigne(int32_t sorte);
void Dlg_LibellesBoutons(const char* premier, const char* second);
void Dlg_LibellesBoutonsDefaut();
// The label of button 1 or 2 ("" otherwise).
const char* Dlg_LibelleBouton(int32_t bouton);
void Dlg_BoutonParDefaut(int32_t bouton);
void Dlg_BoutonParDefautPremier();
int32_t Dlg_LireBoutonParDefaut();
// Runs the dialog until the user confirms valid, accepted data (1) or cancels (0); the model is
// cleared on return.
int32_t Dlg_Executer(const char* titre, int64_t fenetre);
int32_t Dlg_ExecuterRessource(int64_t fenetre, int32_t ressource);
// Clears the model; the button labels stay.
void Dlg_Effacer();
// Sets the model aside whole (fields, values, callbacks, title, size, buttons and the page's
// state) and leaves an empty one; Dlg_Restaurer puts back the last one set aside, at the same
// places (the value arrays a running callback holds stay valid). A message box shown from inside
// a dialog's callback runs between the two, so the dialog keeps its fields.
void Dlg_Sauver();
void Dlg_Restaurer();
// The model belongs to one thread at a time: the one whose dialog loop runs. 1 when it is free
// (it becomes this thread's) or already this thread's, 0 when another thread's dialog holds it;
// each 1 is matched by one Dlg_RendreModele.
int32_t Dlg_PrendreModele();
void Dlg_RendreModele();

// ---------------------------------------------------------------------------------------------
// Static texts.

void Dlg_Textes(int32_t n);
void Dlg_Texte(int32_t i, const char* texte);
void Dlg_TextePosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur);
void Dlg_TexteIcone(int32_t i, int32_t icone);
int32_t Dlg_NombreTextes();
const char* Dlg_LireTexte(int32_t i);  // null out of range
int32_t Dlg_LireTexteIcone(int32_t i);

// Where a field or text was put: rectangle, tab rank and the static text that labels it.
struct Dlg_Position {
  int32_t x, y, largeur, hauteur;
  int32_t tabulation;
  int32_t libelle;
};
// The position of static text i, or of field i of kind 'T', 'B', 'I', 'N', 'D' ('X' for
// texts); all zero out of range.
Dlg_Position Dlg_LirePosition(char sorte, int32_t i);

// ---------------------------------------------------------------------------------------------
// Text fields.

void Dlg_Saisies(int32_t n, int32_t id_base);
void Dlg_Saisie(int32_t i, const char* texte);
void Dlg_SaisiePosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                        int32_t tabulation);
void Dlg_SaisieMarge(int32_t i, int32_t oui);
void Dlg_SaisieRetourLigne(int32_t i, int32_t oui);
void Dlg_SaisieAide(int32_t i, int32_t aide);
void Dlg_SaisieObligatoire(int32_t i, int32_t oui);
// 1 when the value is shorter than the size (and was copied), else 0.
int32_t Dlg_LireSaisie(int32_t i, char* tampon, int64_t taille);
int32_t Dlg_SaisieRenseignee(int32_t i);
void Dlg_SaisieValide(int32_t i, int32_t oui);
int32_t Dlg_EstSaisieValide(int32_t i);
int32_t Dlg_NotifierSaisie(int32_t i);
int32_t Dlg_NotifierSaisieVers(int32_t i, Dlg_FonctionChangement changement);
void Dlg_SaisieLongueurMax(int32_t i, int32_t n);
int32_t Dlg_SaisieLongueurMaxi(int32_t i);
void Dlg_SaisieListe(int32_t i, const char* liste);
void Dlg_SaisieBasculerListe(int32_t i);
// The list mode: 0 none, 1 editable list, 2 closed list.
int32_t Dlg_SaisieModeListe(int32_t i);
// Points the choice list at the caller's text (not copied: it must outlive the dialog).
void Dlg_SaisieListeTexte(int32_t i, const char* liste);
// 1 when the list was copied (it fits the buffer), else 0.
int32_t Dlg_LireSaisieListe(int32_t i, char* tampon, int64_t taille);
// Up to 127 integers, the list ending at the first 0.
void Dlg_SaisieValeursListe(int32_t i, const int32_t* valeurs);
void Dlg_SaisieDrapeau(int32_t i, int32_t oui);
// Shows the text field as a password control: never preset, no live edit sent, its value
// "****" in traces, and the dialog's file removed after the dialog.
void Dlg_SaisieMasque(int32_t i, int32_t oui);

// ---------------------------------------------------------------------------------------------
// Check boxes.

void Dlg_Cases(int32_t n, int32_t id_base);
void Dlg_Case(int32_t i, int32_t coche);
void Dlg_CasePosition(int32_t i, const char* legende, int32_t x, int32_t y, int32_t largeur,
                      int32_t hauteur, int32_t tabulation);
void Dlg_CaseMarge(int32_t i, int32_t oui);
void Dlg_CaseRetourLigne(int32_t i, int32_t oui);
void Dlg_CaseAide(int32_t i, int32_t aide);
int32_t Dlg_LireCase(int32_t i, int32_t* coche);
int32_t Dlg_CaseRenseignee(int32_t i);
void Dlg_CaseValide(int32_t i, int32_t oui);
int32_t Dlg_EstCaseValide(int32_t i);
int32_t Dlg_NotifierCase(int32_t i);
const char* Dlg_LireCaseLegende(int32_t i);  // null out of range

// ---------------------------------------------------------------------------------------------
// Integers. Check selector: 0 syntax, 1 not negative, 2 at least 1; others keep the check.

void Dlg_Entiers(int32_t n, int32_t id_base);
void Dlg_Entier(int32_t i, int32_t valeur, int32_t controle);
void Dlg_EntierPosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                        int32_t tabulation);
void Dlg_EntierMarge(int32_t i, int32_t oui);
void Dlg_EntierRetourLigne(int32_t i, int32_t oui);
void Dlg_EntierAide(int32_t i, int32_t aide);
void Dlg_EntierObligatoire(int32_t i, int32_t oui);
int32_t Dlg_LireEntier(int32_t i, int32_t* valeur);
int32_t Dlg_EntierRenseigne(int32_t i);
void Dlg_EntierValide(int32_t i, int32_t oui);
int32_t Dlg_EstEntierValide(int32_t i);
void Dlg_EntierControle(int32_t i, Dlg_FonctionControle controle);
int32_t Dlg_NotifierEntier(int32_t i);
void Dlg_EntierMasque(int32_t i, int32_t oui);

// ---------------------------------------------------------------------------------------------
// Decimals. Check selector: 0 syntax, 1 not negative, 2 above 0; others keep the check.

void Dlg_Nombres(int32_t n, int32_t id_base);
void Dlg_Nombre(int32_t i, int32_t controle, double valeur);
void Dlg_NombrePosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                        int32_t tabulation);
void Dlg_NombreMarge(int32_t i, int32_t oui);
void Dlg_NombreRetourLigne(int32_t i, int32_t oui);
void Dlg_NombreAide(int32_t i, int32_t aide);
void Dlg_NombreObligatoire(int32_t i, int32_t oui);
int32_t Dlg_LireNombre(int32_t i, double* valeur);
int32_t Dlg_NombreRenseigne(int32_t i);
void Dlg_NombreValide(int32_t i, int32_t oui);
int32_t Dlg_EstNombreValide(int32_t i);
void Dlg_NombreControle(int32_t i, Dlg_FonctionControle controle);
int32_t Dlg_NotifierNombre(int32_t i);
void Dlg_NombreDecimales(int32_t i, int32_t n);

// ---------------------------------------------------------------------------------------------
// Dates (AAAAMMJJ). Check selector: 0 syntax and not negative, 1 calendar date.

void Dlg_Dates(int32_t n, int32_t id_base);
void Dlg_Date(int32_t i, int64_t valeur, int32_t controle);
void Dlg_DatePosition(int32_t i, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                      int32_t tabulation);
void Dlg_DateMarge(int32_t i, int32_t oui);
void Dlg_DateRetourLigne(int32_t i, int32_t oui);
void Dlg_DateAide(int32_t i, int32_t aide);
void Dlg_DateObligatoire(int32_t i, int32_t oui);
int32_t Dlg_LireDate(int32_t i, int64_t* valeur);
int32_t Dlg_DateRenseignee(int32_t i);
void Dlg_DateValide(int32_t i, int32_t oui);
int32_t Dlg_EstDateValide(int32_t i);
void Dlg_DateControle(int32_t i, Dlg_FonctionControle controle);
int32_t Dlg_NotifierDate(int32_t i);
int32_t Dlg_NotifierDateVers(int32_t i, Dlg_FonctionChangement changement);

// ---------------------------------------------------------------------------------------------
// Push buttons: kept in the model, not drawn by the web page.

void Dlg_Boutons(int32_t n, int32_t id_base);
void Dlg_Bouton(int32_t i, const char* libelle, int32_t x, int32_t y, int32_t largeur,
                int32_t hauteur, int32_t tabulation);
void Dlg_BoutonAction(int32_t i, Dlg_FonctionAction action);
int32_t Dlg_NombreBoutons();

// ---------------------------------------------------------------------------------------------
// Checks.

int32_t Dlg_ControleEntier(char* texte, void* valeur);
int32_t Dlg_ControleEntierPositif(char* texte, void* valeur);
int32_t Dlg_ControleEntierNonNul(char* texte, void* valeur);
int32_t Dlg_ControleNombre(char* texte, void* valeur);
int32_t Dlg_ControleNombrePositif(char* texte, void* valeur);
int32_t Dlg_ControleNombreNonNul(char* texte, void* valeur);
int32_t Dlg_ControleDatePositive(char* texte, void* valeur);
// 1 negative, 2 not a calendar date of 1800 to 2100, 0 valid.
int32_t Dlg_ControleDateCalendrier(char* texte, void* valeur);

// ---------------------------------------------------------------------------------------------
// Callbacks and validation.

void Dlg_SurChangement(Dlg_FonctionChangement changement);
void Dlg_SignalerModification(int32_t oui);
int32_t Dlg_Modifie();
void Dlg_SurValidation(Dlg_FonctionValidation validation);
int32_t Dlg_ToutValide();
int32_t Dlg_CasesValides();
int32_t Dlg_AppelerValidation(int64_t fenetre);
int32_t Dlg_Conclure(int64_t fenetre);
int32_t Dlg_MessageRefus(int64_t fenetre, const char* message, const char* titre,
                         int32_t drapeaux);
const char* Dlg_DefinirMessageRefus(const char* message);
const char* Dlg_LireMessageRefus();
int32_t Dlg_RafraichirSaisie(int32_t i);

// ---------------------------------------------------------------------------------------------
// Answers.

// Puts the user's text for a control into the model, as the page's form would: a text field
// takes the text (cut to its size), a check box "1", "O", "on" or "oui" as checked, an integer,
// decimal or date its number (a date also as "JJ/MM/AAAA"). The field becomes filled; a number
// that cannot be read leaves the field invalid. 0 when no declared field has that identifier.
int32_t Dlg_AppliquerValeur(int32_t controle, const char* texte);
// Marks every declared field valid (before the dialog is shown).
void Dlg_MarquerToutValide();
