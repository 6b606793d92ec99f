/*
 * Runs the tariff assistance from the act choice to the formula stored in [AMC], and checks what
 * the front was asked, what was shown and what was released. A test sets the front's answers with
 * repondre_zuv, then calls assister, which queues the dialog answers and runs the assistance on a
 * worker thread. Results are read back from the recorded front calls, the screenless shell, the
 * bridge reports and the main profile. These records pile up within a test, so a test that makes
 * several runs resets, clears or counts them in between.
 */
#include "assistance_zuv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commande.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "rapports_pont_essai_test.h"
#include "services_pont.h"
#include "tarif_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

// Reports at the bridge (error messages, captured warnings) as "<kind>|<title>|<text>|<flags>".
using essai_rapports::rapports;

constexpr const char* kCartePS = "1|DUPONT\n2|s1|||||||premiere\n";
constexpr const char* kDroits = "101|a|b|c|cle|e|f|g|h|5|j|k|7\n104|b1\n107|11111111|x|\n";
// The dialog answers are keyed by this title. A line reads title, then control=value pairs, then
// the button, so "|600=0|601=1|OK" sets two controls and confirms.
const std::string kTitreChoix = "Assistance ZUV - choix des actes";

// Holds the card, rights and invoice bytes as members because the assistance receives them as
// plain pointers and lengths. A test may replace them between two runs.
class AssistanceZUV : public essai_zuv::EssaiZUV {
 protected:
  void SetUp() override {
    EssaiZUV::SetUp();
    pont_avant_ = essai_rapports::installer();
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
    // The shell installed before is kept so that TearDown can put it back.
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    Mode_KOB = 0;
    ps_ = depuis_texte(kCartePS);
    droits_ = depuis_texte(kDroits);
    facture_de(3, "");
  }
  void TearDown() override {
    // Every zone the front handed out went back once, whatever the path.
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    EXPECT_EQ(liberations_inconnues_zuv(), 0);
    // The shell holds a pointer to coquille_, a member of this fixture, so the previous one must
    // be back before the fixture is destroyed.
    thelvane::coquille::installer(coquille_avant_);
    Dlg_Effacer();
    Pont_DefinirServices(pont_avant_);
    Mode_KOB = 0;
    EssaiZUV::TearDown();
  }
  // An invoice of `actes` act lines; `diagnostic` is 1100/6, left by a failed pricing.
  void facture_de(int32_t actes, const std::string& diagnostic) {
    // The diagnostic lands in field 6 because the empty fields before it are written out. An empty
    // diagnostic leaves the field empty, as after a pricing without error.
    std::string t = "1100||0||3||" + diagnostic + "\n1110|000000042\n1120||||||01\n";
    for (int32_t n = 1; n <= actes; ++n)
      t += "1600|" + std::to_string(n) + "|1610|" + std::to_string(n) + "\n1610|" + std::to_string(n) +
           "|20261216|0|C||2500||||||2500||1750|\n";
    const Octets z = depuis_texte(t);
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    // The zone points into facture_ and does not own it: 65536 is the capacity, z.size() the part
    // in use. Refilling facture_ therefore goes with setting the zone again.
    ZoneFacture = ZoneGroupes{facture_.data(), 65536, z.size(), 0};
  }
  // The assistance on a worker thread, the act choice answered by `reponses` (responder lines).
  int32_t assister(const std::string& reponses = "") {
    // Queued before the worker starts, so that the act choice finds its answer as soon as it
    // opens.
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, [&] {
      return AssistanceTarificationComplementaire(0, ps_.data(), ps_.size(), droits_.data(), droits_.size(),
                                                  ZoneFacture.donnees, ZoneFacture.utilise);
    });
  }
  // Titles of the dialogs shown, in order. Message boxes are recorded apart, in
  // coquille_.dialogues(), with their text and flags.
  std::vector<std::string> montres() const {
    std::vector<std::string> t;
    for (const auto& [titre, reponse] : coquille_.dialogues_montres()) t.push_back(titre);
    return t;
  }
  // The selection number of each front call in call order: 0 asks for the whole invoice, n for act
  // n. Its length is also the number of passes.
  std::vector<int32_t> selections() const {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < nombre_appels_zuv(); ++i) s.push_back(appel_zuv(i, false).selection);
    return s;
  }
  // The default "(none)" tells a key that was never written from a stored formula.
  static std::string amc(const char* cle) { return Ini_LireCle("AMC", cle, "(none)", Chemin_ProfilPrincipal()); }
  // One formula without parameters proposed for every act: chosen without a dialog.
  void une_formule() { repondre_zuv("Assistance", 0, {{3760, {"0", "F01", "Formule", "Rien", "0"}}}); }

  Octets ps_, droits_;
  thelvane::coquille::CoquilleSansEcran coquille_;

 private:
  ServicesPont pont_avant_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
};

