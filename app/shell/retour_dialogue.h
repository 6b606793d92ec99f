#pragma once
// The dialog answer hand-off (RetourDialogue) between the worker thread, which shows a dialog
// and waits, and the main thread, which stores the user's answer.
//
// Each showing is numbered: the worker opens a showing, asks the shell to show the dialog with
// that number, and polls every millisecond until an answer is stored. The main thread answers
// a showing by its number; the field values travel with the answer and are put into the dialog
// model under the hand-off's lock, so that an answer that comes late (the worker has left the
// wait) changes neither the model nor the next dialog.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The answer of a web page is the URL it asked to open (Sorte::Url): a submitted form or a
// clicked link, read by the worker into Dialog.par (dialogue_web.h). A shell without a page
// answers a button with the fields' values instead (Sorte::Bouton).
struct ReponseDialogue {
  enum class Sorte { Echap, Entree, Bouton, Url };
  Sorte sorte = Sorte::Echap;
  int32_t bouton = 1;  // with Sorte::Bouton: 1 first button (confirm), 2 second
  std::string url;     // with Sorte::Url
  // (control identifier, text) of the fields the user filled, applied in order.
  std::vector<std::pair<int32_t, std::string>> valeurs;
};

// "escape", "enter", "bouton=<n>" followed by "&<control>=<text>" for each value, or the URL
// (password controls' values as "****"): the form of the answer in the analysis trace.
std::string ReponseDialogue_Texte(const ReponseDialogue& reponse);

// Worker: a new showing; any answer still pending is dropped. Answers its number.
uint64_t RetourDialogue_Ouvrir();
// Main thread: stores the answer of showing `numero` and applies its values to the dialog model.
// False (nothing done) when that showing is not the one waiting.
bool RetourDialogue_Repondre(uint64_t numero, const ReponseDialogue& reponse);
// Main thread: the number of the showing that waits for an answer, 0 when none (a key such as
// Escape typed while no dialog waits has nobody to answer: the next showing starts empty).
uint64_t RetourDialogue_Courant();
// Worker: waits for the answer of showing `numero`, polling every millisecond, and closes the
// showing. Logs "Waiting.." and "URL retour : <answer>" in the analysis trace.
ReponseDialogue Dlg_AttendreRetour(uint64_t numero);
// At the end of the run (`ferme`), every wait ends at once as Escape, so that the worker thread
// can be stopped while a dialog is shown.
void RetourDialogue_Fermer(bool ferme);
// Whether the run has ended (RetourDialogue_Fermer(true)): other waits of the worker on the user
// (a native table) end too.
bool RetourDialogue_Ferme();
// Main thread: a live edit of the page for the showing that waits (dialogue_web.h), applied to
// the model under the hand-off's lock; answers the change callback's result, 0 when no showing
// waits.
int32_t RetourDialogue_MessageScript(const char* message);
// 1 while the worker waits for an answer.
int32_t AttenteDialogue();
