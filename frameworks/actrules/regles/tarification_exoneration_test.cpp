// The exoneration rules over the test norm. Exoneration codes of the acts: ZBAA001 3 (concept
// 13), ZBAA002 4 (14), ZBAA003 5 and 3 (15 and 13), ZBAA004 6 (16), ZBAA005 7 alone (17,
// prevention), ZBAA006 7 and 3, ZBAA007 2 (22), ZBAA008 0 (none). Thresholds from mid-2015: zone 1
// 120.00, zone 2 96.00, zone 3 96.50, zone 4 97.00.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facture.h"
#include "regles.h"
#include "norme_test.h"
#include "regles_test.h"
#include "statuts_regles.h"

namespace {

using regles::test::Norme;
using regles::test::verifierErreur;

// Every dated call in these tests uses this day. It falls after mid-2015, so the expected results
// rest on the thresholds given in the heading; an earlier day could change them.
const Date JOUR(2024, 6, 3);
// Status expected when the act is not in the norm. The rules under test hand it on from their
// lookup and leave their outputs alone; PROD789 is the exception and raises its error instead.
constexpr uint16_t ABSENT = vod::VOD_ERR_ABSENT;
Code C(const char* c) { return Code(c); }

// The norm is built once for the suite and shared, while each test makes its own Tarification over
// norme_->lecture. Tests must therefore treat the norm as read-only: a change made by one would be
// seen by those that run after it.
class Exonerations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norme_ = new Norme(); }
  static void TearDownTestSuite() {
    delete norme_;
    norme_ = nullptr;
  }
  static Norme* norme_;
};

Norme* Exonerations::norme_ = nullptr;

// The fund code is matched whole: "9710" begins like a listed fund but falls back to zone 1, as do
// an empty code and "011". Zones do not follow the numeric order of the funds (974 is 3, 973 is
// 4), and they differ from the surcharge positions of positionDOM, where 973 is 3 and 974 is 4.
TEST_F(Exonerations, the_threshold_zone_of_the_fund) {
  struct {
    const char* caisse;
    unsigned short zone;
  } cas[] = {{"971", 2}, {"972", 2}, {"974", 3}, {"973", 4}, {"975", 1}, {"", 1}, {"011", 1}, {"9710", 1}};
  for (const auto& c : cas) EXPECT_EQ(Tarification::zoneSeuil(C(c.caisse)), c.zone) << c.caisse;
}

// The rate and code written by a computing rule: "-" when nothing was written (they start at
// 0.5 and "X").
struct Ecrit {
  uint16_t statut;
  std::string code;
  double taux;
  // The prevention cases leave this out because their rule has no such output; only c_exo_acte
  // compares it.
  bool facture = false;
};

// With a single prevention code the rule writes 7 and 100 % whatever was declared, and the missing
// declaration shows only in the status. With several codes the declaration decides: ZBAA006 gets 7
// when declared and stays untouched, with status 0, when not. A non-zero status therefore does not
// prove that the outputs are unchanged.
TEST_F(Exonerations, c_exo_prevention) {
  struct Cas {
    const char* quoi;
    const char* acte;
    bool prevention;
    Ecrit attendu;
  } cas[] = {
      {"the only code is prevention, declared", "ZBAA005", true, {0, "7", 1}},
      {"the only code is prevention, not declared: written all the same", "ZBAA005", false,
       {regles::REGLES_ERR_PREVENTION_NON_DECLAREE, "7", 1}},
      {"prevention among several codes, declared", "ZBAA006", true, {0, "7", 1}},
      {"prevention among several codes, not declared", "ZBAA006", false, {0, "X", 0.5}},
      {"no prevention code, declared", "ZBAA001", true, {regles::REGLES_ERR_PREVENTION_SANS_CODE, "X", 0.5}},
      {"no prevention code, not declared", "ZBAA001", false, {0, "X", 0.5}},
      {"a code of no concept, declared", "ZBAA008", true, {regles::REGLES_ERR_PREVENTION_SANS_CODE, "X", 0.5}},
      {"an unknown act", "ZZZZ999", true, {ABSENT, "X", 0.5}},
  };
  Tarification t(norme_->lecture.get());
  for (const Cas& c : cas) {
    // The start values 0.5 and "X" are ones that no case expects the rule to write, so finding
    // them afterwards shows that the output was left alone.
    Coefficient taux(0.5);
    Code code("X");
    EXPECT_EQ(t.appliquerCExoPrevention(C(c.acte), Booleen(c.prevention ? 'O' : 'N'), JOUR, taux, code),
              c.attendu.statut)
        << c.quoi;
    EXPECT_EQ(code.lireValeur(), c.attendu.code) << c.quoi;
    EXPECT_NEAR(taux.lireValeur(), c.attendu.taux, 1e-9) << c.quoi;
  }
}

