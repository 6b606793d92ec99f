// The CCAM controls against the test double of actrulesosx: the complete control's request read
// back by the zone decoder, its answers (forcings applied, diagnostics forced or refused, other
// statuses) scripted, the reports caught at the bridge's message box; the modifier F and fee
// overrun checks with the framework's answers and the other subsystems' doubles.
#include "controle_ccam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "parcours_soins_regles.h"
#include "profils.h"
#include "requetes_vod_essai_test.h"
#include "services_pont.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;

// What the doubles saw and answer.
struct Doubles {
  std::vector<std::string> boites;  // "title|text" of each report shown
  int32_t forcer = 0;               // DemanderForcageRegleVOD's answer
  // One entry for each question asked, as "diagnostic rank/rule number|text".
  std::vector<std::string> questions;
  int64_t base = 0;
  // Kept apart from the base, so that a test can tell "no base obtained" from a base of 0.
  int32_t base_obtenue = 0;
  int32_t acte_dentaire = 0;
  int32_t tabldent = 0;
};
// A global because the services are plain function pointers: the lambdas installed in SetUp cannot
// capture, and reach the recorded values through it.
Doubles d;

// Puts recording doubles in place of the message box and the four services for each test and
// restores the former ones afterwards, so that a control's reports, questions and effects on the
// state word can be checked one by one.
class ControleCCAM : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    // Cleared for each test; tests that loop over cases set or reset it again themselves.
    d = Doubles{};
    ErreursKOB_ReinitialiserPourTests();
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      d.boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    // The former tables are kept in members because TearDown has to put them back, whatever the
    // test did.
    pont_avant_ = Pont_DefinirServices(pont);
    ServicesControleCCAM s;
    s.DemanderForcageRegleVOD = [](int64_t, const char* texte, int32_t numero, int32_t regle,
                                   uint64_t) {
      d.questions.push_back(std::to_string(numero) + "/" + std::to_string(regle) + "|" + texte);
      return d.forcer;
    };
    s.BaseRemboursementCCAM = [](int32_t, int32_t, const uint8_t*, uint64_t, int64_t* base) {
      *base = d.base;
      return d.base_obtenue;
    };
    s.Facture_AActeDentaire = [] { return d.acte_dentaire; };
    s.TablDent_ActeDentaire = [](const char*) { return d.tabldent; };
    services_avant_ = ControleCCAM_DefinirServices(s);
    EtatRegles() = 0;
    Mode_KOB = 0x20;  // the forcing questions are the double's: no box before them
    // A fund other than 0 is needed by every test that expects a request, as the control refuses
    // without one.
    profil("PS", "Caisse", "75");
  }
  void TearDown() override {
    EXPECT_EQ(zones_en_cours(), 0);
    ControleCCAM_DefinirServices(services_avant_);
    Pont_DefinirServices(pont_avant_);
    EtatRegles() = 0;
    Mode_KOB = 0;
    EssaiVOD::TearDown();
  }
  // Resets the framework's double between the cases of a loop, so that each case can expect its
  // own call count and read its request as call 0.
  void nouveau_cas() { symbole<void (*)()>("ActrulesEssai_Reinitialiser")(); }
  std::string brut(int32_t i) {
    uint64_t n = 0;
    const uint8_t* z = symbole<const uint8_t* (*)(int32_t, uint64_t*)>("ActrulesEssai_AppelZone")(i, &n);
    // Built with its length, since the zone is binary and may hold zero bytes; a call that does
    // not exist gives "".
    return z == nullptr ? "" : std::string(reinterpret_cast<const char*>(z), n);
  }
  // The rule codes of the 3530 groups of a request, joined by ' ', each with its act number.
  static std::string forcages_envoyes(const std::string& requete) {
    const auto* z = reinterpret_cast<const uint8_t*>(requete.data());
    std::string codes;
    for (int32_t o = 1;; ++o) {
      const uint8_t *acte = nullptr, *code = nullptr;
      uint64_t la = 0, lc = 0;
      // The first missing occurrence ends the walk. Two codes on act 1 read "1:A 1:B".
      if (KOB_Find_field(3530, o, 1, z, requete.size(), &acte, &la) == 0) break;
      KOB_Find_field(3530, o, 2, z, requete.size(), &code, &lc);
      codes += (codes.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(acte), la) +
               ":" + std::string(reinterpret_cast<const char*>(code), lc);
    }
    return codes;
  }
  // An invoice of `n` acts of group 1610, each with its CCAM detail, ended by its totals.
  void facture_actes(int32_t n) {
    // Field 5 of 1120 holds convention 1 and field 6 specialty 01, with flags 0 in 1100.
    std::vector<GroupeEssai> g = {{1100, {"", "0"}}, {1120, {"", "", "", "", "1", "01"}}};
    for (int32_t i = 1; i <= n; ++i) {
      // The same number serves as field 1 of the 1600, as the occurrence of 1610 it points to and
      // as the act line's own number, so the three agree.
      const std::string k = std::to_string(i);
      g.push_back({1600, {k, "1610", k}});
      g.push_back({1610, {k, "20261214"}});
      g.push_back({2100, {"", "AAFA001"}});
    }
    g.push_back({1910, {"T"}});
    std::vector<uint8_t> z;
    for (const auto& groupe : g) {
      const auto o = thelvane::test::zone_essai({groupe});
      z.insert(z.end(), o.begin(), o.end());
    }
    // The spare room lets the forcings be inserted in place, as they would be in an invoice being
    // built.
    facture_.assign(z.size() + 65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    // Points into facture_, which must therefore not be resized until the control has run.
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  }
  // Passes the invoice being built itself, so noter_forcage takes its length again after each
  // forcing written.
  int32_t controler() { return ControleCompletCCAM(0, ZoneFacture.donnees, ZoneFacture.utilise); }
  // The forcing group (rule number, letter) of act i's block, "" when it has none.
  static std::string forcage_acte(int32_t i) {
    const uint8_t* z = ZoneFacture.donnees;
    const uint64_t u = ZoneFacture.utilise;
    const uint64_t debut = KOB_Find_struct(1600, i, z, u);
    // For the last act there is no next 1600 and its offset lies at or past the length, so the
    // 1910 gives the smaller value and ends the block.
    const uint64_t fin = std::min(KOB_Find_struct(1600, i + 1, z, u), KOB_Find_struct(1910, 1, z, u));
    const uint8_t *r = nullptr, *l = nullptr;
    uint64_t lr = 0, ll = 0;
    // Searches the act's block alone, where its forcing is occurrence 1 whichever act it is.
    if (KOB_Find_field(2000, 1, 1, z + debut, fin - debut, &r, &lr) == 0) return "";
    KOB_Find_field(2000, 1, 2, z + debut, fin - debut, &l, &ll);
    return std::string(reinterpret_cast<const char*>(r), lr) + ":" +
           std::string(reinterpret_cast<const char*>(l), ll);
  }

  ServicesPont pont_avant_;
  ServicesControleCCAM services_avant_;
};

