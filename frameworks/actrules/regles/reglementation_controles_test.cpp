// The regulatory checks over the test norm: the yes/no checks (an answer, or a status with the
// answer left as it was), the teeth of a phase, the compatibility of two acts and the type of an
// association.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reglementation.h"
#include "norme_test.h"
#include "regles_test.h"
#include "statuts_regles.h"

namespace {

using regles::test::Norme;

const Date JOUR(2024, 6, 3);
// An association keeps references to its key values: they outlive it.
const Code ACTIVITE("1"), PS("PS1");
// The status expected when a code is not in the test norm, such as act ZZZZ999 or modifier X.
constexpr uint16_t ABSENT = vod::VOD_ERR_ABSENT;
constexpr uint16_t AVANT_NAISSANCE = regles::REGLES_ERR_AVANT_NAISSANCE;

ListeCodes L(std::initializer_list<const char*> valeurs) {
  ListeCodes l;
  for (const char* v : valeurs) l.ajouterElement(Code(v));
  return l;
}
Code C(const char* c) { return Code(c); }

// The norm is built once for the suite and shared, while each test makes its own Reglementation
// over it. A test that changed the norm would therefore change what later tests see.
class Controles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norme_ = new Norme(); }
  static void TearDownTestSuite() {
    delete norme_;
    norme_ = nullptr;
  }
  static Norme* norme_;
};

Norme* Controles::norme_ = nullptr;

