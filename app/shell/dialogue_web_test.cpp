/*
 * Tests the exchange between the dialog model and its web page, one stage at a time and then as a
 * whole loop. Calls to the Dlg_ functions fill a single shared model, generation writes it to
 * Dialog.par, and the user's answer comes back as a returned URL or as live script messages. The
 * first fixture checks these stages directly; the second installs a headless shell that plays
 * queued answers while the dialog runs on a worker. Model, button labels, default button, profile
 * engine and application folder are shared by the whole process, so a test must describe its form
 * after the fixture has reset them and before it generates or executes.
 */
#include "dialogue_web.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "support_test.h"
#include "traces.h"

#define THELVANE_FUZZ_DANS_TEST
#include "dialogue_web_fuzz.cpp"

namespace {

namespace fs = std::filesystem;
using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;

std::string attendus() { return thelvane::test::dossier_sources() + "/fixtures/web/dialogues/attendus"; }

// Each case has its own application folder: Dialog.par lies in its interface directory.
class DialogueWeb : public ::testing::Test {
 protected:
  // The folder is set first, so that whatever the test writes afterwards lands in its own
  // temporary directory. The labels and the default button are put back explicitly because several
  // cases change them.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    Dlg_LibellesBoutons("OK", "Annuler");
    Dlg_BoutonParDefautPremier();
  }
  // Undoes the same shared state as SetUp, for tests that follow in the same process without this
  // fixture.
  void TearDown() override {
    Dlg_Effacer();
    Dlg_LibellesBoutons("OK", "Annuler");
    Dlg_BoutonParDefautPremier();
    Ini_ReinitialiserPourTests();
  }
  std::string par() const { return dossier_ / "Dialog.par"; }
  // Reads the raw bytes of the file. The call with four nulls makes the profile engine write out
  // what it still holds, otherwise the disk could lag behind the last writes. A missing file reads
  // as an empty string.
  std::string lire_par() const {
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    return thelvane::test::existe(par()) ? thelvane::test::lire_fichier(par()) : "";
  }
  // Reads through the profile engine rather than from the raw file. The default is empty, so an
  // absent key and a key with an empty value give the same result.
  std::string cle(const char* section, const char* nom) const {
    return Ini_LireCle(section, nom, "", par().c_str());
  }
  thelvane::test::DossierTemporaire dossier_;
};

// ---------------------------------------------------------------------------------------------
// Dialog.par of a table of models, against its golden file.

struct CasModele {
  // Names the case in failure messages and, with ".par" added, its golden file: renaming a case
  // means renaming that file too.
  const char* nom;
  std::function<void()> decrire;
  const char* titre;
  int32_t largeur, hauteur;  // the size computed for the page
  // Name of the page template that generation must have chosen.
  const char* modele;
};

// A form without a masked field, shared by several tests that need Dialog.par to stay on disk. The
// expected height is 64 + 40 + 40 + 20 = 164: two fields at 40 each, then the last text. Accented
// letters are single bytes (\xE9), not UTF-8.
void formulaire_simple() {
  Dlg_Textes(3);
  Dlg_Texte(0, "Nom du patient");
  Dlg_Saisies(2, 100);
  Dlg_SaisiePosition(0, 0, 0, 100, 20, -1);
  Dlg_Saisie(0, "Dupr\xE9");
  Dlg_Texte(1, "Pr\xE9nom");
  Dlg_SaisiePosition(1, 0, 0, 100, 20, -1);
  Dlg_SaisieAide(1, 4);
  Dlg_SaisieObligatoire(1, 0);
  Dlg_Texte(2, "Une ligne\nde commentaire");
}

