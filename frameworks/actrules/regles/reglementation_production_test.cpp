// The regulatory rules of one line over the test norm, one table of cases per rule: the values
// that make the rule raise (its error code, label and override code from the norm's rule table,
// its detail the rule's format filled with its message values), those that pass, and the
// referential's failures it returns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "norme_test.h"
#include "reglementation.h"
#include "regles_test.h"

namespace {

using regles::test::Norme;
using regles::test::regleSource;

// The list keeps the order given, and several rules depend on it: prod136A and prod136B split the
// modifiers by position, prod190 and prod710 report the first failure met. Empty braces give an
// empty list.
ListeCodes L(std::initializer_list<const char*> valeurs) {
  ListeCodes l;
  for (const char* v : valeurs) l.ajouterElement(Code(v));
  return l;
}
// The order is year, month, day, so J(2014, 12, 31) is the last day of 2014.
Date J(unsigned short a, unsigned char m, unsigned char j) { return Date(a, m, j); }
const Code C(const char* c) { return Code(c); }

// The rule's format with its %s filled in order by `valeurs`, as the norm's source gives it.
std::string detailAttendu(const std::string& format, const std::vector<std::string>& valeurs) {
  // Stands apart from the rule's own formatting, so the two can disagree. A format "%s/%s" with
  // the values A and 1 gives "A/1". A %s beyond the last value yields nothing and spare values are
  // dropped, so a row with the wrong number of values shows up as a difference in the detail.
  std::string d;
  std::size_t v = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // On the last character compare sees one character only, which cannot equal "%s", so there is
    // no read past the end.
    if (format.compare(i, 2, "%s") == 0) {
      if (v < valeurs.size()) d += valeurs[v++];
      // Skips the 's'; the loop's own increment then passes the '%' just handled.
      ++i;
    } else {
      d += format[i];
    }
  }
  return d;
}

// One row of a rule's table. The status and the rule are separate expectations: a rule that raises
// still returns 0 and speaks through the Erreur, while a non-zero status goes with a null rule and
// an Erreur left empty.
struct Cas {
  const char* quoi;
  // Holds the rule with its arguments already bound; verifier supplies the Reglementation and the
  // Erreur.
  std::function<uint16_t(Reglementation&, Erreur&)> appliquer;
  uint16_t statut;
  const char* regle;  // the rule raised, or null
  // The default lets rows that raise nothing leave the values out.
  std::vector<std::string> valeurs = {};
};

// The tests share one norm, built before the first of them and deleted after the last, and each
// makes its own Reglementation over it. A test that needs a different norm must build its own, as
// the missing-rule test does, instead of changing this one.
class Production : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norme_ = new Norme(); }
  static void TearDownTestSuite() {
    delete norme_;
    norme_ = nullptr;
  }

  // Runs the rows in order on a single Reglementation, so anything a rule left behind in it would
  // reach the following rows. The checks are EXPECT, so one bad row does not hide the later ones.
  void verifier(const std::vector<Cas>& cas) {
    Reglementation r(norme_->lecture.get());
    for (const Cas& c : cas) {
      // Adds the row's description to the failure messages, which would otherwise all point at the
      // same lines of this loop.
      SCOPED_TRACE(c.quoi);
      // A new Erreur for each row, otherwise a rule raised earlier would make a passing row look
      // as if it had raised.
      Erreur e;
      EXPECT_EQ(c.appliquer(r, e), c.statut);
      // Covers both the rows that pass and those that return a failure status: neither may fill
      // the error. The loop must move on here, since there is no rule name to look up.
      if (c.regle == nullptr) {
        EXPECT_FALSE(e.estRenseigne()) << e.code.lireValeur() << " " << e.detail.lireValeur();
        continue;
      }
      // The expected code, label and indicators are read from the norm's source, so a row names
      // just the rule and its message values.
      const regles::test::RegleSource s = regleSource(c.regle);
      EXPECT_EQ(e.code.lireValeur(), s.code);
      EXPECT_EQ(e.libelle.lireValeur(), s.libelle);
      EXPECT_EQ(e.outrepassable.lireValeur(), s.outrepassable);
      EXPECT_EQ(e.indicateurForcage.lireValeur(), s.indicateur);
      EXPECT_EQ(e.detail.lireValeur(), detailAttendu(s.format, c.valeurs));
    }
  }

  // A question rule: its status and its answer (the answer starts `depart`).
  template <class F>
  std::pair<uint16_t, bool> question(F f, bool depart) {
    Reglementation r(norme_->lecture.get());
    // The starting answer matters because some questions leave it untouched; running with both
    // starts tells a written answer from an inherited one.
    Booleen reponse(depart ? 'O' : 'N');
    // The rule runs before the answer is read on the next line.
    const uint16_t s = f(r, reponse);
    return {s, reponse.lireValeur()};
  }

  static Norme* norme_;
};

// A static data member that is not inline needs this definition outside the class.
Norme* Production::norme_ = nullptr;

