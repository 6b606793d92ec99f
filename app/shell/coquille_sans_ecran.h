#pragma once
// The headless shell: no window. Message boxes and alerts are logged (analysis trace and
// standard output) and answered by a scripted responder; panels and state lights are recorded;
// a quit request is handed to the program's main thread.
//
// Message boxes are web dialogs of the dialog model (Dlg_BoiteMessage), answered at once on the
// thread that shows them. Scripted responder: an answer of THELVANE_DIALOGUES (below) for the
// box's title when there is one ("OK"/"Entree" confirm, "Annuler"/"Echap" cancel); otherwise
// the answers of the environment setting THELVANE_REPONSES ("Oui,Non,OK" or "2,3,1", read when
// the shell is built), then those given by ajouter_reponse, taken in order, one per message box.
// When none is left, a box is answered by its default button: OK, or "Oui" ("Non" when flag
// 0x80 makes the second button the default). "Non" (3) presses Escape; any other answer the
// first button, so the box answers 2 when it asks "Oui"/"Non" and 1 otherwise.
//
// Dialogs of the dialog model are answered by their title: the answers of the environment
// setting THELVANE_DIALOGUES, then those given by ajouter_reponse_dialogue, the answers of one
// title taken in order, one per showing. One answer a line (the setting is UTF-8, as the web
// page's input: titles and values are folded to Windows-1252):
//   <title>|<control>=<value>|...|<button>
// where <button> is "OK" or "1" (first button), "Annuler" or "2" (second), "Echap" (Escape) or
// "Entree" (Return); "OK" when left out. The answer is stored from the main queue. A dialog with
// no answer ends as Escape after a time limit (THELVANE_DELAI_DIALOGUE, in seconds; 30 by
// default) instead of waiting for ever.
//
// The holder-code panel is answered like a dialog titled "Saisir le code porteur": the value of
// control 0 is what the user types in its secure field, then "Entree" presses Return, "OK" (or
// "1") clicks "Valider", "Annuler" (or "2") clicks elsewhere on the panel, and "Echap" presses
// Escape; a panel with no answer ends as Escape after the same time limit.
//
// Native table dialogs (tables_natives.h) are answered by title too, from the same setting and
// from ajouter_actions_natives: the answer's pieces after the title are the user's actions, run
// one by one on the main queue:
//   ligne=<r>            selects table row r            double=<r>   double-clicks row r
//   Entree               presses Return                 Echap        presses Escape
//   OK, bouton=<t>       clicks the button of tag 1, t  <t>=<text>   types the text in field t
//   bouton_ligne=<r>     presses the button in table row r (a history's delete button)
//   F1, F11=<code>, F12=<code>   Command + the function key; the maintenance sheet it opens is
//                        answered with the code, which is shown as "****" and never logged
//   alerte=<n>           the next alert sheet is answered with its button n (1 by default; 0
//                        leaves it open until the window goes)
// A table still open after its actions, or without an answer, ends as Escape after the time
// limit. The window is placed on an 800 x 600 view; what it showed is kept (tables_natives).
//
// The main queue: tasks handed by any thread (the worker shows its dialogs through it), run by
// the thread that serves the queue, in the program the main thread (app/main).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coquille.h"
#include "retour_dialogue.h"
#include "tables_natives.h"

namespace thelvane::coquille {

class CoquilleSansEcran final : public Coquille {
 public:
  // One message box or alert as it was shown.
  struct Dialogue {
    std::string titre;
    std::string texte;
    int32_t drapeaux;
    int32_t reponse;  // 0 for an alert
    std::string bouton_1;  // a box shown as a page: the label of its Bouton_1 ("" otherwise)
  };

  CoquilleSansEcran();

  int32_t boite_message(int64_t fenetre, const char* texte, const char* titre,
                        int32_t drapeaux) override;
  void alerte(const char* texte, const char* titre, int32_t drapeaux) override;
  void champ_panneau(int64_t fenetre, int32_t champ, const char* texte) override;
  void etat_panneau(int64_t fenetre, int32_t panneau, int32_t valeur, int32_t maximum) override;
  void montrer_dialogue(uint64_t numero, const char* titre, int32_t largeur,
                        int32_t hauteur) override;
  void soumettre_dialogue(uint64_t numero) override;
  // The document is logged as shown ("Document", its path) and closed at once, on the calling
  // thread: commands that show a result run without a main thread in tests.
  void montrer_document(uint64_t numero) override;
  // The open panel is answered by its prompt as a dialog title: the value of control 0 is the
  // chosen file's path (its URL is handed back), "Annuler", "2" or "Echap" cancel; a panel
  // with no answer is cancelled after the time limit.
  void choisir_fichier(const char* invite, const char* extension,
                       void (*rendre)(const char* url, void* contexte), void* contexte) override;
  void fermer_dialogue() override {}
  void afficher_application(int32_t code) override;
  void quitter_application() override;
  void redessiner_fenetre_principale() override {}
  void montrer_panneau_code(const RappelsPanneauCode& rappels) override;
  void retirer_panneau_code(void (*rendre)(const char* texte)) override;
  void montrer_table_native(const DescriptionTableNative& description) override;
  void recharger_table_native() override;
  void texte_controle_natif(int32_t index, const std::string& texte) override;
  void selectionner_ligne_native(int32_t ligne) override;
  void montrer_alerte_native(const AlerteNative& alerte) override;
  void retirer_table_native() override;