// The table is built once. Its functions capture nothing and write straight into the shared model,
// so they describe a form correctly only when the model has just been cleared.
const std::vector<CasModele>& cas_modeles() {
  static const std::vector<CasModele> cas = {
      {"texts_labels_and_help", formulaire_simple, "Patient", 250, 64 + 40 + 40 + 20,
       "Dialog0.htm"},
      {"lists", [] {
         Dlg_Textes(2);
         Dlg_Saisies(2, 300);
         Dlg_Texte(0, "Organisme");
         Dlg_SaisiePosition(0, 0, 0, 100, 20, 0);
         Dlg_SaisieListe(0, "CPAM+MSA,RSI");
         Dlg_Texte(1, "Mode");
         Dlg_SaisiePosition(1, 0, 0, 100, 20, 1);
         Dlg_SaisieListe(1, "Papier$Electronique");
         Dlg_SaisieBasculerListe(1);
         // The expected height is 64 + 40 = 104: the two fields count for one row here, where the
         // simple form counts 40 for each of its two.
         Dlg_SaisieRetourLigne(1, 0);
       }, "Listes", 600, 64 + 40, "Dialog0.htm"},
      {"masked_integer_decimals_and_dates", [] {
         Dlg_Textes(3);
         Dlg_Entiers(2, 400);
         Dlg_Texte(0, "Code");
         Dlg_EntierPosition(0, 0, 0, 50, 20, 2);
         // The value is set before the mask, so the model does hold 1234 when the page is written;
         // the golden file shows what becomes of it.
         Dlg_Entier(0, 1234, 0);
         Dlg_EntierMasque(0, 1);
         Dlg_Texte(1, "Nombre");
         Dlg_EntierPosition(1, 0, 0, 50, 20, 0);
         Dlg_Entier(1, 7, 0);
         Dlg_Nombres(1, 500);
         Dlg_NombrePosition(0, 0, 0, 50, 20, 1);
         Dlg_Nombre(0, 0, 1.5);
         Dlg_NombreDecimales(0, 2);
         Dlg_Dates(1, 900);
         Dlg_Texte(2, "Date");
         Dlg_DatePosition(0, 0, 0, 80, 20, 1);
         // Dates are whole numbers read as year, month, day: 20250201 is 1 February 2025. The four
         // controls (two integers, a decimal number, a date) give the height 64 + 4 * 40 = 224.
         Dlg_Date(0, 20250201, 1);
       }, "Valeurs", 250, 64 + 4 * 40, "Dialog0.htm"},
      {"boxes_and_second_button_default", [] {
         Dlg_Textes(1);
         Dlg_Texte(0, "Options");
         Dlg_Cases(2, 600);
         Dlg_CasePosition(0, "Tiers payant", 0, 0, 100, 20, -1);
         Dlg_Case(0, 1);
         Dlg_CasePosition(1, "Une l\xE9gende de case assez longue pour deux lignes", 0, 0, 100,
                          20, -1);
         Dlg_CaseMarge(1, 1);
         Dlg_LibellesBoutons("Valider", "Abandonner");
         // This case changes both the labels and the default button, which is why the loop over
         // the table resets them before every description.
         Dlg_BoutonParDefaut(2);
       }, "Cases", 310, 64 + 24 + 24 + 5, "Dialog0.htm"},
      {"question_icon_template", [] {
         Dlg_Textes(2);
         Dlg_Texte(0, "");
         // An empty text that carries an icon switches the page to a message template: the
         // question icon gives Dialogq.htm here, and icon 1 in the next case gives Dialogm.htm.
         // The computed heights follow the template too, 20 + 40 + 150 = 210 against 20 + 20 + 105
         // = 145.
         Dlg_TexteIcone(0, kIconeQuestion);
         Dlg_Texte(1, "Voulez-vous vraiment supprimer cette facture du lot en cours de "
                      "constitution ?");
         Dlg_LibellesBoutons("Oui", "Non");
       }, "Question", 500, 20 + 40 + 150, "Dialogq.htm"},
      {"other_icon_template", [] {
         Dlg_Textes(2);
         Dlg_Texte(0, "");
         Dlg_TexteIcone(0, 1);
         Dlg_Texte(1, "Message");
       }, "Autre", 500, 20 + 20 + 105, "Dialogm.htm"},
  };
  return cas;
}

TEST_F(DialogueWeb, writes_dialog_par_of_each_model_as_its_golden_file) {
  for (const CasModele& c : cas_modeles()) {
    Dlg_Effacer();
    Dlg_LibellesBoutons("OK", "Annuler");
    Dlg_BoutonParDefautPremier();
    c.decrire();
    // Size and template name are results of the generation, so they are read after it.
    Dlg_GenererHtml(c.titre);
    EXPECT_EQ(Dlg_Largeur(), c.largeur) << c.nom;
    EXPECT_EQ(Dlg_Hauteur(), c.hauteur) << c.nom;
    EXPECT_EQ(DialogueWeb_DernierModele(), c.modele) << c.nom;
    const std::string attendu = attendus() + "/" + c.nom + ".par";
    // With this environment variable set, the run overwrites the golden files instead of comparing
    // with them. The size and template checks above still apply, but a change in the file's
    // content then goes unnoticed until the files are compared by hand.
    if (std::getenv("THELVANE_REECRIRE_ATTENDUS") != nullptr) {
      std::ofstream(attendu, std::ios::binary) << lire_par();
      continue;
    }
    EXPECT_EQ(lire_par(), thelvane::test::lire_fichier(attendu)) << c.nom;
  }
}

