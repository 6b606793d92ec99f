// The rule services over the test norm: filling an error from the rule's row, the verifiability
// of a rule on a line, an association and a session, the forcing indicators, the modification
// counter; and the message formats of a hostile referential.
#include <gtest/gtest.h>

#include <string>

#include "facture.h"
#include "norme_test.h"
#include "regles.h"
#include "regles_test.h"

namespace {

using regles::test::Norme;
using regles::test::regleSource;

TypeListe<Nombre> numeros(std::initializer_list<long> valeurs) {
  TypeListe<Nombre> l;
  for (long v : valeurs) l.ajouterElement(Nombre(v));
  return l;
}

ListeCodes codes(std::initializer_list<const char*> valeurs) {
  ListeCodes l;
  for (const char* v : valeurs) l.ajouterElement(Code(v));
  return l;
}

// Each rule is filled twice, once with lines and once without, and both results must agree. Code,
// label, override code and indicator are compared with the rule's source row, while the expected
// detail is written out in full.
TEST(Regles, fill_an_error_from_the_rule_row_and_its_message_values) {
  Norme n;
  Regles r(n.lecture.get());
  struct Cas {
    const char* regle;
    // An initializer_list does not own its elements: they live as long as `cas` because each row
    // is initialised in place. Copying a row into something that outlives `cas` would leave the
    // list dangling.
    std::initializer_list<regles::ValeurMessage> valeurs;
    std::string detail;
  } cas[] = {
      {"PROD550", {"AAFA001", "1", "K"}, "Acte AAFA001 activite 1 : modificateur K non applicable"},
      {"PROD136A", {"E"}, "Modificateur E sans valeur dans la grille tarifaire"},  // blank indicator
      {"PROD511A", {"AAFA001", "31/12/2009"}, "Acte AAFA001 realise le 31/12/2009 avant la naissance"},
  };
  for (const Cas& c : cas) {
    const regles::test::RegleSource s = regleSource(c.regle);
    Erreur e;
    ASSERT_EQ(r.copierValeurErreur(e, numeros({3, 5}), c.regle, c.valeurs), vod::VOD_OK) << c.regle;
    EXPECT_EQ(e.code.lireValeur(), s.code);
    EXPECT_EQ(e.libelle.lireValeur(), s.libelle);
    EXPECT_EQ(e.outrepassable.lireValeur(), s.outrepassable);
    EXPECT_EQ(e.indicateurForcage.lireValeur(), s.indicateur);
    EXPECT_EQ(e.detail.lireValeur(), c.detail);
    EXPECT_EQ(e.prestations.lireNombreElements(), 2);
    // The first form leaves the lines as they were.
    Erreur sans;
    sans.ecrireUnePrestation(Nombre(8));
    ASSERT_EQ(r.copierValeurErreur(sans, c.regle, c.valeurs), vod::VOD_OK);
    EXPECT_EQ(sans.prestations[0].lireValeur(), 8);
    EXPECT_TRUE(sans == e);
  }
}

// Covers an absent identifier, an overlong one and an empty one; each must give VOD_ERR_TABLE and
// keep the error's earlier content.
TEST(Regles, an_unknown_rule_leaves_the_error_untouched) {
  Norme n;
  Regles r(n.lecture.get());
  vod::test::TraceCapturee trace;
  struct Cas {
    const char* regle;
    uint16_t statut;
  } cas[] = {{"PROD999", vod::VOD_ERR_TABLE}, {"PROD1234567", vod::VOD_ERR_TABLE}, {"", vod::VOD_ERR_TABLE}};
  for (const Cas& c : cas) {
    Erreur e("X1", 'O', numeros({1}), 'A', "avant", "avant");
    EXPECT_EQ(r.copierValeurErreur(e, numeros({2}), c.regle, {"AAFA001"}), c.statut) << c.regle;
    // The right-hand side differs on purpose in its lines, its indicator and its fifth argument,
    // which equality is expected to disregard. Lines and label therefore get their own checks
    // below.
    EXPECT_TRUE(e == Erreur("X1", 'O', numeros({}), ' ', "", "avant"));
    EXPECT_EQ(e.prestations[0].lireValeur(), 1);
    EXPECT_STREQ(e.libelle.lireValeur(), "avant");
  }
  EXPECT_TRUE(trace.contient("Erreur lors de la consultation des informations de la r\xE8gle PROD999"));
  EXPECT_TRUE(trace.contient("Regles::copierValeurErreur << OUT : cr = 0xDFFE"));
}

// Only as many %s as there are values may be filled, and the result must fit the detail. With four
// values, the first format gives "AAFA001 1 2 11" and keeps %n and %x as plain text; in the second
// the detail ends after the fourth value; in the third the cut falls within the 300 y, so AAFA001
// never appears.
TEST(Regles, hostile_message_formats_give_a_bounded_harmless_detail) {
  const std::string avant = "V:\"Acte %s activite %s phase %s : dent %s incompatible\"";
  struct Cas {
    std::string format;
    std::string detail;
  } cas[] = {
      {"%s %s %s %s %n %x", "AAFA001 1 2 11 %n %x"},
      {"%s%s%s%s%s%s%s%s%f%f%f", "AAFA00112" "11"},
      {std::string(300, 'y') + "%s", std::string(regles::TAILLE_DETAIL - 1, 'y')},
  };
  for (const Cas& c : cas) {
    // The norm is rebuilt for each case with the PROD710 message replaced. `avant` has to match
    // the text of the table exactly, or the new format would not reach the rule.
    Norme n(regles::test::normeChangee("t034_informations_regles.txt", avant, "V:\"" + c.format + "\""));
    Regles r(n.lecture.get());
    Erreur e;
    ASSERT_EQ(r.copierValeurErreur(e, "PROD710", {"AAFA001", "1", "2", "11"}), vod::VOD_OK);
    EXPECT_EQ(e.detail.lireValeur(), c.detail);
  }
}

TEST(Regles, a_rule_is_verifiable_unless_a_line_carries_its_reference) {
  Norme n;
  Regles r(n.lecture.get());
  // PROD136A and PROD136B share one reference: blocking it blocks both.
  const std::string ref555 = "CDC555", ref136 = "CDC136";
  Facture f;
  // The three lines share date, activity and practitioner number, so that one association and one
  // session hold the line blocked later on.
  for (int i = 0; i < 3; ++i) {
    auto l = std::make_unique<LigneCCAM>();
    l->copyDate(Date(2020, 1, 1));
    l->copyActivite(Code("1"));
    l->copyNumeroPS(Code("P1"));
    // An empty list is not the same as no list: here the lookup runs and finds nothing, whereas
    // the cleared line further down takes the null branch.
    l->copyReglesNonVerifiables(codes({}));
    f.ajouterLigne(std::move(l));
  }
  f.grouperParAssociations();
  f.grouperParDates();
  // The argument's type picks the overload: association, session or plain list. A failed lookup is
  // reported here and then reads as false.
  auto verifiable = [&](const char* regle, auto& groupe) {
    bool reponse = false;
    EXPECT_EQ(r.estVerifiable(regle, groupe, reponse), vod::VOD_OK);
    return reponse;
  };
  EXPECT_TRUE(verifiable("PROD555", *f.associations()));
  EXPECT_TRUE(verifiable("PROD555", *f.seances()));
  // One line out of three is enough to block the whole group, even with the reference in second
  // place in its list.
  f.ligne(2)->copyReglesNonVerifiables(codes({"CDC700", ref136.c_str()}));
  EXPECT_FALSE(verifiable("PROD136B", *f.associations()));
  EXPECT_FALSE(verifiable("PROD136A", *f.seances()));
  EXPECT_TRUE(verifiable("PROD555", *f.seances()));
  // A line without its list blocks nothing.
  f.ligne(2)->clearReglesNonVerifiables();
  EXPECT_TRUE(verifiable("PROD136A", *f.associations()));

  const ListeCodes ligne = codes({ref555.c_str()});
  vod::test::TraceCapturee trace;
  EXPECT_FALSE(verifiable("PROD555", ligne));
  EXPECT_TRUE(trace.contient("Regle PROD555 (reference = CDC555) v\xE9rifiable = faux"));
  EXPECT_TRUE(verifiable("PROD550", ligne));
  for (const char* inconnue : {"PROD999", "PROD1234567"}) {
    bool reponse = true;
    // `reponse` starts at true so that a failing call which set it to false would show.
    EXPECT_NE(r.estVerifiable(inconnue, ligne, reponse), vod::VOD_OK) << inconnue;
    EXPECT_TRUE(reponse);
  }
  bool reponse = true;
  // Unlike `copierValeurErreur`, these calls return the lookup's status as it is: PROD999 gives
  // VOD_ERR_ABSENT here but VOD_ERR_TABLE when filling an error.
  EXPECT_EQ(r.estVerifiable("PROD1234567", *f.associations(), reponse), vod::VOD_ERR_TABLE);
  EXPECT_EQ(r.estVerifiable("PROD999", *f.seances(), reponse), vod::VOD_ERR_ABSENT);
  EXPECT_TRUE(reponse);
}

TEST(Regles, forcing_indicators_combine_by_exception_first_then_by_priority) {
  Norme n;
  Regles r(n.lecture.get());
  struct Cas {
    const char *nouveau, *present, *resultat;
    uint16_t statut;
  } cas[] = {
      {"A", "B", "A", 0},       // an exception row, against the priorities
      {"B", "A", "B", 0},       // the greater priority
      {"N", "A", "A", 0},
      {"E", "F", "F", 0},       // a tie keeps the indicator present
      {"F", "E", "E", 0},       // F's exception
      {"X", "A", "avant", vod::VOD_ERR_ABSENT},  // no priority: the result untouched
  };
  // The result starts as "avant", so the row for X, which has no priority, proves that a failure
  // writes nothing.
  for (const Cas& c : cas) {
    Code resultat("avant");
    EXPECT_EQ(r.rechercherValeurCombinaisonIndicateurs(Code(c.nouveau), Code(c.present), resultat), c.statut);
    EXPECT_STREQ(resultat.lireValeur(), c.resultat) << c.nouveau << c.present;
  }
  // E and F have equal priority, so both orders answer true. B outranks A here, yet A wins over B
  // in the table above: exceptions affect the combination only, not this comparison.
  struct Priorite {
    const char *a, *b;
    bool reponse;
    uint16_t statut;
  } priorites[] = {{"E", "F", true, 0}, {"F", "E", true, 0}, {"A", "B", false, 0}, {"B", "A", true, 0},
                   {"A", "X", false, vod::VOD_ERR_ABSENT}};
  for (const Priorite& p : priorites) {
    bool reponse = false;
    EXPECT_EQ(r.estIndicateurPrioritaire(Code(p.a), Code(p.b), reponse), p.statut);
    EXPECT_EQ(reponse, p.reponse) << p.a << p.b;
  }
}

TEST(Regles, non_verifiable_references_of_an_overridden_error_and_the_modification_counter) {
  Norme n;
  Regles r(n.lecture.get());
  // The leftover element shows that the search replaces the list: two elements are expected
  // afterwards, not three.
  ListeCodes liste = codes({"reste"});
  EXPECT_EQ(r.rechercherReglesNonVerifiables(Code("MODIF0001"), liste), vod::VOD_OK);
  ASSERT_EQ(liste.lireNombreElements(), 2);
  EXPECT_STREQ(liste[0].lireValeur(), "MODIF0002");
  EXPECT_STREQ(liste[1].lireValeur(), "TARIF0001");
  // An error that blocks no rule is a success with an empty list, so callers need no special case
  // for it.
  EXPECT_EQ(r.rechercherReglesNonVerifiables(Code("E500"), liste), vod::VOD_OK);
  EXPECT_EQ(liste.lireNombreElements(), 0);

  // Starting from 9 proves that the call writes the counter, which is 0 just after being switched
  // on.
  Nombre compteur(9);
  EXPECT_EQ(r.activerVerificationModification(true), vod::VOD_OK);
  EXPECT_EQ(r.lireCompteurModification(compteur), vod::VOD_OK);
  EXPECT_EQ(compteur.lireValeur(), 0);
}

}  // namespace