// The cases fix the order of the tests. Reason N wins first; ZBAA003 at 500 then ends with the
// invoice flag false, which shows that concept 15 was taken, since concept 13 at that base would
// set it. A base counts as reaching the threshold within 1e-5: 119.999995 is 0.000005 short of 120
// and passes, 119.99 is 0.01 short and fails. The act is looked up even for reason N, so an
// unknown one still fails.
TEST_F(Exonerations, c_exo_acte) {
  struct Cas {
    const char* quoi;
    const char* caisse;
    const char* acte;
    double base;
    const char* motif;
    Ecrit attendu;
  } cas[] = {
      {"reason N", "", "ZBAA008", 1, "N", {0, "3", 1}},
      {"concept 15 is tried before 13", "", "ZBAA003", 500, "", {0, "C", 1, false}},
      {"concept 16 exonerates the invoice too", "", "ZBAA004", 1, "", {0, "C", 1, true}},
      {"concept 13 below the threshold", "", "ZBAA001", 119.99, "", {0, "X", 0.5}},
      {"concept 13 at the threshold", "", "ZBAA001", 120, "", {0, "C", 1, true}},
      {"concept 13 within 1e-5 of the threshold", "", "ZBAA001", 119.999995, "", {0, "C", 1, true}},
      {"concept 14 at the threshold", "", "ZBAA002", 120, "", {0, "C", 1, false}},
      {"973 is zone 4 (97.00)", "973", "ZBAA001", 96.8, "", {0, "X", 0.5}},
      {"974 is zone 3 (96.50)", "974", "ZBAA001", 96.8, "", {0, "C", 1, true}},
      {"971 is zone 2 (96.00)", "971", "ZBAA002", 96, "", {0, "C", 1, false}},
      {"no code, over the threshold", "", "ZBAA008", 500, "", {0, "X", 0.5}},
      {"an unknown act", "", "ZZZZ999", 500, "N", {ABSENT, "X", 0.5}},
  };
  Tarification t(norme_->lecture.get());
  for (const Cas& c : cas) {
    Coefficient taux(0.5);
    Code code("X");
    // Starting at true makes a false result meaningful: the rule has to write the flag even where
    // code and rate stay at "X" and 0.5, and also when the act is unknown.
    Booleen facture('O');
    EXPECT_EQ(t.appliquerCExoActe(C(c.caisse), C(c.acte), JOUR, Montant(c.base), C(c.motif), taux, code, facture),
              c.attendu.statut)
        << c.quoi;
    EXPECT_EQ(code.lireValeur(), c.attendu.code) << c.quoi;
    EXPECT_NEAR(taux.lireValeur(), c.attendu.taux, 1e-9) << c.quoi;
    EXPECT_EQ(facture.lireValeur(), c.attendu.facture) << c.quoi;
  }
}