TEST_F(DialogueWeb, a_masked_integer_is_a_password_control_never_preset) {
  // A single control, so its section is Control_1. The checks cover each way the number could
  // reach the page: the preset value, the live key handler, and finally the digits anywhere in the
  // file.
  Dlg_Entiers(1, 400);
  Dlg_Entier(0, 1234, 0);
  Dlg_EntierMasque(0, 1);
  Dlg_GenererHtml("Code");
  EXPECT_EQ(cle("Control_1", "Type_HTML"), "password");
  EXPECT_EQ(cle("Control_1", "Valeur"), "");
  EXPECT_EQ(cle("Control_1", "onKeyup"), "") << "no live message carries the secret";
  EXPECT_EQ(lire_par().find("1234"), std::string::npos);
  // The key arrives with its slash percent-encoded (Control_1%2FValeur). The masked copy keeps the
  // key and replaces 9876 with four stars.
  EXPECT_EQ(Dlg_UrlMasquee("file:///i/thelvanehide?flux=Dialog.par&Control_1%2FValeur=9876"),
            "file:///i/thelvanehide?flux=Dialog.par&Control_1%2FValeur=****");
}

// ---------------------------------------------------------------------------------------------
// Returned URLs.

TEST_F(DialogueWeb, a_returned_url_writes_its_form_and_fills_the_command) {
  // One URL with its expected effects: the return value, the command buffer, and one key read back
  // from Dialog.par.
  struct Cas {
    const char* nom;
    const char* url;
    int32_t resultat;
    const char* commande;  // null: left as it was
    const char* section;
    const char* valeur;  // Valeur of that section afterwards
  };
  // The command is "flux" followed by the decoded flux value, hence "fluxDialog.par". Values are
  // decoded from percent-encoded UTF-8 to single bytes, with plus as a blank: d%C3%A9j%C3%A0+vu
  // becomes "d\xE9j\xE0 vu". A section inside the key wins over the section parameter: section=S
  // with Bouton_1%2FValeur writes to Bouton_1. A foreign flux still returns 1 and fills the
  // command; what it must not do is write.
  const Cas cas[] = {
      {"hide prefix", "file:///a/b/thelvanehide?flux=Dialog.par&section=Control_1&Valeur=abc ",
       1, "fluxDialog.par", "Control_1", "abc"},
      {"show prefix, upper case",
       "file:///a/THELVANESHOW?flux=Dialog.par&section=Control_2&Valeur=d%C3%A9j%C3%A0+vu ", 1,
       "fluxDialog.par", "Control_2", "d\xE9j\xE0 vu"},
      {"mixed case writes the form, empties the command",
       "file:///a/ThelvaneHide?flux=Dialog.par&section=Control_1&Valeur=x ", 1, "",
       "Control_1", "x"},
      {"a section in the key", "file:///a/thelvanehide?flux=Dialog.par&section=S&Bouton_1%2FValeur=OK ",
       1, "fluxDialog.par", "Bouton_1", "OK"},
      {"no scheme", "thelvanehide?flux=Dialog.par&section=Control_1&Valeur=y ", 0, nullptr,
       "Control_1", ""},
      {"no path", "file:// ", 0, nullptr, "Control_1", ""},
      {"a foreign flux writes nothing",
       "file:///a/thelvanehide?flux=Autre.par&section=Control_1&Valeur=z ", 1, "fluxAutre.par",
       "Control_1", ""},
      {"a flux leaving the folder writes nothing",
       "file:///a/thelvanehide?flux=..%2FDialog.par&section=Control_1&Valeur=z ", 1,
       "flux../Dialog.par", "Control_1", ""},
  };
  for (const Cas& c : cas) {
    // The files and the profile state both go before each case. The mixed-case URL leaves Valeur=x
    // in Control_1, and the next case expects that same key to be empty.
    fs::remove(par());
    fs::remove(dossier_ / "Autre.par");
    Ini_ReinitialiserPourTests();
    // The preset word tells a buffer left alone ("avant") from one that was emptied (""), a
    // difference the cases depend on.
    char commande[64] = "avant";
    EXPECT_EQ(Dlg_AnalyserUrlRetour(c.url, commande, sizeof commande), c.resultat) << c.nom;
    EXPECT_EQ(std::string(commande), c.commande == nullptr ? "avant" : c.commande) << c.nom;
    EXPECT_EQ(cle(c.section, "Valeur"), c.valeur) << c.nom;
    EXPECT_FALSE(thelvane::test::existe(dossier_ / "Autre.par")) << c.nom;
    // Looks one level up, where the flux "../Dialog.par" would land if it were followed as a path.
    EXPECT_FALSE(thelvane::test::existe(dossier_.chemin() + "/../Dialog.par")) << c.nom;
  }
}

TEST_F(DialogueWeb, an_http_link_or_a_foreign_flux_leaves_the_dialog_file_as_it_was) {
  formulaire_simple();
  Dlg_GenererHtml("Patient");
  // A snapshot of a file that already has content: the previous test starts from no file, so it
  // could not show that existing keys survive. The whole content is compared, not a single key.
  const std::string avant = lire_par();
  char commande[64] = {};
  Dlg_AnalyserUrlRetour("http://exemple.invalid/page.html ", commande, sizeof commande);
  Dlg_AnalyserUrlRetour("file:///x/thelvanehide?flux=Params.par&Control_1%2FValeur=Z ", commande,
                        sizeof commande);
  EXPECT_EQ(lire_par(), avant);
}