// Expected when a code the rule has to look up is unknown, such as the act ZZZZ999.
constexpr uint16_t ABSENT = vod::VOD_ERR_ABSENT;
// Expected when the data exists but has no history at the date asked, such as a day before 2010
// for AAFA001.
constexpr uint16_t HISTORIQUE = vod::VOD_ERR_HISTORIQUE;

// The number of leading modifiers checked depends on the date: four in 2020, three in 2012. E has
// no value in grid 1, so {F, E, J} raises in 2020, but E passes unseen in fifth place then and in
// fourth place in 2012. With no number at the date the rule cannot tell where to stop and returns
// the failure.
TEST_F(Production, prod136A_the_first_tariff_modifiers_have_a_value_in_the_grid) {
  auto prod = [](ListeCodes m, Date d, long grille) {
    // Captures by value because the lambda is stored in the row and runs later in verifier, when
    // the parameters of prod are gone. The same holds for the other tables.
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd136A(m, d, Nombre(grille), e); };
  };
  verifier({
      {"four tariff modifiers from mid-2015: the fifth is not checked", prod(L({"F", "J", "K", "U", "E"}), J(2020, 1, 1), 1), 0, nullptr},
      {"the first without a value", prod(L({"F", "E", "J"}), J(2020, 1, 1), 1), 0, "PROD136A", {"E"}},
      {"three before: the fourth is not checked", prod(L({"F", "J", "K", "E"}), J(2012, 1, 1), 1), 0, nullptr},
      {"a grid the modifier has no value in", prod(L({"J"}), J(2020, 1, 1), 2), 0, "PROD136A", {"J"}},
      {"no modifier", prod(L({}), J(2020, 1, 1), 1), 0, nullptr},
      {"no number of tariff modifiers at the date", prod(L({"E"}), J(2009, 12, 31), 1), HISTORIQUE, nullptr},
  });
}

// The complement of prod136A: it starts where that rule stops. {F, J, K, U, E} in 2020 passes
// there and raises here, since E is fifth and the first four are skipped. {F, E} passes here
// although E has no value, because both places belong to prod136A.
TEST_F(Production, prod136B_the_further_modifiers_have_a_value_in_the_grid) {
  auto prod = [](ListeCodes m, Date d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd136B(m, d, Nombre(1), e); };
  };
  verifier({
      {"the fifth of five", prod(L({"F", "J", "K", "U", "E"}), J(2020, 1, 1)), 0, "PROD136B", {"E"}},
      {"the fourth of four, three tariff modifiers", prod(L({"F", "J", "K", "E"}), J(2012, 1, 1)), 0, "PROD136B", {"E"}},
      {"no more modifiers than the tariff ones", prod(L({"F", "E"}), J(2020, 1, 1)), 0, nullptr},
      {"the further ones have values", prod(L({"F", "J", "K", "U", "Z"}), J(2020, 1, 1)), 0, nullptr},
      {"no number at the date", prod(L({"F", "J", "K", "U", "E"}), J(2009, 12, 31)), HISTORIQUE, nullptr},
  });
}

// The two rules are opposites on the same lookup: ADC raises 170 and passes 220, XYZ does the
// reverse. Both ends of a period are included: ADE still counts as a grouping code on 31 December
// 2014, and DEN starts to on 1 January 2015. An unknown code is an answer here, not a failure
// status.
TEST_F(Production, prod170_and_prod220_the_prestation_and_the_grouping_codes) {
  auto p170 = [](const char* p, Date d) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd170(C(p), d, e); }; };
  auto p220 = [](const char* p, Date d) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd220(C(p), d, e); }; };
  verifier({
      {"170: a grouping code", p170("ADC", J(2020, 1, 1)), 0, "PROD170", {"ADC"}},
      {"170: on the last day of its period", p170("ADE", J(2014, 12, 31)), 0, "PROD170", {"ADE"}},
      {"170: after its period", p170("ADE", J(2015, 1, 1)), 0, nullptr},
      {"170: not a grouping code", p170("XYZ", J(2020, 1, 1)), 0, nullptr},
      {"170: longer than a grouping code", p170("ADCX", J(2020, 1, 1)), 0, nullptr},
      {"220: not a grouping code", p220("XYZ", J(2020, 1, 1)), 0, "PROD220", {"XYZ"}},
      {"220: before its period", p220("DEN", J(2014, 12, 31)), 0, "PROD220", {"DEN"}},
      {"220: in its period", p220("DEN", J(2015, 1, 1)), 0, nullptr},
      {"220: a grouping code", p220("ADC", J(2020, 1, 1)), 0, nullptr},
  });
}