// Tries the two conditions of the control's first guard in turn, then checks that neither led to a
// call or a report.
TEST_F(ControleCCAM, passes_without_a_call_when_the_framework_is_absent_or_the_controls_off) {
  facture_actes(1);
  EXPECT_EQ(controler(), 1);  // not loaded
  charger();
  Configuration_Reglages().ccam = 0;
  EXPECT_EQ(controler(), 1);
  EXPECT_EQ(nombre_appels(), 0);
  EXPECT_TRUE(d.boites.empty());
}

TEST_F(ControleCCAM, refuses_at_once_when_the_practitioner_s_fund_is_not_set) {
  charger();
  facture_actes(1);
  // Replaces the fund set by SetUp; everything else is in order, so the refusal can come from
  // nothing but the fund.
  profil("PS", "Caisse", "0");
  EXPECT_EQ(controler(), 0);
  EXPECT_EQ(nombre_appels(), 0);
  ASSERT_EQ(d.boites.size(), 1u);
  const std::string attendu =
      "Erreur de paramétrage du PS|La caisse du PS n'a pas été définie"_w1252.c_str();
  EXPECT_EQ(d.boites[0], attendu);
}

TEST_F(ControleCCAM, each_act_block_ends_with_its_classes_then_its_codes_and_the_fund_closes_it) {
  charger();
  facture_actes(2);
  profil("VOD", "Outrepasse", "A+B");
  // Three forcings for two acts: 1 names an act, 3 has no 1600 and 0 is below the first number.
  repondre("ControleComplet", 0,
           {{2000, {"1", "5 applique"}}, {2000, {"3", "X"}}, {2000, {"0", "Y"}}});
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  EXPECT_EQ(controler(), 1);
  ASSERT_EQ(nombre_appels(), 1);
  // Sector and coverage read 0 for this invoice, and the fund set as 75 is expected as 075. The
  // groups added to act 1 must come before the second 1600, and those of act 2 before 1910.
  EXPECT_EQ(appel(0).requete,
            "1100||0\n1120|||||1|01\n"
            "1600|1|1610|1\n1610|1|20261214\n2100||AAFA001\n3470|1|0|0\n3530|1|A\n3530|1|B\n"
            "1600|2|1610|2\n1610|2|20261214\n2100||AAFA001\n3470|2|0|0\n3530|2|A\n3530|2|B\n"
            "1910|T\n3500|075");
  // The applied forcing lands on the act it names; numbers naming no act are ignored.
  EXPECT_EQ(forcage_acte(1), "1:5");
  EXPECT_EQ(forcage_acte(2), "");
  // One 2000 group was added: 3 bytes for its head and 2 for each of its one-character fields, 7
  // in all.
  EXPECT_EQ(ZoneFacture.utilise, avant.size() + 3 + 2 + 2);
}