// Each row pins one outcome, some in pairs a day apart around a limit: coding becomes compulsory
// between 31/12/2006 and 01/01/2007, and an act is refused with a status the day before the birth
// but answered on the birth date itself.
TEST_F(Controles, the_yes_no_checks_answer_or_leave_the_answer_as_it_was) {
  using Check = std::function<uint16_t(Reglementation&, Booleen&)>;
  struct Cas {
    const char* quoi;
    // A lambda holds the call and its arguments, so checks with different parameters fit in one
    // table.
    Check f;
    // 0 is VOD_OK: a refusal is an answer, so rows expecting N still have status 0, and '-' goes
    // with a failure.
    uint16_t statut;
    char reponse;  // 'O', 'N', or '-' for an answer left as it was
  } cas[] = {
      {"Ccam: coding not yet compulsory", [](Reglementation& r, Booleen& b) { return r.appliquerCCcam(C("05"), C("ACO"), Date(2006, 12, 31), b); }, 0, 'O'},
      {"Ccam: coding compulsory", [](Reglementation& r, Booleen& b) { return r.appliquerCCcam(C("05"), C("ACO"), Date(2007, 1, 1), b); }, 0, 'N'},
      {"Ccam: a grouping code", [](Reglementation& r, Booleen& b) { return r.appliquerCCcam(C("05"), C("ADC"), JOUR, b); }, regles::REGLES_ERR_CODE_REGROUPEMENT, '-'},
      {"Age1: within the limits", [](Reglementation& r, Booleen& b) { return r.appliquerCAge1(Date(2019, 1, 1), C("K"), Date(2020, 1, 4), b); }, 0, 'O'},
      {"Age1: above the maximum", [](Reglementation& r, Booleen& b) { return r.appliquerCAge1(Date(2019, 1, 1), C("Z"), Date(2020, 1, 4), b); }, 0, 'N'},
      {"Age1: on the birth date, below the minimum", [](Reglementation& r, Booleen& b) { return r.appliquerCAge1(Date(2020, 1, 1), C("K"), Date(2020, 1, 1), b); }, 0, 'N'},
      {"Age1: the day before the birth", [](Reglementation& r, Booleen& b) { return r.appliquerCAge1(Date(2020, 1, 2), C("K"), Date(2020, 1, 1), b); }, AVANT_NAISSANCE, '-'},
      {"Age1: an unknown modifier", [](Reglementation& r, Booleen& b) { return r.appliquerCAge1(Date(2019, 1, 1), C("X"), Date(2020, 1, 4), b); }, ABSENT, '-'},
      {"Executant: an allowed class", [](Reglementation& r, Booleen& b) { return r.appliquerCExecutant(C("12"), C("HBGD035"), C("1"), JOUR, b); }, 0, 'O'},
      {"Executant: another class", [](Reglementation& r, Booleen& b) { return r.appliquerCExecutant(C("01"), C("HBGD035"), C("1"), JOUR, b); }, 0, 'N'},
      {"Executant: an unknown speciality", [](Reglementation& r, Booleen& b) { return r.appliquerCExecutant(C("99"), C("HBGD035"), C("1"), JOUR, b); }, 0, 'N'},
      {"Assurance: allowed", [](Reglementation& r, Booleen& b) { return r.appliquerCAssurance(C("30"), C("AAFA001"), JOUR, b); }, 0, 'O'},
      {"Assurance: not allowed", [](Reglementation& r, Booleen& b) { return r.appliquerCAssurance(C("13"), C("AAFA001"), JOUR, b); }, 0, 'N'},
      {"Assurance: an unknown act", [](Reglementation& r, Booleen& b) { return r.appliquerCAssurance(C("10"), C("ZZZZ999"), JOUR, b); }, ABSENT, '-'},
      {"Radio: no approval for an act that needs one", [](Reglementation& r, Booleen& b) { return r.appliquerCRadio(C("0"), C("AAFA001"), C("1"), JOUR, b); }, 0, 'N'},
      {"Radio: an approval", [](Reglementation& r, Booleen& b) { return r.appliquerCRadio(C("1"), C("AAFA001"), C("1"), JOUR, b); }, 0, 'O'},
      {"Radio: an activity that needs none", [](Reglementation& r, Booleen& b) { return r.appliquerCRadio(C("0"), C("AAFA001"), C("4"), JOUR, b); }, 0, 'O'},
      {"ForfaitCMU: allowed", [](Reglementation& r, Booleen& b) { Code f("CMU"); return r.appliquerCForfaitCMU(C("AAFA001"), f, Date(2020, 1, 1), b); }, 0, 'O'},
      {"ForfaitCMU: not yet", [](Reglementation& r, Booleen& b) { Code f("CM2"); return r.appliquerCForfaitCMU(C("AAFA001"), f, Date(2020, 1, 1), b); }, 0, 'N'},
      {"Age2: a dental act under the phase's minimum", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2002, 6, 2), C("AAFA001"), C("1"), C("1"), Date(2020, 6, 1), b); }, 0, 'N'},
      {"Age2: at the minimum", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2002, 6, 1), C("AAFA001"), C("1"), C("1"), Date(2020, 6, 1), b); }, 0, 'O'},
      {"Age2: above the maximum", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(1899, 1, 1), C("AAFA001"), C("1"), C("1"), Date(2020, 6, 1), b); }, 0, 'N'},
      {"Age2: a non-dental act whatever the age", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2020, 5, 1), C("HBGD035"), C("1"), C("0"), Date(2020, 6, 1), b); }, 0, 'O'},
      {"Age2: the day before the birth", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2020, 6, 2), C("AAFA001"), C("1"), C("1"), Date(2020, 6, 1), b); }, AVANT_NAISSANCE, '-'},
      {"Age2: on the birth date", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2020, 6, 1), C("AAFA001"), C("1"), C("1"), Date(2020, 6, 1), b); }, 0, 'N'},
      {"Age2: an unknown phase of a dental act", [](Reglementation& r, Booleen& b) { return r.appliquerCAge2(Date(2002, 6, 1), C("AAFA001"), C("1"), C("7"), Date(2020, 6, 1), b); }, ABSENT, 'O'},
  };
  // Reglementation gets a bare pointer; the fixture's norm owns the reader and must outlive it.
  Reglementation r(norme_->lecture.get());
  for (const Cas& c : cas) {
    // Started both ways, an answer left as it was shows; a written one does not depend on it.
    for (const char depart : {'O', 'N'}) {
      Booleen b(depart);
      EXPECT_EQ(c.f(r, b), c.statut) << c.quoi;
      // For '-' the expected value is the starting one, so both starts must come back unchanged.
      // The Age2 row with an unknown phase expects O from both, since appliquerCAge2 has written O
      // before the phase is looked up.
      EXPECT_EQ(b.lireValeur(), (c.reponse == '-' ? depart : c.reponse) == 'O') << c.quoi << " from " << depart;
    }
  }
}

