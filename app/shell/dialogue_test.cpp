/*
 * Checks the dialog model first by direct calls, then through the whole loop in which a worker
 * shows a dialog and the main thread serves the answer. The Dlg_ functions work on one model
 * shared by the process, so the tests clear it, declare the fields of a kind by count and first
 * control identifier, fill them, and only then query or run it. What the callbacks receive travels
 * back to the assertions through the global `vu`. The loop tests queue their answers by dialog
 * title in a headless shell before the run starts. The last tests cover the text form of scripted
 * answers and the numbering of showings.
 */
#include "dialogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "retour_dialogue.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;

// Clearing the model does not reset the button labels, so TearDown puts them back explicitly,
// along with the default button. Without this a test that sets "Oui" and "Non" would leak them
// into the next one.
class ModeleDialogue : public ::testing::Test {
 protected:
  void SetUp() override { Dlg_Effacer(); }
  void TearDown() override {
    Dlg_Effacer();
    Dlg_LibellesBoutons("OK", "Annuler");
    Dlg_BoutonParDefautPremier();
  }
};

// Each case describes a dialog, then asks whether every field is valid, and which one is not.
struct CasValidite {
  const char* nom;
  std::function<void()> decrire;
  // Expected verdict on the whole model, which can differ from that of a single field: with
  // nothing declared the model is valid while field 0 is not.
  int32_t tout_valide;
  std::function<int32_t()> champ;  // the valid flag of the field the case is about
  int32_t champ_valide;
};

