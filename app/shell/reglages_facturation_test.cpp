/*
 * Checks the mode, message and purge dialogs and the host codes against the profile keys they
 * write. A test prepares a key and the present options, queues its answers by title in the
 * headless shell, runs the dialog through sur_travailleur and reads the key back. Where the
 * content shown matters, an observer passed to sur_travailleur reads the dialog model during the
 * run. The set of options is shared with the replaced option reader, so it has to be set before
 * the dialog or host call.
 */
#include "reglages_facturation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "support_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;
using namespace std::string_literals;

// At file scope because the option reader is a plain function pointer, so the lambda that reads
// this set cannot capture it.
std::set<int32_t> options_presentes;

class ReglagesFacturation : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    // The usual installation of these tests: in-visit mode offered, inside the network. Tests that
    // need another one replace the set.
    options_presentes = {13};
    avant_options_ = ReglagesFacturation_DefinirOptions(
        [](int32_t n) { return options_presentes.count(n) != 0 ? 1 : 0; });
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    // Shell and option reader are global, so both are put back before the fixture that holds the
    // shell is destroyed.
    thelvane::coquille::installer(avant_);
    ReglagesFacturation_DefinirOptions(avant_options_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }

  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string lire(const char* section, const char* cle) {
    char t[128];
    // "-" stands for a missing key, which the tests on deletion and on untouched defaults rely on.
    GetPrivateProfileString(section, cle, "-", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  void repondre(const std::string& titre, ReponseDialogue r) {
    coquille_.ajouter_reponse_dialogue(titre, std::move(r));
  }
  std::vector<std::string> avertissements() {
    // The list covers the whole test so far; a caller that loops over cases has to skip the
    // earlier entries itself.
    std::vector<std::string> v;
    for (const auto& d : coquille_.dialogues()) v.push_back(d.titre + "|" + d.texte);
    return v;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  OptionPresente_Fonction avant_options_ = nullptr;
};

const std::string kModes = "Définir les modes de fonctionnement"_w1252.c_str();

// The boxes as the dialog showed them: the index of each checked one.
std::vector<int32_t> cases_cochees() {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 6; ++i) {
    // Reset for each box, so a box that cannot be read counts as unchecked. The dialog model is
    // read directly, hence the calls from observers while the dialog runs.
    int32_t c = 0;
    Dlg_LireCase(i, &c);
    if (c != 0) v.push_back(i);
  }
  return v;
}

TEST_F(ReglagesFacturation, modes_dialog_checks_the_box_of_the_recorded_mode) {
  struct Cas {
    const char* type;
    std::set<int32_t> options;
    std::vector<int32_t> cochees;
  };
  // "DESYNCHRO" shows that only the first letter matters, "msorb" that its case does not. "TLA"
  // without option 13 must leave no box checked.
  const Cas cas[] = {
      {nullptr, {13}, {0}},      {"KORUM", {13}, {0}},   {"msorb", {13}, {1}},
      {"G", {13}, {2}},          {"DESYNCHRO", {13}, {3}}, {"TLA", {13}, {4}},
      {"TLA", {}, {}},           {"OSKA", {13}, {0}},    {"I", {13}, {5}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.type == nullptr ? "(none)" : c.type);
    // A null type deletes the key left by the previous test, so the first row exercises the
    // built-in default.
    ecrire("FSE", "Type", c.type);
    options_presentes = c.options;
    // An empty answer cancels the dialog, hence the result 0.
    repondre(kModes, ReponseDialogue{});
    std::vector<int32_t> vues;
    EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModesFSE(0); },
                              [&] { vues = cases_cochees(); }),
              0);
    EXPECT_EQ(vues, c.cochees);
    EXPECT_EQ(lire("FSE", "Type"), c.type == nullptr ? "-" : c.type) << "Escape writes nothing";
  }
}

TEST_F(ReglagesFacturation, modes_dialog_records_the_checked_mode_with_its_warnings) {
  const std::string tla = "Avertissement|Mode TLA Facture en Visite non reconnu dans ce module";
  const std::string ulterieure =
      "Avertissement|"s + "Ce mode nécessitera une sécurisation ultérieure"_w1252.c_str();
  const std::string hors =
      "Avertissement|"s + "Ce mode ne peut pas être utilisé hors KORUM-Orbile"_w1252.c_str();
  struct Cas {
    const char* nom;
    std::set<int32_t> options;
    int32_t coche;
    const char* type;
    std::vector<std::string> avertissements;
  };
  // The rows with {26} also lack option 13. Under 26 the not-secured mode passes without its
  // warning, and the degraded mode is replaced by "OSKA" with one warning.
  const Cas cas[] = {
      {"degraded", {13}, 2, "G", {}},
      {"without the patient card", {13}, 1, "MSORB", {}},
      {"desynchronised", {13}, 3, "DESYN", {}},
      {"in visit with option 13", {13}, 4, "TLA", {}},
      {"in visit without option 13", {}, 4, "KORUM", {tla}},
      {"not secured", {13}, 5, "OSKA", {ulterieure}},
      {"not secured outside the network", {26}, 5, "OSKA", {}},
      {"degraded outside the network", {26}, 2, "OSKA", {hors}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Put back for each row, so that the refused visit mode can be seen to keep the former value
    // and not the previous row's.
    ecrire("FSE", "Type", "KORUM");
    options_presentes = c.options;
    // The shell accumulates warnings across the rows; this count marks where those of the current
    // row begin.
    const std::size_t avant = coquille_.dialogues().size();
    std::vector<std::pair<int32_t, std::string>> valeurs;
    // Box identifiers run from 600 to 605 in the order of the modes, and exactly one receives "1".
    for (int32_t i = 0; i < 6; ++i) valeurs.emplace_back(600 + i, i == c.coche ? "1" : "0");
    repondre(kModes, confirmer(valeurs));
    EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModesFSE(0); }), 1);
    EXPECT_EQ(lire("FSE", "Type"), c.type);
    const std::vector<std::string> tous = avertissements();
    EXPECT_EQ(std::vector<std::string>(tous.begin() + static_cast<long>(avant), tous.end()),
              c.avertissements);
  }
}

