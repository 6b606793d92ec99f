#pragma once
// The web dialog engine: the dialog model (dialogue.h) written into the profile file Dialog.par
// of the interface directory, merged with a page template of the pages directory into
// Dialog.html, and the user's answer read back from a returned URL and from the page's live
// script messages.
//
// Dialog.par (Windows-1252):
//   [Dialogue]    Commande, Titre, Cx, Cy, onLoad (the field to focus, then forgotten)
//   [Label_<n>]   Texte of a static text that labels no control (n = index + 1)
//   [Control_<n>] n = writing order: tab rank from -1 up (from 0 when every control has one),
//                 then text fields, check boxes, integers, decimals, dates by index. Keys Rang,
//                 Num, Id, Control_HTML, Type_HTML, Size_HTML, Margin, noBreak, Obligatoire,
//                 Erreur, Label/Label1/Label2/Label3, Valeur, Etat_HTML, onKeyup/onChange,
//                 Help, Type_HTML2, Liste_HTML, Liste
//   [Bouton_1] [Bouton_2]  Texte (swapped when the second button is the default); Valeur once
//                 the user pressed it
//
// Templates: Dialog0.htm for forms; message boxes (text 0 with an icon) Dialoge.htm (error),
// Dialogq.htm (question), Dialogw.htm (warning), Dialogi.htm (information), Dialogm.htm (any
// other icon). The form "dialog" submits to ".../thelvanehide?flux=Dialog.par&section=...&
// Control_<n>/Valeur=...&Bouton_1/Valeur=...".
//
// What comes back from the page is outside input:
//   - a returned URL writes keys of Dialog.par only: a `flux` naming any other file is not
//     honoured (nothing is written), keys and values are cut to 63 and 127 bytes and go through
//     the profile engine's one-line rule;
//   - a masked integer is a password control, never preset: left empty, the value recorded in
//     the model stays; its value is shown as "****" wherever a URL is logged, and Dialog.par is
//     removed once such a dialog ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The name of the dialog file and of the page, in the interface directory.
inline constexpr const char* kDialogPar = "Dialog.par";
inline constexpr const char* kDialogHtml = "Dialog.html";

// The dialog loop (Dlg_Executer): renders the model, shows it, waits, reads the answer back and
// shows the page again until the user cancels or confirms valid data that the validation
// accepts; 1 confirmed and accepted, 0 otherwise. The model is cleared at the end.
int32_t boxfexp_proc(const char* titre, int64_t fenetre);
// How many dialog loops run (a message box shown from a validation callback runs inside one).
extern std::atomic<int32_t> DialogueEnCours;

// Writes Dialog.par and Dialog.html from the model. The page's size is computed from the
// controls and texts (DialogueWeb_TaillePage); it becomes the model's size unless the dialog gave
// one itself.
void Dlg_GenererHtml(const char* titre);
// The text with line feeds as "<br>", at most 1023 bytes, in a shared buffer.
const char* Dlg_TexteHtml(const char* texte);
// 1 when Titre of Dialog.par equals `titre`.
int32_t Dlg_TitreInchange(const char* titre);
// 1 when an answer (a pressed button) was read into the model, `confirme` set; 0 otherwise
// (Dialog.par then removed).
int32_t Dlg_LireReponse(const char* titre, int32_t* confirme);
// A live edit of the page, "<element>/<kind><index>:<value>"; answers the change callback's
// result (positive asks the page to submit itself), 0 otherwise.
int32_t Dlg_AppliquerMessageScript(const char* message);
void Dlg_MarquerValides();
// Writes the query of a submitted form (up to its first blank) into Dialog.par.
void Dlg_EcrireFormulaire(const char* url);
// `url`: a returned URL followed by one blank. 1 when it holds "://" and a path (the form
// written, the command buffer filled or emptied), else 0 (the buffer left as it was).
int32_t Dlg_AnalyserUrlRetour(const char* url, char* commande, std::size_t taille);
// The URL as it may be logged: the values of the dialog's password controls as "****".
std::string Dlg_UrlMasquee(const char* url);
// 1 while the dialog shown has a password control (Dialog.par is removed at its end).
int32_t Dlg_AMasque();

// The page of the pages directory merged with Dialog.par into Dialog.html: the page-template
// engine of the command core. 1 when the page was written.
using DialogueWeb_FonctionPage = int32_t (*)(const char* modele);
// The command text written as Commande (interaction letter, suffix and command parameter).
using DialogueWeb_FonctionCommande = std::string (*)();
struct ServicesDialogueWeb {
  DialogueWeb_FonctionPage generer_page = nullptr;
  DialogueWeb_FonctionCommande commande = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesDialogueWeb DialogueWeb_Installer(const ServicesDialogueWeb& services);
// Dialog.html from a page template of the pages directory merged with the answer files and the
// history table, as the result pages show it; 1 when the page was written.
int32_t DialogueWeb_GenererPage(const char* modele);

// The size of the last page rendered (width, height).
std::pair<int32_t, int32_t> DialogueWeb_TaillePage();
// The page-template name of the last rendering, "" before any.
std::string DialogueWeb_DernierModele();

// The message box as a web dialog on the model: text 0 the icon (warning for flag 0x02, else
// error 0x08, else question 0x10, else information) at (12, 8) 16 x 16, text 1 the message at
// (40, 12); "Oui"/"Non" with flag 0x20, else "OK" alone; flag 0x80 makes the second button the
// default; size 100 x 80. Answers 2 ("Oui") or 1 ("OK") when confirmed, 3 otherwise. The model
// in place (a dialog whose callback shows the box) is set aside and put back whole afterwards,
// with its button labels and default button. 0 (nothing shown) when another thread's dialog
// holds the model: the caller then shows its own box. It waits for the answer in the dialog
// loop: it must not run on the thread that delivers the answers.
int32_t Dlg_BoiteMessage(const char* texte, const char* titre, int32_t drapeaux);
// 1 when the page template of a box with these flags (Dialoge/q/w/i.htm) is in the pages
// directory: a shell that shows pages shows the box as one only then, its text being drawn by it.
int32_t DialogueWeb_PageBoitePresente(int32_t drapeaux);
// The message box being shown by Dlg_BoiteMessage (its whole text and flags), none otherwise.
struct DialogueWeb_Boite {
  std::string texte;
  int32_t drapeaux = 0;
};
std::optional<DialogueWeb_Boite> DialogueWeb_BoiteMontree();