// Pairs are taken in list order and the first that fails is reported: for {E, F, U} in 2016, E
// with F passes, then E with U raises. The two places are not treated alike: an unknown modifier
// in first place returns ABSENT, while in second place it is just not compatible and raises. One
// modifier alone forms no pair, so even J passes.
TEST_F(Production, prod190_modifiers_are_compatible_two_by_two) {
  auto prod = [](ListeCodes m, Date d) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd190(m, d, e); }; };
  verifier({
      {"compatible within their period", prod(L({"F", "U"}), J(2016, 1, 1)), 0, nullptr},
      {"after their period", prod(L({"F", "U"}), J(2020, 1, 1)), 0, "PROD190", {"F", "U"}},
      {"a modifier compatible with none", prod(L({"J", "F"}), J(2020, 1, 1)), 0, "PROD190", {"J", "F"}},
      {"the first pair that fails", prod(L({"E", "F", "U"}), J(2016, 1, 1)), 0, "PROD190", {"E", "U"}},
      {"a single modifier", prod(L({"J"}), J(2020, 1, 1)), 0, nullptr},
      {"none", prod(L({}), J(2020, 1, 1)), 0, nullptr},
      {"an unknown modifier after a known one", prod(L({"F", "X"}), J(2020, 1, 1)), 0, "PROD190", {"F", "X"}},
      {"an unknown modifier first", prod(L({"X", "F"}), J(2020, 1, 1)), ABSENT, nullptr},
  });
}

// The speciality's own date comes first and that of speciality 00 serves when it has none: 01 is
// bound from 31 March 2005, 05 from 1 January 2007. The date itself is included. A nature that is
// unknown or has no dates passes with status 0, not ABSENT.
TEST_F(Production, prod211_act_coding_is_compulsory_from_its_date) {
  auto prod = [](const char* s, const char* p, Date d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd211(C(s), C(p), d, e); };
  };
  verifier({
      {"the day before the date of speciality 00", prod("05", "ACO", J(2006, 12, 31)), 0, nullptr},
      {"on the date of speciality 00", prod("05", "ACO", J(2007, 1, 1)), 0, "PROD211", {"ACO"}},
      {"on the speciality's own date", prod("01", "ACO", J(2005, 3, 31)), 0, "PROD211", {"ACO"}},
      {"before the speciality's own date", prod("01", "ACO", J(2005, 3, 30)), 0, nullptr},
      {"a nature without dates", prod("01", "ATM", J(2020, 1, 1)), 0, nullptr},
      {"an unknown nature", prod("01", "XYZ", J(2020, 1, 1)), 0, nullptr},
  });
}

// For the unknown act ZZZZ999, prod500 raises with status 0 because existence is what it checks,
// whereas prod510 returns ABSENT because it needs the act's dates. The creation and end dates are
// both in force, and an act without an end date stays in force. prod511A accepts the birth date
// itself and writes the act date in its detail as day/month/year.
TEST_F(Production, prod500_to_prod511A_the_act_exists_is_in_force_and_follows_the_birth) {
  auto p500 = [](const char* a) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd500(C(a), e); }; };
  auto p510 = [](const char* a, Date d) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd510(C(a), d, e); }; };
  auto p511 = [](Date d, Date n) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd511A(C("AAFA001"), d, n, e); };
  };
  verifier({
      {"500: a known act", p500("AAFA001"), 0, nullptr},
      {"500: an unknown act", p500("ZZZZ999"), 0, "PROD500", {"ZZZZ999"}},
      {"510: on its end date", p510("LAQK003", J(2019, 12, 31)), 0, nullptr},
      {"510: the day after its end date", p510("LAQK003", J(2020, 1, 1)), 0, "PROD510", {"LAQK003"}},
      {"510: the day before its creation", p510("NZFA010", J(2015, 6, 30)), 0, "PROD510", {"NZFA010"}},
      {"510: on its creation", p510("NZFA010", J(2015, 7, 1)), 0, nullptr},
      {"510: an act without end", p510("AAFA001", J(2030, 1, 1)), 0, nullptr},
      {"510: an unknown act", p510("ZZZZ999", J(2020, 1, 1)), ABSENT, nullptr},
      {"511A: on the birth date", p511(J(2010, 1, 1), J(2010, 1, 1)), 0, nullptr},
      {"511A: the day before", p511(J(2009, 12, 31), J(2010, 1, 1)), 0, "PROD511A", {"AAFA001", "31/12/2009"}},
  });
}

// Each rule raises for a miss at its own level and returns ABSENT for a miss above it: an unknown
// activity raises 530, but makes 540 fail because the phase is looked up beneath it. In 550 the
// modifiers are tested in order, so {J, K} in 2016 reports K after J has passed.
TEST_F(Production, prod530_to_prod550_activity_phase_and_applicable_modifiers) {
  auto p530 = [](const char* a, const char* ac) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd530(C(a), C(ac), e); }; };
  auto p540 = [](const char* a, const char* ac, const char* ph) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd540(C(a), C(ac), C(ph), e); };
  };
  auto p550 = [](ListeCodes m, Date d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd550(C("AAFA001"), C("1"), m, d, e); };
  };
  verifier({
      {"530: an activity of the act", p530("AAFA001", "4"), 0, nullptr},
      {"530: not one", p530("AAFA001", "5"), 0, "PROD530", {"AAFA001", "5"}},
      {"530: an unknown act", p530("ZZZZ999", "1"), ABSENT, nullptr},
      {"540: a phase of the activity", p540("AAFA001", "1", "2"), 0, nullptr},
      {"540: not one", p540("AAFA001", "1", "3"), 0, "PROD540", {"AAFA001", "1", "3"}},
      {"540: a phase of another activity", p540("AAFA001", "4", "1"), 0, "PROD540", {"AAFA001", "4", "1"}},
      {"540: an unknown activity", p540("AAFA001", "7", "0"), ABSENT, nullptr},
      {"550: applicable at the date", p550(L({"J", "K"}), J(2020, 1, 1)), 0, nullptr},
      {"550: not yet applicable", p550(L({"J", "K"}), J(2016, 1, 1)), 0, "PROD550", {"AAFA001", "1", "K"}},
      {"550: none applicable", p550(L({"J"}), J(2012, 1, 1)), 0, "PROD550", {"AAFA001", "1", "J"}},
      {"550: no modifier", p550(L({}), J(2012, 1, 1)), 0, nullptr},
      {"550: no history at the date", p550(L({"J"}), J(2009, 12, 31)), HISTORIQUE, nullptr},
  });
}