// The rows cover both bits set, where TC3 wins and the other bits go; a code already listed, which
// is not doubled; BC1 added alone and after a list with mixed separators; and a word without
// either bit, which is left as it was.
TEST_F(ControleCCAM, the_rules_state_word_adds_one_code_and_keeps_only_its_bit) {
  struct Cas {
    const char* outrepasse;
    int32_t etat;
    const char* envoyes;
    int32_t etat_apres;
  } cas[] = {
      {"", 0x100 | 0x200 | 0x02, "1:TC3", 0x100},
      {"TC3", 0x100, "1:TC3", 0x100},
      {"", 0x200 | 0x01, "1:BC1", 0x200},
      {"A-B,C", 0x200, "1:A 1:B 1:C 1:BC1", 0x200},
      {"", 0x01, "", 0x01},
  };
  charger();
  facture_actes(1);
  for (const auto& c : cas) {
    nouveau_cas();
    repondre("ControleComplet", 0, {});
    profil("VOD", "Outrepasse", c.outrepasse[0] ? c.outrepasse : nullptr);
    // Set again for each case because the previous control may have rewritten the word.
    EtatRegles() = c.etat;
    EXPECT_EQ(controler(), 1);
    ASSERT_EQ(nombre_appels(), 1);
    EXPECT_EQ(forcages_envoyes(brut(0)), c.envoyes) << c.outrepasse << " " << c.etat;
    EXPECT_EQ(EtatRegles(), c.etat_apres) << c.outrepasse << " " << c.etat;
  }
}

TEST_F(ControleCCAM, a_forced_diagnostic_records_its_own_forcings_a_refused_one_fails) {
  charger();
  const std::string titre = "Diagnostic Services de Réglementation et de Tarification 1"_w1252.c_str();
  const std::string texte = "Erreur de tarification CCAM :\n>> premier\n>> second\n>> Règle ref. BC1"_w1252.c_str();
  const std::string forcable = "\n(cette règle peut être forcée)"_w1252.c_str();
  // The double's answer is also the expected result: forcing the single diagnostic gives 1,
  // refusing it gives 0.
  for (const int32_t forcer : {1, 0}) {
    nouveau_cas();
    // Built anew in each pass, since the forced pass writes a 2000 into the invoice.
    facture_actes(2);
    d = Doubles{};
    d.forcer = forcer;
    // Diagnostic 1 owns the forcing of act 2; the one behind it belongs to no diagnostic.
    repondre("ControleComplet", 0xD121,
             {{2000, {"2", "F"}}, {3520, {"BC1", "O", "premier", "second"}}, {2000, {"1", "G"}}});
    EXPECT_EQ(controler(), forcer);
    ASSERT_EQ(d.questions.size(), 1u);
    // Diagnostic 1, and rule 1 taken from the third character of "BC1". The text lacks the line
    // saying that the rule can be forced, which is added to the report alone.
    EXPECT_EQ(d.questions[0], "1/1|" + texte);
    EXPECT_EQ(forcage_acte(2), forcer ? "2:F" : "");
    // The forcing of act 1 comes after the last 3520 and is dropped in both passes.
    EXPECT_EQ(forcage_acte(1), "");
    if (forcer) {
      EXPECT_TRUE(d.boites.empty());
    } else {
      ASSERT_EQ(d.boites.size(), 1u);
      // Reported as the act-coding framework's error of that rule number.
      EXPECT_EQ(d.boites[0], titre + " [R0001]|" + texte + forcable);
    }
  }
}

