#pragma once
// Native table dialogs: the bridge between a dialog run by the worker thread and the table window
// that the shell builds on its main thread, and the frame that every native dialog (the list
// choosers, the histories) follows.
//
// The bridge: the shell's table window asks the dialog through module-wide function pointers
// (Pont_*), installed for the time of one dialog and null otherwise, every call on the main
// thread. Texts handed to the shell are Windows-1252; what the shell hands back (a typed text)
// is UTF-8 with its length in characters. Rows 1, 3, 5 ... are drawn tinted (0.8, 0.8, 0.9,
// alpha 0.3); a table without a row count has no rows.
//
// The frame (one native dialog at a time):
//   worker   installs the callbacks, sets the running flag, asks the shell to build the window
//            (montrer_table_native), then polls every millisecond until the running flag drops
//            or the dialog's answer hand-off (RetourDialogue) holds Escape
//   main     the callbacks end the dialog by clearing the running flag (the result 1 for a
//            confirmed choice); the main window's close ends it too, result unchanged
//   worker   asks the shell to take the window down (retirer_table_native: the flag is cleared
//            first, an alert sheet still open is closed, every control removed), waits for the
//            flag, clears every callback
// Geometry is the frame's, in the main view's coordinates with the origin at its bottom left:
// the dialog W x H is centred on (Wv/2, (Hv - 10)/2) for a history and (Wv/2, Hv/2) for a
// chooser; index 0 of the controls is the title, 1 the scroll view, 2 the table.
//
// Guarded maintenance actions of a history (Command + F11 move, F12 reset): while the opening's
// maintenance request count is at least 1, the action first asks for the maintenance code in a
// sheet with a masked field; an accepted code (checked by the history's own check) decrements
// the count, so one accepted code per opening unlocks the rest of that opening. The code is
// never logged nor kept: the frame wipes its copy once it is checked.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Key codes of the guarded actions (the system's virtual key codes of F1, F11, F12).
inline constexpr uint16_t kToucheF1 = 122;
inline constexpr uint16_t kToucheF11 = 103;
inline constexpr uint16_t kToucheF12 = 111;
// Tag of the sort button of every history that has one.
inline constexpr int32_t kTagTri = 2;

// A rectangle of the main view, origin at its bottom left.
struct CadreNatif {
  double x = 0, y = 0, largeur = 0, hauteur = 0;
  bool operator==(const CadreNatif&) const = default;
};

// One column of the table: identifier "0", "1", ...; a width of 0 takes what the others leave.
struct ColonneNative {
  std::string identifiant;
  std::string titre;  // Windows-1252
  double largeur = 0;
  bool visible = true;
};

// A control added after the table.
struct ControleNatif {
  enum class Sorte { Etiquette, Champ, Bouton, BoutonTri };
  Sorte sorte = Sorte::Etiquette;
  int32_t tag = 0;
  CadreNatif cadre;        // placed by the frame (the main view's coordinates)
  std::string texte;       // label, field's text or button's title, Windows-1252
  std::string infobulle;   // Windows-1252
  double taille_police = 12;
  bool premier_repondant = false;
  bool arrondi = false;    // a rounded bezel (buttons)
};

// What a cell shows (a history's cell views); Sorte::Aucune leaves the cell empty.
struct CelluleNative {
  enum class Sorte { Aucune, Texte, Image, Bouton };
  Sorte sorte = Sorte::Aucune;
  std::string texte;      // Windows-1252: the text, or the button's title
  std::string image;      // the picture's file name in the bundle's images ("repfe5.png")
  std::string infobulle;  // Windows-1252
  int32_t tag = 0;        // a button's tag (its action goes to Pont_DoubleClicBouton)
  bool centree = false;
  bool a_droite = false;  // a figure column's text against the cell's right edge
  bool gras = false;
  double taille_police = 12;
  bool fond_teinte = false;  // a row background of its own, tinted as the odd rows
};

