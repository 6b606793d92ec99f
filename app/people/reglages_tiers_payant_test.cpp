/*
 * Exercises the tiers-payant settings through the profile, ER.par and scripted dialogs. The
 * fixture can put a card in the global `ZonePS`, which the speciality refusal and the contract
 * preset read. Dialog tests queue their answers first, then run the dialog on a worker thread, and
 * where needed read the preset boxes while it is shown. The remaining tests call the settings
 * functions or the box callback directly with tables of cases.
 */
#include "reglages_tiers_payant.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"
#include "rappels_dialogues.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_praticiens::carte_ps;
using essai_praticiens::Octets;
using essai_praticiens::Situation;
using thelvane::cp1252::operator""_w1252;

const std::string kComplementaire = "Tiers_payant_partie_complémentaire"_w1252.c_str();
const std::string kTitreTP = "Définir les valeurs par défaut du tiers payant"_w1252.c_str();
const std::string kTitreACS = "Définir les paramètres de l'ACS"_w1252.c_str();

class ReglagesTiersPayant : public essai_praticiens::PosteEssai {
 protected:
  void TearDown() override {
    // `ZonePS` is global and points into `carte_`, which dies with the fixture; left set, it would
    // dangle into the next test.
    ZonePS = {};
    PosteEssai::TearDown();
  }
  std::string profil() { return fichier(Chemin_ProfilPrincipal()); }
  std::string er() { return (dossier_ / "ER.par"); }
  // The card read, its situation 1 of that speciality.
  void carte(const std::string& specialite) {
    Situation s;
    s.specialite = specialite;
    // The bytes are kept in a member because `ZonePS` only points at them: a local vector would be
    // freed before the dialog reads the card.
    carte_ = carte_ps({s});
    ZonePS = {carte_.data(), carte_.size(), carte_.size(), 1};
  }
  Octets carte_;
};

TEST_F(ReglagesTiersPayant, host_letters_set_the_two_defaults_a_bad_second_keeping_the_first) {
  struct Cas {
    const char* code;
    int32_t resultat;
    const char* obligatoire;
    const char* complementaire;
  };
  // "OX" and "O" show the first letter surviving a bad or missing second one, while "XO" stops at
  // once and its valid second letter is not written. "(none)" is what `lire` gives for an absent
  // key.
  const Cas cas[] = {
      {"ON", 1, "O", "N"}, {"no", 1, "N", "O"}, {"OX", 0, "O", "(none)"},
      {"O", 0, "O", "(none)"}, {"XO", 0, "(none)", "(none)"}, {"", 0, "(none)", "(none)"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    // A null key removes the whole section, so a letter written by one case cannot satisfy the
    // next.
    WritePrivateProfileString("Remboursement", nullptr, nullptr, Chemin_ProfilPrincipal());
    EXPECT_EQ(DefinirTiersPayantDefaut(c.code), c.resultat);
    EXPECT_EQ(lire("Remboursement", "Tiers_payant_partie_obligatoire"), c.obligatoire);
    EXPECT_EQ(lire("Remboursement", kComplementaire), c.complementaire);
  }
}

TEST_F(ReglagesTiersPayant, tiers_payant_dialog_shows_the_profile_and_writes_both_keys) {
  ecrire("Remboursement", "Tiers_payant_partie_obligatoire", "o");
  int32_t cases[2] = {-1, -1};
  // The answer reverses the preset, "O" and nothing becoming "N" and "O", so both keys must really
  // have been written for the checks to pass.
  coquille_.ajouter_reponse_dialogue(kTitreTP, confirmer({{600, "0"}, {601, "1"}}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DlgTiersPayantDefaut(0); },
                [&] {
                  Dlg_LireCase(0, &cases[0]);
                  Dlg_LireCase(1, &cases[1]);
                }),
            1);
  EXPECT_EQ(cases[0], 1) << "a lower-case o counts";
  EXPECT_EQ(cases[1], 0);
  EXPECT_EQ(lire("Remboursement", "Tiers_payant_partie_obligatoire"), "N");
  EXPECT_EQ(lire("Remboursement", kComplementaire), "O");

  const std::string avant = profil();
  // No answer is queued this time, which the test shell treats as a cancellation.
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgTiersPayantDefaut(0); }), 0);
  EXPECT_EQ(profil(), avant) << "a cancelled dialog writes nothing";
}

TEST_F(ReglagesTiersPayant, one_of_boxes_keep_exactly_one_checked) {
  // `avant` is the state just after the click, with box `change` already holding its new value;
  // `apres` is the state once the callback has restored a single choice.
  struct Cas {
    int32_t nombre;
    int32_t change;
    std::vector<int32_t> avant, apres;
  };
  const Cas cas[] = {
      {2, 0, {0, 0}, {0, 1}},  // unchecking the first checks the second
      {2, 1, {0, 0}, {1, 0}},  // unchecking the last checks the first
      {2, 1, {1, 1}, {0, 1}},  // checking one unchecks the other
      {3, 2, {0, 0, 0}, {1, 0, 0}},
      {3, 1, {1, 1, 1}, {0, 1, 0}},
  };
  for (const Cas& c : cas) {
    std::vector<int32_t> b = c.avant;
    // Receives the identifiers of the boxes to redraw as consecutive 32-bit integers: two of them
    // for a group of three.
    char sortie[32] = {};
    const int32_t n = CasesUnParmi_SurChangement(600 + c.change, 0, 0, nullptr, 0, 1, 600,
                                                 b.data(), c.nombre, 0, 0, nullptr, 0, 0, 0,
                                                 nullptr, 0, 0, 0, nullptr, 0, sortie,
                                                 sizeof sortie);
    EXPECT_EQ(b, c.apres);
    ASSERT_EQ(n, c.nombre - 1) << "the other boxes are redrawn";
    int32_t premier = 0;
    // Copied out rather than read through a cast pointer, as a char buffer has no guaranteed
    // alignment for an int32_t. The first identifier is the lowest box other than the changed one,
    // hence 601 when 600 changed.
    std::memcpy(&premier, sortie, sizeof premier);
    EXPECT_EQ(premier, c.change == 0 ? 601 : 600);
  }
  // Control 700 lies outside the two boxes starting at 600, so the answer is 0 and the null output
  // buffer is not needed.
  int32_t b[2] = {1, 0};
  EXPECT_EQ(CasesUnParmi_SurChangement(700, 0, 0, nullptr, 0, 1, 600, b, 2, 0, 0, nullptr, 0, 0,
                                       0, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0),
            0)
      << "a control outside the group is ignored";
}