// Fields are mandatory unless made optional, so a never filled one fails. In these cases check 1
// refuses negative values and check 2 refuses 0 as well. The argument order varies by kind:
// Dlg_Entier and Dlg_Date take the value before the check, Dlg_Nombre the check before the value.
TEST_F(ModeleDialogue, checks_every_kind_of_field_as_the_user_left_it) {
  const std::vector<CasValidite> cas = {
      {"mandatory text left empty", [] { Dlg_Saisies(1, 100); Dlg_Saisie(0, ""); }, 0,
       [] { return Dlg_EstSaisieValide(0); }, 0},
      {"optional text left empty",
       [] { Dlg_Saisies(1, 100); Dlg_Saisie(0, ""); Dlg_SaisieObligatoire(0, 0); }, 1,
       [] { return Dlg_EstSaisieValide(0); }, 1},
      {"mandatory text never filled", [] { Dlg_Saisies(2, 100); Dlg_Saisie(0, "a"); }, 0,
       [] { return Dlg_EstSaisieValide(1); }, 0},
      {"text longer than its lowered maximum",
       [] { Dlg_Saisies(1, 100); Dlg_Saisie(0, "abcdef"); Dlg_SaisieLongueurMax(0, 3); }, 0,
       [] { return Dlg_EstSaisieValide(0); }, 0},
      {"integer 0 with check 2", [] { Dlg_Entiers(1, 200); Dlg_Entier(0, 0, 2); }, 0,
       [] { return Dlg_EstEntierValide(0); }, 0},
      {"integer 5 with check 2", [] { Dlg_Entiers(1, 200); Dlg_Entier(0, 5, 2); }, 1,
       [] { return Dlg_EstEntierValide(0); }, 1},
      {"integer -1 with check 1", [] { Dlg_Entiers(1, 200); Dlg_Entier(0, -1, 1); }, 0,
       [] { return Dlg_EstEntierValide(0); }, 0},
      {"integer -1 with syntax only", [] { Dlg_Entiers(1, 200); Dlg_Entier(0, -1, 0); }, 1,
       [] { return Dlg_EstEntierValide(0); }, 1},
      {"another selector keeps the check",
       [] { Dlg_Entiers(1, 200); Dlg_Entier(0, 0, 2); Dlg_Entier(0, 0, 7); }, 0,
       [] { return Dlg_EstEntierValide(0); }, 0},
      {"mandatory integer never filled", [] { Dlg_Entiers(1, 200); }, 0,
       [] { return Dlg_EstEntierValide(0); }, 0},
      {"optional integer never filled", [] { Dlg_Entiers(1, 200); Dlg_EntierObligatoire(0, 0); },
       1, [] { return Dlg_EstEntierValide(0); }, 1},
      {"decimal 0 with check 2", [] { Dlg_Nombres(1, 300); Dlg_Nombre(0, 2, 0.0); }, 0,
       [] { return Dlg_EstNombreValide(0); }, 0},
      {"decimal -0.5 with check 1", [] { Dlg_Nombres(1, 300); Dlg_Nombre(0, 1, -0.5); }, 0,
       [] { return Dlg_EstNombreValide(0); }, 0},
      {"decimal 0 with check 1", [] { Dlg_Nombres(1, 300); Dlg_Nombre(0, 1, 0.0); }, 1,
       [] { return Dlg_EstNombreValide(0); }, 1},
      {"30 February as a calendar date", [] { Dlg_Dates(1, 900); Dlg_Date(0, 20240230, 1); }, 0,
       [] { return Dlg_EstDateValide(0); }, 0},
      {"30 February with the syntax check", [] { Dlg_Dates(1, 900); Dlg_Date(0, 20240230, 0); },
       1, [] { return Dlg_EstDateValide(0); }, 1},
      {"1 January 1800", [] { Dlg_Dates(1, 900); Dlg_Date(0, 18000101, 1); }, 1,
       [] { return Dlg_EstDateValide(0); }, 1},
      {"1 January 2101", [] { Dlg_Dates(1, 900); Dlg_Date(0, 21010101, 1); }, 0,
       [] { return Dlg_EstDateValide(0); }, 0},
      {"29 February of a leap year", [] { Dlg_Dates(1, 900); Dlg_Date(0, 20240229, 1); }, 1,
       [] { return Dlg_EstDateValide(0); }, 1},
      {"negative date", [] { Dlg_Dates(1, 900); Dlg_Date(0, -1, 0); }, 0,
       [] { return Dlg_EstDateValide(0); }, 0},
      {"check box marked invalid", [] { Dlg_Cases(2, 600); Dlg_CaseValide(1, 0); }, 0,
       [] { return Dlg_CasesValides(); }, 0},
      {"a count of 0 declares nothing", [] { Dlg_Saisies(0, 100); Dlg_Entiers(-3, 200); }, 1,
       [] { return Dlg_EstSaisieValide(0); }, 0},
  };
  for (const CasValidite& c : cas) {
    // All cases describe the same model. Without this call, an empty mandatory text from one case
    // would make Dlg_ToutValide answer 0 in the next.
    Dlg_Effacer();
    c.decrire();
    EXPECT_EQ(Dlg_ToutValide(), c.tout_valide) << c.nom;
    EXPECT_EQ(c.champ(), c.champ_valide) << c.nom;
  }
}

// The codes seen here are 0 for an accepted date, 1 for a negative one, 2 for a day or month that
// does not exist or a year past 2100, and 3 for text that is not a number. The last accepted day
// is 21001231.
TEST_F(ModeleDialogue, calendar_check_answers_its_codes) {
  struct Cas {
    const char* texte;
    int32_t attendu;
  };
  for (const Cas& c : {Cas{"20240230", 2}, Cas{"-20240101", 1}, Cas{"18000101", 0},
                       Cas{"21001231", 0}, Cas{"21010101", 2}, Cas{"20241301", 2},
                       Cas{"20240100", 2}, Cas{"2024x101", 3}}) {
    // The check takes a mutable char pointer, so each literal is copied into a string first.
    std::string texte = c.texte;
    EXPECT_EQ(Dlg_ControleDateCalendrier(texte.data(), nullptr), c.attendu) << c.texte;
  }
}