// The window that the shell builds: the frame fills every frame.
struct DescriptionTableNative {
  // The choosers differ by their scroll view: the template chooser's from H/4 up, 5H/8 high; the
  // patient chooser's from H/8 up, 3H/4 high.
  enum class Sorte { Historique, ChoixFacture, ChoixPatient };
  Sorte sorte = Sorte::Historique;
  std::string titre;  // Windows-1252
  int32_t largeur = 800, hauteur = 600, marge = 20;
  int32_t tag_table = 1;
  std::vector<ColonneNative> colonnes;
  std::vector<ControleNatif> controles;  // indexes 3, 4, ... of the control list
  // Filled by TableNative_Placer.
  CadreNatif cadre;        // the dialog's rectangle, its origin O
  CadreNatif cadre_titre;  // index 0
  CadreNatif cadre_defilement;  // index 1
  double hauteur_table = 0;     // index 2: (0, 0, W, this)
  // A chooser of a command sent by a host program in hidden mode: the window shrinks to it.
  bool fenetre_reduite = false;
};

// The geometry of the frame for a main view of Wv x Hv (0 x 0 when there is none): fills the
// description's frames and turns each control's frame, given relative to O for a chooser and to
// the view for a history, into the view's coordinates.
void TableNative_Placer(DescriptionTableNative& description, double largeur_vue,
                        double hauteur_vue);

// The bridge's callbacks (the system's names), main thread only.
extern std::atomic<void (*)(int32_t tag)> Pont_ActionBouton;
extern std::atomic<void (*)(int32_t tag)> Pont_DoubleClicBouton;
extern std::atomic<void (*)(int32_t ligne)> Pont_SelectionChangee;  // -1: none
extern std::atomic<int32_t (*)()> Pont_NombreLignes;
// The cell's Windows-1252 text, valid until the next call.
extern std::atomic<const char* (*)(const char* colonne, int32_t ligne)> Pont_TexteCellule;
// The cell's view; false: the default text cell from Pont_TexteCellule.
extern std::atomic<bool (*)(const char* colonne, int32_t ligne, CelluleNative* cellule)>
    Pont_VueCellule;
extern std::atomic<void (*)(int32_t tag, const char* utf8, int32_t caracteres)> Pont_TexteChange;

// A dialog's slots: the bridge's callbacks and the key hooks (Return, Command + key, Command +
// function key, Control + key), every slot not given left null.
struct RappelsTableNative {
  void (*action_bouton)(int32_t tag) = nullptr;
  void (*double_clic)(int32_t tag) = nullptr;
  void (*selection_changee)(int32_t ligne) = nullptr;
  int32_t (*nombre_lignes)() = nullptr;
  const char* (*texte_cellule)(const char* colonne, int32_t ligne) = nullptr;
  bool (*vue_cellule)(const char* colonne, int32_t ligne, CelluleNative* cellule) = nullptr;
  void (*texte_change)(int32_t tag, const char* utf8, int32_t caracteres) = nullptr;
  void (*entree)() = nullptr;
  void (*commande)(uint16_t touche) = nullptr;
  void (*commande_fonction)(uint16_t touche) = nullptr;
  void (*controle)(uint16_t touche) = nullptr;
};
// The key hooks of the dialog in place (the shell forwards its key monitor's hooks to them).
const RappelsTableNative& TableNative_Rappels();

// The running flag and the result of the native dialog in place.
struct EtatTableNative {
  std::atomic<int32_t> en_cours{0};
  std::atomic<int32_t> resultat{0};
};
EtatTableNative& TableNative_Etat();
// Main thread: ends the dialog (the running flag cleared); `resultat` >= 0 sets the result first.
void TableNative_Terminer(int32_t resultat = -1);
// Main thread: Escape ends the dialog as cancelled (the shells call it for the Escape key).
void TableNative_Echap();
// Main thread: the dialog's control `index` shows `texte` (a field's text, a button's title).
void TableNative_TexteControle(int32_t index, const std::string& texte);
// Main thread: the table reloads its rows.
void TableNative_Recharger();

// Runs one native dialog on the worker thread (the frame's steps): answers when it has ended.
// `escape` is set when it ended on Escape.
void TableNative_Executer(DescriptionTableNative description, const RappelsTableNative& rappels,
                          bool* escape = nullptr);