// The result alone could not tell whether the threshold was read, as a base of 500 is above it
// anyway. The trace is examined instead, so the test depends on the exact names and wording that
// the code writes there.
TEST_F(Exonerations, reason_N_does_no_threshold_lookup) {
  // Has to exist before the calls whose output it captures. It accumulates, which is why the check
  // that the lookup is absent must come before the second call.
  vod::test::TraceCapturee trace;
  Tarification t(norme_->lecture.get());
  Coefficient taux;
  Code code;
  Booleen facture;
  EXPECT_EQ(t.appliquerCExoActe(C(""), C("ZBAA001"), JOUR, Montant(500), C("N"), taux, code, facture), 0);
  EXPECT_FALSE(trace.contient("rechercherSeuilExoTM"));
  // The accented letters are expected as single Latin-1 bytes. The literal is cut after the last
  // \xE9 because the following "e" is itself a hexadecimal digit and would be read as part of the
  // escape.
  EXPECT_TRUE(trace.contient(
      "Tarification::appliquerCExoActe << OUT : cr = 0x0000; taux de remboursement = 100%, exonerationTM = 3, facture "
      "exon\xE9r\xE9"
      "e = faux"));
  // The same act and base without the reason must leave the lookup in the trace. This proves that
  // the earlier absence comes from reason N and not from a misspelt name.
  EXPECT_EQ(t.appliquerCExoActe(C(""), C("ZBAA001"), JOUR, Montant(500), C(""), taux, code, facture), 0);
  EXPECT_TRUE(trace.contient("rechercherSeuilExoTM"));
}

// A session of lines (act, exoneration code, rate, base without flat amounts).
struct LigneSeance {
  const char* acte;
  const char* exoneration;
  double taux;
  double base;
};

// Owns the lines of a session that refers to them by raw pointer. Holding each line through
// unique_ptr keeps its address fixed while the vector grows, and declaring lignes before seance
// means the session is destroyed first, while its lines still exist.
struct SeanceEssai {
  std::vector<std::unique_ptr<LigneCCAM>> lignes;
  Seance seance{Nombre(1), JOUR};
  explicit SeanceEssai(const std::vector<LigneSeance>& donnees) {
    for (const LigneSeance& d : donnees) {
      auto l = std::make_unique<LigneCCAM>();
      l->copyDate(JOUR);
      l->copyActe(C(d.acte));
      l->copyExonerationTM(C(d.exoneration));
      l->copyTauxRemboursement(Coefficient(d.taux));
      l->copyBaseHorsForfait(Montant(d.base));
      lignes.push_back(std::move(l));
      seance.ajouterLigne(lignes.back().get());
    }
  }
  // Dereferences without a check, so the session must hold a state. The prod790B cases set none
  // beforehand and still read one back, even for an empty session or a failed lookup.
  std::string etat() const { return seance.lireSeanceExoneree()->lireValeur(); }
};

// State "2" is an exonerated session and "3" one that is not. The rule only moves it from "3" to
// "2": a session already at "2" stays there although ZBAA008 with a base of 0 would not qualify,
// and a failed lookup leaves "3". Concept 14 does not exonerate the session even at 500, far above
// its threshold.
TEST_F(Exonerations, prod790A_one_act_exonerates_its_session) {
  struct Cas {
    const char* quoi;
    const char* acte;
    const char* exoneration;
    const char* caisse;
    double base;
    const char* avant;
    uint16_t statut;
    const char* apres;
  } cas[] = {
      {"concept 16", "ZBAA004", "0", "", 1, "3", 0, "2"},
      {"concept 13 at the threshold", "ZBAA001", "9", "", 120, "3", 0, "2"},
      {"concept 13 below it", "ZBAA001", "C", "", 119.99, "3", 0, "3"},
      {"concept 13 at zone 3's threshold", "ZBAA001", "C", "974", 96.5, "3", 0, "2"},
      {"concept 14 does not", "ZBAA002", "9", "", 500, "3", 0, "3"},
      {"another exoneration code", "ZBAA004", "3", "", 1, "3", 0, "3"},
      {"already exonerated", "ZBAA008", "0", "", 0, "2", 0, "2"},
      {"an unknown act", "ZZZZ999", "0", "", 500, "3", ABSENT, "3"},
  };
  Tarification t(norme_->lecture.get());
  for (const Cas& c : cas) {
    // The session has no lines because this rule receives the act, code and base as arguments;
    // only the session's state matters here.
    SeanceEssai s(std::vector<LigneSeance>{});
    // A named variable is needed because the setter takes a pointer, and the address of a
    // temporary cannot be taken.
    const Code avant(c.avant);
    s.seance.copySeanceExoneree(&avant);
    EXPECT_EQ(t.appliquerProd790A(C(c.acte), JOUR, C(c.exoneration), C(c.caisse), Montant(c.base), s.seance),
              c.statut)
        << c.quoi;
    EXPECT_EQ(s.etat(), c.apres) << c.quoi;
  }
}

