// Act lines and the invoice: the act-coding line made from a plain one, disengagement, the
// dumps, and the three groupings of the invoice (associations, sessions, per-date groups), the
// attachment of travel lines and the parent act of a plain line.
#include "facture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norme_test.h"
#include "statuts_regles.h"

namespace {

// D1 is the earlier day, so a run D2, D1, D2 shows that groups follow first appearance and not the
// calendar.
const Date D1(2020, 3, 1), D2(2020, 3, 2);

// Sets the three values that open or join an association: date, activity and practitioner number.
// The act is the same by default because grouping does not look at it; tests that read the act
// back give their own.
std::unique_ptr<LigneCCAM> ccam(long numero, const Date& date, const char* activite, const char* ps,
                                const char* acte = "AAFA001") {
  auto l = std::make_unique<LigneCCAM>();
  l->copyNumero(Nombre(numero));
  l->copyDate(date);
  l->copyActivite(Code(activite));
  l->copyNumeroPS(Code(ps));
  l->copyActe(Code(acte));
  return l;
}

// Has no activity and no practitioner number, so that a plain line can be told from an act-coding
// one by the chains that take it. The travel types use the same class and differ here by the type
// alone.
std::unique_ptr<LigneActe> simple(long numero, const Date& date, LigneActe::Type type = LigneActe::ACTE) {
  auto l = std::make_unique<LigneActe>();
  l->fixerType(type);
  l->copyNumero(Nombre(numero));
  l->copyDate(date);
  l->copyPrestation(Code("C"));
  return l;
}

// The line numbers of each element of a chain, in order.
template <class Element>
std::vector<std::vector<long>> chaine(const Element* e) {
  std::vector<std::vector<long>> groupes;
  for (; e != nullptr; e = e->suivante()) {
    // Checks the numbering on the way: with no group collected yet the element must be number 1,
    // with two collected it must be number 3.
    EXPECT_EQ(e->numero().lireValeur(), static_cast<long>(groupes.size() + 1));
    std::vector<long> n;
    // The number is read without a null check, so every line put in a chain by these tests needs
    // one.
    for (const auto* l : e->lignes()) n.push_back(static_cast<long>(l->lireNumero()->lireValeur()));
    groupes.push_back(n);
  }
  return groupes;
}

using Groupes = std::vector<std::vector<long>>;

TEST(LigneActe, an_act_coding_line_made_from_a_plain_line_keeps_its_base_part) {
  LigneActe plain;
  plain.copyNumero(Nombre(3));
  plain.copyDate(D1);
  plain.copyPrestation(Code("ADC"));
  plain.copyPrixUnitaire(Montant(20.5));
  plain.copyBaseRemboursement(Montant(18));
  LigneCCAM l(plain);
  EXPECT_EQ(l.type(), LigneActe::CCAM);
  EXPECT_EQ(l.lireNumero()->lireValeur(), 3);
  // Dates are compared through operator< alone: neither being less than the other means they are
  // equal.
  EXPECT_FALSE(*l.lireDate() < D1);
  EXPECT_FALSE(D1 < *l.lireDate());
  EXPECT_STREQ(l.lirePrestation()->lireValeur(), "ADC");
  EXPECT_DOUBLE_EQ(l.lirePrixUnitaire()->lireValeur(), 20.5);
  EXPECT_DOUBLE_EQ(l.lireBaseRemboursement()->lireValeur(), 18);
  // Act, activity and phase have no counterpart in a plain line, so they start unset rather than
  // empty.
  EXPECT_EQ(l.lireActe(), nullptr);
  EXPECT_EQ(l.lireActivite(), nullptr);
  EXPECT_EQ(l.lirePhase(), nullptr);
  // The values are the line's own: changing the source changes nothing.
  plain.copyPrestation(Code("ATM"));
  EXPECT_STREQ(l.lirePrestation()->lireValeur(), "ADC");
  plain.clearPrestation();
  EXPECT_EQ(plain.lirePrestation(), nullptr);
  EXPECT_EQ(LigneCCAM().type(), LigneActe::CCAM);
  EXPECT_EQ(LigneActe().type(), LigneActe::ACTE);
  // A duplicate is of the line's own kind.
  EXPECT_EQ(l.dupliquer()->type(), LigneActe::CCAM);
  // The cast tests the real class, where type() is a value that fixerType can change. The
  // duplicate is a temporary that lives to the end of the statement, long enough for the cast.
  EXPECT_NE(dynamic_cast<LigneCCAM*>(l.dupliquer().get()), nullptr);
  EXPECT_EQ(dynamic_cast<LigneCCAM*>(plain.dupliquer().get()), nullptr);
}

TEST(LigneActe, disengaging_a_line_reaches_its_association_and_session_when_it_has_them) {
  // Belongs to no invoice and was never grouped, so its association and session are null and must
  // be skipped.
  LigneCCAM seule;
  seule.debrayerService();
  EXPECT_TRUE(seule.topDebrayage());

  Facture f;
  // The two lines differ by activity alone: they open two associations but share one session.
  // Disengaging the second must therefore leave the first association untouched and still reach
  // the session.
  f.ajouterLigne(ccam(1, D1, "1", "P1"));
  f.ajouterLigne(ccam(2, D1, "4", "P1"));
  f.grouperParAssociations();
  f.grouperParDates();
  f.ligne(1)->debrayerService();
  EXPECT_FALSE(f.associations()->topDebrayage());
  EXPECT_TRUE(f.associations()->suivante()->topDebrayage());
  EXPECT_TRUE(f.seances()->topDebrayage());
  EXPECT_FALSE(f.topDebrayage());  // raised when a disengaged line is added
  Facture g;
  auto l = ccam(1, D1, "1", "P1");
  // Here the flag is raised before the line is added, so the invoice takes it in ajouterLigne, and
  // each group takes it when grouping adds the line to it.
  l->debrayerService();
  g.ajouterLigne(std::move(l));
  EXPECT_TRUE(g.topDebrayage());
  g.grouperParAssociations();
  g.grouperParDates();
  EXPECT_TRUE(g.associations()->topDebrayage());
  EXPECT_TRUE(g.seances()->topDebrayage());
  EXPECT_TRUE(g.seancesDepl()->topDebrayage());
}

TEST(LigneActe, a_line_without_values_dumps_its_flags_only) {
  vod::test::TraceCapturee trace;
  LigneCCAM().dump();
  const std::string t = trace.texte();
  // The literals are cut after \xE9 because a hexadecimal escape takes every hexadecimal digit
  // that follows: the d of "duction" would otherwise become part of the character.
  for (const char* ligne : {"LigneCCAM::dump >> IN", "top r\xE9" "duction       = faux", "topActePuMax        = faux",
                            "top d\xE9" "brayage       = faux", "LigneCCAM::dump << OUT"})
    EXPECT_NE(t.find(ligne), std::string::npos) << ligne;
  for (const char* absente : {"numero ", "date ", "acte ", "forcage", "rattachement", "baseHorsForfait"})
    EXPECT_EQ(t.find(absente), std::string::npos) << absente;

  LigneActe plain;
  plain.copyNumero(Nombre(4));
  // The rate is held as a fraction and written as a percentage without decimals: 0.7 gives 70%.
  plain.copyTauxRemboursement(Coefficient(0.7));
  // An empty list is not an unset one: the heading is written and the list dumps itself, though it
  // has no element.
  plain.copyReglesNonVerifiables(ListeCodes());
  plain.dump();
  const std::string u = trace.texte();
  for (const char* ligne : {"numero              = 4", "tauxRemboursement   = 70%", "r\xE8gles non v\xE9rifiables = ",
                            "TypeListe::dump : ", "LigneActe::dump << OUT"})
    EXPECT_NE(u.find(ligne), std::string::npos) << ligne;
}

TEST(Facture, groups_its_lines_by_association_by_session_and_by_date) {
  struct Cas {
    const char* quoi;
    // A function builds the lines because their owning pointers can be moved but not copied, which
    // rules out a braced list of them in the table.
    std::vector<std::unique_ptr<LigneActe>> (*lignes)();
    Groupes associations, seances, parDate;
  } cas[] = {
      {"activities 1, 4, 1",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         v.push_back(ccam(1, D1, "1", "P1"));
         v.push_back(ccam(2, D1, "4", "P1"));
         v.push_back(ccam(3, D1, "1", "P1"));
         return v;
       },
       {{1, 3}, {2}}, {{1, 2, 3}}, {{1, 2, 3}}},
      {"two practitioners",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         // The practitioner number separates associations but has no part in sessions or per-date
         // groups.
         v.push_back(ccam(1, D1, "1", "P1"));
         v.push_back(ccam(2, D1, "1", "P2"));
         return v;
       },
       {{1}, {2}}, {{1, 2}}, {{1, 2}}},
      {"a plain line and an act-coding line of one date",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         v.push_back(simple(1, D1));
         v.push_back(ccam(2, D1, "1", "P1"));
         return v;
       },
       {{2}}, {{2}}, {{1, 2}}},
      {"dates D2, D1, D2",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         v.push_back(ccam(1, D2, "1", "P1"));
         v.push_back(ccam(2, D1, "1", "P1"));
         v.push_back(ccam(3, D2, "1", "P1"));
         return v;
       },
       {{1, 3}, {2}}, {{1, 3}, {2}}, {{1, 3}, {2}}},
  };
  for (Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    Facture f;
    // The returned vector lives until the loop ends, so its elements can be moved out one by one.
    for (auto& l : c.lignes()) f.ajouterLigne(std::move(l));
    // Grouping twice rebuilds the chains rather than adding to them.
    for (int fois = 0; fois < 2; ++fois) {
      f.grouperParAssociations();
      f.grouperParDates();
    }
    EXPECT_EQ(chaine(f.associations()), c.associations);
    EXPECT_EQ(chaine(f.seances()), c.seances);
    EXPECT_EQ(chaine(f.seancesDepl()), c.parDate);
    // After the second grouping the lines must point at the new elements; a reference kept from
    // the first chain would lead to a destroyed one.
    for (const AssociationCCAM* a = f.associations(); a != nullptr; a = a->suivante())
      for (const LigneCCAM* l : a->lignes()) EXPECT_EQ(l->association(), a);
    for (const Seance* s = f.seances(); s != nullptr; s = s->suivante())
      for (const LigneCCAM* l : s->lignes()) {
        EXPECT_EQ(l->seance(), s);
        // "3" is the state the constructor gives a session; no exoneration rule has run here.
        EXPECT_STREQ(s->lireSeanceExoneree()->lireValeur(), "3");
      }
  }
}