// ADC makes Prod170 raise its error, which must stop the check. The traces show which rules were
// entered, something the status alone cannot prove.
TEST_F(Controles, a_grouping_code_stops_ccam_before_the_coding_obligation_is_read) {
  vod::test::TraceCapturee trace;
  Reglementation r(norme_->lecture.get());
  // Default-built and not written by this call; the exit trace expected below shows that it reads
  // as faux.
  Booleen b;
  EXPECT_EQ(r.appliquerCCcam(C("05"), C("ADC"), JOUR, b), regles::REGLES_ERR_CODE_REGROUPEMENT);
  // This entry must be found for the next check to mean much: it shows that rule entries do reach
  // the captured trace.
  EXPECT_TRUE(trace.contient("Reglementation::appliquerProd170 >> IN"));
  EXPECT_FALSE(trace.contient("Reglementation::appliquerProd211 >> IN"));
  EXPECT_TRUE(trace.contient("Reglementation::appliquerCCcam << OUT : cr = 0xD110, r\xE9sultat = faux"));
  EXPECT_TRUE(trace.contient("specialite = 05, prestation = ADC, date = 03/06/2024"));
}

// appliquerCDent must answer tooth by tooth in order, and its early exits leave different lists:
// an unknown phase gives N for each tooth, an unknown act nothing, though both return ABSENT.
TEST_F(Controles, cdent_one_answer_per_tooth) {
  // AAFA001 activity 1 is dental from 2015; its phase 2 counts teeth and refuses 11 and 12, its
  // phase 0 does not count them.
  const Date d(2020, 1, 1);
  struct Cas {
    const char* quoi;
    const char* acte;
    const char* phase;
    ListeCodes dents;
    uint16_t statut;
    std::string reponses;  // one O or N per entry appended
  } cas[] = {
      {"one compatible tooth, one not", "AAFA001", "2", L({"22", "11"}), 0, "ON"},
      {"each tooth starts clean", "AAFA001", "2", L({"11", "21", "12", "23"}), 0, "NONO"},
      {"a phase that ignores tooth numbers", "AAFA001", "0", L({"21", "22"}), 0, "NN"},
      {"a non-dental act", "HBGD035", "0", L({"21", "22", "23"}), 0, "NNN"},
      {"an empty tooth list", "AAFA001", "2", L({}), 0, ""},
      {"an unknown phase", "AAFA001", "7", L({"21", "22"}), ABSENT, "NN"},
      {"an unknown act", "ZZZZ999", "0", L({"21"}), ABSENT, ""},
  };
  Reglementation r(norme_->lecture.get());
  for (const Cas& c : cas) {
    // A new list for each row, because the check appends and does not clear.
    TypeListe<Booleen> resultats;
    EXPECT_EQ(r.appliquerCDent(C(c.acte), C("1"), C(c.phase), c.dents, d, resultats), c.statut) << c.quoi;
    // One string compares the number of answers, their order and their values together.
    std::string lues;
    for (uint16_t i = 0; i < resultats.lireNombreElements(); ++i) lues += resultats[i].lireValeur() ? 'O' : 'N';
    EXPECT_EQ(lues, c.reponses) << c.quoi;
  }
  // The answers are appended to what the list already holds, past its first room of 5.
  TypeListe<Booleen> resultats;
  // Four entries already there plus three teeth make seven, so the answers for 11, 22 and 12 are
  // at indexes 4, 5 and 6.
  for (int i = 0; i < 4; ++i) resultats.ajouterElement(Booleen('O'));
  EXPECT_EQ(r.appliquerCDent(C("AAFA001"), C("1"), C("2"), L({"11", "22", "12"}), d, resultats), 0);
  ASSERT_EQ(resultats.lireNombreElements(), 7);
  EXPECT_FALSE(resultats[4].lireValeur());
  EXPECT_TRUE(resultats[5].lireValeur());
  EXPECT_FALSE(resultats[6].lireValeur());
}

