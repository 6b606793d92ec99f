// The rules across lines over the test norm: the same-day rules of an invoice (PROD240,
// PROD580A, PROD580, PROD600) and the association rules (PROD137, PROD590, PROD648, PROD649,
// PROD650, PROD653), one table of cases per rule. The acts ZBAA001 to ZBAA005 of the norm hold the
// procedures, categories, incompatible and compatible acts these rules compare (see actes.txt).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reglementation.h"
#include "norme_test.h"
#include "regles_test.h"

namespace {

using regles::test::Norme;
using regles::test::verifierErreur;

// The concepts 1 to 3 of the norm take the values these rules read from 2024.
const Date JOUR(2024, 6, 3), VEILLE(2024, 6, 2);

// Elements go in as written, and that order counts: PROD240 searches for the modifiers in the
// order of the line under control.
ListeCodes L(std::initializer_list<const char*> valeurs) {
  ListeCodes l;
  for (const char* v : valeurs) l.ajouterElement(Code(v));
  return l;
}

// An act-coding line of the tests.
struct Ligne {
  // The line numbers that a case expects in `prestations` refer to this value. It is not the index
  // of the line in the invoice, which counts from 0 and is what PROD600 takes as `position`.
  long numero;
  const char* acte;
  // The fields from here on have defaults, so a case spells out only what differs. Initialisation
  // is positional: to change `numeroPS`, a case must also write the activity, the association code
  // and the modifiers before it.
  const char* activite = "1";
  const char* codeAssociation = "";
  ListeCodes modificateurs = {};
  const char* numeroPS = "PS1";
  Date date = JOUR;
};

// Turns a description into a real line. The caller owns the result: `facture` hands it on to the
// invoice, while `Association` keeps it in its own vector.
std::unique_ptr<LigneCCAM> ligne(const Ligne& d) {
  auto l = std::make_unique<LigneCCAM>();
  l->copyNumero(Nombre(d.numero));
  l->copyDate(d.date);
  l->copyActe(Code(d.acte));
  l->copyActivite(Code(d.activite));
  l->copyCodeAssociation(Code(d.codeAssociation));
  l->copyModificateurs(d.modificateurs);
  l->copyNumeroPS(Code(d.numeroPS));
  return l;
}

// The lines enter the invoice in the order of the table, so the first one has index 0 whatever its
// number. The invoice takes ownership of each line.
std::unique_ptr<Facture> facture(const std::vector<Ligne>& lignes) {
  auto f = std::make_unique<Facture>();
  for (const Ligne& d : lignes) f->ajouterLigne(ligne(d));
  return f;
}

// An association holding the lines as given (the rules do not check that they go together).
struct Association {
  // The association receives bare pointers to these lines, so they must outlive it. Members are
  // destroyed in reverse order of declaration, so declaring `lignes` first makes the association
  // go before its lines.
  std::vector<std::unique_ptr<LigneCCAM>> lignes;
  std::unique_ptr<AssociationCCAM> association;
  explicit Association(const std::vector<Ligne>& donnees) {
    for (const Ligne& d : donnees) lignes.push_back(ligne(d));
    association = std::make_unique<AssociationCCAM>(Nombre(1), *lignes[0]->lireDate(), *lignes[0]->lireActivite(),
                                                    *lignes[0]->lireNumeroPS());
    for (auto& l : lignes) association->ajouterLigne(l.get());
  }
};

// A breach and a failed call are told apart by two fields. In the tables a raised rule goes with
// status 0, and VOD_ERR_ABSENT goes with a null `regle`, meaning that the error must stay unset.
struct Cas {
  const char* quoi;
  std::function<uint16_t(Reglementation&, Erreur&)> appliquer;
  uint16_t statut;
  const char* regle;  // the rule raised, or null
  std::vector<regles::test::Valeur> valeurs = {};
  // Line numbers expected in the error. PROD240 and PROD600 give 0 for the line under control and
  // then the number of the other line, as in {0, 3}; the association rules that compare two acts
  // give both numbers, as in {1, 3}.
  std::vector<long> prestations = {};
};

// The fixture shares one norm among the tests of the suite and runs their tables through
// `verifier`. Each test builds its `Reglementation` on the norm's reader, so the norm has to exist
// before the first test and be deleted after the last.
class Lignes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norme_ = new Norme(); }
  static void TearDownTestSuite() {
    delete norme_;
    norme_ = nullptr;
  }
  // One `Reglementation` serves the whole table, but each case starts with a new `Erreur`, so a
  // breach raised by one case cannot satisfy or spoil the next. EXPECT is used instead of ASSERT
  // so that the remaining cases still run after a failure, and the trace names the case concerned.
  static void verifier(const std::vector<Cas>& cas) {
    Reglementation r(norme_->lecture.get());
    for (const Cas& c : cas) {
      SCOPED_TRACE(c.quoi);
      Erreur e;
      EXPECT_EQ(c.appliquer(r, e), c.statut);
      if (c.regle == nullptr)
        EXPECT_FALSE(e.estRenseigne()) << e.code.lireValeur() << " " << e.detail.lireValeur();
      else
        verifierErreur(e, c.regle, c.valeurs, c.prestations);
    }
  }
  static Norme* norme_;
};