TEST(Facture, attaches_travel_lines_to_the_principal_line_of_the_run) {
  Facture f;
  f.ajouterLigne(simple(1, D1));
  f.ajouterLigne(simple(2, D1, LigneActe::RATTACHEE_1620));
  f.ajouterLigne(simple(3, D2, LigneActe::RATTACHEE_1630));
  vod::test::TraceCapturee trace;
  // Index 0 has no line before it and index 3 is past the three lines: both calls succeed and
  // attach nothing.
  EXPECT_EQ(f.setActeRattachement(0), vod::VOD_OK);
  EXPECT_EQ(f.ligne(0)->rattachement(), nullptr);
  EXPECT_EQ(f.setActeRattachement(3), vod::VOD_OK);
  EXPECT_EQ(f.setActeRattachement(1), vod::VOD_OK);
  EXPECT_EQ(f.setActeRattachement(2), regles::REGLES_ERR_DATE_RATTACHEMENT);
  EXPECT_EQ(f.ligne(1)->rattachement(), f.ligne(0));
  EXPECT_EQ(f.ligne(2)->rattachement(), f.ligne(0));  // stays attached despite its date
  EXPECT_TRUE(trace.contient("D\xE9placement pas \xE0 la m\xEAme date que la prestation de rattachement."));
  EXPECT_TRUE(trace.contient("Facture::setActeRattachement << OUT : cr = 0xD106"));
}