TEST_F(ModeleDialogue, text_fields_share_8192_bytes) {
  Dlg_Saisies(3, 100);
  // 8192 / 3 gives 2730 bytes per field, and one of them is kept for the terminator, which leaves
  // 2729 characters.
  EXPECT_EQ(Dlg_SaisieLongueurMaxi(0), 2729);
  Dlg_Saisie(1, std::string(3000, 'x').c_str());
  char tampon[4000];
  ASSERT_EQ(Dlg_LireSaisie(1, tampon, sizeof tampon), 1);
  EXPECT_EQ(std::strlen(tampon), 2729u);
  // Copied only when shorter than the buffer.
  EXPECT_EQ(Dlg_LireSaisie(1, tampon, 2729), 0);
  // 2729 characters and their terminator need exactly 2730 bytes, the smallest buffer that is
  // accepted.
  EXPECT_EQ(Dlg_LireSaisie(1, tampon, 2730), 1);
  Dlg_SaisieLongueurMax(0, 5000);
  EXPECT_EQ(Dlg_SaisieLongueurMaxi(0), 2729) << "never raised";
  // A negative maximum is held to 0 rather than stored.
  Dlg_SaisieLongueurMax(0, -4);
  EXPECT_EQ(Dlg_SaisieLongueurMaxi(0), 0);
}

// Text and date fields are limited to 20, so asking for 25 or 30 leaves 19 as the last usable
// index. Writing to index 20 is ignored and reading it answers 0. Dlg_LireDate answers 1 for index
// 19 although that date was never filled: it reports that the field exists, not that it has a
// value.
TEST_F(ModeleDialogue, counts_beyond_a_kind_capacity_are_held_to_it) {
  Dlg_Saisies(25, 100);
  Dlg_Saisie(19, "dernier");
  Dlg_Saisie(20, "hors du modèle");
  EXPECT_EQ(Dlg_SaisieRenseignee(19), 1);
  EXPECT_EQ(Dlg_SaisieRenseignee(20), 0);
  Dlg_Dates(30, 900);
  int64_t date = 0;
  EXPECT_EQ(Dlg_LireDate(19, &date), 1);
  EXPECT_EQ(Dlg_LireDate(20, &date), 0);
}

TEST_F(ModeleDialogue, texts_are_cut_at_their_capacity) {
  Dlg_Titre(std::string(200, 't').c_str());
  char titre[256];
  ASSERT_EQ(Dlg_LireTitre(titre, sizeof titre), 1);
  EXPECT_EQ(std::strlen(titre), 127u);
  // The cut title has 127 characters and needs 128 bytes with its terminator, so a buffer of 127
  // is refused.
  EXPECT_EQ(Dlg_LireTitre(titre, 127), 0) << "copied only when it fits";
  Dlg_Textes(1);
  Dlg_Texte(0, std::string(2000, 'x').c_str());
  EXPECT_EQ(std::strlen(Dlg_LireTexte(0)), 1023u);
  EXPECT_EQ(std::strlen(Dlg_DefinirMessageRefus(std::string(300, 'r').c_str())), 255u);
  Dlg_LibellesBoutons("Un libellé bien trop long", "Non");
  EXPECT_EQ(std::strlen(Dlg_LibelleBouton(1)), 15u);
}

TEST_F(ModeleDialogue, button_labels_come_back_and_survive_clearing) {
  Dlg_LibellesBoutons("Oui", "Non");
  Dlg_Effacer();
  EXPECT_STREQ(Dlg_LibelleBouton(1), "Oui");
  Dlg_LibellesBoutonsDefaut();
  EXPECT_STREQ(Dlg_LibelleBouton(1), "OK");
  EXPECT_STREQ(Dlg_LibelleBouton(2), "Annuler");
  Dlg_BoutonParDefaut(2);
  // There are two buttons; 3 is out of range and leaves the earlier choice of 2 in place.
  Dlg_BoutonParDefaut(3);
  EXPECT_EQ(Dlg_LireBoutonParDefaut(), 2);
  Dlg_BoutonParDefautPremier();
  EXPECT_EQ(Dlg_LireBoutonParDefaut(), 1);
}