// The rows cover the two steps apart and together. ZBAA001 and ZBAA002 under activity 1 share
// PROC001 with categories 10 and 11, which gives 2, then the incompatibility turns it into 4;
// under activity 4 both are in category 12, and the check stops at 3.
TEST_F(Controles, ccompatibilite_of_two_acts) {
  // Procedures: ZBAA001 PROC001 and PROC002, ZBAA002 PROC001, ZBAA003 PROC002; categories of
  // activity 1: 10, 11, 10 (concept 3: 10, 11), of activity 4: 12; ZBAA001 lists ZBAA002 as
  // incompatible.
  struct Cas {
    const char* quoi;
    const char *acte1, *activite1, *ps1, *acte2, *activite2, *ps2;
    // The code goes in as well as out: a 2 or 3 survives when nothing new is found, while 9
    // becomes 1. A failed read leaves even x in place.
    const char* avant;  // the compatibility code before the call
    uint16_t statut;
    const char* compatibilite;
    const char* procedure;
  } cas[] = {
      {"one procedure, categories that go together", "ZBAA001", "1", "P1", "ZBAA003", "1", "P1", "", 0, "2", "PROC002"},
      {"one procedure, the second act incompatible", "ZBAA001", "1", "P1", "ZBAA002", "1", "P1", "", 0, "4", "PROC001"},
      {"one procedure, categories that do not go together", "ZBAA001", "4", "P1", "ZBAA002", "4", "P1", "", 0, "3", "PROC001"},
      {"no common procedure", "ZBAA002", "1", "P1", "ZBAA003", "1", "P1", "", 0, "1", "-"},
      {"other practitioners: no procedure step", "ZBAA001", "1", "P1", "ZBAA003", "1", "P2", "", 0, "1", "-"},
      {"other practitioners, incompatible", "ZBAA001", "1", "P1", "ZBAA002", "1", "P2", "", 0, "4", "-"},
      {"other activities, incompatible", "ZBAA001", "1", "P1", "ZBAA002", "4", "P1", "", 0, "4", "-"},
      {"a 3 already there is kept", "ZBAA001", "1", "P1", "ZBAA003", "1", "P2", "3", 0, "3", "-"},
      {"a 2 already there is kept", "ZBAA002", "1", "P1", "ZBAA003", "1", "P1", "2", 0, "2", "-"},
      {"any other content becomes 1", "ZBAA002", "1", "P1", "ZBAA003", "1", "P1", "9", 0, "1", "-"},
      {"an unknown act in one association", "ZZZZ999", "1", "P1", "ZBAA003", "1", "P1", "x", ABSENT, "x", "-"},
      {"an unknown first act of another association", "ZZZZ999", "1", "P1", "ZBAA003", "1", "P2", "x", ABSENT, "x", "-"},
  };
  Reglementation r(norme_->lecture.get());
  for (const Cas& c : cas) {
    // The "-" is no procedure of the norm, so it shows when the call wrote none.
    Code compatibilite(c.avant), procedure("-");
    EXPECT_EQ(r.appliquerCCompatibilite(C(c.acte1), C(c.activite1), C(c.ps1), C(c.acte2), C(c.activite2), C(c.ps2),
                                        JOUR, compatibilite, procedure),
              c.statut)
        << c.quoi;
    EXPECT_STREQ(compatibilite.lireValeur(), c.compatibilite) << c.quoi;
    EXPECT_STREQ(procedure.lireValeur(), c.procedure) << c.quoi;
  }
}