TEST(Facture, the_parent_act_of_a_line_is_the_nearest_act_coding_line_of_its_date) {
  struct Cas {
    const char* quoi;
    std::vector<std::unique_ptr<LigneActe>> (*lignes)();
    unsigned short index;
    const char* parent;  // null: none
  } cas[] = {
      {"a nearer act-coding line of another date stops the search",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         v.push_back(ccam(1, D1, "1", "P1", "BACA008"));
         v.push_back(ccam(2, D2, "1", "P1", "AAFA001"));
         v.push_back(simple(3, D1));
         return v;
       },
       2, nullptr},
      {"plain and attached lines are passed over",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         // The search from index 3 passes the attached line and the plain one, then reaches this
         // line. Its act differs from the default of ccam, so the expected text identifies it.
         v.push_back(ccam(1, D1, "1", "P1", "BACA008"));
         v.push_back(simple(2, D1));
         v.push_back(simple(3, D1, LigneActe::RATTACHEE_1620));
         v.push_back(simple(4, D1));
         return v;
       },
       3, "BACA008"},
      {"the first line",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         v.push_back(simple(1, D1));
         return v;
       },
       0, nullptr},
      {"past the lines",
       [] {
         std::vector<std::unique_ptr<LigneActe>> v;
         // Index 1 equals the number of lines, the first value out of range: the result is null
         // and no line is read.
         v.push_back(ccam(1, D1, "1", "P1"));
         return v;
       },
       1, nullptr},
  };
  for (Cas& c : cas) {
    Facture f;
    for (auto& l : c.lignes()) f.ajouterLigne(std::move(l));
    const Code* parent = f.getActeCcamParent(c.index);
    if (c.parent == nullptr)
      EXPECT_EQ(parent, nullptr) << c.quoi;
    else
      EXPECT_STREQ(parent != nullptr ? parent->lireValeur() : "(none)", c.parent) << c.quoi;
  }
  // A line without a date has no parent.
  Facture f;
  // An act-coding line does precede the undated one, so the null result comes from the missing
  // date and not from a lack of candidates.
  f.ajouterLigne(ccam(1, D1, "1", "P1"));
  f.ajouterLigne(std::make_unique<LigneActe>());
  EXPECT_EQ(f.getActeCcamParent(1), nullptr);
}