TEST_F(ModeleDialogue, sizes_and_row_heights) {
  EXPECT_EQ(Dlg_LargeurAuto(1, 1), 600);
  EXPECT_EQ(Dlg_LargeurAuto(0, 1), 310);
  EXPECT_EQ(Dlg_LargeurAuto(0, 0), 250);
  // Dlg_LargeurAuto stores the width it answers, so the model keeps the result of the last call,
  // 250.
  EXPECT_EQ(Dlg_Largeur(), 250);
  // The automatic height adds 64 to the height given: 100 gives 164 and 511 gives 575.
  EXPECT_EQ(Dlg_HauteurAuto(100), 164);
  EXPECT_EQ(Dlg_HauteurAuto(511), 575);
  EXPECT_EQ(Dlg_Hauteur(), 575);
  // Indexed by the row kind passed to Dlg_HauteurLigne. The entry for kind 9 equals the height
  // left in the model just above, so keep these calls in order. Kinds 10 and -1 get 24.
  const int32_t attendues[] = {40, 24, 5, 20, 20, 24, 24, 24, 24, 575, 24};
  for (int32_t sorte = 0; sorte <= 10; ++sorte)
    EXPECT_EQ(Dlg_HauteurLigne(sorte), attendues[sorte]) << sorte;
  EXPECT_EQ(Dlg_HauteurLigne(-1), 24);
}

// Setting text 1 makes it the pending label. The first control positioned afterwards takes its
// index and uses it up, so the integer field positioned next gets -1, meaning no label.
TEST_F(ModeleDialogue, a_positioned_control_takes_the_pending_label_once) {
  Dlg_Textes(2);
  Dlg_Texte(1, "Montant :");
  Dlg_Saisies(1, 100);
  Dlg_Entiers(1, 200);
  Dlg_SaisiePosition(0, 10, 20, 30, 12, 3);
  Dlg_EntierPosition(0, 50, 20, 30, 12, 4);
  const Dlg_Position p = Dlg_LirePosition('T', 0);
  EXPECT_EQ(p.libelle, 1);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.tabulation, 3);
  EXPECT_EQ(Dlg_LirePosition('I', 0).libelle, -1);
}

TEST_F(ModeleDialogue, out_of_range_indexes_change_nothing) {
  Dlg_Entiers(1, 200);
  Dlg_Entier(4, 7, 0);
  Dlg_Saisie(0, "sans saisies déclarées");
  // A sentinel: a refused read must leave the caller's variable untouched, so 99 has to survive.
  int32_t v = 99;
  EXPECT_EQ(Dlg_LireEntier(4, &v), 0);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(Dlg_SaisieRenseignee(0), 0);
  EXPECT_EQ(Dlg_LireTexte(0), nullptr);
}

// What the callbacks saw.
struct Vu {
  int32_t controle = -1;
  std::string texte;
  int32_t coche = -1;
  int32_t entier = 0;
  double nombre = 0;
  int64_t date = 0;
  // Counts calls of the change and validation callbacks alike.
  int appels = 0;
};
// The callbacks receive no context argument, so they record into this global. Tests that read it
// must reset it first. In the loop tests the worker writes it, and it is read only after that
// thread has been joined.
Vu vu;

int32_t noter_changement(int32_t controle, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                         int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t,
                         double*, int32_t, int32_t, int32_t, int64_t*, int32_t, char* sortie,
                         int32_t taille) {
  vu.controle = controle;
  ++vu.appels;
  // Answers 1 only when given an output buffer of 32 bytes, so the caller's check of the result
  // also checks how the buffer was passed.
  return sortie != nullptr && taille == 32 ? 1 : 0;
}

// An array is read only when its count is positive, since a kind may have no fields. The text is
// copied into a std::string because the model is cleared after the validation.
int32_t noter_validation(int64_t, int32_t, char** t, int32_t tn, int32_t, int32_t* b,
                         int32_t bn, int32_t, int32_t* i, int32_t in, int32_t, double* n,
                         int32_t nn, int32_t, int64_t* d, int32_t dn) {
  ++vu.appels;
  if (tn > 0) vu.texte = t[0];
  if (bn > 0) vu.coche = b[0];
  if (in > 0) vu.entier = i[0];
  if (nn > 0) vu.nombre = n[0];
  if (dn > 0) vu.date = d[0];
  return 1;
}

