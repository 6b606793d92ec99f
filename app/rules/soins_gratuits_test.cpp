// Free medical care and the APIAS scheme on invoice zones built here: the correction lines, the
// fees brought down to the AMO amounts, the reports (Erreurs.par read by python3) and the zone
// left as it was where the computation stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cloture_facture.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "droits_cmu_apias.h"
#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"
#include "soins_gratuits.h"

namespace {

using thelvane::test::GroupeEssai;

// Amounts are texts in hundredths, as they stand in the zone; an empty qualifier is one the
// computation may fill with "L".
struct ActeEssai {
  std::string code;
  std::string honoraires;
  std::string amo;
  std::string qualificatif = "";
};

// Builds small invoices whose acts are numbered from 1, runs the computation on the global zone
// and reads single fields back.
class SoinsGratuits : public essai_regles::EssaiRegles {
 protected:
  // CalculerSMG looks up every non-empty act code in this table to see whether it forces a line.
  std::vector<std::string> tables() const override { return {"Table30"}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    // Unattended mode, so the amount is taken from the act file and no dialog waits for an answer.
    essai_regles::monde().mode = kInteractionAutomatique;
  }
  // An invoice of organism (régime, caisse, centre), an optional nature group and these acts.
  void facture_actes(const std::vector<ActeEssai>& actes, const char* regime = "08",
                     const char* caisse = "835", const char* centre = "0300",
                     int32_t nature = 1515) {
    std::vector<GroupeEssai> g{{1100, {"0", "0", "0", "", "", "", "", "", "", ""}},
                               {1310, {regime, caisse, centre, "", ""}}};
    // Any other value, such as 0, leaves the nature group out.
    if (nature == 1515) g.push_back({1515, {""}});
    if (nature == 1512) g.push_back({1512, {""}});
    if (nature == 1513) g.push_back({1513, {"", "", ""}});
    int32_t n = 0;
    for (const ActeEssai& a : actes) {
      // The same number serves as act number and as occurrence in 1600, 1610 and 2020, so the
      // three groups of an act line up.
      const std::string p = std::to_string(++n);
      g.push_back({1600, {p, "1610", p, "", "", "", "", "", "", "", "", ""}});
      // The date has 12 characters, the length CalculerSMG cuts dates to, so it must come back
      // unchanged on a correction line. The rate is always 70; the computation uses the amounts as
      // given and does not derive them from it.
      g.push_back({1610,
                   {p, "202612010000", "0", a.code, "", a.honoraires, a.qualificatif, "100", "1",
                    "0", a.honoraires, a.amo, "70", a.amo, "", ""}});
      g.push_back({2020, {p, a.amo}});
    }
    facture(g);
  }
  // Number, code, fee, qualifier, base, rate and AMO amount. An empty qualifier shows as two
  // spaces in a row, as in "1 C 5200  4200 70 4200".
  std::string ligne(int32_t o) const {
    return champ(1610, o, 1) + " " + champ(1610, o, 4) + " " + champ(1610, o, 6) + " " +
           champ(1610, o, 7) + " " + champ(1610, o, 12) + " " + champ(1610, o, 13) + " " +
           champ(1610, o, 14);
  }
  // A copy of the used bytes, so that it can still be compared after the zone has been changed.
  std::vector<uint8_t> zone() const {
    return std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  }
};

// Both schemes go through the same checks by way of a function pointer. In each case that adds a
// line, the fees still add up to the old total: in the second, 4000 + 5000 + 1000 = 10000.
TEST_F(SoinsGratuits, the_agreement_covers_what_the_amo_does_not_with_one_line_and_fees_come_down) {
  struct Cas {
    const char* pec;
    int32_t (*calcul)(int64_t);
    std::vector<ActeEssai> actes;
    std::vector<std::string> lignes;  // act lines after the computation
    const char* regime;
    const char* caisse;
  };
  // "80,00" also shows that a decimal comma is read. In the first APIAS case the fee of 5200 is
  // the AMO amount of 4200 plus the 1000 by which 6000 exceeds the agreement.
  const std::vector<Cas> cas = {
      // 120.00 over fees 100.00 and AMO 70.00: a line of 30.00, the fees at their AMO amounts.
      {"120.00",
       CalculerSMG,
       {{"C", "5000", "3500"}, {"C", "5000", "3500"}},
       {"1 C 3500 L 3500 70 3500", "2 C 3500 L 3500 70 3500", "3 DAP 3000 L 3000 100 3000"},
       "08",
       "835"},
      // 80.00: a line of 10.00; the 20.00 over the agreement stays on the last acts.
      {"80,00",
       CalculerSMG,
       {{"C", "5000", "3500"}, {"C", "5000", "3500"}},
       {"1 C 4000 L 3500 70 3500", "2 C 5000 L 3500 70 3500", "3 DAP 1000 L 1000 100 1000"},
       "08",
       "835"},
      // Acts not reimbursable only: the line stands for them.
      {"120.00",
       CalculerSMG,
       {{"C", "5000", "3500", "N"}, {"C", "5000", "3500", "N"}},
       {"1 C 3500 N 3500 70 3500", "2 C 3500 N 3500 70 3500", "3 SGA 3000 L 3000 100 3000"},
       "08",
       "835"},
      // Both kinds: a second line of 0 for the acts not reimbursable.
      {"120.00",
       CalculerSMG,
       {{"C", "5000", "3500"}, {"C", "5000", "3500", "N"}},
       {"1 C 3500 L 3500 70 3500", "2 C 3500 N 3500 70 3500", "3 DAP 3000 L 3000 100 3000",
        "4 SGA 0 L 0 100 0"},
       "08",
       "835"},
      // APIAS 50.00 over a fee of 60.00 with 42.00 AMO: "DAT" of 8.00, the fee at 52.00.
      {"50.00",
       CalculerAPIAS,
       {{"C", "6000", "4200"}},
       {"1 C 5200  4200 70 4200", "2 DAT 800  800 100 800"},
       "08",
       "751"},
      // An agreement equal to the AMO amount adds nothing.
      {"42.00", CalculerAPIAS, {{"C", "6000", "4200"}}, {"1 C 6000  4200 70 4200"}, "08", "751"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.pec) + " " + c.regime + "/" + c.caisse);
    // The SMG cases need group 1515, because the agreement amount is read back from it below.
    facture_actes(c.actes, c.regime, c.caisse, "0300", c.calcul == CalculerSMG ? 1515 : 0);
    flux("AMO", "Montant_PEC", c.pec);
    EXPECT_EQ(c.calcul(0), 1);
    std::vector<std::string> lignes;
    // Reads up to the first missing occurrence, so a line too many fails the comparison just as a
    // missing one does.
    for (int32_t o = 1; KOB_Struct_exists(1610, o, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
         ++o)
      lignes.push_back(ligne(o));
    EXPECT_EQ(lignes, c.lignes);
    const std::size_t n = c.lignes.size();
    // Skipped for the case where the agreement equals the AMO amount, which adds no line.
    if (n > c.actes.size()) {
      // The correction's index entry and amount group, dated like the acts.
      const std::string p = std::to_string(c.actes.size() + 1);
      EXPECT_EQ(champ(1600, static_cast<int32_t>(c.actes.size()) + 1, 2), "1610");
      EXPECT_EQ(champ(2020, static_cast<int32_t>(c.actes.size()) + 1, 1), p);
      EXPECT_EQ(champ(1610, static_cast<int32_t>(c.actes.size()) + 1, 2), "202612010000");
    }
    if (c.calcul == CalculerSMG) {
      EXPECT_EQ(champ(1420, 1, 1), "1");
      std::string pec = c.pec;
      // Dropping the separator turns "120.00" into 12000 hundredths. This needs two decimals in
      // each case text, and a text without a separator would make erase throw.
      pec.erase(pec.find_first_of(".,"), 1);
      EXPECT_EQ(champ(1515, 1, 1), pec);
    }
  }
}

// APIAS must leave the zone byte for byte as it was. SMG has already written its supporting
// document and amount when it stops, so there only the missing second act line is checked.
TEST_F(SoinsGratuits, amo_amounts_above_the_agreement_stop_act_definition) {
  facture_actes({{"C", "6000", "4200"}}, "08", "751", "1234", 0);
  flux("AMO", "Montant_PEC", "30.00");
  const std::vector<uint8_t> avant = zone();
  EXPECT_EQ(CalculerAPIAS(0), 0);
  EXPECT_EQ(zone(), avant);
  const auto e = erreurs();
  EXPECT_EQ(e.at("Erreur/Message"), "Montant de PEC APIAS inférieur au montant remboursable AMO");

  // Clears the APIAS report, so the message read next can only come from the SMG run.
  effacer_erreurs();
  facture_actes({{"C", "6000", "4200"}});
  flux("AMO", "Montant_PEC", "30.00");
  EXPECT_EQ(CalculerSMG(0), 0);
  EXPECT_EQ(KOB_Struct_exists(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  EXPECT_EQ(erreurs().at("Erreur/Message"),
            "Montant de PEC SMG inférieur au montant remboursable AMO");
}

// Without a user, a readable number gives 1, the word for "no amount" gives 0 in SMG, and anything
// else, the empty text included, gives -1 with a report.
TEST_F(SoinsGratuits, an_unattended_agreement_amount_is_taken_refused_or_absent) {
  struct Cas {
    const char* texte;
    bool smg;
    int32_t attendu;
    double montant;
  };
  // "neant" and "Néant" cover both spellings of the word. In the APIAS scheme it has no special
  // meaning and is refused like "abc".
  const std::vector<Cas> cas = {{"12,5", true, 1, 12.5},   {"Néant", true, 0, 0},
                                {"neant", true, 0, 0},     {"abc", true, -1, 0},
                                {"", true, -1, 0},         {"Néant", false, -1, 0},
                                {"99.99", false, 1, 99.99}};
  // Reports are collected one per case and read together after the loop, so this list must stay in
  // step with `cas`.
  std::vector<std::string> gardes;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    // Converted to code page 1252 because Saisir compares the accented letter as that single byte.
    flux("AMO", "Montant_PEC", essai_regles::vers_w1252(c.texte).c_str());
    // Starts at -1 to show that the amount is set to 0 even when the call refuses the text.
    double m = -1;
    const int32_t r = c.smg ? SMG_SaisirMontantPEC(0, &m, actes_par().c_str())
                            : APIAS_SaisirMontantPEC(0, &m, actes_par().c_str());
    EXPECT_EQ(r, c.attendu);
    EXPECT_DOUBLE_EQ(m, c.montant);
    gardes.push_back(garder_erreurs());
  }
  const auto e = relire(gardes);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].texte);
    if (cas[i].attendu == -1) {
      EXPECT_EQ(e[i].at("Erreur/Message"),
                std::string("Champ de donnée PEC ") + (cas[i].smg ? "SMG" : "APIAS") + " invalide");
    } else {
      EXPECT_EQ(e[i].count("Erreur/Message"), 0U);
    }
  }
  // The command parameter's 11th character makes the dialog unattended as well.
  essai_regles::monde().mode = 0;
  // Ten digits put the "H" at index 10.
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "%s", "0123456789H");
  flux("AMO", "Montant_PEC", "abc");
  double m = 0;
  EXPECT_EQ(SMG_SaisirMontantPEC(0, &m, actes_par().c_str()), -1);
  // The parameter is global; left in place it would keep later dialog tests from opening their
  // dialog.
  szParam_KOB[0] = '\0';
}