// ---------------------------------------------------------------------------------------------
// Script messages.

struct Changements {
  // What the change callback saw during one message; the loop replaces it before every case, so
  // the count is per message.
  int appels = 0;
  int32_t controle = -1;
};
Changements changements;

int32_t noter_changement(int32_t controle, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                         int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t,
                         double*, int32_t, int32_t, int32_t, int64_t*, int32_t, char*, int32_t) {
  ++changements.appels;
  changements.controle = controle;
  // The answer of the callback becomes the result of the message. 600 is the number given to the
  // box, so "x/B0:true" must return 1 while the other edits return 0.
  return controle == 600 ? 1 : 0;
}

TEST_F(DialogueWeb, a_script_message_applies_a_live_edit) {
  struct Cas {
    const char* message;
    int32_t resultat;
    int appels;
    std::function<void()> verifier;
  };
  // A message is a page element, a slash, a kind letter with an index, a colon and the value:
  // "s3/I1:42" sets integer 1 to 42. The cases run in order on one model, so order matters: the
  // repeated date counts as unchanged only because the case before it has set it. Messages with no
  // slash, or with an index past the declared fields (T99 for one field), return 0 and notify
  // nobody.
  const std::vector<Cas> cas = {
      {"s3/I2:12a", 0, 0, [] {
         // "12a" leaves the field filled but not valid, and the callback is not told: a half-typed
         // value must not pass for a change.
         EXPECT_EQ(Dlg_EntierRenseigne(2), 1);
         EXPECT_EQ(Dlg_EstEntierValide(2), 0);
       }},
      {"s3/I1:42", 0, 1, [] {
         int32_t v = 0;
         Dlg_LireEntier(1, &v);
         EXPECT_EQ(v, 42);
       }},
      {"x/B0:true", 1, 1, [] {
         int32_t c = 0;
         Dlg_LireCase(0, &c);
         EXPECT_EQ(c, 1);
       }},
      {"d/D0:01/02/2025", 0, 1, [] {
         int64_t d = 0;
         Dlg_LireDate(0, &d);
         // The text is day first, 01/02/2025, and the model stores 20250201.
         EXPECT_EQ(d, 20250201);
       }},
      {"d/D0:01/02/2025", 0, 0, [] {}},  // unchanged: not notified
      {"d/D0:1/2/25", 0, 0, [] { EXPECT_EQ(Dlg_EstDateValide(0), 0); }},
      {"n/N0:2.75", 0, 1, [] {
         double v = 0;
         Dlg_LireNombre(0, &v);
         EXPECT_DOUBLE_EQ(v, 2.75);
       }},
      {"t/T0:D\xC3\xA9j\xC3\xA0", 0, 1, [] {
         char t[32] = {};
         Dlg_LireSaisie(0, t, sizeof t);
         // The message carries UTF-8 and the model keeps one byte per letter, the same conversion
         // as for returned URLs.
         EXPECT_STREQ(t, "D\xE9j\xE0");
       }},
      {"t/T0:", 0, 0, [] {}},
      {"t/A3:fct", 0, 0, [] {}},
      {"pas de barre", 0, 0, [] {}},
      {"t/T99:x", 0, 0, [] {}},
  };
  // The form is declared after the table but before the loop; the checks in the table read the
  // model only when the loop calls them.
  Dlg_Saisies(1, 100);
  Dlg_Cases(1, 600);
  Dlg_Entiers(3, 200);
  Dlg_Nombres(1, 300);
  Dlg_Dates(1, 900);
  Dlg_SurChangement(noter_changement);
  for (const Cas& c : cas) {
    changements = Changements{};
    EXPECT_EQ(Dlg_AppliquerMessageScript(c.message), c.resultat) << c.message;
    EXPECT_EQ(changements.appels, c.appels) << c.message;
    c.verifier();
  }
  // The element of the last edit gets the focus at the next showing.
  Dlg_AppliquerMessageScript("Control_3/T0:a");
  Dlg_GenererHtml("Focus");
  // The element is the part before the slash, here Control_3, although the edited field is text 0.
  // A second generation must come out with no focus script.
  EXPECT_NE(cle("Dialogue", "onLoad").find("getElementById('Control_3')"), std::string::npos);
  Dlg_GenererHtml("Focus");
  EXPECT_EQ(cle("Dialogue", "onLoad"), "") << "the focus is forgotten once written";
}

// ---------------------------------------------------------------------------------------------
// The loop with the headless responder.