TEST_F(ReglagesTiersPayant, coordinated_tiers_payant_is_refused_for_specialities_64_and_65) {
  carte("64");
  ecrire(Ini_SectionParametres(), "ACS_AMC_classique", "O");
  // Two answers for a single run: the coordinated choice is refused for speciality 64, the dialog
  // comes back, and the classic choice then ends it with 1.
  coquille_.ajouter_reponse_dialogue(kTitreACS, confirmer({{600, "1"}, {601, "0"}}));
  coquille_.ajouter_reponse_dialogue(kTitreACS, confirmer({{600, "0"}, {601, "1"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgParametresACS(0); }), 1);
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u) << "refused, then shown again";
  EXPECT_EQ(lire(Ini_SectionParametres(), "ACS_AMC_classique"), "O");

  // The same coordinated answer passes with speciality 01, and the key moves from "O" to "N".
  carte("01");
  coquille_.ajouter_reponse_dialogue(kTitreACS, confirmer({{600, "1"}, {601, "0"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgParametresACS(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "ACS_AMC_classique"), "N");

  const std::string avant = profil();
  coquille_.ajouter_reponse_dialogue(kTitreACS, confirmer({{600, "0"}, {601, "0"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgParametresACS(0); }), 0);
  EXPECT_EQ(profil(), avant) << "nothing chosen, nothing written";
  // Two showings for the refused run, one for the accepted one and one for this: a total of 4
  // proves that the empty choice was not asked again.
  EXPECT_EQ(coquille_.dialogues_montres().size(), 4u) << "ended at once, no refusal shown";
}

TEST_F(ReglagesTiersPayant, contract_lives_in_ER_par_under_the_practitioner_kept_private) {
  // The third character is "1", so the billing number itself names the section of ER.par.
  ecrire("PS", "Numéro"_w1252.c_str(), "75112345");
  EXPECT_EQ(LireContratAccesSoins(), 9) << "no ER.par: nothing recorded";
  carte("01");  // convention code 1 in situation 1
  int32_t aucun = -1;
  // Confirms without touching a box, so what is written comes from the preset. The box is also
  // read while shown, because a dialog with nothing checked would write "N" just the same.
  coquille_.ajouter_reponse_dialogue("Contrat tarifaire PS", confirmer({}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DlgContratTarifaire(0); },
                [&] { Dlg_LireCase(0, &aucun); }),
            1);
  EXPECT_EQ(aucun, 1) << "under the convention, no contract is preset";
  EXPECT_EQ(lire("75112345", "CAS", er()), "N");
  struct stat s{};
  ASSERT_EQ(::stat(er().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 077, 0u) << "ER.par names practitioners";

  // A health centre's number: the section is the national identifier, "/" as ".".
  ecrire("PS", "Numéro"_w1252.c_str(), "75012345");
  ecrire("PS", "ADELI", "8/75/123");
  // The value 7 stands for any unknown sort: it is written as "N" and reads back as 0, not as 7.
  for (const auto& [sorte, lettre, lu] :
       {std::tuple{1, "O", 1}, std::tuple{2, "C", 2}, std::tuple{7, "N", 0}}) {
    EcrireContratAccesSoins(sorte);
    EXPECT_EQ(lire("8.75.123", "CAS", er()), lettre);
    EXPECT_EQ(LireContratAccesSoins(), lu);
  }
  ecrire("8.75.123", "CAS", "c", er());
  EXPECT_EQ(LireContratAccesSoins(), 2) << "either case";
}

TEST_F(ReglagesTiersPayant, tpg_dates_compare_with_the_working_date) {
  struct Cas {
    const char* jour;
    const char* date1;
    int32_t atteinte;
  };
  // A null or unreadable reference counts as reached, and the same day in the four-digit year form
  // does too. In the last row the working date itself is unreadable: it becomes 0, below 20200101,
  // so the date is not reached.
  const Cas cas[] = {
      {"15/03/24", nullptr, 1},    {"15/03/24", "01/03/24", 1},   {"15/03/24", "15/03/2024", 1},
      {"15/03/24", "16/03/24", 0}, {"15/03/24", "pas une date", 1}, {"xx", "01/01/20", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.jour) + " " + (c.date1 ? c.date1 : "-"));
    ecrire(Ini_SectionParametres(), "Date_du_jour", c.jour);
    ecrire(Ini_SectionParametres(), "Date1_TPG", c.date1);
    // The same reference goes into both keys, so each function is checked on every row against its
    // own key.
    ecrire(Ini_SectionParametres(), "Date2_TPG", c.date1);
    EXPECT_EQ(DateTPGAtteinte(), c.atteinte);
    EXPECT_EQ(DateTPG2Atteinte(), c.atteinte);
  }
}

}  // namespace