TEST_F(ControleCCAM, a_diagnostic_that_cannot_be_forced_is_reported_with_its_empty_lines) {
  charger();
  facture_actes(1);
  // The first diagnostic has no fields 3 and 4, which must show as empty lines. The second has a
  // reference too short for a rule number, and its report shows that the loop goes on after a
  // refusal.
  repondre("ControleComplet", 0xD122, {{3520, {"R12", "N"}}, {3520, {"T", "N", "a", "b"}}});
  EXPECT_EQ(controler(), 0);
  EXPECT_TRUE(d.questions.empty());
  ASSERT_EQ(d.boites.size(), 2u);
  // The expected text stops at the R, ahead of the accented letter, and so needs no conversion.
  EXPECT_NE(d.boites[0].find("|Erreur de tarification CCAM :\n>> \n>> \n>> R"), std::string::npos);
  // The title carries the diagnostic's rank, here 2.
  EXPECT_NE(d.boites[1].find("Tarification 2|"), std::string::npos);
}

TEST_F(ControleCCAM, any_other_status_is_reported_as_the_framework_s_error) {
  charger();
  facture_actes(1);
  // A status outside the three the answer reader handles, so the control reports it itself, in a
  // single box.
  sans_reponse("ControleComplet", 0xD640);
  EXPECT_EQ(controler(), 0);
  EXPECT_EQ(d.boites.size(), 1u);
}

// Checks the sizing over many acts, with numbers of one to three digits: 300 acts with 5 codes
// make 1500 groups 3530 and 300 groups 3470, and the closing 3500 must still fit.
TEST_F(ControleCCAM, three_hundred_acts_with_five_codes_each_fit_the_request) {
  charger();
  facture_actes(300);
  profil("VOD", "Outrepasse", "AAA+BBB+CCC+DDD+EEE");
  repondre("ControleComplet", 0, {});
  EXPECT_EQ(controler(), 1);
  ASSERT_EQ(nombre_appels(), 1);
  const std::string r = brut(0);
  const auto* z = reinterpret_cast<const uint8_t*>(r.data());
  EXPECT_EQ(KOB_Struct_exists(3530, 1500, z, r.size()), 1);
  EXPECT_EQ(KOB_Struct_exists(3530, 1501, z, r.size()), 0);
  EXPECT_EQ(KOB_Struct_exists(3470, 300, z, r.size()), 1);
  EXPECT_EQ(KOB_Find_struct(3500, 1, z, r.size()) < r.size(), true);
}

// A digit in third place gives the number, as in "BC1"; otherwise the first letter decides, as in
// "B-X". "T3" is too short for either and gives 0.
TEST(RegleVOD, rule_number_of_a_reference) {
  const std::pair<const char*, int32_t> cas[] = {
      {"BC1", 1},        {"TC1234", 1234}, {"B-X", 0x3C00}, {"CXX", 0x1C00},
      {"R--", 0x2C00},   {"TAB", 0x4C00},  {"ZZZ", 0xFF00}, {"T3", 0},
      {"", 0},
  };
  for (auto [reference, numero] : cas) EXPECT_EQ(RegleVOD_Numero(reference), numero) << reference;
  EXPECT_EQ(RegleVOD_Numero(nullptr), 0);
}

TEST_F(ControleCCAM, modifier_f_needs_a_holiday_a_sunday_or_a_saturday) {
  struct Cas {
    const char* date;
    // The column gives the number of framework calls expected. A Sunday still costs one, because
    // the holiday is asked before the weekday is tested; an act without F costs none.
    std::vector<std::string> modificateurs;  // fields 6 to 9 of 2100
    const char* ferie;                       // TB08-1 answer ("" none)
    int32_t attendu;
    int32_t appels;
  } cas[] = {
      {"20261213", {"", "", "F", ""}, "N", 1, 1},  // Sunday
      {"20261214", {"", "", "F", ""}, "N", 0, 1},  // Monday
      {"20261214", {"F", "", "", ""}, "", 0, 1},   // no answer
      {"20261225", {"", "", "", "F"}, "O", 1, 1},  // a holiday for the fund
      {"20261212", {"FX", "", "", ""}, "N", 1, 1}, // Saturday
      {"20261214", {"U", "", "", "A"}, "N", 1, 0}, // no modifier F: no question
  };
  charger();
  std::string dates;
  for (const auto& c : cas) {
    nouveau_cas();
    if (c.ferie[0] != '\0')
      repondre("TB08-1", 0, {{3116, {c.ferie}}});
    else
      sans_reponse("TB08-1", 0xD001);
    // Fields 1 to 5 of the 2100 are filled so that the four modifiers fall on fields 6 to 9, the
    // ones the check reads.
    const auto m = c.modificateurs;
    const auto zone = thelvane::test::zone_essai(
        {{1600, {"1", "1610", "1"}}, {1610, {"1", c.date}}, {2100, {"", "AAFA001", "", "1", "0", m[0], m[1], m[2], m[3]}}});
    EXPECT_EQ(Acte_ControlerModificateurF(1610, 1, zone.data(), zone.size()), c.attendu) << c.date;
    EXPECT_EQ(nombre_appels(), c.appels) << c.date;
    if (c.appels == 1) dates += symbole<const char* (*)(int32_t)>("ActrulesEssai_AppelDate")(0);
  }
  // Five dates of eight digits, one per case that asked; the last case has no F and adds nothing.
  EXPECT_EQ(dates, "2026121320261214202612142026122520261212");
}