// A limit in years is compared with whole years of age: 5 years 6 months passes a maximum of five
// and exactly six years raises. Limits in days are compared with the days, so K can mix a minimum
// of 30 days with a maximum of one year.
TEST_F(Production, prod555_the_age_within_each_modifiers_limits) {
  auto prod = [](ListeCodes m, Date d, Date n) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd555(m, d, n, e); };
  };
  // These dates are 368 days apart, or one year and three days: within K's one year once the days
  // are dropped, beyond Z's 300 days. One age thus exercises both units.
  const Date unAnTroisJours = J(2020, 1, 4), naissance = J(2019, 1, 1);
  verifier({
      {"one year three days against one year: the days are dropped", prod(L({"K"}), unAnTroisJours, naissance), 0, nullptr},
      {"one year three days against 300 days", prod(L({"Z"}), unAnTroisJours, naissance), 0, "PROD555", {"Z"}},
      {"20 days against a minimum of 30 days", prod(L({"K"}), J(2020, 1, 21), J(2020, 1, 1)), 0, "PROD555", {"K"}},
      {"20 days against 300 days", prod(L({"Z"}), J(2020, 1, 21), J(2020, 1, 1)), 0, nullptr},
      {"five years and some days against five years", prod(L({"E"}), J(2020, 7, 1), J(2015, 1, 1)), 0, nullptr},
      {"six years against five", prod(L({"E"}), J(2021, 1, 1), J(2015, 1, 1)), 0, "PROD555", {"E"}},
      {"a modifier without limits", prod(L({"J"}), J(2020, 1, 1), J(1920, 1, 1)), 0, nullptr},
      {"the first modifier out of its limits", prod(L({"J", "Z", "E"}), unAnTroisJours, naissance), 0, "PROD555", {"Z"}},
      {"an unknown modifier", prod(L({"X"}), unAnTroisJours, naissance), ABSENT, nullptr},
      {"no modifier", prod(L({}), unAnTroisJours, naissance), 0, nullptr},
  });
}

// The speciality is first turned into a class, then the class is checked against the act and
// activity. The ways this can fail differ: an unknown speciality raises the rule, one with no
// class at the date returns HISTORIQUE, and a code that is too long returns VOD_ERR_TABLE. The
// detail names the act and activity, not the speciality.
TEST_F(Production, prod670_the_speciality_class_may_perform_the_activity) {
  auto prod = [](const char* a, const char* s) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd670(C(a), C("1"), J(2020, 1, 1), C(s), e); };
  };
  verifier({
      {"class 1B performs HBGD035", prod("HBGD035", "12"), 0, nullptr},
      {"class 1A does not", prod("HBGD035", "01"), 0, "PROD670", {"HBGD035", "1"}},
      {"an unknown speciality raises", prod("HBGD035", "99"), 0, "PROD670", {"HBGD035", "1"}},
      {"a speciality without class at the date", prod("HBGD035", "22"), HISTORIQUE, nullptr},
      {"a speciality code too long", prod("HBGD035", "123"), vod::VOD_ERR_TABLE, nullptr},
      {"an unknown act", prod("ZZZZ999", "12"), ABSENT, nullptr},
  });
}

// The line type chooses the concept to read, 11 for RATTACHEE_1620 and 12 for RATTACHEE_1630.
// NZFA010 satisfies the first and AAFA001 the second, and each is tried under both types, so
// swapping the concepts would fail. A line of type ACTE passes without this check.
TEST_F(Production, prod690A_a_travel_line_attached_to_an_act_that_admits_its_type) {
  auto prod = [](LigneActe::Type t, const char* principal) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd690A(C("DEP"), t, C(principal), J(2020, 1, 1), e); };
  };
  verifier({
      {"type 1, travel code of concept 11", prod(LigneActe::RATTACHEE_1620, "NZFA010"), 0, nullptr},
      {"type 1, another code", prod(LigneActe::RATTACHEE_1620, "AAFA001"), 0, "PROD690A", {"DEP", "AAFA001"}},
      {"type 2, travel code of concept 12", prod(LigneActe::RATTACHEE_1630, "AAFA001"), 0, nullptr},
      {"type 2 ignores concept 11", prod(LigneActe::RATTACHEE_1630, "NZFA010"), 0, "PROD690A", {"DEP", "NZFA010"}},
      {"another type", prod(LigneActe::ACTE, "AAFA001"), 0, nullptr},
      {"an unknown principal act", prod(LigneActe::RATTACHEE_1620, "ZZZZ999"), ABSENT, nullptr},
  });
}

