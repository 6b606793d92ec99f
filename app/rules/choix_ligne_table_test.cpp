/*
 * Checks the row choice on a four-row table written to a temporary folder, with scripted answers
 * playing the user. `choisir` runs the call on a worker thread and then reads the label from the
 * table engine, so a test sees both the answer and the row left current. Tests that need the
 * automatic mode or the recorded messages swap the global service set and put it back before they
 * end. Dialog, profile, table folder and shell are also global, and TearDown resets them.
 */
#include "choix_ligne_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_tab.h"

namespace {

// Conventions: the key (insurer), column 1 the criterion, column 2 the label.
const char kTable[] =
    "Convention\r\nVersion: 1\r\n#DEBUT\r\n"
    "111,A,Premiere\r\n222,B,Deuxieme\r\n111,C,Troisieme\r\n333,A,Quatrieme\r\n#FIN\r\n";

class ChoixLigne : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/Convention.tab", kTable);
    // Makes the engine find Convention.tab in the temporary folder; TearDown undoes it because the
    // setting outlives the fixture.
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }
  // (answer, the chosen row's column 2)
  std::pair<int32_t, std::string> choisir(const char* v1, const char* v2,
                                          const std::string& reponses = "") {
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(titre, r);
    const char* valeurs[] = {v1, nullptr};
    const int32_t colonnes[] = {0, -1};
    const char* valeurs2[] = {v2, nullptr};
    // Without `v2` the first column is -1, the form that means no second list.
    const int32_t colonnes2[] = {v2 ? 1 : -1, -1};
    const int32_t vues[] = {0, 2, -1};
    char ligne[256] = {};
    const int32_t r = essai_dialogue::sur_travailleur(coquille_, [&] {
      return Table_ChoisirLigne(valeurs, colonnes, valeurs2, colonnes2, "Convention", "convention",
                                ligne, sizeof ligne, vues);
    });
    char label[64] = {};
    // Read from the engine's current row rather than from `ligne`, which proves that the search
    // was replayed up to the chosen row.
    if (r != 0) Table_LireLigne(2, "Convention", label, sizeof label);
    return {r, label};
  }
  void voir_table(const char* v) {
    WritePrivateProfileString(Ini_SectionParametres(), "Voir_table", v, Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ChoixLigne, a_single_row_without_the_table_shown_is_taken_at_once) {
  voir_table("N");
  // Key 222 exists once, so no dialog opens; 999 matches nothing and gives 0.
  EXPECT_EQ(choisir("222", nullptr), std::make_pair(1, std::string("Deuxieme")));
  EXPECT_EQ(choisir("999", nullptr).first, 0);
}

TEST_F(ChoixLigne, automatic_answers_take_the_first_of_the_rows_without_duplicates) {
  // Pont_DefinirServices returns the set it replaces, so installing an empty one is the way to
  // obtain the current one, which is then copied with a single field changed.
  ServicesPont s = Pont_DefinirServices(ServicesPont{});
  ServicesPont automatique = s;
  automatique.mode_kob = []() -> uint64_t { return 0x20; };
  Pont_DefinirServices(automatique);
  // Main rows 111 (two), second rows of criterion A: 111 again and 333.
  EXPECT_EQ(choisir("111", "A"), std::make_pair(1, std::string("Premiere")));
  // EXPECT_EQ lets the test go on after a failed comparison, so this restoration is reached either
  // way.
  Pont_DefinirServices(s);
}

TEST_F(ChoixLigne, the_user_picks_a_row_or_cancels) {
  voir_table("O");
  // Troisieme comes from the main criteria, Quatrieme from the second list only, so both replays
  // are covered.
  EXPECT_EQ(choisir("111", "A", "Sélection de convention|500=111 : Troisieme|OK\n"),
            std::make_pair(1, std::string("Troisieme")));
  EXPECT_EQ(choisir("111", "A", "Sélection de convention|500=333 : Quatrieme|OK\n"),
            std::make_pair(1, std::string("Quatrieme")));
  EXPECT_EQ(choisir("111", nullptr, "Sélection de convention|Annuler\n").first, 0);
}

// Global because the captureless callback that fills it has no other way to reach it.
std::vector<std::string> signalements;

TEST_F(ChoixLigne, two_main_rows_and_a_second_row_among_them_offer_two_rows) {
  ServicesPont avant = Pont_DefinirServices(ServicesPont{});
  ServicesPont s = avant;
  s.capturer_signalement = [](int64_t, const char* texte, const char* titre, int32_t, int32_t) {
    signalements.push_back(std::string(titre) + "|" + texte);
  };
  Pont_DefinirServices(s);
  signalements.clear();
  // Even with N the list opens, since two rows remain after Troisieme is dropped from the second
  // search.
  voir_table("N");
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Sélection de convention|500=111 : Troisieme   C|OK\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  // Main rows of insurer 111 (Premiere, Troisieme); the second criterion C finds Troisieme again.
  const char* valeurs[] = {"111", nullptr};
  const int32_t colonnes[] = {0, -1};
  const char* valeurs2[] = {"C", nullptr};
  const int32_t colonnes2[] = {1, -1};
  const int32_t vues[] = {0, 2, 1, -1};
  char ligne[256] = {};
  std::string liste;
  const int32_t r = essai_dialogue::sur_travailleur(
      coquille_,
      [&] {
        return Table_ChoisirLigne(valeurs, colonnes, valeurs2, colonnes2, "Convention",
                                  "convention", ligne, sizeof ligne, vues);
      },
      [&] {
        char l[512] = {};
        if (Dlg_LireSaisieListe(0, l, sizeof l) != 0) liste = l;
      });
  Pont_DefinirServices(avant);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(liste, "111 : Premiere   A$111 : Troisieme   C");
  // The conversion stops at the first NUL, so only column 0 is compared.
  EXPECT_EQ(std::string(ligne), "111");
  EXPECT_EQ(signalements, (std::vector<std::string>{
                              "Recherche en table de convention|2 occurences dans la table",
                              "Convention(s) \xE9ligible(s)|111 : Premiere, A\n111 : Troisieme, C",
                              "Convention choisie|111 : Troisieme"}));
}

}  // namespace