class BoucleWeb : public DialogueWeb {
 protected:
  // The base fixture comes first, then the headless shell replaces the one in place, whose pointer
  // is kept to be put back.
  void SetUp() override {
    DialogueWeb::SetUp();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(200));
  }
  // The reverse order of SetUp: the former shell returns before the headless one, a member of this
  // fixture, is destroyed. Otherwise the process would keep a pointer to a dead object.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    DialogueWeb::TearDown();
  }
  // Builds an answer that types nothing. The button number does not decide for Return: with the
  // second button as default, Return gives 0 although this number stays at 1.
  ReponseDialogue sorte(ReponseDialogue::Sorte s, int32_t bouton = 1) {
    ReponseDialogue r;
    r.sorte = s;
    r.bouton = bouton;
    return r;
  }
  thelvane::coquille::CoquilleSansEcran coquille_;
  // Shell installed before the test, borrowed and not owned.
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// What the validation callbacks received, kept in a global because they are plain functions
// without a context. A test that counts calls must reset it first.
struct Vu {
  int appels = 0;
  std::string texte;
  int32_t entier = 0;
  int32_t masque = 0;
  // Despite its name, holds the text read back from the model after a box was raised inside a
  // validation.
  std::string erreur_vue;
};
Vu vu;

// Accepts whatever it is given and notes it. It reads the first text and the first integer
// unchecked, so the form must declare at least one of each; the second integer is read only when
// it exists.
int32_t noter(int64_t, int32_t, char** t, int32_t, int32_t, int32_t*, int32_t, int32_t,
              int32_t* i, int32_t n, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  ++vu.appels;
  vu.texte = t[0];
  vu.entier = i[0];
  if (n > 1) vu.masque = i[1];
  return 1;
}

// The form of the loop tests. Answers name fields by number: 100 for the text, 200 and 201 for the
// integers. The file and the URLs name them in order instead: Control_1, Control_2 and, for the
// masked integer, Control_3. The callback is registered last, so a test wanting another one must
// register it after this call.
void decrire() {
  Dlg_Textes(2);
  Dlg_Texte(0, "Nom");
  Dlg_Saisies(1, 100);
  Dlg_SaisiePosition(0, 0, 0, 100, 20, -1);
  Dlg_Texte(1, "Nombre");
  Dlg_Entiers(2, 200);
  Dlg_EntierPosition(0, 0, 0, 50, 20, -1);
  Dlg_Entier(0, 3, 2);
  Dlg_EntierPosition(1, 0, 0, 50, 20, -1);
  Dlg_Entier(1, 1111, 0);
  Dlg_EntierMasque(1, 1);
  Dlg_SurValidation(noter);
}

TEST_F(BoucleWeb, each_answer_ends_the_dialog_as_the_page_would) {
  struct Cas {
    const char* nom;
    ReponseDialogue reponse;
    bool second_par_defaut;
    int32_t resultat;
  };
  const std::vector<Cas> cas = {
      {"Escape", sorte(ReponseDialogue::Sorte::Echap), false, 0},
      {"Return presses Bouton_1", sorte(ReponseDialogue::Sorte::Entree), false, 1},
      {"Return with the second button the default", sorte(ReponseDialogue::Sorte::Entree), true,
       0},
      {"first button", confirmer({{100, "Martin"}}), false, 1},
      {"second button", sorte(ReponseDialogue::Sorte::Bouton, 2), false, 0},
  };
  for (const Cas& c : cas) {
    vu = Vu{};
    coquille_.ajouter_reponse_dialogue("Formulaire", c.reponse);
    const bool second = c.second_par_defaut;
    const int32_t r = sur_travailleur(coquille_, [second] {
      decrire();
      Dlg_Saisie(0, "Durand");
      if (second) Dlg_BoutonParDefaut(2);
      const int32_t r = Dlg_Executer("Formulaire", 0);
      // The default button outlives the dialog; without this, the choice made for the third case
      // would carry over to the fourth.
      Dlg_BoutonParDefautPremier();
      return r;
    });
    EXPECT_EQ(r, c.resultat) << c.nom;
    // The expected result doubles as the expected number of calls: a confirmed dialog is validated
    // once, a cancelled one is not validated.
    EXPECT_EQ(vu.appels, c.resultat) << c.nom;
    if (c.resultat == 1) {
      EXPECT_EQ(vu.entier, 3) << c.nom << ": the shown value comes back";
      EXPECT_EQ(vu.masque, 1111) << c.nom << ": an empty password keeps the recorded value";
    }
    EXPECT_FALSE(thelvane::test::existe(par())) << c.nom << ": a dialog with a password";
  }
}