// For prod695 the answer is vrai when the phase has a minimum other than blank or 00. prod696
// depends on the date: AAFA001 has a dental category in 2020 and a blank one in 2012. When the
// lookup fails both leave the caller's answer as it was, so the status must be read before the
// answer.
TEST_F(Production, prod695_and_prod696_the_questions_on_teeth_and_dental_acts) {
  struct Question {
    const char* quoi;
    std::function<uint16_t(Reglementation&, Booleen&)> f;
    uint16_t statut;
    // The answer expected when the run starts from vrai, which is why the ABSENT rows hold true:
    // nothing was written.
    bool reponse;
  } cas[] = {
      {"695: minimum 02", [](Reglementation& r, Booleen& b) { return r.appliquerProd695(C("AAFA001"), C("1"), C("2"), b); }, 0, true},
      {"695: minimum 17", [](Reglementation& r, Booleen& b) { return r.appliquerProd695(C("NZFA010"), C("4"), C("0"), b); }, 0, true},
      {"695: blank", [](Reglementation& r, Booleen& b) { return r.appliquerProd695(C("AAFA001"), C("1"), C("0"), b); }, 0, false},
      {"695: 00", [](Reglementation& r, Booleen& b) { return r.appliquerProd695(C("BACA008"), C("4"), C("0"), b); }, 0, false},
      {"695: an unknown phase leaves the answer", [](Reglementation& r, Booleen& b) { return r.appliquerProd695(C("AAFA001"), C("1"), C("7"), b); }, ABSENT, true},
      {"696: category of concept 4", [](Reglementation& r, Booleen& b) { return r.appliquerProd696(C("AAFA001"), C("1"), J(2020, 1, 1), b); }, 0, true},
      {"696: blank category", [](Reglementation& r, Booleen& b) { return r.appliquerProd696(C("AAFA001"), C("1"), J(2012, 1, 1), b); }, 0, false},
      {"696: an unknown act leaves the answer", [](Reglementation& r, Booleen& b) { return r.appliquerProd696(C("ZZZZ999"), C("1"), J(2020, 1, 1), b); }, ABSENT, true},
  };
  for (const Question& q : cas) {
    // Started vrai, the answer shows whether it was written; started faux, a vrai is written.
    const auto [statut, reponse] = question(q.f, true);
    EXPECT_EQ(statut, q.statut) << q.quoi;
    EXPECT_EQ(reponse, q.reponse) << q.quoi;
    // Rows expecting faux are already proved by the first run, which started from vrai. Rows with
    // a failure status are left out, since their answer would stay at the starting faux.
    if (q.reponse && q.statut == 0) {
      EXPECT_TRUE(question(q.f, false).second) << q.quoi;
    }
  }
}

// prod700 only asks whether there is a tooth, prod702 compares their number with the phase's
// minimum, and prod710 checks each against the phase. A minimum of 17 is not used as a count, as
// one tooth passes it. In 710 the list {21, 12, 11} reports 12, the first refused in list order,
// as the last message value.
TEST_F(Production, prod700_to_prod710_the_teeth_of_the_line) {
  // The act is unknown on purpose: status 0 in both rows shows that prod700 does not look it up.
  auto p700 = [](ListeCodes d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd700(C("ZZZZ999"), C("1"), C("0"), d, e); };
  };
  auto p702 = [](const char* a, const char* ac, const char* ph, ListeCodes d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd702(C(a), C(ac), C(ph), d, e); };
  };
  auto p710 = [](const char* a, const char* ph, ListeCodes d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd710(C(a), C("1"), C(ph), d, e); };
  };
  verifier({
      {"700: no tooth, whatever the act", p700(L({})), 0, "PROD700", {"ZZZZ999", "1", "0"}},
      {"700: a tooth", p700(L({"11"})), 0, nullptr},
      {"702: two teeth against 03", p702("NZFA010", "1", "0", L({"11", "12"})), 0, "PROD702", {"NZFA010", "1", "0"}},
      {"702: three teeth against 03", p702("NZFA010", "1", "0", L({"11", "12", "13"})), 0, nullptr},
      {"702: 00", p702("BACA008", "4", "0", L({})), 0, nullptr},
      {"702: 17", p702("NZFA010", "4", "0", L({"11"})), 0, nullptr},
      {"702: blank", p702("AAFA001", "1", "0", L({})), 0, nullptr},
      {"702: an unknown phase", p702("AAFA001", "1", "9", L({})), ABSENT, nullptr},
      {"710: the first incompatible tooth", p710("AAFA001", "2", L({"21", "12", "11"})), 0, "PROD710", {"AAFA001", "1", "2", "12"}},
      {"710: compatible teeth", p710("AAFA001", "2", L({"21", "22"})), 0, nullptr},
      {"710: an unknown phase", p710("AAFA001", "9", L({"11"})), ABSENT, nullptr},
  });
}