Norme* Lignes::norme_ = nullptr;

// The rule of an association built from `lignes`.
template <class Regle>
std::function<uint16_t(Reglementation&, Erreur&)> sur(std::vector<Ligne> lignes, Regle regle) {
  // The lines and the rule are captured by value because the returned function runs after the
  // arguments of `sur` are gone. The association is rebuilt at each call and destroyed before
  // `verifier` looks at the error, so the error has to hold its own copies of what it reports.
  return [=](Reglementation& r, Erreur& e) {
    Association a(lignes);
    return regle(r, *a.association, e);
  };
}

// This rule needs only a code, a date and a grid, so the cases call it without an invoice or an
// association. A code that the norm does not know is the breach itself here and comes with status
// 0, unlike the unknown acts of other tables, which give VOD_ERR_ABSENT.
TEST_F(Lignes, prod137_a_declared_unforeseen_association_code_is_known_for_the_grid) {
  auto prod = [](const char* code, long grille) {
    return [=](Reglementation& r, Erreur& e) { return r.appliquerProd137(Code(code), JOUR, Nombre(grille), e); };
  };
  verifier({
      {"a known code of grid 1", prod("1", 1), 0, nullptr},
      {"an unknown code", prod("9", 1), 0, "PROD137", {"9"}},
      {"a grid without history for the code", prod("2", 2), 0, "PROD137", {"2"}},
      {"a grid the code does not have", prod("3", 2), 0, "PROD137", {"3"}},
      {"no code", prod("", 1), 0, nullptr},
      {"a blank code", prod(" ", 1), 0, nullptr},
  });
}

TEST_F(Lignes, prod240_a_modifier_that_may_not_be_repeated_on_two_acts_of_one_practitioner_the_same_day) {
  // The control of line 1 (AAFA001) against the invoice: E, J, K, U and Z may not be repeated,
  // F may.
  auto prod = [](ListeCodes mods, std::vector<Ligne> autres) {
    return [=](Reglementation& r, Erreur& e) {
      // The line under control is part of the invoice too, with the same act, day, practitioner
      // and modifiers. The rule must not match it with itself; the case of the same act under
      // activity 4 shows that lines with an equal act code are passed over.
      std::vector<Ligne> lignes{{1, "AAFA001", "1", "", mods}};
      lignes.insert(lignes.end(), autres.begin(), autres.end());
      const auto f = facture(lignes);
      return r.appliquerProd240(Code("AAFA001"), JOUR, mods, Code("PS1"), *f, e);
    };
  };
  verifier({
      {"another act of the practitioner with the modifier",
       prod(L({"J"}), {{2, "BACA008", "1", "", L({"K", "J"})}}), 0, "PROD240", {"AAFA001", "BACA008", "J"}, {0, 2}},
      {"the first modifier that is found, in the line's order",
       prod(L({"K", "J"}), {{2, "BACA008", "1", "", L({"J"})}, {3, "HBGD035", "1", "", L({"K"})}}), 0, "PROD240",
       {"AAFA001", "HBGD035", "K"}, {0, 3}},
      {"another practitioner", prod(L({"J"}), {{2, "BACA008", "1", "", L({"J"}), "PS2"}}), 0, nullptr},
      {"the same act", prod(L({"J"}), {{2, "AAFA001", "4", "", L({"J"})}}), 0, nullptr},
      {"another day", prod(L({"J"}), {{2, "BACA008", "1", "", L({"J"}), "PS1", VEILLE}}), 0, nullptr},
      {"a modifier that may be repeated", prod(L({"F"}), {{2, "BACA008", "1", "", L({"F"})}}), 0, nullptr},
      {"no modifier", prod(L({}), {{2, "BACA008", "1", "", L({"J"})}}), 0, nullptr},
      {"an unknown modifier", prod(L({"X"}), {{2, "BACA008", "1", "", L({"X"})}}), vod::VOD_ERR_ABSENT, nullptr},
  });
}