TEST_F(ReglagesFacturation, a_live_check_in_the_modes_dialog_unchecks_the_others) {
  ecrire("FSE", "Type", "KORUM");
  std::vector<int32_t> vues;
  int32_t modifie = 0;
  int32_t soumettre = 0;
  repondre(kModes, ReponseDialogue{});
  sur_travailleur(coquille_, [] { return DlgModesFSE(0); },
                  [&] {
                    // The observer can be called more than once; the message must be sent a single
                    // time, and a positive return marks it as done.
                    if (soumettre != 0) return;
                    // Plays the page's part by checking box 3 while box 0, the recorded mode, is
                    // checked. The model is read just after, so box 3 alone must remain.
                    soumettre = RetourDialogue_MessageScript("x/B3:true");
                    vues = cases_cochees();
                    modifie = Dlg_Modifie();
                  });
  EXPECT_GT(soumettre, 0) << "the page is asked to redraw the other boxes";
  EXPECT_EQ(vues, std::vector<int32_t>{3});
  EXPECT_EQ(modifie, 1);
}

TEST_F(ReglagesFacturation, host_codes_set_the_mode_or_are_refused) {
  struct Cas {
    const char* code;
    std::set<int32_t> options;
    int32_t resultat;
    const char* lettre;
    const char* type;
  };
  const Cas cas[] = {
      {"g", {}, 1, "G", "G"},          {"S", {}, 1, "S", "KORUM"},
      {"m", {}, 1, "M", "MSORB"},      {"D", {}, 1, "D", "DESYN"},
      {"t", {}, 1, "T", "TLA"},        {"i", {}, 1, "I", "OSKA"},
      {"G", {26}, 0, "", "DESYNCHRO"}, {"I", {26}, 1, "I", "OSKA"},
      {"?", {}, 1, "D", "DESYNCHRO"},  {"X", {}, 0, "", "DESYNCHRO"},
      {"", {}, 0, "", "DESYNCHRO"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    // A value the code itself does not write: an untouched key still reads "DESYNCHRO", whereas
    // code D turns it into "DESYN".
    ecrire("FSE", "Type", "DESYNCHRO");
    options_presentes = c.options;
    // Filled with other characters so that a missing terminator, or a refusal that does not clear
    // the letter, makes the comparison fail.
    char lettre[2] = {'z', 'z'};
    EXPECT_EQ(DefinirModeFSE(c.code, lettre), c.resultat);
    EXPECT_STREQ(lettre, c.lettre);
    EXPECT_EQ(lire("FSE", "Type"), c.type);
  }
  // With the key deleted, "?" must answer with the default letter S.
  ecrire("FSE", "Type", nullptr);
  char lettre[2];
  EXPECT_EQ(DefinirModeFSE("?", lettre), 1);
  EXPECT_STREQ(lettre, "S");
}

TEST_F(ReglagesFacturation, message_is_kept_in_upper_case_without_accents_or_removed) {
  const std::string titre = "Définir un message"_w1252.c_str();
  ecrire("Fichiers", "Message", "ancien");
  std::string montre;
  // The accents are folded, and the apostrophe and the ampersand each become a blank, which gives
  // three blanks in a row before "CO".
  repondre(titre, confirmer({{500, "Réglé à l'été & co"_w1252.c_str()}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgMessageFichiers(0); },
                            [&] {
                              char t[128];
                              Dlg_LireSaisie(0, t, sizeof t);
                              montre = t;
                            }),
            1);
  EXPECT_EQ(montre, "ANCIEN");
  EXPECT_EQ(lire("Fichiers", "Message"), "REGLE A L ETE   CO");

  repondre(titre, confirmer({{500, ""}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgMessageFichiers(0); }), 1);
  EXPECT_EQ(lire("Fichiers", "Message"), "-") << "an empty message removes the key";
}

TEST_F(ReglagesFacturation, purge_period_takes_zero_to_9999_days_on_four_digits) {
  const std::string titre = "Paramétrer la durée d' épuration"_w1252.c_str();
  int32_t preset = 0, preset_renseigne = 0;
  // 10000 and -1 lie just outside the range and are refused, so the dialog is shown three times
  // before 45 is taken.
  repondre(titre, confirmer({{700, "10000"}}));
  repondre(titre, confirmer({{700, "-1"}}));
  repondre(titre, confirmer({{700, "45"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgDureeEpuration(0); },
                            [&] {
                              // Reads the model until a non-zero period is found; later calls must
                              // not replace the preset by a typed value. The key is missing here,
                              // so 91 is expected.
                              if (preset == 0) {
                                Dlg_LireEntier(0, &preset);
                                preset_renseigne = Dlg_EntierRenseigne(0);
                              }
                            }),
            1);
  EXPECT_EQ(preset, 91);
  EXPECT_EQ(preset_renseigne, 1) << "the stored period is shown filled in, and checked";
  EXPECT_EQ(coquille_.dialogues_montres().size(), 3u) << "two refusals shown again";
  EXPECT_EQ(lire("KORUM-Orbile", "Garder_pendant"), "0045");

  // The upper bound itself is accepted and fills the four digits.
  repondre(titre, confirmer({{700, "9999"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgDureeEpuration(0); }), 1);
  EXPECT_EQ(lire("KORUM-Orbile", "Garder_pendant"), "9999");
}

}  // namespace
