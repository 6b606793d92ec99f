#include "choix_formule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"

namespace {

class ChoixFormule : public ::testing::Test {
 protected:
  void SetUp() override {
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
  }
  // The list dialog with `titre` (none when null), answered by these lines.
  int32_t choisir(const char* titre, const std::string& reponses) {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, [&] {
      Dlg_Effacer();
      Dlg_Saisies(1, 500);
      Dlg_Saisie(0, "A : un");
      Dlg_SaisieListe(0, "A : un$B : deux");
      if (titre != nullptr) Dlg_Titre(titre);
      return ChoisirFormule(0);
    });
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ChoixFormule, the_title_set_before_is_shown_up_to_its_limit) {
  const std::string long_titre(kTitreChoixFormuleMax + 1, 'x');
  const std::string juste(kTitreChoixFormuleMax, 'y');
  struct Cas {
    const char* titre;
    std::string reponses;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"Choix d'une formule (pour l'ensemble des actes)",
       "Choix d'une formule (pour l'ensemble des actes)|500=B : deux|OK\n", 1},
      {nullptr, "Sélection d'une formule|OK\n", 1},
      {"", "Sélection d'une formule|OK\n", 1},
      // Too long: the default title is shown, the given one never.
      {long_titre.c_str(), long_titre + "|Annuler\nSélection d'une formule|OK\n", 1},
      {juste.c_str(), juste + "|OK\nSélection d'une formule|Annuler\n", 1},
      {"Choix de convention", "Choix de convention|Annuler\n", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.reponses);
    EXPECT_EQ(choisir(c.titre, c.reponses), c.attendu);
  }
}

}  // namespace