TEST_F(Lignes, prod240_skips_lines_that_are_not_act_coding_lines) {
  Reglementation r(norme_->lecture.get());
  auto f = facture({{1, "AAFA001", "1", "", L({"J"})}});
  // The plain line has the day and practitioner of the line under control, so neither of these
  // filters discards it before its type matters.
  auto plain = std::make_unique<LigneActe>();
  plain->copyNumero(Nombre(2));
  plain->copyDate(JOUR);
  plain->copyNumeroPS(Code("PS1"));
  f->ajouterLigne(std::move(plain));
  Erreur e;
  EXPECT_EQ(r.appliquerProd240(Code("AAFA001"), JOUR, L({"J"}), Code("PS1"), *f, e), 0);
  EXPECT_FALSE(e.estRenseigne());
}

TEST_F(Lignes, prod580A_and_prod580_a_complementary_act_needs_a_principal_act_the_same_day) {
  struct Question {
    const char* acte;
    Date date;
    uint16_t statut;
    bool reponse;
  } questions[] = {
      {"ZBAA004", JOUR, 0, true},             // type 1, concept 1 from 2024
      {"ZBAA001", JOUR, 0, false},            // type 0
      {"YYYY010", Date(2023, 12, 31), 0, false},  // concept 1 of 2020 holds no type 1
      {"ZZZZ999", JOUR, vod::VOD_ERR_ABSENT, false},
  };
  Reglementation r(norme_->lecture.get());
  for (const Question& q : questions) {
    // Starting from 'O' makes the false answers meaningful: the rule must have changed the value,
    // and that includes the unknown act, where it also returns VOD_ERR_ABSENT.
    Booleen reponse('O');
    EXPECT_EQ(r.appliquerProd580A(Code(q.acte), q.date, reponse), q.statut) << q.acte;
    EXPECT_EQ(reponse.lireValeur(), q.reponse) << q.acte;
  }
  auto prod = [](std::vector<Ligne> autres) {
    return [=](Reglementation& r, Erreur& e) {
      std::vector<Ligne> lignes{{1, "ZBAA004"}};
      lignes.insert(lignes.end(), autres.begin(), autres.end());
      const auto f = facture(lignes);
      return r.appliquerProd580(Code("ZBAA004"), JOUR, *f, e);
    };
  };
  verifier({
      {"alone on its day", prod({}), 0, "PROD580", {"ZBAA004"}},
      {"beside an isolated act", prod({{2, "ZBAA001"}}), 0, nullptr},
      {"beside an isolated act of another practitioner and activity", prod({{2, "AAFA001", "4", "", {}, "PS9"}}), 0,
       nullptr},
      {"the isolated act on the previous day", prod({{2, "ZBAA001", "1", "", {}, "PS1", VEILLE}}), 0, "PROD580",
       {"ZBAA004"}},
      {"beside another complementary act only", prod({{2, "YYYY010"}}), 0, "PROD580", {"ZBAA004"}},
      {"the same act twice", prod({{2, "ZBAA004"}}), 0, "PROD580", {"ZBAA004"}},
      {"an unknown act first ends the search", prod({{2, "ZZZZ999"}, {3, "ZBAA001"}}), 0, "PROD580", {"ZBAA004"}},
  });
}