// The minimum is reached on the birthday itself: born 1 June 2002, the patient is refused on 31
// May 2020 and accepted the next day. The maximum counts whole years, so five years and six months
// passes a limit of five and the sixth birthday raises. A phase without a limit accepts a baby of
// one month in 720 and an age of 120 years in 730.
TEST_F(Production, prod720_and_prod730_the_age_within_the_phase_limits) {
  auto p720 = [](const char* a, const char* ph, Date d, Date n) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd720(C(a), C("1"), C(ph), d, n, e); };
  };
  auto p730 = [](const char* a, const char* ph, Date d, Date n) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd730(C(a), C("1"), C(ph), d, n, e); };
  };
  verifier({
      {"720: the day before 18 years", p720("AAFA001", "1", J(2020, 5, 31), J(2002, 6, 1)), 0, "PROD720", {"AAFA001", "1", "1"}},
      {"720: 18 years", p720("AAFA001", "1", J(2020, 6, 1), J(2002, 6, 1)), 0, nullptr},
      {"720: no minimum", p720("AAFA001", "2", J(2020, 6, 1), J(2020, 5, 1)), 0, nullptr},
      {"720: an unknown phase", p720("AAFA001", "9", J(2020, 6, 1), J(2002, 6, 1)), ABSENT, nullptr},
      {"730: five years and some days against five", p730("YYYY010", "0", J(2020, 12, 1), J(2015, 6, 1)), 0, nullptr},
      {"730: six years", p730("YYYY010", "0", J(2021, 6, 1), J(2015, 6, 1)), 0, "PROD730", {"YYYY010", "1", "0"}},
      {"730: no maximum", p730("AAFA001", "2", J(2020, 6, 1), J(1900, 1, 1)), 0, nullptr},
  });
}

// In 760, for an act that is not reimbursable at the date, a base, a theoretical base or a
// qualifier other than N is each enough to raise. In 765 the code O ends the rule before any
// lookup, so even the unknown ZZZZ999 passes with status 0. A date without history also differs:
// 760 returns HISTORIQUE for 2009, while 765 passes in 2016, before its concept begins.
TEST_F(Production, prod760_and_prod765_bases_of_acts_without_or_with_exceptional_reimbursement) {
  auto p760 = [](const char* a, Date d, double base, double theorique, const char* q) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd760(C(a), d, Montant(base), Montant(theorique), C(q), e); };
  };
  auto p765 = [](const char* a, Date d, double base, double theorique, const char* q, const char* code) {
    return [=](Reglementation& r, Erreur& e) {
      return r.appliquerProd765(C(a), d, Montant(base), Montant(theorique), C(q), C(code), e);
    };
  };
  // AAFA001 changes status between these dates: not reimbursable in 2012, so 760 applies, and
  // reimbursable in 2020, so 760 lets the same base of 10 through.
  const Date d2012 = J(2012, 1, 1), d2020 = J(2020, 1, 1);
  verifier({
      {"760: a base of 0.000001 is no base", p760("AAFA001", d2012, 0.000001, 0, "N"), 0, nullptr},
      {"760: a base", p760("AAFA001", d2012, 10, 0, "N"), 0, "PROD760", {"AAFA001"}},
      {"760: a theoretical base", p760("AAFA001", d2012, 0, 5, "N"), 0, "PROD760", {"AAFA001"}},
      {"760: a qualifier other than N", p760("AAFA001", d2012, 0, 0, ""), 0, "PROD760", {"AAFA001"}},
      {"760: a reimbursable act", p760("AAFA001", d2020, 10, 0, ""), 0, nullptr},
      {"760: no history at the date", p760("AAFA001", J(2009, 1, 1), 10, 0, ""), HISTORIQUE, nullptr},
      {"760: an unknown act", p760("ZZZZ999", d2020, 10, 0, ""), ABSENT, nullptr},
      {"765: a base without the code O", p765("AAFA001", d2020, 10, 0, "N", ""), 0, "PROD765", {"AAFA001"}},
      {"765: the code O, whatever the amounts", p765("AAFA001", d2020, 10, 5, "", "O"), 0, nullptr},
      {"765: the code O reads nothing", p765("ZZZZ999", d2020, 10, 5, "", "O"), 0, nullptr},
      {"765: neither base nor qualifier", p765("AAFA001", d2020, 0, 0, "N", ""), 0, nullptr},
      {"765: before the concept's history", p765("AAFA001", J(2016, 1, 1), 10, 0, "N", ""), 0, nullptr},
      {"765: an unknown act", p765("ZZZZ999", d2020, 10, 0, "N", ""), ABSENT, nullptr},
  });
}