TEST(Facture, a_copy_owns_its_lines_and_its_chains_hold_them) {
  Facture f;
  f.copyNatureAssurance(Code("MA"));
  f.ajouterLigne(ccam(1, D1, "1", "P1"));
  f.ajouterLigne(simple(2, D1));
  f.grouperParAssociations();
  f.grouperParDates();
  Facture copie(f);
  // The source's lines are destroyed before the copy is used, so a line, group or key of the copy
  // that still referred to them would dangle.
  f.clearLignes();
  copie.ligne(0)->debrayerService();  // its association and session are the copy's own
  EXPECT_TRUE(copie.associations()->topDebrayage());
  ASSERT_EQ(copie.nombreLignes(), 2);
  EXPECT_EQ(copie.ligne(0)->type(), LigneActe::CCAM);
  EXPECT_STREQ(copie.lireNatureAssurance()->lireValeur(), "MA");
  ASSERT_NE(copie.associations(), nullptr);
  EXPECT_EQ(copie.associations()->lignes()[0], copie.ligne(0));
  EXPECT_EQ(copie.seancesDepl()->lignes()[1], copie.ligne(1));
  // The activity is a reference into the opening line, so reading it here shows that the key
  // belongs to the copy's own line.
  EXPECT_STREQ(copie.associations()->activite().lireValeur(), "1");

  // copyLignes duplicates each line given, the null ones left out.
  LigneCCAM a;
  a.copyNumero(Nombre(7));
  const LigneActe* lignes[] = {&a, nullptr, copie.ligne(1), copie.ligne(0)};
  Facture g;
  g.copyLignes(lignes, 4);
  ASSERT_EQ(g.nombreLignes(), 3);
  EXPECT_EQ(static_cast<LigneCCAM*>(g.ligne(2))->association(), nullptr);
  EXPECT_EQ(static_cast<LigneCCAM*>(g.ligne(2))->seance(), nullptr);
  // Dropping a chain drops the lines' references to it.
  copie.clearAssociations();
  copie.clearSeances();
  EXPECT_EQ(static_cast<LigneCCAM*>(copie.ligne(0))->association(), nullptr);
  // With the references dropped this raises the line's own flag alone; a reference left behind
  // would write into a destroyed element.
  copie.ligne(0)->debrayerService();
  // The chains are built again so that the dump below has an association and a session to write.
  copie.grouperParAssociations();
  copie.grouperParDates();
  EXPECT_NE(g.ligne(0), &a);
  EXPECT_EQ(g.ligne(0)->type(), LigneActe::CCAM);
  EXPECT_EQ(g.ligne(1)->lireNumero()->lireValeur(), 2);
  vod::test::TraceCapturee trace;
  copie.dump();
  for (const char* ligne : {"Facture::dump >> IN", "natureAssurance = MA", "Association n\xB0 1::dump",
                            "acte[0]         = AAFA001 (ligne 1)", "Seance n\xB0 1::dump", "seanceExoneree = 3",
                            "Facture::dump << OUT"})
    EXPECT_TRUE(trace.contient(ligne)) << ligne;
}

}  // namespace
