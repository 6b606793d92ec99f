/*
 * Runs QuestionAccidentDroitCommun on the interface folder's Actes.par, with its dialog suppressed
 * or answered by a script. Each test prepares the stored keys, makes the call, then checks the
 * result, the answer variable and, where it matters, the [Assurance] keys and the last message
 * box. The fixture clears the retained error around each test.
 */
#include "question_accident.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

const std::string kTitre = "Champ de donnée Actes - Paramètres de FSE invalide"_w1252.c_str();

class QuestionAccident : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
  }
  void TearDown() override {
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  std::string actes() { return interface("Actes.par"); }
  void cles(const std::vector<std::array<std::string, 3>>& v) {
    for (const auto& [s, k, val] : v) ecrire(s, k, val.c_str(), actes());
  }
  // Runs the dialog on a worker with scripted replies: `900=` fills the date field that construire
  // numbers 900, OK stands for "Oui" and Annuler for "Non". Emptying szParam_KOB matters, since an
  // H in seventh place would suppress the dialog.
  int32_t montree(const std::string& reponse, int32_t* r) {
    szParam_KOB[0] = '\0';
    for (auto& [titre, rep] : thelvane::coquille::lire_reponses_dialogues(reponse))
      coquille_.ajouter_reponse_dialogue(titre, rep);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    return essai_dialogue::sur_travailleur(
        coquille_, [&] { return QuestionAccidentDroitCommun(0, r, actes().c_str()); });
  }
};

TEST_F(QuestionAccident, without_dialog_the_stored_answer_is_taken_or_refused) {
  struct Cas {
    const char* nom;
    std::vector<std::array<std::string, 3>> avant;
    int32_t resultat, reponse;
    std::string accident, date, message;
  };
  const std::vector<Cas> cas = {
      {"o_in_prestation_without_date", {{"Prestation", "Accident", "o"}}, 0, -1, "(none)",
       "(none)", kTitre + "|Erreur de saisie date AVP|8"},
      {"o_with_its_date", {{"Assurance", "Accident", "O"}, {"Assurance", "Date", "03/02/2026"}},
       1, 1, "O", "03/02/26", ""},
      {"prestation_read_before_assurance",
       {{"Prestation", "Accident", "n"}, {"Assurance", "Accident", "O"}}, 1, 0, "N", "(none)",
       ""},
      {"N_keeps_the_earlier_date",
       {{"Assurance", "Accident", "N"}, {"Assurance", "Date", "03/02/26"}}, 1, 0, "N",
       "03/02/26", ""},
      {"X_writes_nothing", {{"Assurance", "Accident", "X"}}, 0, -1, "X", "(none)",
       kTitre + "|Erreur de saisie AVP|8"},
      {"nothing_stored", {}, 0, -1, "(none)", "(none)", kTitre + "|Erreur de saisie AVP|8"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The rows share one file, so it is removed and the profile state reset; otherwise a date from
    // one row would reach the next.
    std::remove(actes().c_str());
    Ini_ReinitialiserPourTests();
    cles(c.avant);
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    Mode_KOB = 0x20;
    // -1 is neither answer, so a row expecting -1 shows that the variable was left untouched.
    int32_t reponse = -1;
    EXPECT_EQ(QuestionAccidentDroitCommun(0, &reponse, actes().c_str()), c.resultat);
    EXPECT_EQ(reponse, c.reponse);
    EXPECT_EQ(lire("Assurance", "Accident", actes()), c.accident);
    EXPECT_EQ(lire("Assurance", "Date", actes()), c.date);
    EXPECT_EQ(boites().empty() ? "" : boites().back(), c.message);
    EXPECT_STREQ(Dlg_LibelleBouton(1), "OK") << "the default labels come back";
  }
}

TEST_F(QuestionAccident, the_seventh_parameter_character_H_also_runs_without_dialog) {
  cles({{"Assurance", "Accident", "N"}});
  // The H is at index 6, where sans_dialogue looks once the text is longer than six characters.
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "VVVVVVH");
  int32_t reponse = -1;
  EXPECT_EQ(QuestionAccidentDroitCommun(0, &reponse, actes().c_str()), 1);
  EXPECT_EQ(reponse, 0);
}

TEST_F(QuestionAccident, the_dialog_answers_yes_with_its_date_or_no) {
  int32_t reponse = -1;
  ASSERT_EQ(montree("S'agit-il d'un accident de droit commun ?|900=14/11/2026|OK\n", &reponse),
            1);
  EXPECT_EQ(reponse, 1);
  EXPECT_EQ(lire("Assurance", "Accident", actes()), "O");
  EXPECT_EQ(lire("Assurance", "Date", actes()), "14/11/26");

  reponse = -1;
  ASSERT_EQ(montree("S'agit-il d'un accident de droit commun ?|Annuler\n", &reponse), 1);
  EXPECT_EQ(reponse, 0);
  EXPECT_EQ(lire("Assurance", "Accident", actes()), "N");
  // A "no" rewrites Accident alone, so the date from the first run is still there.
  EXPECT_EQ(lire("Assurance", "Date", actes()), "14/11/26");

  // "Oui" without a date: refused, nothing written.
  ecrire("Assurance", "Accident", nullptr, actes());
  // The earlier date is still stored, but with Accident deleted construire does not propose it, so
  // the field stays empty and "Oui" ends with date 0.
  ASSERT_EQ(montree("S'agit-il d'un accident de droit commun ?|OK\n", &reponse), 0);
  EXPECT_EQ(boites().back(), kTitre + "|Erreur de saisie date AVP|8");
  EXPECT_EQ(lire("Assurance", "Accident", actes()), "(none)");
}

}  // namespace