// Every row has a fee of 6000 over a base of 4000, so the result rests on the flags, the qualifier
// and the exceptions. The one row without a call is flag 0x4, which passes before the indicator is
// asked.
TEST_F(ControleCCAM, a_fee_over_the_base_needs_a_qualifier_or_an_exception) {
  struct Cas {
    const char* nom;
    const char* drapeaux;
    const char* specialite;
    const char* qualificatif;
    bool accident;
    int32_t acte_dentaire, tabldent;
    int32_t attendu, etat, appels;
  } cas[] = {
      {"qualified D", "0", "01", "D", false, 0, 0, 1, 0, 1},
      {"no qualifier", "0", "01", "", false, 0, 0, 0, 0, 1},
      {"two letters", "0", "01", "DA", false, 0, 0, 0, 0, 1},
      {"flag 0x4", "4", "01", "", false, 0, 0, 1, 0, 0},
      {"dentist, CMU", "1", "19", "", false, 1, 0, 1, 0x01, 1},
      {"dentist, CMU, no dental act", "1", "19", "", false, 0, 0, 0, 0, 1},
      {"work accident, dental act", "0", "18", "", true, 0, 1, 1, 0, 1},
      {"work accident, TablDent no", "0", "18", "", true, 0, 0, 0, 0, 1},
      {"work accident, not dentist", "0", "01", "", true, 0, 1, 0, 0, 1},
  };
  charger();
  for (const auto& c : cas) {
    nouveau_cas();
    // A non-zero indicator is needed here: with 0 the act would pass before its base is compared.
    repondre("CCAM-22", 0, {{3118, {"1"}}});
    d.base = 4000;
    d.base_obtenue = 1;
    d.acte_dentaire = c.acte_dentaire;
    d.tabldent = c.tabldent;
    EtatRegles() = 0;
    // Convention 1 keeps the exemption of conventions 2 and 3 out of play.
    std::vector<GroupeEssai> g = {{1100, {"", c.drapeaux}}, {1120, {"", "", "", "", "1", c.specialite}}};
    // The 1513 group opens the path to the dental specialty and TablDent exceptions.
    if (c.accident) g.push_back({1513, {"1"}});
    g.push_back({1600, {"1", "1610", "1"}});
    g.push_back({1610, {"1", "20261214", "", "HBQK002", "", "6000", c.qualificatif}});
    g.push_back({2100, {"", "HBQK002"}});
    std::vector<uint8_t> zone;
    for (const auto& groupe : g) {
      const auto o = thelvane::test::zone_essai({groupe});
      zone.insert(zone.end(), o.begin(), o.end());
    }
    EXPECT_EQ(Acte_ControlerDepassementQualifie(1610, 1, zone.data(), zone.size()), c.attendu)
        << c.nom;
    EXPECT_EQ(EtatRegles(), c.etat) << c.nom;
    EXPECT_EQ(nombre_appels(), c.appels) << c.nom;
  }
  // A base that covers the fee, or none obtained, passes; so does a line other than 1610.
  for (const auto& [base, obtenue] : {std::pair{6000, 1}, std::pair{0, 0}}) {
    d.base = base;
    d.base_obtenue = obtenue;
    const auto zone = thelvane::test::zone_essai(
        {{1100, {"", "0"}}, {1600, {"1", "1610", "1"}},
         {1610, {"1", "20261214", "", "HBQK002", "", "6000", ""}}, {2100, {"", "HBQK002"}}});
    EXPECT_EQ(Acte_ControlerDepassementQualifie(1610, 1, zone.data(), zone.size()), 1);
    // Group 1620 is turned away by the first test, before the zone is read.
    EXPECT_EQ(Acte_ControlerDepassementQualifie(1620, 1, zone.data(), zone.size()), 1);
  }
}

}  // namespace