// Refuses the first call with a message and accepts from the second on, so `vu.appels` must be 0
// when the run starts.
int32_t refuser(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t*,
                int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  ++vu.appels;
  if (vu.appels == 1) Dlg_DefinirMessageRefus("Montant trop élevé");
  return vu.appels > 1 ? 1 : 0;
}

// Every value here passes its own check, so the form can be confirmed untouched; integer 1, for
// instance, satisfies check 2. Two dates are declared so that the spacing of their identifiers
// shows: 900 and 903.
void decrire_formulaire() {
  Dlg_Saisies(1, 100);
  Dlg_Cases(1, 600);
  Dlg_Entiers(1, 200);
  Dlg_Nombres(1, 300);
  Dlg_Dates(2, 900);
  Dlg_Saisie(0, "Dupont");
  Dlg_Case(0, 0);
  Dlg_Entier(0, 1, 2);
  Dlg_Nombre(0, 1, 12.5);
  Dlg_Date(0, 20240101, 1);
  Dlg_Date(1, 20240101, 1);
}

TEST_F(ModeleDialogue, change_callback_gets_the_control_identifier) {
  vu = Vu{};
  decrire_formulaire();
  Dlg_SurChangement(noter_changement);
  EXPECT_EQ(Dlg_NotifierSaisie(0), 1);
  EXPECT_EQ(vu.controle, 100);
  Dlg_NotifierDate(1);
  EXPECT_EQ(vu.controle, 903) << "date i is control idBase + 3 i";
  Dlg_NotifierEntier(0);
  EXPECT_EQ(vu.controle, 200);
  // Index 5 is not declared: the answer is 0 and the callback is not called, which is why the
  // count below stays at 3.
  EXPECT_EQ(Dlg_NotifierEntier(5), 0);
  EXPECT_EQ(vu.appels, 3);
}

TEST_F(ModeleDialogue, conclude_calls_the_validation_then_clears) {
  vu = Vu{};
  decrire_formulaire();
  Dlg_Taille(200, 100);
  // Leaves an old refusal in place, to prove that none remains once the dialog is concluded.
  Dlg_DefinirMessageRefus("ancien refus");
  Dlg_SurValidation(noter_validation);
  // Dlg_AppelerValidation only runs the callback, while Dlg_Conclure runs it and then clears the
  // model. The width tells them apart: 200 after the first, 0 after the second.
  EXPECT_EQ(Dlg_AppelerValidation(0), 1);
  EXPECT_EQ(Dlg_Largeur(), 200) << "the model is left as it was";
  EXPECT_EQ(Dlg_Conclure(0), 1);
  EXPECT_EQ(vu.texte, "Dupont");
  EXPECT_EQ(vu.entier, 1);
  EXPECT_DOUBLE_EQ(vu.nombre, 12.5);
  EXPECT_EQ(vu.date, 20240101);
  EXPECT_STREQ(Dlg_LireMessageRefus(), "");
  EXPECT_EQ(Dlg_Largeur(), 0);
  EXPECT_EQ(Dlg_SaisieRenseignee(0), 0);
}