TEST_F(Exonerations, prod790B_the_sum_of_the_bases_of_a_session) {
  struct Cas {
    const char* quoi;
    const char* caisse;
    std::vector<LigneSeance> lignes;
    uint16_t statut;
    const char* apres;
  } cas[] = {
      {"a C line and a 9 line below 100 % reach 120.00", "", {{"ZBAA001", "C", 1, 60}, {"ZBAA003", "9", 0.8, 60}}, 0, "2"},
      {"a 9 line at 100 % is skipped", "", {{"ZBAA001", "C", 1, 60}, {"ZBAA001", "9", 1, 60}}, 0, "3"},
      {"a 9 line whose act has no concept-13 code is skipped", "", {{"ZBAA001", "C", 1, 60}, {"ZBAA002", "9", 0.8, 60}}, 0, "3"},
      {"other codes are skipped", "", {{"ZBAA001", "C", 1, 60}, {"ZBAA001", "1", 0.8, 60}, {"ZBAA001", "", 0.8, 60}}, 0, "3"},
      {"a 0 line at zone 3's threshold", "974", {{"ZBAA001", "C", 1, 50}, {"ZBAA001", "0", 0.5, 46.5}}, 0, "2"},
      {"an empty session does not reach it", "", {}, 0, "3"},
      {"an unknown act taking part", "", {{"ZZZZ999", "C", 1, 500}}, ABSENT, "3"},
      {"an unknown act not taking part", "", {{"ZZZZ999", "3", 1, 500}, {"ZBAA001", "C", 1, 120}}, 0, "2"},
  };
  Tarification t(norme_->lecture.get());
  for (const Cas& c : cas) {
    // A new session per case, since the rule writes its result into the session and a "2" would
    // carry over.
    SeanceEssai s(c.lignes);
    EXPECT_EQ(t.appliquerProd790B(C(c.caisse), s.seance), c.statut) << c.quoi;
    EXPECT_EQ(s.etat(), c.apres) << c.quoi;
  }
}

// 790C tests the rate before it looks up the act, so an unknown act already at 100 % gives status
// 0, while at 80 % it gives the lookup's status. When it applies, it changes rate and code
// together, from 0.8 and "9" to 1 and "C".
TEST_F(Exonerations, prod790C_and_prod790D_in_an_exonerated_session) {
  Tarification t(norme_->lecture.get());
  struct Cas {
    const char* quoi;
    bool rattachee;
    const char* acte;
    double taux;
    uint16_t statut;
    double tauxApres;
    const char* codeApres;
  } cas[] = {
      {"790C: concept 13 below 100 %", false, "ZBAA001", 0.8, 0, 1, "C"},
      {"790C: concept 14", false, "ZBAA002", 0.8, 0, 0.8, "9"},
      {"790C: already 100 %", false, "ZBAA001", 1, 0, 1, "9"},
      {"790C: an unknown act", false, "ZZZZ999", 0.8, ABSENT, 0.8, "9"},
      {"790C: an unknown act at 100 % reads nothing", false, "ZZZZ999", 1, 0, 1, "9"},
      {"790D: attached to an act of concept 13", true, "ZBAA001", 0.5, 0, 1, "9"},
      {"790D: attached to another act", true, "ZBAA002", 0.5, 0, 0.5, "9"},
  };
  for (const Cas& c : cas) {
    Coefficient taux(c.taux);
    Code code("9");
    // In 790D the first code is the attached act and c.acte the one it is attached to, whose
    // concept decides. That rule is not given the exoneration code, so "9" is expected back in
    // each of its cases.
    const uint16_t s = c.rattachee ? t.appliquerProd790D(C("DEP"), C(c.acte), JOUR, taux)
                                   : t.appliquerProd790C(C(c.acte), JOUR, code, taux);
    EXPECT_EQ(s, c.statut) << c.quoi;
    EXPECT_NEAR(taux.lireValeur(), c.tauxApres, 1e-9) << c.quoi;
    EXPECT_STREQ(code.lireValeur(), c.codeApres) << c.quoi;
  }
}