TEST_F(Lignes, prod600_an_incompatible_act_on_the_invoice_the_same_day) {
  // ZBAA001 lists ZBAA002 as incompatible; ZBAA002 lists itself.
  auto prod = [](const char* acte, uint16_t position, std::vector<Ligne> lignes) {
    return [=](Reglementation& r, Erreur& e) {
      const auto f = facture(lignes);
      return r.appliquerProd600(Code(acte), JOUR, position, *f, e);
    };
  };
  verifier({
      {"the incompatible act, another practitioner",
       prod("ZBAA001", 0, {{1, "ZBAA001"}, {2, "ZBAA003"}, {3, "ZBAA002", "4", "", {}, "PS2"}}), 0, "PROD600",
       {"ZBAA001", "ZBAA002"}, {0, 3}},
      {"on another day", prod("ZBAA001", 0, {{1, "ZBAA001"}, {2, "ZBAA002", "1", "", {}, "PS1", VEILLE}}), 0,
       nullptr},
      {"an act incompatible with itself", prod("ZBAA002", 1, {{1, "ZBAA003"}, {2, "ZBAA002"}, {3, "ZBAA002"}}), 0,
       "PROD600", {"ZBAA002", "ZBAA002"}, {0, 3}},
      {"the line under control is skipped", prod("ZBAA002", 0, {{1, "ZBAA002"}}), 0, nullptr},
      {"no incompatible act", prod("ZBAA003", 0, {{1, "ZBAA003"}, {2, "ZBAA001"}}), 0, nullptr},
      {"an unknown act", prod("ZZZZ999", 0, {{1, "ZZZZ999"}}), vod::VOD_ERR_ABSENT, nullptr},
  });
}

TEST_F(Lignes, prod590_acts_of_one_procedure_in_an_association) {
  // Procedures: ZBAA001 PROC001 and PROC002, ZBAA002 PROC001, ZBAA003 PROC002. Categories of
  // activity 1: 10, 11, 10 (concept 3 from 2024: 10, 11); activity 4: 12.
  auto prod = [](std::vector<Ligne> lignes) {
    return sur(lignes, [](Reglementation& r, AssociationCCAM& a, Erreur& e) { return r.appliquerProd590(a, e); });
  };
  verifier({
      {"two pairs with categories apart: the last raised is kept",
       prod({{1, "ZBAA001", "4"}, {2, "ZBAA002"}, {3, "ZBAA003"}}), 0, "PROD590A", {"ZBAA001", "ZBAA003"}, {1, 3}},
      {"categories that go together, the first act without association code",
       prod({{1, "ZBAA001"}, {2, "ZBAA002"}}), 0, "PROD590B", {"ZBAA001", "ZBAA002"}, {1, 2}},
      {"the first act with an association code", prod({{1, "ZBAA001", "1", "1"}, {2, "ZBAA002"}}), 0, nullptr},
      {"a 590B after 590As replaces them and ends the scan",
       prod({{1, "ZBAA001", "4"}, {2, "ZBAA002"}, {3, "ZBAA001"}, {4, "ZBAA003"}}), 0, "PROD590B",
       {"ZBAA002", "ZBAA001"}, {2, 3}},
      {"no common procedure", prod({{1, "ZBAA002"}, {2, "ZBAA003"}}), 0, nullptr},
      {"before concept 3 has values", prod({{1, "ZBAA001", "1", "", {}, "PS1", Date(2023, 6, 1)}, {2, "ZBAA002", "1", "", {}, "PS1", Date(2023, 6, 1)}}),
       0, "PROD590A", {"ZBAA001", "ZBAA002"}, {1, 2}},
      {"one act", prod({{1, "ZBAA001"}}), 0, nullptr},
      {"an unknown act", prod({{1, "ZBAA001"}, {2, "ZZZZ999"}}), vod::VOD_ERR_ABSENT, nullptr},
  });
}

