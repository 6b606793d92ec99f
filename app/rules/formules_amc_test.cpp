/*
 * Checks the formula groups by building a small request around one act, running the code on it and
 * comparing its text form with the expected groups. The fixture sets up the profile, the invoice
 * zone, the pricing state and a shell without a screen; sur_requete then lays out the bytes and
 * keeps the result for requete and groupe_formule to read. Tests that open the parameter dialog go
 * through avec_dialogues, which queues the answers first and runs the work on a worker. The
 * description of a formula is tested apart, on zones made of an act line and answer groups.
 */
#include "formules_amc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "rapport_regles_essai_test.h"
#include "tarification_complementaire.h"
#include "zone_essai_test.h"

namespace {

using essai_regles::monde;
using essai_regles::vers_w1252;
using thelvane::test::GroupeEssai;
using thelvane::test::Octets;

// An act line 1610 of the request: number, code, fee and AMC amount.
GroupeEssai acte(int n, const std::string& code, const std::string& honoraires,
                 const std::string& amc = "1000") {
  // The fee stands in fields 6 and 12; the universal coverage formula reads field 6. Field 14 is
  // fixed at "0" and field 15 holds the AMC amount, the one that is emptied when it is zero.
  return {1610, {std::to_string(n), "20261201", "0", code, "", honoraires, "", "100", "1", "0", "",
                 honoraires, "70", "0", amc, ""}};
}
GroupeEssai entete(int n) { return {1600, {std::to_string(n), "1610", std::to_string(n)}}; }

class FormulesAMC : public essai_regles::EssaiRegles {
 protected:
  // TablDent decides which acts count as dental, and Formules supplies the labels that
  // FormuleAMC_Decrire looks up.
  std::vector<std::string> tables() const override { return {"TablDent", "Formules"}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    // The shell in place before is kept and put back in TearDown, because coquille_ is a member
    // and must not stay installed once the fixture is gone.
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    // The pricing state is global, so it is cleared here and again in TearDown to keep one test's
    // case from reaching the next.
    TarificationZUV_Etat() = EtatTarificationZUV{};
    // By default no rights bit is set in 1100/2, and the specialty in 1120/6 is "01", which is not
    // a dentist's.
    facture({{1100, {"", "0"}}, {1120, {"", "", "", "", "", "01"}}});
  }
  void TearDown() override {
    thelvane::coquille::installer(coquille_avant_);
    TarificationZUV_Etat() = EtatTarificationZUV{};
    Dlg_Effacer();
    EssaiRegles::TearDown();
  }
  // The request: act `acte` (its code, fee, AMC amount) between act 1's header and act 9's, then
  // the totals; `reserve` bytes of room. Answers the result of `faire` on the act's line, the
  // group inserted before the next header.
  int32_t sur_requete(int32_t acte_n, const std::string& code, const std::string& honoraires,
                      const std::string& amc, uint64_t reserve,
                      const std::function<int32_t(uint8_t*, uint64_t, uint64_t*, uint64_t)>& faire) {
    const Octets debut = thelvane::test::zone_essai({entete(acte_n)});
    const Octets ligne = thelvane::test::zone_essai({acte(acte_n, code, honoraires, amc)});
    const Octets fin = thelvane::test::zone_essai({entete(9), {1910, {"1", "4500", "0"}}});
    requete_ = debut;
    requete_.insert(requete_.end(), ligne.begin(), ligne.end());
    requete_.insert(requete_.end(), fin.begin(), fin.end());
    const uint64_t avant = requete_.size();
    // The reserve enlarges the buffer but not the used length, so it is exactly the room an
    // insertion may take.
    requete_.resize(avant + reserve);
    // The tested code counts from the act's line, so the header before it is taken off here and
    // added back to utilise_ after the call.
    uint64_t longueur = avant - debut.size();
    // The offset passed is the size of the act's line, which places the group just before the
    // header of act 9.
    const int32_t r = faire(requete_.data() + debut.size(), requete_.size() - debut.size(),
                            &longueur, ligne.size());
    utilise_ = debut.size() + longueur;
    return r;
  }
  int32_t constituer(int32_t acte_n, const std::string& code = "C",
                     const std::string& honoraires = "2500", const std::string& amc = "1000",
                     uint64_t reserve = 512) {
    return sur_requete(acte_n, code, honoraires, amc, reserve,
                       [&](uint8_t* l, uint64_t reste, uint64_t* lg, uint64_t d) {
                         return FormuleAMC_Constituer(0, 1610, acte_n, l, reste, lg, d);
                       });
  }
  // The request's text form.
  std::string requete() const { return thelvane::test::vers_texte(requete_.data(), utilise_); }
  // Its group 3710 ("" when none), checked to stand right before act 9's header.
  std::string groupe_formule() const {
    // The position is checked as well as the content: the line after the group must begin with
    // "1600|9|", so a group inserted elsewhere fails even if its fields are right.
    const std::string t = requete();
    const std::size_t p = t.find("3710|");
    if (p == std::string::npos) return "";
    const std::size_t fin = t.find('\n', p);
    EXPECT_EQ(t.compare(fin + 1, 7, "1600|9|"), 0) << t;
    return t.substr(p, fin - p);
  }
  // Each answer names a dialog title, the values for its controls and the button to press. They
  // are queued before the work starts, so that the dialog finds its answer when it opens.
  int32_t avec_dialogues(const std::string& reponses, const std::function<int32_t()>& travail,
                         const std::function<void()>& pendant = {}) {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, pendant);
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
  Octets requete_;
  // Counts from the start of requete_, unlike the length handed to the tested code.
  uint64_t utilise_ = 0;
};

TEST_F(FormulesAMC, the_formula_group_follows_the_settings_and_the_case) {
  struct Cas {
    const char* nom;
    std::vector<std::pair<const char*, const char*>> reglages;  // [AMC] of the main profile
    bool couverture_universelle, types_amc;
    const char* drapeaux;    // 1100/2
    const char* specialite;  // 1120/6
    int32_t acte;
    const char* code;
    const char* honoraires;
    const char* groupe;
  };
  // The flags 16384 select the 225 % rate, written 22500. The value 40960 is 8192 + 32768, two
  // bits at once, and the rate tested last, 30000, is the one kept. In the short formula "011$2$1"
  // two parameters need four items, and all of them repeat the final "1".
  const Cas cas[] = {
      {"every act's formula", {{"Formule_0", "011$1$1$2500"}}, false, false, "0", "01", 2, "C",
       "2500", "3710|2|011|1|1|2500"},
      {"the act's own formula first", {{"Formule_0", "011$1$1$2500"}, {"Formule_3", "052$0"}},
       false, false, "0", "01", 3, "C", "2500", "3710|3|052|0"},
      {"a short formula repeats its last item", {{"Formule_1", "011$2$1"}}, false, false, "0",
       "01", 1, "C", "2500", "3710|1|011|2|1|1|1|1"},
      {"an empty item leaves the rest empty", {{"Formule_1", "011$2$$5"}}, false, false, "0", "01",
       1, "C", "2500", "3710|1|011|2||||"},
      {"a count that is not a number", {{"Formule_1", "011$x$1$2"}}, false, false, "0", "01", 1,
       "C", "2500", "3710|1|011|x"},
      {"AMC type 4 on a dental act takes the host's 02A formula",
       {{"Formule_1", "02A$1$3$20000"}}, false, true, "16384", "19", 1, "SC", "2500",
       "3710|1|02A|1|3|20000"},
      {"AMC type 4 on a dental act, another formula set", {{"Formule_1", "011$1$1$100"}}, false,
       true, "16384", "19", 1, "SC", "2500", "3710|1|02A|1|3|22500"},
      {"AMC types 3 and 5: the last bit wins", {}, false, true, "40960", "19", 1, "SC", "2500",
       "3710|1|02A|1|3|30000"},
      {"AMC type on a practitioner who is not a dentist", {{"Formule_1", "02A$1$3$20000"}}, false,
       true, "16384", "01", 1, "SC", "2500", "3710|1|052|0"},
      {"universal coverage on a dental treatment", {{"Formule_1", "052$0"}}, true, false, "0",
       "01", 1, "FDC", "4500", "3710|1|011|1|1|4500"},
      {"universal coverage on another act", {{"Formule_1", "011$1$1$100"}}, true, false, "0", "01",
       1, "C", "4500", "3710|1|052|0"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Null key and value remove the whole [AMC] section, so a setting from the previous case, such
    // as Formule_0, cannot answer for this one.
    WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
    for (const auto& [cle, valeur] : c.reglages) profil("AMC", cle, valeur);
    facture({{1100, {"", c.drapeaux}}, {1120, {"", "", "", "", "", c.specialite}}});
    EtatTarificationZUV& e = TarificationZUV_Etat();
    e.couverture_universelle = c.couverture_universelle;
    e.types_amc = c.types_amc;
    EXPECT_EQ(constituer(c.acte, c.code, c.honoraires), 1);
    EXPECT_EQ(groupe_formule(), c.groupe);
  }
}

TEST_F(FormulesAMC, a_zero_amc_amount_is_emptied_and_a_group_that_does_not_fit_changes_nothing) {
  profil("AMC", "Formule_0", "052$0");
  EXPECT_EQ(constituer(1, "C", "2500", "0"), 1);
  // The line ends with fields 14, 15 and 16: the first keeps its 0, and only the AMC amount is
  // emptied.
  EXPECT_NE(requete().find("|0||\n3710|1|052|0\n"), std::string::npos) << requete();  // AMO 0, AMC emptied
  EXPECT_EQ(constituer(1, "C", "2500", "1200"), 1);
  EXPECT_NE(requete().find("|0|1200|\n3710|1|052|0\n"), std::string::npos) << requete();
  // 8 bytes of room: the group is refused whole.
  EXPECT_EQ(constituer(1, "C", "2500", "0", 8), kFormuleAMCIrrealisable);
  // The group needs 11 bytes: 2 for its number, 1 for the field count, 3 length bytes and 5
  // characters. With 8 bytes of room it cannot be completed, and no part of it may remain.
  EXPECT_EQ(groupe_formule(), "");
  // The zero AMC amount is still written as 0, since it is emptied only once the group has been
  // inserted.
  EXPECT_NE(requete().find("|0|0|\n1600|9|"), std::string::npos) << requete();
}

TEST_F(FormulesAMC, without_a_formula_the_description_parameters_are_asked_in_their_dialog) {
  // Items 5 to 8 describe the first parameter (type 1, "Montant", M, 1000) and items 9 to 12 the
  // second (type 2, "Taux", P, 5000). Items 0 and 2 are fillers that the code does not use.
  profil("AMC", "Formule_carac_0",
         vers_w1252("x$055$y$Paramètres du forfait$2$1$Montant$M$1000$2$Taux$P$5000").c_str());
  std::vector<std::string> textes;
  // Only control 800, the first parameter, is given a value. The second keeps its default.
  const int32_t r = avec_dialogues("Paramètres de formule [acte 1]|800=12.5|OK\n",
                                   [&] { return constituer(1); },
                                   [&] {
                                     textes.clear();  // called at each turn of the wait
                                     for (int32_t i = 0; i < 3; ++i) textes.push_back(Dlg_LireTexte(i));
                                   });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(textes, (std::vector<std::string>{vers_w1252("Paramètres du forfait"),
                                              "Montant (euros)", "Taux (%)"}));
  // 12.5 typed in the dialog returns as 1250 hundredths; the untouched default 5000 was shown as
  // 50 and comes back as 5000.
  EXPECT_EQ(groupe_formule(), "3710|1|055|2|1|1250|2|5000");
  // Cancelled: the values stay empty.
  EXPECT_EQ(avec_dialogues("Paramètres de formule [acte 1]|Annuler\n", [&] { return constituer(1); }), 1);
  EXPECT_EQ(groupe_formule(), "3710|1|055|2|1||2|");
}

TEST_F(FormulesAMC, unattended_the_defaults_are_taken_and_a_default_that_is_no_amount_fails) {
  // This mode bit makes the run unattended, so the defaults must be used without any dialog.
  monde().mode = 0x20;
  profil("AMC", "Formule_carac_1", "x$055$y$Paramètres$2$1$Montant$M$1000$2$Taux$P$5000");
  EXPECT_EQ(constituer(1), 1);
  EXPECT_EQ(groupe_formule(), "3710|1|055|2|1|1000|2|5000");
  // The text ends with '$', so the second default is an empty item, which is not a number. One bad
  // default is enough to refuse the whole group, although the first is valid.
  profil("AMC", "Formule_carac_1", "x$055$y$Paramètres$2$1$Montant$M$1000$2$Taux$P$");
  EXPECT_EQ(constituer(1), kFormuleAMCIrrealisable);
  EXPECT_EQ(groupe_formule(), "");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // Two runs have taken place, and only the failing one may show a message.
  ASSERT_EQ(monde().boites.size(), 1u);
  EXPECT_EQ(monde().boites[0].texte, vers_w1252("Pas de paramètre de formule sélectionné [1]"));
  // Nothing described: no group, the pricing goes on.
  WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
  // With neither a formula nor a description the answer is 0, which differs from the failure code.
  EXPECT_EQ(constituer(1), 0);
  EXPECT_EQ(groupe_formule(), "");
}

TEST_F(FormulesAMC, the_cards_amc_data_take_the_place_of_the_formula_setting_with_a_warning) {
  monde().mode = 0x20;
  TarificationZUV_Etat().donnees_ruf = true;
  // Set on purpose so that the test fails if this formula is used: the expected group has code 055
  // from the description, not 011.
  profil("AMC", "Formule_0", "011$1$1$2500");
  profil("AMC", "Formule_carac_0", "x$055$y$Paramètres$0");
  EXPECT_EQ(constituer(1), 1);
  EXPECT_EQ(groupe_formule(), "3710|1|055|0");
  EXPECT_EQ(signalements(), "Les données AMC de la carte (zone RUF) sont prises en compte à la "
                            "place de la formule proposée");
}

TEST_F(FormulesAMC, an_acts_formula_is_described_from_its_answer_groups_within_the_room) {
  struct Cas {
    std::vector<GroupeEssai> groupes;
    std::size_t taille;
    const char* texte;
  };
  // A 3715 text hides the 3710 group beside it. Code 099 shows no label, and its first value, "x",
  // leaves an empty place before 3.00. With 30 bytes, "Acte 1 - 011" takes 12 characters and the
  // label would add 19, so it is dropped, while " (25.00)" still fits.
  const Cas cas[] = {
      {{{3715, {"1", "Forfait optique 2024"}}, {3710, {"1", "011", "1", "1", "2500"}}}, 128,
       "Acte 1 - Forfait optique 2024"},
      {{{3710, {"1", "011", "1", "1", "2500"}}}, 128, "Acte 1 - 011 / Forfait en euros (25.00)"},
      {{{3710, {"1", "02A", "1", "3", "22500"}}}, 128,
       "Acte 1 - 02A / Pourcentage de la base (225.00)"},
      {{{3710, {"1", "099", "2", "1", "x", "2", "300"}}}, 128, "Acte 1 - 099 (, 3.00)"},
      {{{3710, {"1", "052", "0"}}}, 128, "Acte 1 - 052 / Ticket modérateur"},
      // Each part is appended only when it fits whole.
      {{{3710, {"1", "011", "1", "1", "2500"}}}, 30, "Acte 1 - 011 (25.00)"},
      {{}, 128, "Acte 1 - "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    Octets zone = thelvane::test::zone_essai({acte(1, "C", "2500")});
    for (const GroupeEssai& g : c.groupes) {
      const Octets o = thelvane::test::zone_essai({g});
      zone.insert(zone.end(), o.begin(), o.end());
    }
    std::vector<char> texte(c.taille, '\0');
    // The buffer must already hold a terminated text, because the description is appended to it.
    std::snprintf(texte.data(), texte.size(), "Acte 1");
    FormuleAMC_Decrire(zone.data(), zone.size(), texte.data(), texte.size());
    EXPECT_EQ(std::string(texte.data()), vers_w1252(c.texte));
  }
}

}  // namespace