TEST_F(BoucleWeb, typed_values_come_back_through_the_submitted_url) {
  // The text holds an accent and an ampersand on purpose: an ampersand left bare in the URL would
  // cut the value at "Lef\xE8vre ".
  coquille_.ajouter_reponse_dialogue(
      "Formulaire", confirmer({{100, "Lef\xE8vre & fils"}, {200, "12"}, {201, "4321"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] {
              decrire();
              return Dlg_Executer("Formulaire", 0);
            }),
            1);
  EXPECT_EQ(vu.texte, "Lef\xE8vre & fils");
  EXPECT_EQ(vu.entier, 12);
  EXPECT_EQ(vu.masque, 4321);
  // The password reaches no log.
  const std::string trace = thelvane::test::existe(dossier_ / "Analyse.txt")
                                ? thelvane::test::lire_fichier(dossier_ / "Analyse.txt")
                                : "";
  // The trace must contain the returned URL, otherwise the search for 4321 below would succeed
  // simply because nothing was logged.
  ASSERT_NE(trace.find("URL retour : file://"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Control_3%2FValeur=****"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("4321"), std::string::npos) << trace;
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  // The shell's own record of what was typed hides the masked field as well, while the other
  // values appear as entered.
  EXPECT_EQ(coquille_.dialogues_montres()[0].second,
            "bouton=1&100=Lef\xE8vre & fils&200=12&201=****");
}

TEST_F(BoucleWeb, an_invalid_field_is_shown_again_marked_in_error) {
  // The value 0 is refused for this field and 7 is accepted, so the dialog needs both queued
  // answers to end.
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{200, "0"}}));
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{200, "7"}}));
  std::string erreur;
  const int32_t r = sur_travailleur(
      coquille_,
      [] {
        decrire();
        // The mask is lifted because a form with a password leaves no Dialog.par behind, and the
        // error mark is read from that file.
        Dlg_EntierMasque(1, 0);
        Dlg_Saisie(0, "Durand");
        return Dlg_Executer("Formulaire", 0);
      },
      [&] {
        // Runs beside the worker while the dialog is up. The mark is copied as soon as it is seen,
        // since the second answer is valid and the mark need not last until the dialog ends.
        if (Ini_LireCle("Control_2", "Erreur", "", par().c_str()) == "O") erreur = "O";
      });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(vu.entier, 7);
  EXPECT_EQ(erreur, "O");
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
}

int32_t refuser_une_fois(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                         int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                         int32_t) {
  // Refuses the first call and accepts the later ones, counting in the shared record, which
  // therefore has to start at zero.
  if (++vu.appels > 1) return 1;
  Dlg_DefinirMessageRefus("Montant trop \xE9lev\xE9");
  return 0;
}

TEST_F(BoucleWeb, a_refusal_alerts_then_shows_the_page_again) {
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({}));
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({}));
  vu = Vu{};
  EXPECT_EQ(sur_travailleur(coquille_, [] {
              decrire();
              Dlg_Saisie(0, "Durand");
              // Replaces the callback that the common description has just registered.
              Dlg_SurValidation(refuser_une_fois);
              return Dlg_Executer("Formulaire", 0);
            }),
            1);
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_EQ(coquille_.dialogues()[0].texte, "Erreur de saisie");
  // The refusal message becomes the title of the alert, and the fixed wording is its text.
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Montant trop \xE9lev\xE9");
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
}

// A validation that asks before it accepts: "Non" refuses with a message, "Oui" accepts. What
// the callback reads after the box (its own arguments and the model) is noted.
int32_t demander_avant_d_accepter(int64_t, int32_t, char** t, int32_t, int32_t, int32_t*, int32_t,
                                  int32_t, int32_t* i, int32_t, int32_t, double*, int32_t,
                                  int32_t, int64_t*, int32_t) {
  ++vu.appels;
  const int32_t reponse = BoiteMessage(0, "Enregistrer ?", "Question", 0x30);
  // Read after the box on purpose: the argument arrays must still be valid once another dialog has
  // come and gone inside the callback.
  vu.texte = t[0];
  vu.entier = i[0];
  char lu[64] = {};
  Dlg_LireSaisie(0, lu, sizeof lu);
  vu.erreur_vue = lu;
  // 2 is the answer "Oui"; anything else refuses and brings the form back.
  if (reponse == 2) return 1;
  Dlg_DefinirMessageRefus("Non enregistr\xE9");
  return 0;
}