TEST_F(Lignes, prod648_prod649_prod650_and_prod653_association_codes) {
  // PROD648 concerns an association of one act only; with two acts the codes are left to the other
  // rules.
  auto p648 = [](std::vector<Ligne> l) {
    return sur(l, [](Reglementation& r, AssociationCCAM& a, Erreur& e) { return r.appliquerProd648(a, e); });
  };
  auto p649 = [](std::vector<Ligne> l) {
    return sur(l, [](Reglementation& r, AssociationCCAM& a, Erreur& e) { return r.appliquerProd649(a, e); });
  };
  auto p650 = [](std::vector<Ligne> l) {
    return sur(l, [](Reglementation& r, AssociationCCAM& a, Erreur& e) { return r.appliquerProd650(a, e); });
  };
  // PROD653 is the counterpart of PROD650: the first line has a code although the pairs are
  // foreseen, and the error carries that code instead of the acts. A failed read has the opposite
  // outcome here, a breach with status 0, so code shared by the two rules must keep both results.
  auto p653 = [](std::vector<Ligne> l) {
    return sur(l, [](Reglementation& r, AssociationCCAM& a, Erreur& e) { return r.appliquerProd653(a, e); });
  };
  // Concept 19 (codes that may differ from act to act): 2 and 3. ZBAA003 and ZBAA004 are
  // foreseen with each other; ZBAA005 with neither.
  verifier({
      {"648: a lone act with a code", p648({{4, "ZBAA001", "1", "1"}}), 0, "PROD648", {"ZBAA001"}, {4}},
      {"648: a lone act without code", p648({{4, "ZBAA001"}}), 0, nullptr},
      {"648: two acts raise nothing whatever the codes", p648({{1, "ZBAA001", "1", "1"}, {2, "ZBAA002", "1", "1"}}),
       0, nullptr},
      {"649: a code that may not vary, another later", p649({{1, "ZBAA001", "1", "1"}, {2, "ZBAA002", "1", "1"}, {3, "ZBAA003", "1", "2"}}),
       0, "PROD649", {"ZBAA001", "ZBAA003"}, {1, 3}},
      {"649: the same code that may not vary on all", p649({{1, "ZBAA001", "1", "1"}, {2, "ZBAA002", "1", "1"}}), 0,
       nullptr},
      {"649: codes that may vary on all", p649({{1, "ZBAA001", "1", "2"}, {2, "ZBAA002", "1", "3"}}), 0, nullptr},
      {"649: a code that may vary, then one that may not",
       p649({{1, "ZBAA001", "1", "2"}, {2, "ZBAA002", "1", "1"}}), 0, "PROD649", {"ZBAA001", "ZBAA002"}, {1, 2}},
      {"649: a code that may vary, then none", p649({{1, "ZBAA001", "1", "3"}, {2, "ZBAA002"}}), 0, "PROD649",
       {"ZBAA001", "ZBAA002"}, {1, 2}},
      {"649: no first code, a later one", p649({{1, "ZBAA001"}, {2, "ZBAA002"}, {3, "ZBAA003", "1", "1"}}), 0,
       "PROD649", {"ZBAA001", "ZBAA003"}, {1, 3}},
      {"649: no code at all", p649({{1, "ZBAA001"}, {2, "ZBAA002"}}), 0, nullptr},
      {"649: one line with a code that may not vary", p649({{1, "ZBAA001", "1", "1"}}), 0, nullptr},
      {"649: one line with a code that may", p649({{1, "ZBAA001", "1", "2"}}), 0, nullptr},
      {"650: a pair not foreseen without code", p650({{1, "ZBAA003"}, {2, "ZBAA004"}, {3, "ZBAA005"}}), 0, "PROD650",
       {"ZBAA003", "ZBAA005"}, {1, 3}},
      {"650: foreseen pairs", p650({{1, "ZBAA003"}, {2, "ZBAA004"}}), 0, nullptr},
      {"650: with a first code, never", p650({{1, "ZBAA003", "1", "1"}, {2, "ZBAA005"}}), 0, nullptr},
      {"650: an unknown act", p650({{1, "ZZZZ999"}, {2, "ZBAA003"}}), vod::VOD_ERR_ABSENT, nullptr},
      {"653: a code though every pair is foreseen", p653({{1, "ZBAA003", "1", "1"}, {2, "ZBAA004"}}), 0, "PROD653",
       {"1"}, {1, 2}},
      {"653: a pair not foreseen: the code is due", p653({{1, "ZBAA003", "1", "1"}, {2, "ZBAA005"}}), 0, nullptr},
      {"653: without code, never", p653({{1, "ZBAA003"}, {2, "ZBAA004"}}), 0, nullptr},
      {"653: a lone act, never", p653({{1, "ZBAA003", "1", "1"}}), 0, nullptr},
      {"653: a failed read raises", p653({{1, "ZZZZ999", "1", "1"}, {2, "ZBAA003"}}), 0, "PROD653", {"1"}, {1, 2}},
  });
}