// Status and raised rule are kept apart: a check that finds an error returns 0 and fills the
// Erreur, while a non-zero status means that the check could not be carried out.
struct Verification {
  const char* quoi;
  // One rule call with its arguments already bound. Only the Tarification and the Erreur stay
  // open, so rules with different parameter lists fit into one table.
  std::function<uint16_t(Tarification&, Erreur&)> f;
  uint16_t statut;
  const char* regle;  // raised, or null
  // The values the error must carry, in order. The default lets cases that raise nothing omit
  // them.
  std::vector<regles::test::Valeur> valeurs = {};
};

void verifier(Norme* norme, const std::vector<Verification>& cas) {
  Tarification t(norme->lecture.get());
  for (const Verification& c : cas) {
    SCOPED_TRACE(c.quoi);
    // Declared inside the loop so that an error raised by one case cannot satisfy or spoil the
    // next.
    Erreur e;
    EXPECT_EQ(c.f(t, e), c.statut);
    // Without an expected rule the error must stay empty, even when the status is a failure. This
    // catches a check that raises and fails at once.
    if (c.regle == nullptr)
      EXPECT_FALSE(e.estRenseigne()) << e.code.lireValeur();
    else
      verifierErreur(e, c.regle, c.valeurs);
  }
}

// These checks act only on code 0 or 9, compared whole: "90" raises nothing. 785 looks through all
// the codes of the act, so ZBAA003 at 120 is caught by its second one. 787 wants prevention to be
// the sole code, so ZBAA006 with two codes passes.
TEST_F(Exonerations, the_checks_of_a_code_0_or_9) {
  // The inner lambda captures by value because it outlives this call. What it copies are pointers,
  // which stay valid because the arguments are string literals.
  auto p785 = [](const char* a, const char* e, const char* caisse, double base) {
    return [=](Tarification& t, Erreur& r) { return t.appliquerProd785(C(a), JOUR, C(e), C(caisse), Montant(base), r); };
  };
  auto p786 = [](const char* a, const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd786(C(a), JOUR, C(e), r); }; };
  auto p787 = [](const char* a, const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd787(C(a), JOUR, C(e), r); }; };
  verifier(norme_, {
      {"785: concept 13 at the threshold", p785("ZBAA001", "9", "", 120), 0, "PROD785", {"ZBAA001"}},
      {"785: below it", p785("ZBAA001", "9", "", 119.99), 0, nullptr},
      {"785: concept 14 at zone 4's threshold", p785("ZBAA002", "0", "973", 97), 0, "PROD785", {"ZBAA002"}},
      {"785: the second code reaches it", p785("ZBAA003", "0", "", 120), 0, "PROD785", {"ZBAA003"}},
      {"785: no such code", p785("ZBAA004", "0", "", 500), 0, nullptr},
      {"785: another exoneration code", p785("ZBAA001", "C", "", 500), 0, nullptr},
      {"785: an unknown act", p785("ZZZZ999", "0", "", 500), ABSENT, nullptr},
      {"786: concept 15", p786("ZBAA003", "0"), 0, "PROD786", {"ZBAA003"}},
      {"786: concept 16", p786("ZBAA004", "9"), 0, "PROD786", {"ZBAA004"}},
      {"786: concept 13 only", p786("ZBAA001", "9"), 0, nullptr},
      {"786: another exoneration code", p786("ZBAA004", "90"), 0, nullptr},
      {"787: the only code is prevention", p787("ZBAA005", "0"), 0, "PROD787", {"ZBAA005"}},
      {"787: two codes, one of prevention", p787("ZBAA006", "0"), 0, nullptr},
      {"787: one code of another kind", p787("ZBAA001", "9"), 0, nullptr},
      {"787: one code of no concept", p787("ZBAA008", "9"), 0, nullptr},
      {"787: another exoneration code", p787("ZBAA005", "7"), 0, nullptr},
      {"787: an unknown act", p787("ZZZZ999", "9"), ABSENT, nullptr},
  });
}