// "No amount" returns before any act is touched, so the fee stays at 5000 and the qualifier empty,
// while group 1420 is already written.
TEST_F(SoinsGratuits, without_an_agreement_amount_the_invoice_goes_on_with_a_warning) {
  facture_actes({{"C", "5000", "3500"}});
  flux("AMO", "Montant_PEC", "NEANT");
  EXPECT_EQ(CalculerSMG(0), 1);
  EXPECT_EQ(champ(1420, 1, 1), "1");
  EXPECT_EQ(ligne(1), "1 C 5000  3500 70 3500");
  EXPECT_EQ(signalements(), "Pas de montant de PEC SMG");
  // An invalid unattended value stops, with group 1420 set.
  facture_actes({{"C", "5000", "3500"}});
  flux("AMO", "Montant_PEC", "x");
  EXPECT_EQ(CalculerSMG(0), 0);
  EXPECT_EQ(champ(1420, 1, 1), "1");
}

// The steps share one act file, so each setting holds until it is overwritten: the 35.00 stays in
// force through the three forced-code steps, and a code list must be emptied before the next step.
TEST_F(SoinsGratuits, forced_codes_and_sgs_acts) {
  // K of Table30 forces a line of the uncovered part even when it is 0.
  facture_actes({{"K", "5000", "3500"}});
  // Equal to the AMO amount, so the uncovered part is 0 and only the forcing can add a line.
  flux("AMO", "Montant_PEC", "35.00");
  EXPECT_EQ(CalculerSMG(0), 1);
  EXPECT_EQ(ligne(2), "2 DAP 0 L 0 100 0");
  // Retrait_code takes it out and notes the forcing letter Z; Ajout_code puts C in.
  facture_actes({{"K", "5000", "3500"}});
  // K stands second in the list, so the search must go past the first separator.
  flux("SMG", "Retrait_code", "X+K");
  EXPECT_EQ(CalculerSMG(0), 1);
  EXPECT_EQ(KOB_Struct_exists(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  facture_actes({{"C", "5000", "3500"}});
  // Emptied first, so the line added next is due to Ajout_code alone.
  flux("SMG", "Retrait_code", "");
  flux("SMG", "Ajout_code", "A-C");
  EXPECT_EQ(CalculerSMG(0), 1);
  EXPECT_EQ(ligne(2), "2 DAP 0 L 0 100 0");
  flux("SMG", "Ajout_code", "");
  // Only SGS acts: the agreement is spread over their AMO amounts, no line.
  facture_actes({{"SGS", "5000", "3000"}, {"SGS", "5000", "3000"}, {"SGS", "5000", "3000"}});
  flux("AMO", "Montant_PEC", "40.00");
  EXPECT_EQ(CalculerSMG(0), 1);
  // 4000 is used up in act order: 3000 for the first act, the remaining 1000 for the second and 0
  // for the third. The second act's 2020 group must follow its new amount.
  EXPECT_EQ(champ(1610, 1, 14) + " " + champ(1610, 2, 14) + " " + champ(1610, 3, 14) + " " +
                champ(2020, 2, 2),
            "3000 1000 0 1000");
  EXPECT_EQ(KOB_Struct_exists(1610, 4, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // Beside other acts an SGS act is brought to 0.
  facture_actes({{"SGS", "5000", "3000"}, {"C", "5000", "3500"}});
  // The SGS act takes nothing from the agreement, so the line is 5000 - 3500 = 1500 and not what
  // would be left after its 3000.
  flux("AMO", "Montant_PEC", "50.00");
  EXPECT_EQ(CalculerSMG(0), 1);
  EXPECT_EQ(champ(1610, 1, 12) + " " + champ(1610, 1, 14) + " " + champ(2020, 1, 2), "0 0 0");
  EXPECT_EQ(ligne(3), "3 DAP 1500 L 1500 100 1500");
}

// With no spare byte the first appended group is refused; the call must then report it and leave
// the zone as it was.
TEST_F(SoinsGratuits, a_correction_the_zone_cannot_hold_is_reported_and_not_written) {
  facture_actes({{"C", "6000", "4200"}}, "08", "751", "1234", 0);
  flux("AMO", "Montant_PEC", "50.00");
  // The zone's capacity is just what it holds.
  std::vector<uint8_t> z = zone();
  facture_.assign(z.begin(), z.end());
  // The zone is pointed at the vector again because assign may have moved its storage. Capacity
  // and used length are equal, which leaves no room to grow.
  ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), facture_.size(), 0};
  EXPECT_EQ(CalculerAPIAS(0), 0);
  EXPECT_EQ(zone(), z);
  // Tests for a prefix only, since the text goes on with the name of the edit that failed.
  EXPECT_EQ(erreurs().at("Erreur/Message").rfind("Zone facture pleine", 0), 0U);
}

// The same regime and office with different nature groups: 1512 and 1515 rule the scheme out, 1513
// does not. Office 835 with centre 0300 is no APIAS case even without a nature group.
TEST_F(SoinsGratuits, the_apias_scheme_is_regime_08_outside_free_medical_care) {
  struct Cas {
    const char* caisse;
    const char* centre;
    int32_t nature;
    int32_t attendu;
  };
  for (const Cas& c : std::vector<Cas>{{"835", "0300", 0, 0},
                                       {"751", "1234", 0, 1},
                                       {"751", "1234", 1512, 0},
                                       {"751", "1234", 1513, 1},
                                       {"751", "1234", 1515, 0}}) {
    facture_actes({}, "08", c.caisse, c.centre, c.nature);
    EXPECT_EQ(EstNatureAPIAS(), c.attendu) << c.caisse << " " << c.nature;
  }
  // Same office and centre as the accepted case, so the regime alone makes the difference.
  facture_actes({}, "01", "751", "1234", 0);
  EXPECT_EQ(EstNatureAPIAS(), 0);
}

// The right depends on the type asked for, the date and the indicator in group 112.
TEST_F(SoinsGratuits, cmu_and_ame_rights_at_a_date) {
  // One insured person whose complementary organism is the AME's, over 2026.
  const auto droits = [](const char* indicateur) {
    return thelvane::test::zone_essai(
        {{101, {"", "", "", "", "", "", "", "", "", "01", "751", "1234", ""}},
         {104, {"", "", "MARIE"}},
         {107, {"75500017", "O", "", "", "", ""}},
         {108, {"20260101", "20261231"}},
         {112, {"", "", "", "", "", indicateur}}});
  };
  // The two zones differ in that indicator only: empty gives the base right, "C" the complementary
  // one. kDroitAME accepts either, and the unknown type 9 accepts neither.
  const std::vector<uint8_t> base = droits(""), complementaire = droits("C");
  struct Cas {
    uint16_t type;
    int32_t base, complementaire;
  };
  for (const Cas& c :
       std::vector<Cas>{{kDroitAMEB, 1, 0}, {kDroitAMEC, 0, 1}, {kDroitAME, 1, 1}, {9, 0, 0}}) {
    EXPECT_EQ(KOB_Droits_CMUAME(c.type, 20260615, base.data(), base.size()), c.base) << c.type;
    EXPECT_EQ(KOB_Droits_CMUAME(c.type, 20260615, complementaire.data(), complementaire.size()),
              c.complementaire)
        << c.type;
  }
  // The rights of group 108 end on 20261231, so a date in 2027 finds none. No zone at all gives 0
  // as well, and an AME right does not count as CMU.
  EXPECT_EQ(KOB_Droits_CMUAME(kDroitAME, 20270615, base.data(), base.size()), 0);
  EXPECT_EQ(KOB_Droits_CMUAME(kDroitAME, 20260615, nullptr, 0), 0);
  EXPECT_EQ(KOB_Droits_CMUAME(kDroitCMU, 20260615, base.data(), base.size()), 0);
}

// Checks that the installer fills the closing services and that the installed functions work on
// the current invoice.
TEST_F(SoinsGratuits, closing_runs_the_installed_schemes) {
  // Setting the services returns the previous ones. An empty set goes in first, so what is found
  // later can only come from the installer.
  const ServicesClotureFacture avant = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  RegimesPEC_Installer();
  // Puts the previous services back and fetches the installed ones in one step. As this comes
  // before the first assertion, a failure below leaves nothing changed for other tests.
  const ServicesClotureFacture s = ClotureFacture_DefinirServices(avant);
  ASSERT_NE(s.CalculerAPIAS, nullptr);
  facture_actes({{"C", "6000", "4200"}}, "08", "751", "1234", 0);
  flux("AMO", "Montant_PEC", "50.00");
  EXPECT_EQ(s.EstNatureAPIAS(), 1);
  EXPECT_EQ(s.CalculerAPIAS(), 1);
  EXPECT_EQ(champ(1610, 2, 4), "DAT");
}

}  // namespace

namespace {

// Runs the same entry with a user: unattended mode is off and a screenless shell answers the
// dialogs from prepared replies.
class SoinsGratuitsDialogue : public SoinsGratuits {
 protected:
  void SetUp() override {
    SoinsGratuits::SetUp();
    essai_regles::monde().mode = 0;
    // Gives the dialog a limit of five seconds, so a reply that does not fit should not hold the
    // test for good.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    // The shell is a member of the fixture, so the previous one must be back in place before the
    // fixture is destroyed.
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    SoinsGratuits::TearDown();
  }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// An unreadable text shows 0 and the typed value wins, OK without typing takes the value from the
// file, and cancelling returns 0 with the amount at 0.
TEST_F(SoinsGratuitsDialogue, the_user_types_the_agreement_amount_or_cancels) {
  struct Cas {
    const char* texte;  // Montant_PEC of the act file
    const char* reponse;
    bool smg;
    int32_t attendu;
    double montant;
    double propose;  // the value the dialog shows
  };
  // A reply names the dialog title, then optional field values, then the button. 800 is the
  // identifier Saisir gives the amount field.
  const std::vector<Cas> cas = {
      {"abc", "Valeur de la Prise en Charge SMG|800=80.00|OK", true, 1, 80.0, 0},
      {"12.50", "Valeur de la Prise en Charge APIAS|OK", false, 1, 12.5, 12.5},
      {"12.50", "Valeur de la Prise en Charge APIAS|Annuler", false, 0, 0, 12.5},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.reponse);
    flux("AMO", "Montant_PEC", c.texte);
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(c.reponse))
      coquille_.ajouter_reponse_dialogue(t, r);
    double m = -1;
    int32_t largeur = 0, hauteur = 0;
    // Starts at -1, which no case expects, so the test fails if the open dialog was never looked
    // at.
    double propose = -1;
    Dlg_Position champ{};
    const int32_t r = essai_dialogue::sur_travailleur(
        coquille_,
        [&] {
          return c.smg ? SMG_SaisirMontantPEC(0, &m, actes_par().c_str())
                       : APIAS_SaisirMontantPEC(0, &m, actes_par().c_str());
        },
        [&] {
          // These values are taken while the dialog is open; after the call it may no longer hold
          // them.
          largeur = Dlg_Largeur();
          hauteur = Dlg_Hauteur();
          Dlg_LireNombre(0, &propose);
          champ = Dlg_LirePosition('N', 0);
        });
    EXPECT_EQ(r, c.attendu);
    EXPECT_DOUBLE_EQ(m, c.montant);
    EXPECT_EQ(largeur, 120);
    EXPECT_EQ(hauteur, 44);
    EXPECT_DOUBLE_EQ(propose, c.propose);
    // Position and size repeat the numbers set in Saisir and must be changed together with them.
    EXPECT_EQ(champ.x, 66);
    EXPECT_EQ(champ.y, 6);
  }
}

}  // namespace