TEST_F(BoucleWeb, a_box_raised_from_a_validation_leaves_the_dialog_whole) {
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{100, "Martin"}, {200, "9"}}));
  // Page answers and box answers wait in separate queues. The order played is: form, question
  // answered "Non", alert, form again, question answered "Oui". The alert must not use up the
  // queued "Oui", which the third recorded box confirms.
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({}));
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  vu = Vu{};
  EXPECT_EQ(sur_travailleur(coquille_, [] {
              decrire();
              Dlg_Saisie(0, "Durand");
              Dlg_SurValidation(demander_avant_d_accepter);
              return Dlg_Executer("Formulaire", 0);
            }),
            1);
  EXPECT_EQ(vu.appels, 2);
  // The second showing came back with the user's values: the model outlived the first box.
  EXPECT_EQ(vu.texte, "Martin");
  // The callback arguments and the model are checked separately; the second answer types nothing,
  // so "Martin" can only come from what the first one left.
  EXPECT_EQ(vu.erreur_vue, "Martin");
  EXPECT_EQ(vu.entier, 9);
  const auto vus = coquille_.dialogues();
  ASSERT_EQ(vus.size(), 3u);
  EXPECT_EQ(vus[0].texte, "Enregistrer ?");
  EXPECT_EQ(vus[0].reponse, thelvane::coquille::kReponseNon);
  EXPECT_EQ(vus[0].bouton_1, "Oui");
  EXPECT_EQ(vus[1].texte, "Erreur de saisie");
  EXPECT_EQ(vus[1].titre, "Non enregistr\xE9");
  EXPECT_EQ(vus[2].reponse, thelvane::coquille::kReponseOui);
  const auto montres = coquille_.dialogues_montres();
  ASSERT_EQ(montres.size(), 2u);
  EXPECT_EQ(montres[1].first, "Formulaire");
  // The question used "Oui" as its first label; the form's own label must be back afterwards.
  EXPECT_STREQ(Dlg_LibelleBouton(1), "OK");
}

TEST_F(BoucleWeb, a_box_of_another_thread_leaves_a_waiting_dialog_alone) {
  coquille_.ajouter_reponse_dialogue("Formulaire", confirmer({{100, "Martin"}}));
  vu = Vu{};
  int32_t boite = -1;
  EXPECT_EQ(sur_travailleur(
                coquille_,
                [] {
                  decrire();
                  Dlg_Saisie(0, "Durand");
                  return Dlg_Executer("Formulaire", 0);
                },
                [&] {
                  // The guard asks once even if this step runs several times during the wait. The
                  // -1 also shows, in the check below, that the box really was raised.
                  if (boite == -1) boite = BoiteMessage(0, "Ailleurs", "Autre", 0x20 | 0x80);
                }),
            1);
  // Answered by the shell itself, in order, without a page: the dialog kept its showing.
  EXPECT_EQ(boite, thelvane::coquille::kReponseNon);
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_EQ(coquille_.dialogues()[0].bouton_1, "");
  EXPECT_EQ(vu.texte, "Martin");
  EXPECT_EQ(coquille_.dialogues_montres().size(), 1u);
}

TEST_F(DialogueWeb, a_box_page_is_present_only_with_its_template_in_the_pages_folder) {
  char pages[1024];
  Chemin_RepertoireTravail("Pages", pages, sizeof pages);
  fs::create_directories(pages);
  // Only the question template exists in the folder, so the flags that lead to it (0x30 and 0x10)
  // give 1 and the others give 0.
  thelvane::test::ecrire_fichier(std::string(pages) + "/Dialogq.htm", "<html/>");
  struct Cas {
    int32_t drapeaux;
    int32_t presente;
  };
  for (const Cas& c : {Cas{0x30, 1}, Cas{0x10, 1}, Cas{0x08, 0}, Cas{0x1A, 0}, Cas{0x00, 0}})
    EXPECT_EQ(DialogueWeb_PageBoitePresente(c.drapeaux), c.presente) << c.drapeaux;
}

// An application folder whose path holds a blank (or '#', '%'): the page's answer comes back
// as a file URL with its path percent-encoded, and the box ends on it instead of being shown
// again and again.
TEST_F(BoucleWeb, a_box_ends_in_an_application_folder_whose_path_holds_a_blank) {
  const fs::path dossier = dossier_ / "Mes documents #1 %";
  fs::create_directories(dossier);
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  // Counted before the two boxes, so that a box shown twice would make the total exceed the
  // expected two.
  const std::size_t avant = coquille_.dialogues().size();
  EXPECT_EQ(BoiteMessage(0, "Enregistrer ?", "Question", 0x30), thelvane::coquille::kReponseOui);
  EXPECT_EQ(BoiteMessage(0, "Attention", "Avertissement", 0x02), thelvane::coquille::kReponseOK);
  EXPECT_EQ(coquille_.dialogues().size(), avant + 2) << "each box shown once";
  // Points back to the fixture's own folder before the teardown works on it.
  Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
}

TEST_F(BoucleWeb, a_box_leaves_a_model_being_filled_as_it_was) {
  // Sets one of everything a caller may have in hand (title, text, field, labels, default button,
  // refusal message), then checks each after the box. A new piece of model state should be added
  // to both halves.
  Dlg_Titre("En cours");
  Dlg_Textes(1);
  Dlg_Texte(0, "Nom");
  Dlg_Saisies(1, 100);
  Dlg_Saisie(0, "Durand");
  Dlg_LibellesBoutons("Valider", "Fermer");
  Dlg_BoutonParDefaut(2);
  Dlg_DefinirMessageRefus("refus");
  EXPECT_EQ(BoiteMessage(0, "Attention", "Avertissement", 0x02), thelvane::coquille::kReponseOK);
  char lu[64] = {};
  Dlg_LireSaisie(0, lu, sizeof lu);
  EXPECT_STREQ(lu, "Durand");
  EXPECT_EQ(Dlg_NombreTextes(), 1);
  EXPECT_STREQ(Dlg_LireTexte(0), "Nom");
  EXPECT_STREQ(Dlg_LibelleBouton(1), "Valider");
  EXPECT_EQ(Dlg_LireBoutonParDefaut(), 2);
  EXPECT_STREQ(Dlg_LireMessageRefus(), "refus");
  char titre[32] = {};
  ASSERT_EQ(Dlg_LireTitre(titre, sizeof titre), 1);
  EXPECT_STREQ(titre, "En cours");
  Dlg_Effacer();
}