TEST_F(Lignes, prod650_and_prod653_never_both_raise_for_one_association) {
  Reglementation r(norme_->lecture.get());
  // Foreseen acts raise PROD653 when the first line has a code, and nothing otherwise. Acts not
  // foreseen raise PROD650 without a code, and nothing with one. The last entry mixes a foreseen
  // pair with others that are not.
  const std::vector<std::vector<Ligne>> associations = {
      {{1, "ZBAA003"}, {2, "ZBAA004"}},      {{1, "ZBAA003", "1", "1"}, {2, "ZBAA004"}},
      {{1, "ZBAA003"}, {2, "ZBAA005"}},      {{1, "ZBAA003", "1", "1"}, {2, "ZBAA005"}},
      {{1, "ZBAA005", "1", "2"}, {2, "ZBAA003"}, {3, "ZBAA004"}},
  };
  for (const auto& lignes : associations) {
    Association a(lignes);
    // Each rule has its own error, so the final check can tell which of them raised.
    Erreur e650, e653;
    ASSERT_EQ(r.appliquerProd650(*a.association, e650), 0);
    ASSERT_EQ(r.appliquerProd653(*a.association, e653), 0);
    EXPECT_FALSE(e650.estRenseigne() && e653.estRenseigne());
  }
}

TEST_F(Lignes, the_rules_trace_their_breaches) {
  // Must be in place before the rules run, since the checks below read what they wrote meanwhile.
  vod::test::TraceCapturee trace;
  Reglementation r(norme_->lecture.get());
  Erreur e;
  const auto f = facture({{1, "ZBAA001"}, {2, "ZBAA002"}});
  EXPECT_EQ(r.appliquerProd600(Code("ZBAA001"), JOUR, 0, *f, e), 0);
  Association seul({{1, "ZBAA001", "1", "1"}});
  EXPECT_EQ(r.appliquerProd648(*seul.association, e), 0);
  Association paire({{1, "ZBAA003"}, {2, "ZBAA005"}});
  EXPECT_EQ(r.appliquerProd650(*paire.association, e), 0);
  EXPECT_TRUE(trace.contient("Les deux actes incompatibles sont ZBAA001 et ZBAA002 ."));
  // The accented letters are single bytes, so the text must match the encoding in which the rule
  // writes, and the trailing blank is part of it.
  EXPECT_TRUE(trace.contient("L'acte ZBAA001 contient un code association renseign\xE9 \xE0 tort "));
  EXPECT_TRUE(trace.contient("Les deux actes dont l'association n'est pas pr\xE9vue sont ZBAA003 et ZBAA005"));
  // The exit line shows 0x0000 although this call raised PROD650: a breach goes into the error,
  // not into the status.
  EXPECT_TRUE(trace.contient("Reglementation::appliquerProd650 << OUT : cr = 0x0000"));
}

}  // namespace