// An alert sheet over the table's window (the one AlerteDialogue): a message, an informative
// text, one or two buttons, and for the maintenance code a masked field of 40 x 20. `rendre`
// gets the button pressed (1 first, 2 second, 0 when the sheet was closed) and the field's text,
// on the main thread; the text is wiped once `rendre` returns.
struct AlerteNative {
  std::string message;     // Windows-1252
  std::string informatif;  // Windows-1252
  bool critique = false;
  std::string bouton_1 = "OK";
  std::string bouton_2;    // empty: one button
  bool code_masque = false;
  void (*rendre)(int32_t bouton, const char* code) = nullptr;
};

// A history as a table description and its callbacks: what the frame needs to run one. Rows are
// data rows; with `ordre_inverse` the table's row r shows data row (count - 1 - r), and every
// row action receives the data row.
struct HistoriqueNatif {
  DescriptionTableNative description;
  // Loads the rows (the filter "" keeps every row); called at opening when `charger_a_l_ouverture`.
  void (*charger)(const char* filtre) = nullptr;
  bool charger_a_l_ouverture = true;
  int32_t (*nombre_lignes)() = nullptr;
  // The cell of a data row; `ligne_table` is the row as shown (column "0" counts from 1).
  bool (*cellule)(const char* colonne, int32_t ligne_donnees, int32_t ligne_table,
                  CelluleNative* cellule) = nullptr;
  // Writes the rows loaded at opening to the debug export; null: none.
  void (*exporter)() = nullptr;
  // Filter field's tag (0: none): each edit reloads through `charger` with the typed text
  // followed by "*" (at most 79 bytes in all).
  int32_t tag_filtre = 0;
  // Sort toggle (the control of kind BoutonTri): the order the history opens in.
  bool tri = false;
  bool ordre_inverse_initial = false;
  // Return, or a double-click on the table (tag_table), on a data row; true ends the dialog.
  bool (*ouvrir)(int32_t ligne) = nullptr;
  // A row's button (tag <= 0: the table row -tag).
  void (*bouton_ligne)(int32_t tag) = nullptr;
  // Guarded maintenance actions; null `verifier_code`: none.
  int32_t (*verifier_code)(const char* code) = nullptr;  // 1 accepted (VerifierCodeMaintenance)
  bool (*ligne_gardee)(int32_t ligne) = nullptr;         // may a guarded action act on it
  void (*deplacer)(int32_t ligne) = nullptr;             // Command + F11
  void (*reinitialiser)(int32_t ligne) = nullptr;        // Command + F12
  void (*analyser)(int32_t ligne) = nullptr;             // Command + F1 (-1: no selection)
  // Reloads after a guarded action (null: `charger` without filter).
  void (*recharger)() = nullptr;
};

// Runs a history (the frame's history run); answers 1.
int32_t Historique_Executer(const HistoriqueNatif& historique);
// Main thread, inside a history: shows an alert sheet over its window (analysis results,
// confirmations); it becomes AlerteDialogue.
void Historique_Alerte(const AlerteNative& alerte);
// Inside a history: the selected table row (-1 none), the data row it shows (-1 none), whether
// the order is reversed, and the opening's maintenance request count.
int32_t Historique_LigneTable();
int32_t Historique_LigneDonnees();
bool Historique_OrdreInverse();
int32_t Historique_CodeMaintenanceDemande();
// Main thread, inside a history: selects a table row (a row's button selects its row first).
void Historique_SelectionnerLigne(int32_t ligne_table);

// Whether the command running was sent by a host program in hidden mode (CommandeMasquee): a
// chooser then shows itself in a window reduced to the dialog, brought forward for it and hidden
// again after it. The application installs the reader; without one, never.
void TablesNatives_DefinirCommandeMasquee(int32_t (*lire)());
int32_t TablesNatives_CommandeMasquee();

// A typed text (UTF-8) in Windows-1252; a character without a Windows-1252 byte as '?'.
std::string Texte_Utf8VersW1252(const char* utf8);