// The answer of Dlg_AppliquerValeur tells whether the identifier belongs to a field, not whether
// the text is valid: "douze" is applied to integer 200 and makes it invalid. Decimals accept a
// comma, and dates both 15/03/2024 and 20240315 forms. Identifier 901 falls between the dates 900
// and 903 and matches no field, like 555.
TEST_F(ModeleDialogue, answers_go_into_the_field_of_their_control) {
  struct Cas {
    int32_t controle;
    const char* texte;
    int32_t applique;
    std::function<bool()> verifier;
  };
  decrire_formulaire();
  const std::vector<Cas> cas = {
      {100, "Martin", 1, [] { char t[16]; return Dlg_LireSaisie(0, t, 16) && std::string(t) == "Martin"; }},
      {600, "1", 1, [] { int32_t c = 0; return Dlg_LireCase(0, &c) && c == 1; }},
      {200, "42", 1, [] { int32_t v = 0; return Dlg_LireEntier(0, &v) && v == 42; }},
      {300, "3,25", 1, [] { double v = 0; return Dlg_LireNombre(0, &v) && v == 3.25; }},
      {903, "15/03/2024", 1, [] { int64_t v = 0; return Dlg_LireDate(1, &v) && v == 20240315; }},
      {900, "20240229", 1, [] { int64_t v = 0; return Dlg_LireDate(0, &v) && v == 20240229; }},
      {200, "douze", 1, [] { return Dlg_EstEntierValide(0) == 0; }},
      {901, "20240101", 0, [] { return true; }},
      {555, "x", 0, [] { return true; }},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(Dlg_AppliquerValeur(c.controle, c.texte), c.applique) << c.controle;
    EXPECT_TRUE(c.verifier()) << c.controle << " " << c.texte;
  }
}

// The dialog loop against the headless shell, the worker and the main thread for real.
class BoucleDialogue : public ModeleDialogue {
 protected:
  void SetUp() override {
    ModeleDialogue::SetUp();
    // The shell installed before is kept so that TearDown can put it back.
    avant_ = thelvane::coquille::installer(&coquille_);
    // Bounds the wait for an answer, so that the test that queues none ends after 50 ms.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    vu = Vu{};
  }
  void TearDown() override {
    // Must happen before the fixture is destroyed: `coquille_` is a member, and the installed
    // pointer would outlive it.
    thelvane::coquille::installer(avant_);
    ModeleDialogue::TearDown();
  }
  // Dlg_Executer blocks until the dialog is answered, so the form is described and run on the
  // worker while this thread serves the queue. Answers must be queued before the call.
  int32_t executer(Dlg_FonctionValidation validation) {
    return sur_travailleur(coquille_, [validation] {
      decrire_formulaire();
      Dlg_SurValidation(validation);
      return Dlg_Executer("Formulaire", 0);
    });
  }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(BoucleDialogue, ends_by_the_answer_given_for_its_title) {
  struct Cas {
    const char* nom;
    ReponseDialogue reponse;
    int32_t resultat;
  };
  // Left as constructed, an answer counts as Escape.
  ReponseDialogue echap;
  ReponseDialogue entree;
  entree.sorte = ReponseDialogue::Sorte::Entree;
  ReponseDialogue second = confirmer({});
  second.bouton = 2;
  const std::vector<Cas> cas = {
      {"first button", confirmer({{100, "Martin"}, {600, "1"}, {903, "20240315"}}), 1},
      {"Return", entree, 1},
      {"Escape", echap, 0},
      {"second button", second, 0},
  };
  for (const Cas& c : cas) {
    vu = Vu{};
    coquille_.ajouter_reponse_dialogue("Formulaire", c.reponse);
    EXPECT_EQ(executer(noter_validation), c.resultat) << c.nom;
    EXPECT_EQ(Dlg_SaisieRenseignee(0), 0) << c.nom << ": the model is cleared";
  }
  // `vu` is reset before each run, so this count concerns the last one, ended by the second
  // button.
  EXPECT_EQ(vu.appels, 0) << "a cancelled dialog is not validated";
  // The shell is shared by the four runs, so its list of showings accumulates over them.
  EXPECT_EQ(coquille_.dialogues_montres().size(), 4u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].second, "bouton=1&100=Martin&600=1&903=20240315");
}

// Integer 0 fails check 2, so the first confirmation brings the dialog back instead of ending it.
// The second queued answer then supplies 7. Answers queued under one title are used in order, one
// per showing.
TEST_F(BoucleDialogue, an_invalid_answer_shows_the_dialog_again) {
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{200, "0"}}));
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{200, "7"}, {100, "Durand"}}));
  EXPECT_EQ(executer(noter_validation), 1);
  EXPECT_EQ(vu.entier, 7);
  EXPECT_EQ(vu.texte, "Durand");
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
}