  // A native table as it was shown: the title, the frames placed on the 800 x 600 view, the
  // columns' titles, the controls' texts as they last were (index 3 onwards), the cells of
  // every row at the last reload (shown columns, in order), the alert sheets (message,
  // informative text), and whether it was taken down.
  struct TableNative {
    std::string titre;
    int32_t tag_table = 1;
    CadreNatif cadre, cadre_titre, cadre_defilement;
    double hauteur_table = 0;
    std::vector<std::string> colonnes;
    std::map<int32_t, std::string> controles;
    std::vector<CadreNatif> cadres_controles;
    std::vector<std::vector<std::string>> lignes;
    // Per row, one letter per column: 'g' left, 'c' centred, 'd' right-aligned.
    std::vector<std::string> alignements;
    int32_t rechargements = 0;
    std::vector<std::pair<std::string, std::string>> alertes;
    bool retiree = false;
  };
  std::vector<TableNative> tables_natives() const;
  // Appends an answer (its actions, as in the setting) for the native tables of that title.
  void ajouter_actions_natives(const std::string& titre, std::vector<std::string> actions);

  // Appends an answer to the responder's list.
  void ajouter_reponse(int32_t reponse);
  // Called once per quit request (from any thread).
  void definir_demande_quitter(std::function<void()> demande);

  // Appends an answer for the dialogs of that title (Windows-1252).
  void ajouter_reponse_dialogue(const std::string& titre, ReponseDialogue reponse);
  void definir_delai_dialogue(std::chrono::milliseconds delai);

  // Hands a task to the main queue, to run once `delai` has passed.
  void executer_sur_file_principale(std::function<void()> tache,
                                    std::chrono::milliseconds delai = {});
  // Called (from the handing thread) after each task is queued, to wake the main thread.
  void definir_reveil(std::function<void()> reveil);
  // Runs the tasks whose time has come, in order. Answers the milliseconds until the next
  // task, -1 when none waits.
  int servir_file_principale();
  // The end of the run: every task waiting for its time is due at once and later ones take no
  // time, and no scripted answer is given any more, so that whatever a command still shows or
  // shows next (dialog, holder-code panel, native table, open panel) ends as cancelled while
  // the main queue is served.
  void fermer();

  std::vector<Dialogue> dialogues() const;
  // The titles of the dialogs shown, with their answer ("escape" when the time ran out), in order.
  std::vector<std::pair<std::string, std::string>> dialogues_montres() const;
  // Text of a panel field, "" when never set.
  std::string champ(int32_t code) const;
  // (value, maximum) of a state light, (0, 0) when never set.
  std::pair<int32_t, int32_t> etat(int32_t panneau) const;
  bool visible() const;

 private:
  int32_t prochaine_reponse(int32_t drapeaux);
  // Answers the message box of that title and text, logs it and records it; with `page`, the
  // answer its page returns (first button or Escape) is put there and the box's own answer
  // follows that button.
  int32_t repondre_boite(const std::string& titre, const std::string& texte, int32_t drapeaux,
                         ReponseDialogue* page);
  // The next answer queued for the dialog, panel or box of that title, taken out of the queue
  // (none when nothing is queued). Under verrou_.
  std::optional<ReponseDialogue> prendre_reponse_dialogue(const std::string& titre);

  mutable std::mutex verrou_;
  std::deque<int32_t> reponses_;
  std::vector<Dialogue> dialogues_;
  std::map<int32_t, std::string> champs_;
  std::map<int32_t, std::pair<int32_t, int32_t>> etats_;
  bool visible_ = true;
  std::function<void()> demande_quitter_;

  struct Tache {
    std::chrono::steady_clock::time_point echeance;
    std::function<void()> fonction;
  };
  std::map<std::string, std::deque<ReponseDialogue>> reponses_dialogues_;
  std::vector<std::pair<std::string, std::string>> dialogues_montres_;
  std::chrono::milliseconds delai_dialogue_{30000};
  bool ferme_ = false;
  std::vector<Tache> file_principale_;
  std::string texte_panneau_code_;
  // The dialog answered by Return, and the values its form submits.
  std::string titre_soumis_;
  std::vector<std::pair<int32_t, std::string>> valeurs_soumises_;  // the secure field's text while the panel is up
  std::function<void()> reveil_;

  // Native tables: the answers by title, the tables shown (the last one is the one up), the
  // showing's number (a late Escape of an earlier table is dropped), the next alert's answer.
  void jouer_action_native(uint64_t numero, std::vector<std::string> actions, std::size_t i);
  void releve_table_native();
  std::map<std::string, std::deque<std::vector<std::string>>> actions_natives_;
  std::vector<TableNative> tables_natives_;
  uint64_t numero_table_ = 0;
  bool table_ouverte_ = false;
  std::string code_alerte_;
  int32_t bouton_alerte_ = 1;
};

// The answers of a dialog responder text (see above), as (title, answer).
std::vector<std::pair<std::string, ReponseDialogue>> lire_reponses_dialogues(
    const std::string& texte);

// The URL that the form of the dialog page written in Dialog.par submits under that title, with
// `valeurs` (control identifier, Windows-1252 text) over the values shown and the button
// `bouton` (1, 2; 0 none) pressed; none when Dialog.par is missing or holds another dialog.
// The identifiers of its password controls are added to `masques` when given.
std::optional<std::string> url_formulaire(
    const std::string& titre, const std::vector<std::pair<int32_t, std::string>>& valeurs,
    int32_t bouton, std::vector<int32_t>* masques = nullptr);

// Answers of a responder text: "Oui"/"O"/"2", "Non"/"N"/"3", "OK"/"1", separated by commas or
// blanks; other words are skipped.
std::deque<int32_t> lire_reponses(const std::string& texte);

}  // namespace thelvane::coquille