// The agreement is needed for AAFA001 in 2016 and no longer in 2020, where even an empty code
// passes.
TEST_F(Production, prod780_an_act_under_prior_agreement_carries_an_accepted_code) {
  auto prod = [](const char* a, Date d, const char* entente) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd780(C(a), d, C(entente), e); };
  };
  std::vector<Cas> cas;
  for (const char* accepte : {"0", "4", "5"}) cas.push_back({accepte, prod("AAFA001", J(2016, 1, 1), accepte), 0, nullptr});
  // 44 checks that the whole code is compared: a test on the first character alone would accept it
  // as 4. The empty code is refused like any other wrong one.
  for (const char* refuse : {"1", "", "44"})
    cas.push_back({refuse, prod("AAFA001", J(2016, 1, 1), refuse), 0, "PROD780", {"AAFA001"}});
  cas.push_back({"an act not under prior agreement", prod("AAFA001", J(2020, 1, 1), ""), 0, nullptr});
  cas.push_back({"an unknown act", prod("ZZZZ999", J(2020, 1, 1), ""), ABSENT, nullptr});
  verifier(cas);
}

// A failed query does not end the rule at once. It behaves like an empty grouping code: ADC
// differs from it, so the rule raises with status 0, and only an empty prestation lets ABSENT
// through. Returning early on failure would break the fourth row.
TEST_F(Production, prod798_the_prestation_is_the_grouping_code_of_the_activity) {
  auto prod = [](const char* a, Date d, const char* p) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd798(C(a), C("1"), d, C(p), e); };
  };
  verifier({
      {"the grouping code", prod("AAFA001", J(2020, 1, 1), "ADC"), 0, nullptr},
      {"another code", prod("AAFA001", J(2020, 1, 1), "ATM"), 0, "PROD798", {"AAFA001", "1", "ATM"}},
      {"the code of the date's history", prod("AAFA001", J(2012, 1, 1), "ATM"), 0, nullptr},
      {"a failed query still raises", prod("ZZZZ999", J(2020, 1, 1), "ADC"), 0, "PROD798", {"ZZZZ999", "1", "ADC"}},
      {"a failed query and an empty prestation", prod("ZZZZ999", J(2020, 1, 1), ""), ABSENT, nullptr},
  });
}

// Walks the line's modifiers, takes the equivalent of each at the date and matches them in order
// with the list sent. U is sent as U in 2016 and as V in 2020; J and K have no equivalent and are
// not expected. The detail shows the line's own modifiers, not the equivalents, so in 2012, when
// one modifier is transmissible, the rule can raise with two identical lists: the second U sent is
// one too many.
TEST_F(Production, prod798A_the_modifiers_sent_to_the_complementary_insurers) {
  auto prod = [](ListeCodes m, ListeCodes oc, Date d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd798A(m, oc, d, e); };
  };
  const Date d2016 = J(2016, 1, 1);
  verifier({
      {"the equivalents in order", prod(L({"F", "U"}), L({"F", "U"}), d2016), 0, nullptr},
      {"one more", prod(L({"F", "U"}), L({"F", "U", "K"}), d2016), 0, "PROD798A", {" F U", " F U K"}},
      {"another order", prod(L({"F", "U"}), L({"U", "F"}), d2016), 0, "PROD798A", {" F U", " U F"}},
      {"none sent", prod(L({"F", "U"}), L({}), d2016), 0, "PROD798A", {" F U", ""}},
      {"modifiers without equivalents, none sent", prod(L({"J", "K"}), L({}), d2016), 0, nullptr},
      {"the equivalent of the date", prod(L({"F", "U"}), L({"F", "V"}), J(2020, 1, 1)), 0, nullptr},
      {"one transmissible modifier before mid-2015", prod(L({"F", "U"}), L({"F"}), J(2012, 1, 1)), 0, nullptr},
      {"the walk ends before the list sent", prod(L({"F", "U"}), L({"F", "U"}), J(2012, 1, 1)), 0, "PROD798A", {" F U", " F U"}},
      {"elements of several characters", prod(L({"F", "U"}), L({"FX", "UVW"}), d2016), 0, "PROD798A", {" F U", " FX UVW"}},
      {"an unknown modifier", prod(L({"X"}), L({}), d2016), ABSENT, nullptr},
      {"no number at the date", prod(L({"F"}), L({"F"}), J(2009, 1, 1)), HISTORIQUE, nullptr},
  });
}