TEST_F(BoucleWeb, the_message_box_on_the_model_answers_as_the_system_does) {
  struct Cas {
    int32_t drapeaux;
    ReponseDialogue reponse;
    int32_t resultat;
    const char* modele;
    const char* bouton_1;
  };
  // The template, the first label and the result all follow from the flags. With 0x30 the first
  // button is "Oui" and Return gives 2, while Escape or the second button gives 3. With 0xB0, the
  // same flags plus 0x80, "Non" comes first and Return gives 3.
  const std::vector<Cas> cas = {
      {0x30, sorte(ReponseDialogue::Sorte::Entree), 2, "Dialogq.htm", "Oui"},
      {0x30, sorte(ReponseDialogue::Sorte::Echap), 3, "Dialogq.htm", "Oui"},
      {0x30, sorte(ReponseDialogue::Sorte::Bouton, 2), 3, "Dialogq.htm", "Oui"},
      {0x0A, sorte(ReponseDialogue::Sorte::Entree), 1, "Dialogw.htm", "OK"},
      {0x08, sorte(ReponseDialogue::Sorte::Bouton, 1), 1, "Dialoge.htm", "OK"},
      {0xB0, sorte(ReponseDialogue::Sorte::Entree), 3, "Dialogq.htm", "Non"},
      {0x00, sorte(ReponseDialogue::Sorte::Entree), 1, "Dialogi.htm", "OK"},
  };
  for (const Cas& c : cas) {
    // Queued under "Question", the title given to the box below; both must stay the same for the
    // answer to be found.
    coquille_.ajouter_reponse_dialogue("Question", c.reponse);
    const int32_t d = c.drapeaux;
    // A box is answered on the thread that shows it; the shell notes the page's first button.
    EXPECT_EQ(sur_travailleur(
                  coquille_, [d] { return Dlg_BoiteMessage("Continuer ?", "Question", d); }),
              c.resultat)
        << c.drapeaux;
    // Stops the test here if no box was recorded, since taking the last element of an empty list
    // is undefined.
    ASSERT_FALSE(coquille_.dialogues().empty());
    const std::string bouton_1 = coquille_.dialogues().back().bouton_1;
    EXPECT_EQ(DialogueWeb_DernierModele(), c.modele) << c.drapeaux;
    EXPECT_EQ(bouton_1, c.bouton_1) << c.drapeaux;
    EXPECT_STREQ(Dlg_LibelleBouton(1), "OK") << "the default labels are back";
    EXPECT_EQ(Dlg_LireBoutonParDefaut(), 1);
  }
}

TEST_F(BoucleWeb, an_answer_left_by_another_dialog_is_never_read) {
  formulaire_simple();
  Dlg_GenererHtml("Autre");
  // Plays a confirmed answer in the file of the dialog "Autre". The same form is then described
  // again but not generated, so reading the answer of "Patient" must return 0 and leave the output
  // at -1.
  WritePrivateProfileString("Bouton_1", "Valeur", "OK", par().c_str());
  Dlg_Effacer();
  formulaire_simple();
  int32_t confirme = -1;
  EXPECT_EQ(Dlg_LireReponse("Patient", &confirme), 0);
  EXPECT_EQ(confirme, -1);
}

// Replays the stored fuzz inputs in the ordinary test run. The harness reports a broken rule by
// aborting, so a failure here ends the whole test program rather than this one test.
TEST(DialogueWebFuzz, the_harness_holds_on_its_seeds) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/shell/graines_fuzz/dialogue_web_fuzz";
  int n = 0;
  for (const auto& e : fs::directory_iterator(graines)) {
    const std::string octets = thelvane::test::lire_fichier(e.path().string());
    dialogue_web_fuzz::exercer(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
    ++n;
  }
  // Without a minimum, an empty seed folder would let the test succeed with nothing run.
  EXPECT_GE(n, 6);
  std::error_code ec;
  // The harness creates its folder once per process and keeps the path, so nothing may use it
  // after this removal: its directory check aborts when the folder cannot be opened. The error
  // code keeps a failed removal from throwing.
  fs::remove_all(dialogue_web_fuzz::dossier(), ec);
  Ini_ReinitialiserPourTests();
}

}  // namespace
