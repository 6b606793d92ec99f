/*
 * Runs the formula dialogs without a screen and checks what they return, show and store. Both
 * fixtures install a screenless shell, queue scripted answers keyed by dialog title, and run the
 * choice on a worker thread through sur_travailleur, whose optional second callback looks at the
 * open dialog. The last two tests open no dialog and call the act functions directly on buffers.
 * The dialog description, the installed shell and the act request are shared state, so they are
 * put back after use.
 */
#include "choix_formule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

class ChoixFormule : public ::testing::Test {
 protected:
  void SetUp() override {
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    // The previous shell is kept so that TearDown can reinstall it before coquille_ is destroyed
    // with the fixture.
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
  // Each result tells which title was shown, since a dialog ends in 1 on OK and 0 on Annuler. In
  // the rows for the long and the limit-sized title, both titles have an answer and only the
  // expected one says OK, so the other title would give 0.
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

// ---------------------------------------------------------------------------------------------
// The AMC formula choice over a tariff answer, its keys in [AMC] of the main profile.

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

class ChoixFormuleAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is set before the profile is reset and before Chemin_ProfilPrincipal is asked
    // for, so that the keys below go to the temporary profile.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(dossier_ / "Interf");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str(),
                              Chemin_ProfilPrincipal());
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    avant_ = thelvane::coquille::installer(&coquille_);
    // Two acts, each a group 1600 with its 1610. The last 1610 field, C for act 1 and V for act 2,
    // is the letter expected in the titles "pour l'acte 1 : C" and "pour l'acte 2 : V".
    facture_ = thelvane::test::depuis_texte("1600|1|1610|1\n1610|1||0|C\n1600|2|1610|2\n1610|2||0|V\n");
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  static std::string amc(const char* cle) {
    return Ini_LireCle("AMC", cle, "(none)", Chemin_ProfilPrincipal(), 1024);
  }
  // Runs the choice on a worker thread; `vu` receives, at each dialog, the value of text field 0
  // and the lines of Dialog.par holding a shown value.
  int32_t choisir(int32_t acte, int32_t actes, const Octets& reponse, const std::string& reponses,
                  std::vector<std::string>* vu = nullptr) {
    std::vector<std::string> dernier;
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(
        coquille_,
        [&] {
          return ChoisirFormuleAMC(0, acte, actes, facture_.data(), facture_.size(), reponse.data(),
                                   reponse.size());
        },
        [&] {
          if (vu == nullptr) return;
          // One snapshot per dialog: the wait may be seen several times before its answer.
          std::vector<std::string> instantane;
          char t[256] = {};
          Dlg_LireSaisie(0, t, sizeof t);
          instantane.push_back(std::string("saisie=") + t);
          // Four null arguments ask for cached profile writes to be flushed, so that Dialog.par is
          // read with its current values.
          WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
          const std::string par = thelvane::test::lire_fichier(dossier_ / "Interf/Dialog.par");
          for (std::size_t p = par.find("Valeur="); p != std::string::npos; p = par.find("Valeur=", p + 1))
            instantane.push_back(par.substr(p, par.find_first_of("\r\n", p) - p));
          // Compared with the last snapshot only: a repeated look adds nothing, while the
          // parameter dialog that follows the list differs and is added.
          if (instantane != dernier) vu->insert(vu->end(), instantane.begin(), instantane.end());
          dernier = instantane;
        });
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  Octets facture_;
};

TEST_F(ChoixFormuleAMC, the_chosen_formula_and_its_parameters_are_written_as_golden_keys) {
  const std::string choix_tous = "Choix d'une formule (pour l'ensemble des actes)";
  const std::string parametres_tous = "Paramètres de formule (pour tous les actes)";
  struct Cas {
    const char* nom;
    int32_t acte, actes;
    const char* rang_avant;  // null: no Rang
    std::string reponse;     // groups 3760 of the answer
    std::string dialogues;   // the responder's answers
    int32_t resultat;
    std::vector<std::string> vu;
    // `carac` is the whole 3760 group joined by '$'; `formule` is the short form: code, parameter
    // count, then each parameter's code and value.
    std::string rang, carac, formule;  // the keys of the act after the choice
    std::vector<std::string> montres;  // titles of the dialogs shown
  };
  // A 3760 group starts with an act number. Group 0 is offered to acts 1 and 2 as well; group 2 is
  // offered to act 1 when `actes` is 1 but not when it is 2. A single formula skips the list,
  // though Choisir still opens the parameter dialog. Values are whole hundredths: 1500 is shown as
  // 15.00, and a typed 12.345 is stored as 1235. Choices for act 0 leave no Rang, and a cancelled
  // dialog leaves none of the three keys.
  const std::vector<Cas> cas = {
      {"one_formula_taken_without_dialog", 1, 2, nullptr,
       "3760|2|F2|Pour deux|Rien|0\n3760|1|F1|Pour un|Rien|0\n", "", 1, {}, "1",
       "1$F1$Pour un$Rien$0", "F1$0", {}},
      {"rang_3_preselects_the_second_of_two", 1, 1, "3",
       "3760|0|A|Alpha|Rien|0\n3760|2|B|Beta|Rien|0\n",
       "Choix d'une formule (pour l'acte 1 : C)|OK\n", 1, {"saisie=B : Beta", "Valeur=B : Beta"}, "2",
       "2$B$Beta$Rien$0", "B$0", {"Choix d'une formule (pour l'acte 1 : C)"}},
      {"defaults_1500_and_20_shown_and_written_back", 0, 2, "1",
       "3760||P|Param|Choisir|2|T1|Taux|P|1500|M1|Montant|M|20\n", parametres_tous + "|OK\n", 1,
       {"saisie=", "Valeur=15.00", "Valeur=0.20"}, "(none)",
       "Néant$P$Param$Choisir$2$T1$Taux$P$1500$M1$Montant$M$20", "P$2$T1$1500$M1$20",
       {parametres_tous}},
      {"typed_parameter_rounded_to_the_hundredth", 0, 2, nullptr,
       "3760|0|A|Alpha|Rien|0\n3760|0|B|Beta|Choisir|1|X|Forfait|M|\n",
       choix_tous + "|500=B : Beta|OK\n" + parametres_tous + "|800=12.345|OK\n", 1,
       {"saisie=A : Alpha", "Valeur=A : Alpha", "saisie=", "Valeur=0.00"}, "(none)",
       "0$B$Beta$Choisir$1$X$Forfait$M$Néant", "B$1$X$1235", {choix_tous, parametres_tous}},
      {"an_item_matching_none_takes_the_last", 2, 2, nullptr,
       "3760|0|A|Alpha|Rien|0\n3760|2|B|Beta|Rien|0\n3760|2|C|Gamma|Rien|0\n",
       "Choix d'une formule (pour l'acte 2 : V)|500=Z : Zeta|OK\n", 1,
       {"saisie=A : Alpha", "Valeur=A : Alpha"}, "3",
       "2$C$Gamma$Rien$0", "C$0", {"Choix d'une formule (pour l'acte 2 : V)"}},
      {"nothing_proposed_for_the_act", 1, 2, nullptr, "3760|2|B|Beta|Rien|0\n", "", 1, {}, "0",
       "(none)", "(none)", {}},
      {"list_cancelled_deletes_the_section", 0, 2, "2", "3760|0|A|Alpha|Rien|0\n3760|0|B|Beta|Rien|0\n",
       choix_tous + "|Annuler\n", 0, {"saisie=B : Beta", "Valeur=B : Beta"}, "(none)", "(none)", "(none)", {choix_tous}},
      {"parameters_cancelled_delete_the_section", 0, 2, nullptr,
       "3760|0|P|Param|Choisir|1|T1|Taux|P|100\n", parametres_tous + "|Annuler\n", 0, {"saisie=", "Valeur=1.00"}, "(none)",
       "(none)", "(none)", {parametres_tous}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A null key deletes the whole section, so no key of the previous case can satisfy this one.
    WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
    if (c.rang_avant != nullptr) WritePrivateProfileString("AMC", "Rang", c.rang_avant, Chemin_ProfilPrincipal());
    const std::size_t montres_avant = coquille_.dialogues_montres().size();
    std::vector<std::string> vu;
    // Expected texts are UTF-8 in this source while keys and titles come back in Windows-1252,
    // which matters for "Néant" and "Paramètres".
    const auto w = [](const std::string& t) { return std::string(thelvane::test::utf8_vers_w1252(t)); };
    EXPECT_EQ(choisir(c.acte, c.actes, thelvane::test::depuis_texte(c.reponse), c.dialogues, &vu),
              c.resultat);
    EXPECT_EQ(vu, c.vu);
    EXPECT_EQ(amc("Rang"), c.rang);
    EXPECT_EQ(amc(("Formule_carac_" + std::to_string(c.acte)).c_str()), w(c.carac));
    EXPECT_EQ(amc(("Formule_" + std::to_string(c.acte)).c_str()), c.formule);
    std::vector<std::string> montres;
    const auto tous = coquille_.dialogues_montres();
    for (std::size_t i = montres_avant; i < tous.size(); ++i) montres.push_back(tous[i].first);
    std::vector<std::string> attendus;
    for (const std::string& t : c.montres) attendus.push_back(w(t));
    EXPECT_EQ(montres, attendus);
  }
}

// The tariff request's acts found by the invoice's act numbers: their bases and AMO amounts set
// to "0", their AMC amounts emptied, the used length following each change; groups the request
// lacks and other groups change nothing; the counter counts the act groups.
TEST(ActesRequeteZUV, the_request_acts_are_reset_and_counted_with_its_used_length) {
  // Act 1 of the request is missing here, so it must keep its amounts; act 9 is missing from the
  // request and is still counted. 1600 and 1910 are not act groups, which leaves 1610, 1620 and
  // 1630: three.
  const Octets facture = thelvane::test::depuis_texte(
      "1600|2|1610|1\n1610|2|a|b|c|d|e|f|g|h|i|j|1250|k|875|300|l\n1620|7|a|b|c|d|e|450|f|315|90|g|h\n"
      "1630|9|a|b\n1910|x|y\n");
  Octets requete = thelvane::test::depuis_texte(
      "1100|a\n1610|1|a|b|c|d|e|f|g|h|i|j|100|k|70|30|l\n1610|2|a|b|c|d|e|f|g|h|i|j|1250|k|875|300|l\n"
      "1620|7|a|b|c|d|e|450|f|315|90|g|h\n");
  const uint64_t utilise = requete.size();
  requete.resize(utilise + 64, 0xEE);
  // The three callbacks are given only invoice groups; they reach the request through this shared
  // record, so it is filled before the walks and `requete` must not be resized afterwards.
  RequeteActesZUV& r = ActeZUV_Requete();
  r = RequeteActesZUV{requete.data(), requete.size(), utilise, 0};
  // The text form loses 14 characters over the first two walks. For act 2, 1250, 875 and 300
  // become 0, 0 and empty, 8 fewer; for act 7, 450, 315 and 90 do the same, 6 fewer.
  KOB_For_each_struct(facture.data(), facture.size(), ActeZUV_RemettreAZero);
  KOB_For_each_struct(facture.data(), facture.size(), ActeZUV_ViderMontantAMC);
  KOB_For_each_struct(facture.data(), facture.size(), ActeZUV_Compter);
  EXPECT_EQ(thelvane::test::vers_texte(requete.data(), r.utilise),
            "1100|a\n1610|1|a|b|c|d|e|f|g|h|i|j|100|k|70|30|l\n1610|2|a|b|c|d|e|f|g|h|i|j|0|k|0||l\n"
            "1620|7|a|b|c|d|e|0|f|0||g|h\n");
  EXPECT_EQ(r.actes, 3);
  // The record still points into the local `requete`, which is about to be destroyed.
  r = RequeteActesZUV{};
}

// The act choice's two boxes stay exclusive and an act number unticks both.
TEST(ChoixActesZUV, the_boxes_stay_exclusive_and_a_number_unticks_them) {
  // `controle` is the control that changed, and `cases` the boxes with that change already made:
  // {1, 1} for 600 is box 0 just ticked beside a ticked box 1. `changes` lists the other controls
  // reported as a result.
  struct Cas {
    const char* nom;
    int32_t controle;
    int32_t cases[2];
    int32_t numero;
    int32_t cases_apres[2];
    int32_t numero_apres;
    std::vector<int32_t> changes;
  };
  // Ticking box 0 unticks box 1 and turns number 4 into 0, so 601 and 700 are reported. Typing 3
  // reports both boxes, although box 1 was already unticked.
  const Cas cas[] = {
      {"tick_box_0", 600, {1, 1}, 4, {1, 0}, 0, {601, 700}},
      {"tick_box_1", 601, {1, 1}, 4, {0, 1}, 0, {600, 700}},
      {"untick_box_0", 600, {0, 1}, 4, {0, 1}, 4, {}},
      {"number_typed", 700, {1, 0}, 3, {0, 0}, 3, {600, 601}},
      {"zero_typed", 700, {1, 0}, 0, {1, 0}, 0, {}},
      {"text_field", 500, {1, 0}, 2, {1, 0}, 2, {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    int32_t b[2] = {c.cases[0], c.cases[1]};
    int32_t i[1] = {c.numero};
    char texte[8] = "x";
    char* t[1] = {texte};
    char sortie[32] = {};
    const int32_t n = ChoixActesZUV_SurChangement(c.controle, 1, 500, t, 1, 1, 600, b, 2, 1, 700, i,
                                                  1, 0, 0, nullptr, 0, 0, 0, nullptr, 0, sortie,
                                                  sizeof sortie);
    std::vector<int32_t> changes(static_cast<std::size_t>(n));
    // `sortie` is a char buffer, so the identifiers are copied out rather than read through an
    // int32_t pointer, whose alignment it would not guarantee.
    if (n > 0) std::memcpy(changes.data(), sortie, changes.size() * sizeof(int32_t));
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(b[0], c.cases_apres[0]);
    EXPECT_EQ(b[1], c.cases_apres[1]);
    EXPECT_EQ(i[0], c.numero_apres);
  }
}

}  // namespace