// In 895A only the code 0 leads to reading the act: with 1 even the unknown ZZZZ999 passes, with 0
// it returns ABSENT. In 930 the flat fee must be open in the act's history and valid at the date,
// so CM2 raises in January 2020 and January 2023 but passes in June 2021.
TEST_F(Production, prod890_to_prod930_insurance_radiology_approval_and_flat_fee) {
  auto p890 = [](const char* a, const char* n) { return [=](Reglementation& r, Erreur& e) { return r.appliquerProd890(C(a), C(n), e); }; };
  auto p895 = [](const char* a, const char* ac, const char* ag) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd895A(C(a), C(ac), C(ag), J(2020, 1, 1), e); };
  };
  auto p930 = [](const char* a, const char* f, Date d) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd930(C(a), C(f), d, e); };
  };
  verifier({
      {"890: an allowed nature", p890("AAFA001", "30"), 0, nullptr},
      {"890: another", p890("AAFA001", "13"), 0, "PROD890", {"AAFA001"}},
      {"890: an unknown act", p890("ZZZZ999", "10"), ABSENT, nullptr},
      {"895A: no approval for an act that needs one", p895("AAFA001", "1", "0"), 0, "PROD895A", {"AAFA001", "1"}},
      {"895A: an approval", p895("AAFA001", "1", "1"), 0, nullptr},
      {"895A: an empty code", p895("AAFA001", "1", ""), 0, nullptr},
      {"895A: an activity that needs none", p895("AAFA001", "4", "0"), 0, nullptr},
      {"895A: an approval reads nothing", p895("ZZZZ999", "1", "1"), 0, nullptr},
      {"895A: an unknown act", p895("ZZZZ999", "1", "0"), ABSENT, nullptr},
      {"930: an open flat fee", p930("AAFA001", "CMU", J(2020, 1, 1)), 0, nullptr},
      {"930: before its validity", p930("AAFA001", "CM2", J(2020, 1, 1)), 0, "PROD930", {"AAFA001"}},
      {"930: within it", p930("AAFA001", "CM2", J(2021, 6, 1)), 0, nullptr},
      {"930: after it", p930("AAFA001", "CM2", J(2023, 1, 1)), 0, "PROD930", {"AAFA001"}},
      {"930: a history without flat fees", p930("AAFA001", "CMU", J(2016, 1, 1)), 0, "PROD930", {"AAFA001"}},
      {"930: an unknown act", p930("ZZZZ999", "CMU", J(2020, 1, 1)), ABSENT, nullptr},
  });
}

TEST_F(Production, a_universal_coverage_flat_fee_and_the_lists_as_texts) {
  struct Forfait {
    const char* prestation;
    // A prestation that does not match leaves the answer alone: ATM started from vrai stays vrai,
    // so a caller must start from faux. CM2X matches and CM does not, so characters after the
    // third are ignored but three are needed.
    bool depart, reponse;
  } forfaits[] = {{"CMU", false, true}, {"CM2X", false, true}, {"ATM", false, false}, {"ATM", true, true}, {"CM", false, false}};
  for (const Forfait& f : forfaits) {
    const auto [statut, reponse] =
        question([&](Reglementation& r, Booleen& b) { return r.acteCompatbileCMU(C(f.prestation), b); }, f.depart);
    EXPECT_EQ(statut, 0);
    EXPECT_EQ(reponse, f.reponse) << f.prestation;
  }
  struct Liste {
    ListeCodes codes;
    // Null for the 40-character row, whose expected text is built in the loop.
    const char* texte;
  } listes[] = {{L({}), ""}, {L({"A"}), " A"}, {L({"AB", "CDE", "F"}), " AB CDE F"}, {L({std::string(40, 'M').c_str()}), nullptr}};
  for (const Liste& l : listes) {
    // listerElements hands over the text through this pointer, which frees it at the end of the
    // row.
    std::unique_ptr<char[]> texte;
    // ASSERT stops here on failure, because building a std::string from a null pointer is
    // undefined.
    ASSERT_EQ(Reglementation::listerElements(l.codes, texte), 0);
    // Every element is preceded by a space, the first included, and an empty list gives an empty
    // text. The 40-character element must come through uncut.
    EXPECT_EQ(std::string(texte.get()), l.texte != nullptr ? l.texte : " " + std::string(40, 'M'));
  }
}

TEST_F(Production, both_prod136_rules_trace_under_one_name) {
  // The capture must exist before the rules run to receive their traces.
  vod::test::TraceCapturee trace;
  Reglementation r(norme_->lecture.get());
  Erreur e;
  // A single modifier leaves prod136B nothing to check, so this call provides the OUT line with
  // 0x0000.
  EXPECT_EQ(r.appliquerProd136B(L({"F"}), J(2020, 1, 1), Nombre(1), e), 0);
  EXPECT_EQ(r.appliquerProd136A(L({"F"}), J(2009, 1, 1), Nombre(1), e), HISTORIQUE);
  EXPECT_TRUE(trace.contient("Reglementation::appliquerProd136 >> IN"));
  EXPECT_TRUE(trace.contient("Reglementation::appliquerProd136 << OUT : cr = 0x0000"));
  // 0xD003 is the HISTORIQUE status of the prod136A call, so the two OUT lines come from different
  // rules although the name is the same.
  EXPECT_TRUE(trace.contient("Reglementation::appliquerProd136 << OUT : cr = 0xD003"));
}

TEST_F(Production, a_rule_missing_from_the_rule_table_returns_the_filling_status) {
  // A norm local to this test, with the PROD500 entry renamed so that the lookup finds nothing;
  // the shared one stays intact. It is declared before the Reglementation that reads it, and so is
  // destroyed after it.
  Norme sans(regles::test::normeChangee("t034_informations_regles.txt",
                                         "LIGNE F9:\"PROD500\"", "LIGNE F9:\"PROD501\""));
  Reglementation r(sans.lecture.get());
  Erreur e;
  // The act must be unknown, since the rule table is needed only once the rule raises. The failure
  // to fill the error then replaces the usual 0, and the error stays empty, not half filled.
  EXPECT_EQ(r.appliquerProd500(C("ZZZZ999"), e), vod::VOD_ERR_TABLE);
  EXPECT_FALSE(e.estRenseigne());
}

}  // namespace