// Two answers are needed because the refused confirmation consumes the first. The alert is
// recorded in `dialogues()`, apart from the dialog's own showings in `dialogues_montres()`.
TEST_F(BoucleDialogue, a_refusal_with_its_message_is_shown_and_the_dialog_comes_back) {
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({}));
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({}));
  EXPECT_EQ(executer(refuser), 1);
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  // The refusal is the alert's message, "Erreur de saisie" its informative text.
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Montant trop élevé");
  EXPECT_EQ(coquille_.dialogues()[0].texte, "Erreur de saisie");
}

TEST_F(BoucleDialogue, an_unanswered_dialog_ends_as_escape_after_its_limit) {
  EXPECT_EQ(executer(noter_validation), 0);
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].first, "Formulaire");
  EXPECT_EQ(coquille_.dialogues_montres()[0].second, "escape");
}

TEST_F(BoucleDialogue, a_given_title_overrides_the_title_of_the_run) {
  // The answer is queued under the model's title only. If the title passed to Dlg_Executer won, no
  // answer would be found and the run would end as Escape with 0.
  coquille_.ajouter_reponse_dialogue("Titre du modèle", confirmer({}));
  const int32_t r = sur_travailleur(coquille_, [] {
    Dlg_Titre("Titre du modèle");
    return Dlg_Executer("Autre titre", 0);
  });
  EXPECT_EQ(r, 1);
}

// A line holds a title, then identifier=value parts, then an optional ending separated by bars.
// With no ending, as for "Recherche", button 1 is assumed. The line with an empty title is
// dropped, so six lines give five answers.
TEST(ReponsesDialogues, responder_text_reads_title_values_and_button) {
  const auto reponses = thelvane::coquille::lire_reponses_dialogues(
      "Redéfinir la date du jour|900=20240315|600=1|OK\n"
      "Recherche|500=Une semaine\n"
      "Autre|Echap\n"
      "Encore|2\n"
      "Fin|Entree\n"
      "|OK\n");
  ASSERT_EQ(reponses.size(), 5u);
  // The title comes back with é as the single byte E9. The literal is split because the following
  // "f" is a hexadecimal digit and would otherwise be read as part of the escape.
  EXPECT_EQ(reponses[0].first, "Red\xE9" "finir la date du jour");
  EXPECT_EQ(ReponseDialogue_Texte(reponses[0].second), "bouton=1&900=20240315&600=1");
  EXPECT_EQ(ReponseDialogue_Texte(reponses[1].second), "bouton=1&500=Une semaine");
  EXPECT_EQ(ReponseDialogue_Texte(reponses[2].second), "escape");
  EXPECT_EQ(ReponseDialogue_Texte(reponses[3].second), "bouton=2");
  EXPECT_EQ(ReponseDialogue_Texte(reponses[4].second), "enter");
}

// Opening a second showing supersedes the first, so an answer bearing the first number is refused
// and its value never reaches the model. A showing also takes a single answer: the repeat below is
// refused. This test has no fixture and clears the model itself.
TEST(RetourDialogue, a_late_answer_changes_nothing) {
  Dlg_Effacer();
  Dlg_Saisies(1, 100);
  const uint64_t premier = RetourDialogue_Ouvrir();
  const uint64_t second = RetourDialogue_Ouvrir();
  EXPECT_FALSE(RetourDialogue_Repondre(premier, confirmer({{100, "tard"}})));
  EXPECT_EQ(Dlg_SaisieRenseignee(0), 0);
  EXPECT_TRUE(RetourDialogue_Repondre(second, confirmer({{100, "a temps"}})));
  // The answer is already stored, so the wait returns at once. Called before the answer it would
  // block, as this single thread would have nobody to answer it.
  EXPECT_EQ(Dlg_AttendreRetour(second).bouton, 1);
  EXPECT_FALSE(RetourDialogue_Repondre(second, confirmer({})));
  Dlg_Effacer();
}

}  // namespace