// 788 and 789 are opposites: one raises when the act has only a prevention code and the claim says
// otherwise, the other when the claim says 7 and the act has no such code. The 791 thresholds are
// strict with the same tolerance as above, so 119.999995 counts as 120 and raises nothing.
TEST_F(Exonerations, the_checks_of_the_codes_3_4_5_7_and_C) {
  auto p788 = [](const char* a, const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd788(C(a), JOUR, C(e), r); }; };
  auto p789 = [](const char* a, const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd789(C(a), JOUR, C(e), r); }; };
  auto p791A = [](const char* a, const char* caisse, double base) {
    return [=](Tarification& t, Erreur& r) { return t.appliquerProd791A(C(a), JOUR, C("C"), C(caisse), Montant(base), r); };
  };
  // The fund is left empty, which puts these cases in zone 1 with its threshold of 120.
  auto p791B = [](const char* a, double base) {
    return [=](Tarification& t, Erreur& r) { return t.appliquerProd791B(C(a), JOUR, C("C"), C(""), Montant(base), r); };
  };
  auto p791C = [](const char* a, const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd791C(C(a), JOUR, C(e), r); }; };
  std::vector<Verification> cas;
  // The exoneration code doubles as the case label, so a failure names the code that broke.
  for (const char* e : {"3", "4", "5", "C"}) cas.push_back({e, p788("ZBAA005", e), 0, "PROD788", {"ZBAA005"}});
  const std::vector<Verification> autres = {
      {"788: a code 0", p788("ZBAA005", "0"), 0, nullptr},
      {"788: two codes", p788("ZBAA006", "C"), 0, nullptr},
      {"789: a prevention code", p789("ZBAA005", "7"), 0, nullptr},
      {"789: a prevention code among others", p789("ZBAA006", "7"), 0, nullptr},
      {"789: no prevention code", p789("ZBAA001", "7"), 0, "PROD789", {"ZBAA001"}},
      {"789: an unknown act raises, not the lookup's status", p789("ZZZZ999", "7"), 0, "PROD789", {"ZZZZ999"}},
      {"789: another exoneration code", p789("ZBAA001", "C"), 0, nullptr},
      {"791A: strictly below the threshold", p791A("ZBAA001", "", 119.99), 0, "PROD791A", {"ZBAA001"}},
      {"791A: at the threshold", p791A("ZBAA001", "", 120), 0, nullptr},
      {"791A: within 1e-5 below it", p791A("ZBAA001", "", 119.999995), 0, nullptr},
      {"791A: zone 2", p791A("ZBAA001", "972", 96), 0, nullptr},
      {"791A: the act's second code", p791A("ZBAA003", "", 100), 0, "PROD791A", {"ZBAA003"}},
      {"791A: no concept-13 code", p791A("ZBAA002", "", 100), 0, nullptr},
      {"791A: an unknown act", p791A("ZZZZ999", "", 100), ABSENT, nullptr},
      {"791B: strictly below", p791B("ZBAA002", 100), 0, "PROD791B", {"ZBAA002"}},
      {"791B: at the threshold", p791B("ZBAA002", 120), 0, nullptr},
      {"791B: no concept-14 code", p791B("ZBAA001", 100), 0, nullptr},
      {"791C: a code forbidding C", p791C("ZBAA007", "C"), 0, "PROD791C", {"ZBAA007"}},
      {"791C: another act", p791C("ZBAA001", "C"), 0, nullptr},
      {"791C: another exoneration code", p791C("ZBAA007", "9"), 0, nullptr},
  };
  cas.insert(cas.end(), autres.begin(), autres.end());
  verifier(norme_, cas);
}

