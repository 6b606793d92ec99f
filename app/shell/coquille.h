#pragma once
// The shell port: the services the application asks of its windowing shell, behind one
// interface, so that a windowed shell and the headless one stand in the same place.
//
//   message box        BoiteMessage: 1 OK, 2 "Oui", 3 "Non" or cancelled;
//                      flags 0x02 warning icon, 0x08 error, 0x10 question (else information),
//                      0x20 buttons "Oui"/"Non", 0x80 second button by default
//   alert              Alerte_Afficher: the trace-window lines, then an alert shown without
//                      waiting; answers 0 (error, 0x08), 2 (question, 0x10) or 1
//   panels             the records of panneaux.h (field codes, state lights 10, 20, 70); the
//                      shell is told of each change and redraws at once for code 2
//   dialogs            shows the dialog model (dialogue.h) for one numbered showing; the user's
//                      answer comes back on the main thread through retour_dialogue.h
//   application        show (codes 9 and 13 bring it forward, 1 hides it), hide, quit, redraw
//
// The shell in place is process-wide; the worker thread and the main thread both call it.
#include <cstdint>
#include <string>

struct DescriptionTableNative;
struct AlerteNative;

namespace thelvane::coquille {

inline constexpr int32_t kBoiteAvertissement = 0x02;
inline constexpr int32_t kBoiteErreur = 0x08;
inline constexpr int32_t kBoiteQuestion = 0x10;
inline constexpr int32_t kBoiteOuiNon = 0x20;
inline constexpr int32_t kBoiteSecondBouton = 0x80;

inline constexpr int32_t kReponseOK = 1;
inline constexpr int32_t kReponseOui = 2;
inline constexpr int32_t kReponseNon = 3;

// The holder-code panel: the label "Saisir le code porteur", a secure text field (tag 0) and the
// button "Valider" (tag 1). The shell calls these on its main thread when the user presses
// Return, clicks a button of the panel (with its tag) or presses Escape.
inline constexpr const char* kTitrePanneauCode = "Saisir le code porteur";
struct RappelsPanneauCode {
  void (*entree)() = nullptr;
  void (*bouton)(int32_t tag) = nullptr;
  void (*echap)() = nullptr;
};

class Coquille {
 public:
  virtual ~Coquille() = default;
  virtual int32_t boite_message(int64_t fenetre, const char* texte, const char* titre,
                                int32_t drapeaux) = 0;
  // Shows the alert (title as message, text as informative text) without waiting.
  virtual void alerte(const char* texte, const char* titre, int32_t drapeaux) = 0;
  virtual void champ_panneau(int64_t fenetre, int32_t champ, const char* texte) = 0;
  virtual void etat_panneau(int64_t fenetre, int32_t panneau, int32_t valeur,
                            int32_t maximum) = 0;
  // Shows the dialog model under that title and size, without waiting; the answer of showing
  // `numero` is stored with RetourDialogue_Repondre on the main thread.
  virtual void montrer_dialogue(uint64_t numero, const char* titre, int32_t largeur,
                                int32_t hauteur) = 0;
  // Return was pressed on the page of a dialog: submits its form ("document.dialog.submit();"),
  // the URL it asks for being the answer of showing `numero`. A shell without a page answers
  // Return itself (Sorte::Entree): no form comes back.
  virtual void soumettre_dialogue(uint64_t numero);
  // Shows "Document.pdf" of the interface directory over the main window, without waiting; the
  // user's closing (the close button, Escape) answers showing `numero` as Escape. A shell
  // without a view shows nothing: the document is closed at once.
  virtual void montrer_document(uint64_t numero);
  // Shows the open panel (prompt `invite`; files only, one, no folder made; only files of type
  // `extension` when given) on the main thread, without waiting; `rendre` gets the chosen file's
  // URL, or "" when the panel is cancelled, on the main thread. A shell without panels names
  // them as not available and answers "" at once.
  virtual void choisir_fichier(const char* invite, const char* extension,
                               void (*rendre)(const char* url, void* contexte), void* contexte);
  // Puts the main window back once the dialog has ended.
  virtual void fermer_dialogue() = 0;
  virtual void afficher_application(int32_t code) = 0;
  // Asks the application to terminate through its normal termination path.
  virtual void quitter_application() = 0;
  // Redraws the main window's zone view and returns once it is done.
  virtual void redessiner_fenetre_principale() = 0;
  // Builds the holder-code panel on the main thread, without waiting; the user's keys reach
  // `rappels`. A shell without the panel names it as not available and answers Escape at
  // once: no code is typed.
  virtual void montrer_panneau_code(const RappelsPanneauCode& rappels);
  // Takes the panel down on the main thread, without waiting, handing the secure field's text to
  // `rendre` (on the main thread) before its views go.
  virtual void retirer_panneau_code(void (*rendre)(const char* texte));

  // Native table dialogs (tables_natives.h). Builds the window of `description` over the main
  // view on the main thread, without waiting (TableNative_Placer with the view's size); its
  // table and controls call the Pont_* bridge, its keys the dialog's hooks, Escape
  // TableNative_Echap. A shell without tables names them as not available and ends the dialog
  // at once.
  virtual void montrer_table_native(const DescriptionTableNative& description);
  // Main thread, while the window is up: the table reloads; control `index` shows `texte`
  // (Windows-1252); table row `ligne` becomes the selection.
  virtual void recharger_table_native() {}
  virtual void texte_controle_natif(int32_t index, const std::string& texte);
  virtual void selectionner_ligne_native(int32_t ligne);
  // Main thread: the alert sheet over the table's window (replacing one still open).
  virtual void montrer_alerte_native(const AlerteNative& alerte);
  // Takes the window down on the main thread, without waiting: clears the running flag first
  // (TableNative_Terminer), closes an alert sheet still open, removes every control.
  virtual void retirer_table_native();
};

// Installs the shell (not owned; it must outlive its use); null puts back the built-in
// headless one. Answers the previous one.
Coquille* installer(Coquille* coquille);
Coquille& active();

}  // namespace thelvane::coquille

// The services under their system names, forwarded to the shell in place.
int32_t BoiteMessage(int64_t fenetre, const char* texte, const char* titre, int32_t drapeaux);
int32_t Alerte_Afficher(int64_t ignore, const char* texte, const char* titre, int32_t drapeaux);
// Nonzero when the text was stored (panneaux.h); code 2 redraws the window in any case.
int32_t AfficherChampPanneau(int64_t fenetre, int32_t champ, const char* texte);
void AfficherEtatPanneau(int64_t fenetre, int32_t panneau, int32_t valeur, int32_t maximum);
int32_t EtatPanneauActif(int64_t fenetre, int32_t panneau);
void AfficherApplication(int64_t fenetre, int32_t code);
void MasquerApplication(int64_t fenetre);
void QuitterApplication(int64_t fenetre);
void RedessinerFenetrePrincipale();
// Whether processing must stop after a dialog: never in this edition.
int32_t ArretDemande();