TEST_F(AssistanceZUV, the_act_choice_gives_the_passes_and_their_selection_numbers) {
  struct Cas {
    const char* nom;
    std::string reponse;  // the act choice's answer (controls 700, 600, 601)
    std::vector<int32_t> selections;
    std::vector<const char*> formules;  // Formule_<n> set afterwards
  };
  // Left as it opens, the dialog asks for the whole invoice (selection 0). With 600=0 and 601=1
  // the three acts are asked in turn; with both at 0, control 700 names the act, and 5 is brought
  // down to 3, the last act.
  const std::vector<Cas> cas = {
      {"every act at once", kTitreChoix + "|OK\n", {0}, {"Formule_0"}},
      {"act by act", kTitreChoix + "|600=0|601=1|OK\n", {1, 2, 3}, {"Formule_1", "Formule_2", "Formule_3"}},
      {"act 5 of 3 asks the last", kTitreChoix + "|700=5|600=0|601=0|OK\n", {3}, {"Formule_3"}},
      {"act 2", kTitreChoix + "|700=2|600=0|601=0|OK\n", {2}, {"Formule_2"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The call records restart at zero for each case, and the front's answer is set again after
    // this reset.
    zuv<void (*)()>("TarifEssai_Reinitialiser")();
    // A null key deletes the whole [AMC] section. Otherwise the Formule_2 stored by the act by act
    // case would satisfy the "act 2" case even if nothing were written.
    WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
    une_formule();
    EXPECT_EQ(assister(c.reponse), 1);
    EXPECT_EQ(selections(), c.selections);
    // The proposal names act 0, yet the formula is stored under the selection of its pass: asking
    // act 2 fills Formule_2. The single answer set above serves all three passes of the act by act
    // case.
    for (const char* f : c.formules) EXPECT_EQ(amc(f), "F01$0") << f;
    for (int32_t i = 0; i < nombre_appels_zuv(); ++i) {
      EXPECT_EQ(appel_zuv(i, false).fonction, "Assistance");
      EXPECT_EQ(appel_zuv(i, false).motif, 'P');
    }
    EXPECT_EQ(zones_en_cours_zuv(), 0);
  }
  // The shell is not reset between cases, so exactly one title per case also proves that a lone
  // formula without parameters opens no choice dialog.
  EXPECT_EQ(montres(), std::vector<std::string>(cas.size(), kTitreChoix));
}

TEST_F(AssistanceZUV, after_a_failed_pricing_the_front_is_told_the_error) {
  facture_de(1, "Refus de la formule");
  une_formule();
  EXPECT_EQ(assister(kTitreChoix + "|OK\n"), 1);
  ASSERT_EQ(nombre_appels_zuv(), 1);
  // The reason sent is 'E' because field 6 of 1100 holds a diagnostic; the cases with that field
  // empty send 'P'.
  EXPECT_EQ(appel_zuv(0, false).motif, 'E');
  // The request is the check's: the invoice's acts with base and AMO "0", no 3710, 3700 sent.
  const std::string requete = appel_zuv(0).requete;
  EXPECT_EQ(requete.find("3710|"), std::string::npos) << requete;
  EXPECT_NE(requete.find("3700|"), std::string::npos) << requete;
}

// A single pass with selection 0 may bring back proposals that name acts. Each formula then goes
// under the act of its proposal, not under the selection of the pass.
TEST_F(AssistanceZUV, proposals_per_act_after_asking_every_act_are_chosen_act_by_act) {
  repondre_zuv("Assistance", 0,
               {{3760, {"1", "F11", "Un", "Rien", "0"}},
                {3760, {"2", "F22", "Deux", "Rien", "0"}},
                {3760, {"3", "F33", "Trois", "Rien", "0"}}});
  EXPECT_EQ(assister(kTitreChoix + "|OK\n"), 1);
  EXPECT_EQ(selections(), std::vector<int32_t>{0});
  EXPECT_EQ(amc("Formule_1"), "F11$0");
  EXPECT_EQ(amc("Formule_2"), "F22$0");
  EXPECT_EQ(amc("Formule_3"), "F33$0");
}

TEST_F(AssistanceZUV, on_automatic_answers_no_dialog_waits_and_diagnostics_go_to_the_warnings) {
  Mode_KOB = 0x20;  // automatic answers
  repondre_zuv("Assistance", 0,
               {{3750, {"20007", "Avertissement"}}, {3760, {"0", "F01", "Formule", "Rien", "0"}}});
  EXPECT_EQ(assister(), 1);
  EXPECT_TRUE(montres().empty());
  EXPECT_TRUE(coquille_.dialogues().empty());
  EXPECT_EQ(selections(), std::vector<int32_t>{0});
  const std::string titre = "Diagnostic Services de Tarification Spécifiques (assistance)"_w1252.c_str();
  ASSERT_EQ(rapports().size(), 1u);
  EXPECT_EQ(rapports()[0], "signalement|" + titre + "|1/ avertissement 20007 : Avertissement|2");
  // The card's own AMC data: told as a warning too, no box.
  rapports().clear();
  droits_ = depuis_texte(std::string(kDroits) + "111|ruf\n");
  EXPECT_EQ(assister(), 0);
  EXPECT_TRUE(coquille_.dialogues().empty());
  ASSERT_EQ(rapports().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(rapports()[0].rfind(std::string("signalement|") + "Assistance AMC non appropriée"_w1252.c_str(), 0), 0u)
      << rapports()[0];
}

TEST_F(AssistanceZUV, diagnostics_are_kept_by_their_level_and_shown_with_the_worst_icon) {
  const std::string titre = "Diagnostic Services de Tarification Spécifiques (assistance)"_w1252.c_str();
  struct Cas {
    const char* niveau;
    std::string message;  // "" when no box
    int32_t drapeaux;
  };
  // The number before each diagnostic is its rank in the front's answer, taken before the level
  // filter: at level 2 the remark goes but the warning keeps "2/". At level 3 both are dropped and
  // no box opens.
  const Cas cas[] = {
      {"0", "1/ remarque 10001 : Note\n2/ avertissement 20002 : Attention [Detail]", 2},
      {"2", "2/ avertissement 20002 : Attention [Detail]", 2},
      {"3", "", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.niveau);
    zuv<void (*)()>("TarifEssai_Reinitialiser")();
    // Boxes of earlier cases stay recorded, so each case compares with the count taken before its
    // own run.
    const std::size_t avant = coquille_.dialogues().size();
    parametre("NivDiagZUV", c.niveau);
    repondre_zuv("Assistance", 0,
                 {{3750, {"10001", "Note"}}, {3750, {"20002", "Attention", "Detail"}},
                  {3760, {"0", "F01", "Formule", "Rien", "0"}}});
    EXPECT_EQ(assister(kTitreChoix + "|OK\n"), 1);
    const auto d = coquille_.dialogues();
    if (c.message.empty()) {
      EXPECT_EQ(d.size(), avant);
      continue;
    }
    ASSERT_EQ(d.size(), avant + 1);
    EXPECT_EQ(d.back().titre, titre);
    EXPECT_EQ(d.back().texte, c.message);
    EXPECT_EQ(d.back().drapeaux, c.drapeaux);
  }
  // An error among them: the error icon, and the formula is still chosen.
  zuv<void (*)()>("TarifEssai_Reinitialiser")();
  // The last case of the loop set level 3, so the level is set again for this check.
  parametre("NivDiagZUV", "0");
  repondre_zuv("Assistance", 0, {{3750, {"30042", "Refus"}}, {3760, {"0", "F01", "Formule", "Rien", "0"}}});
  EXPECT_EQ(assister(kTitreChoix + "|OK\n"), 1);
  EXPECT_EQ(coquille_.dialogues().back().drapeaux, 8);
  EXPECT_EQ(amc("Formule_0"), "F01$0");
}

TEST_F(AssistanceZUV, every_failure_answers_0_and_gives_every_zone_back) {
  const std::string korum = "Fonction Korum";
  // A status of the front on the second of three passes: reported, the passes stop.
  repondre_zuv("Assistance", 0, {{3760, {"0", "F01", "Formule", "Rien", "0"}}});
  // Answers are served in the order they were set: pass 1 gets the formula above, pass 2 gets this
  // status.
  repondre_zuv("Assistance", 0x0A01, {{3750, {"30001", "x"}}});
  EXPECT_EQ(assister(kTitreChoix + "|600=0|601=1|OK\n"), 0);
  EXPECT_EQ(selections(), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(rapports().size(), 1u);
  EXPECT_NE(rapports()[0].find("0A01"), std::string::npos) << rapports()[0];
  EXPECT_EQ(zones_en_cours_zuv(), 0);

  // The act choice cancelled: no call, no message.
  zuv<void (*)()>("TarifEssai_Reinitialiser")();
  rapports().clear();
  EXPECT_EQ(assister(kTitreChoix + "|Annuler\n"), 0);
  EXPECT_EQ(nombre_appels_zuv(), 0);
  EXPECT_TRUE(rapports().empty());

  // The request not allocated.
  zuv<void (*)()>("TarifEssai_Reinitialiser")();
  echec_allocation(1, 0xF801);
  EXPECT_EQ(assister(), 0);
  EXPECT_EQ(nombre_appels_zuv(), 0);
  ASSERT_EQ(rapports().size(), 1u);
  EXPECT_EQ(rapports()[0], "boite|" + korum + "|Erreur allocation Assistance ZUV|8");

  // The card's own AMC data: the assistance does not apply.
  zuv<void (*)()>("TarifEssai_Reinitialiser")();
  // This rights text stays in place for the rest of the test. The two refusals at the end are
  // still the front's own, which shows that the state of the front is tested before the card's AMC
  // data.
  droits_ = depuis_texte(std::string(kDroits) + "111|ruf\n");
  EXPECT_EQ(assister(), 0);
  EXPECT_EQ(nombre_appels_zuv(), 0);
  ASSERT_FALSE(coquille_.dialogues().empty());
  EXPECT_EQ(coquille_.dialogues().back().titre, "Assistance AMC non appropriée"_w1252.c_str());
  EXPECT_EQ(coquille_.dialogues().back().drapeaux, 2);

  // The front switched off, then not loaded.
  rapports().clear();
  Configuration_Reglages().zuv = 0;
  EXPECT_EQ(assister(), 0);
  // Switched on again so that the next run gets past the "désactivées" refusal and reaches the one
  // for a front that is not loaded.
  Configuration_Reglages().zuv = 1;
  Terminer_ZUV();
  EXPECT_EQ(assister(), 0);
  EXPECT_EQ(rapports(),
            (std::vector<std::string>{
                "boite|" + korum + "|" +
                    "Assistance tarification complémentaire impossible avec des ZUV désactivées"_w1252.c_str() + "|8",
                "boite|" + korum + "|" +
                    "Assistance tarification complémentaire impossible en l'absence des ZUV"_w1252.c_str() + "|8"}));
}

}  // namespace