// The rows reach each type: P and N by the pair scan, D and E when the acts are all dental. In the
// four-line row the N comes from the first two lines, typed before ZBAA001 and ZBAA002 stop the
// scan.
TEST_F(Controles, cassociation_types_the_association) {
  struct Cas {
    const char* quoi;
    std::vector<std::pair<const char*, const char*>> actes;  // act, activity
    uint16_t statut;
    const char* type;  // null: no type
  } cas[] = {
      {"foreseen pair", {{"ZBAA003", "1"}, {"ZBAA004", "1"}}, 0, "P"},
      {"a pair not foreseen", {{"ZBAA003", "1"}, {"ZBAA005", "1"}}, 0, "N"},
      {"a pair of one procedure", {{"ZBAA001", "1"}, {"ZBAA003", "1"}}, 0, "N"},
      {"one dental act", {{"ZBAA005", "1"}}, 0, "D"},
      {"dental acts not foreseen", {{"AAFA001", "1"}, {"ZBAA005", "1"}}, 0, "E"},
      {"incompatible acts", {{"ZBAA001", "1"}, {"ZBAA002", "1"}}, regles::REGLES_ERR_ASSOCIATION_INCOMPATIBLE, nullptr},
      {"incompatible acts after a pair not foreseen",
       {{"ZBAA003", "1"}, {"ZBAA005", "1"}, {"ZBAA001", "1"}, {"ZBAA002", "1"}},
       regles::REGLES_ERR_ASSOCIATION_INCOMPATIBLE, "N"},
      {"an unknown act", {{"ZZZZ999", "1"}, {"ZBAA003", "1"}}, ABSENT, nullptr},
  };
  Reglementation r(norme_->lecture.get());
  for (const Cas& c : cas) {
    // Owns the lines; the association is given raw pointers to them. Declared first, it is
    // destroyed after the association.
    std::vector<std::unique_ptr<LigneCCAM>> lignes;
    for (const auto& [acte, activite] : c.actes) {
      auto l = std::make_unique<LigneCCAM>();
      // size() is read before the push_back below, so the lines are numbered from 1.
      l->copyNumero(Nombre(static_cast<long>(lignes.size() + 1)));
      l->copyDate(JOUR);
      l->copyActe(C(acte));
      l->copyActivite(C(activite));
      // One practitioner for every line, so pairs of one activity go through the shared procedure
      // step.
      l->copyNumeroPS(C("PS1"));
      lignes.push_back(std::move(l));
    }
    // Activity and practitioner are taken from the first line, which lives as long as the vector.
    AssociationCCAM a(Nombre(1), JOUR, *lignes[0]->lireActivite(), *lignes[0]->lireNumeroPS());
    for (auto& l : lignes) a.ajouterLigne(l.get());
    EXPECT_EQ(r.appliquerCAssociation(a), c.statut) << c.quoi;
    // The type is a pointer, null while none is set; the null branches come before the string
    // comparison so that a missing type fails with the row's name.
    if (c.type == nullptr)
      EXPECT_EQ(a.lireTypeAssociation(), nullptr) << c.quoi;
    else if (a.lireTypeAssociation() == nullptr)
      ADD_FAILURE() << c.quoi << ": no type";
    else
      EXPECT_STREQ(a.lireTypeAssociation()->lireValeur(), c.type) << c.quoi;
  }
}

// Two associations feed one captured trace: the single act gives the line with type P, the pair
// gives the compatibility 4 and the error text.
TEST_F(Controles, cassociation_traces_its_type_and_its_failure) {
  vod::test::TraceCapturee trace;
  Reglementation r(norme_->lecture.get());
  std::vector<std::unique_ptr<LigneCCAM>> lignes;
  // ZBAA001 lists ZBAA002 as incompatible; the order matters because only the first act's list is
  // read.
  for (const char* acte : {"ZBAA001", "ZBAA002"}) {
    auto l = std::make_unique<LigneCCAM>();
    l->copyDate(JOUR);
    l->copyActe(C(acte));
    l->copyActivite(C("1"));
    l->copyNumeroPS(C("PS1"));
    lignes.push_back(std::move(l));
  }
  // One line makes no pair, so the type is P, and ZBAA001's category is not dental, so P is not
  // turned into D.
  AssociationCCAM seule(Nombre(1), JOUR, ACTIVITE, PS);
  seule.ajouterLigne(lignes[0].get());
  EXPECT_EQ(r.appliquerCAssociation(seule), 0);
  AssociationCCAM deux(Nombre(2), JOUR, ACTIVITE, PS);
  for (auto& l : lignes) deux.ajouterLigne(l.get());
  EXPECT_EQ(r.appliquerCAssociation(deux), regles::REGLES_ERR_ASSOCIATION_INCOMPATIBLE);
  EXPECT_TRUE(trace.contient("Reglementation::appliquerCAssociation << OUT : cr = 0x0000, type d'association = P"));
  EXPECT_TRUE(trace.contient("Erreur C_Association"));
  // The compatibility call itself succeeds, with cr 0: 4 is a result, and it is
  // appliquerCAssociation that turns it into a failure.
  EXPECT_TRUE(trace.contient("Reglementation::appliquerCCompatibilite << OUT : cr = 0x0000, compatibilite = 4"));
}

}  // namespace