// 792 and 795A both need a rate below 100 % and a qualifier other than N, but cover different
// codes: 792 raises for 9 and not for C, 795A raises for 3 or an empty code and not for 0 or 9.
TEST_F(Exonerations, the_checks_of_the_session_and_of_the_rate) {
  auto p792 = [](double taux, const char* a, const char* e, const char* q) {
    return [=](Tarification& t, Erreur& r) { return t.appliquerProd792(Coefficient(taux), C(a), JOUR, C(e), C(q), r); };
  };
  // The error must name the attached act, DEP, although the concept is looked up on the act it is
  // attached to.
  auto p792B = [](double taux, const char* a, const char* e, const char* q) {
    return [=](Tarification& t, Erreur& r) {
      return t.appliquerProd792B(C("DEP"), Coefficient(taux), C(a), JOUR, C(e), C(q), r);
    };
  };
  auto p793 = [](const char* e) { return [=](Tarification& t, Erreur& r) { return t.appliquerProd793(C("ZBAA001"), C(e), r); }; };
  // The rate goes in as a fraction and comes back in the error as a percentage: 0.8 is reported as
  // 80.0.
  auto p795 = [](const char* e, double taux, const char* q) {
    return [=](Tarification& t, Erreur& r) { return t.appliquerProd795A(C("ZBAA001"), C(e), Coefficient(taux), C(q), r); };
  };
  verifier(norme_, {
      {"792: concept 13, code 9 below 100 %", p792(0.8, "ZBAA001", "9", ""), 0, "PROD792", {"ZBAA001", "9"}},
      {"792: qualifier N", p792(0.8, "ZBAA001", "9", "N"), 0, nullptr},
      {"792: 100 %", p792(1, "ZBAA001", "0", ""), 0, nullptr},
      {"792: code C", p792(0.8, "ZBAA001", "C", ""), 0, nullptr},
      {"792: no concept-13 code", p792(0.8, "ZBAA002", "9", ""), 0, nullptr},
      {"792: an unknown act", p792(0.8, "ZZZZ999", "9", ""), ABSENT, nullptr},
      {"792B: attached to an act of concept 13", p792B(0.8, "ZBAA001", "0", ""), 0, "PROD792B", {"DEP", "0"}},
      {"792B: attached to another act", p792B(0.8, "ZBAA002", "0", ""), 0, nullptr},
      {"793: code 1", p793("1"), 0, "PROD793", {"ZBAA001", "1"}},
      {"793: code 0", p793("0"), 0, nullptr},
      {"795A: code 3 below 100 %", p795("3", 0.8, ""), 0, "PROD795A", {"ZBAA001", "3", 80.0}},
      {"795A: an empty code counts", p795("", 0.7, "O"), 0, "PROD795A", {"ZBAA001", "", 70.0}},
      {"795A: qualifier N never raises", p795("3", 0.8, "N"), 0, nullptr},
      {"795A: code 9", p795("9", 0.8, ""), 0, nullptr},
      {"795A: code 0", p795("0", 0.8, ""), 0, nullptr},
      {"795A: 100 %", p795("3", 1, ""), 0, nullptr},
  });
}

}  // namespace
