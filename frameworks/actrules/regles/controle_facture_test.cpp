// The rules pipeline over whole invoices of the test norm: the order of its controls, what a
// breach does to the lines it concerns (forcing codes, rules silenced on the line, its
// association and its session), when the run stops, the exoneration steps and the travel lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "norme_test.h"
#include "reglementation.h"
#include "regles_test.h"
#include "statuts_regles.h"

namespace {

using regles::test::Norme;

const Date JOUR(2024, 6, 3), LENDEMAIN(2024, 6, 4);

// An act-coding line of the tests: a clean line of ZBAA001 unless told otherwise.
struct Acte {
  long numero;
  const char* acte = "ZBAA001";
  const char* activite = "1";
  ListeCodes modificateurs = {};
  const char* exoneration = "0";
  double taux = 0.7;
  double prix = 100;
  double base = 100;
  Date date = JOUR;
  const char* prestation = "ADC";
  const char* numeroPS = "PS1";
  long grille = 1;
};

std::unique_ptr<LigneCCAM> acte(const Acte& a) {
  auto l = std::make_unique<LigneCCAM>();
  l->copyNumero(Nombre(a.numero));
  l->copyDate(a.date);
  l->copyNumeroPS(Code(a.numeroPS));
  l->copySpecialitePS(Code("01"));
  l->copyPrestation(Code(a.prestation));
  l->copyLieuExecution(Code("0"));
  l->copyIdentifiantLieu(Code());
  l->copyQualificatifDepense(Code());
  l->copyPrixUnitaire(Montant(a.prix));
  l->copyBaseRemboursement(Montant(a.base));
  l->copyBaseTheoriqueAMO(Montant(a.base));
  l->copyTauxRemboursement(Coefficient(a.taux));
  l->copyExonerationTM(Code(a.exoneration));
  l->copyEntentePrealable(Code("9"));
  l->copyActe(Code(a.acte));
  l->copyActivite(Code(a.activite));
  l->copyPhase(Code("0"));
  l->copyModificateurs(a.modificateurs);
  l->copyCodeAssociation(Code());
  l->copyCodeRemboursement(Code());
  l->copySupplementCharges(Code());
  l->copyDonneesComplementaires(ListeCodes());
  l->copyDents(ListeCodes());
  l->fixerGrilleTarifaire(Nombre(a.grille));
  return l;
}

// A plain line (type 0) or an attached line (types 1 and 2).
std::unique_ptr<LigneActe> prestation(long numero, const char* code, LigneActe::Type type = LigneActe::ACTE,
                                      const Date& date = JOUR) {
  auto l = std::make_unique<LigneActe>();
  l->fixerType(type);
  l->copyNumero(Nombre(numero));
  l->copyDate(date);
  l->copyNumeroPS(Code("PS1"));
  l->copySpecialitePS(Code("01"));
  l->copyPrestation(Code(code));
  l->copyPrixUnitaire(Montant(10));
  l->copyBaseRemboursement(Montant(10));
  l->copyTauxRemboursement(Coefficient(0.7));
  l->copyExonerationTM(Code("0"));
  l->copyEntentePrealable(Code("9"));
  return l;
}

std::unique_ptr<Facture> facture(const char* nature = "10") {
  auto f = std::make_unique<Facture>();
  f->copyNumeroPS(Code("PS1"));
  f->copyConventionPS(Code("1"));
  f->copySpecialitePS(Code("01"));
  f->copyAgrementRadio(Code("1"));
  f->copyCaissePS(Code("751"));
  f->copyDateNaissance(Date(1980, 1, 1));
  f->copyNatureAssurance(Code(nature));
  return f;
}

// "<code>/<first line>" for each error of the list, in order.
std::vector<std::string> codes(const TypeListe<Erreur>& erreurs) {
  std::vector<std::string> c;
  for (uint16_t i = 0; i < erreurs.lireNombreElements(); ++i) {
    const Erreur& e = erreurs[i];
    const long n = e.prestations.lireNombreElements() > 0 ? static_cast<long>(e.prestations[0].lireValeur()) : 0;
    c.push_back(std::string(e.code.lireValeur()) + "/" + std::to_string(n));
  }
  return c;
}

std::string forcage(const Facture& f, unsigned short i) {
  const Code* c = f.ligne(i)->lireForcage();
  return c != nullptr ? c->lireValeur() : "-";
}

// The position of each text in the trace, in order, or npos for the first one missing.
bool dansLOrdre(const std::string& trace, const std::vector<std::string>& textes) {
  std::size_t p = 0;
  for (const std::string& t : textes) {
    p = trace.find(t, p);
    if (p == std::string::npos) {
      ADD_FAILURE() << "missing or out of order: " << t;
      return false;
    }
  }
  return true;
}

class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norme_ = new Norme(); }
  static void TearDownTestSuite() {
    delete norme_;
    norme_ = nullptr;
  }
  static uint16_t controler(Facture& f, TypeListe<Erreur>& erreurs, const Norme& norme = *norme_) {
    Reglementation r(norme.lecture.get());
    Tarification t(norme.lecture.get());
    return f.controler(r, t, erreurs);
  }
  static Norme* norme_;
};

Norme* Pipeline::norme_ = nullptr;

// The norm where PROD670 (raised on every act-coding line of these tests: no class of the norm
// holds the acts' speciality) forces nothing, and where the referential makes A meeting A give E,
// which no priority could give.
std::vector<regles::test::Changement> sansForcage670() {
  return {{"t034_informations_regles.txt", "C:\"O\" F10:\"E670\" C:\"E\"", "C:\"O\" F10:\"E670\" C:\" \""}};
}
std::vector<regles::test::Changement> avecAPlusA(std::vector<regles::test::Changement> c) {
  c.push_back({"t057_valeurs_exceptions.txt", "GROUPE A\n", "GROUPE A\nLIGNE C:\"A\" C:\"E\"\n"});
  return c;
}

TEST_F(Pipeline, a_clean_invoice_runs_every_step_in_order_and_leaves_its_marks) {
  auto f = facture();
  f->ajouterLigne(acte({1}));
  TypeListe<Erreur> erreurs;
  vod::test::TraceCapturee trace;
  ASSERT_EQ(controler(*f, erreurs), 0);
  EXPECT_EQ(codes(erreurs), (std::vector<std::string>{"E670/1"}));
  dansLOrdre(trace.texte(), {"Facture::controler >> IN", "LigneCCAM::controlerReglementation >> IN",
                             "Facture::controlerReglementation >> IN", "Association::controlerReglementation >> IN",
                             "LigneCCAM::controlerPU >> IN, acte= ZBAA001", "Association::rechercheActePu >> IN",
                             "LigneCCAM::controlerBaseActe >> IN, acte= ZBAA001",
                             "LigneCCAM::controlerBaseActe << OUT : cr = 0x0000, base hors forfait = 100.00E",
                             "LigneCCAM::controlerExoActe >> IN", "Facture::controlerExoFacture >> IN",
                             "Facture::controler << OUT cr = 0x0000"});
  // The marks the steps leave for the later ones: the act of highest price of the association,
  // the base outside the package, the session's exoneration state (settled by its bases: 100.00
  // below the threshold of 120.00, not exonerated).
  ASSERT_NE(f->associations(), nullptr);
  ASSERT_NE(f->associations()->lireActePlusFort(), nullptr);
  EXPECT_STREQ(f->associations()->lireActePlusFort()->lireValeur(), "ZBAA001");
  const auto* l = static_cast<const LigneCCAM*>(f->ligne(0));
  ASSERT_NE(l->lireBaseHorsForfait(), nullptr);
  EXPECT_DOUBLE_EQ(l->lireBaseHorsForfait()->lireValeur(), 100.0);
  ASSERT_NE(f->seances(), nullptr);
  ASSERT_NE(f->seances()->lireSeanceExoneree(), nullptr);
  EXPECT_STREQ(f->seances()->lireSeanceExoneree()->lireValeur(), "3");
  EXPECT_EQ(forcage(*f, 0), "E");
}

TEST_F(Pipeline, maternity_work_accident_and_free_care_run_no_exoneration_rule) {
  // Code 9 at 80 % with a base above the threshold: the exoneration checks find that the act
  // could be exonerated at the threshold (PROD785).
  for (const char* nature : {"10", "MA", "AT", "SG"}) {
    SCOPED_TRACE(nature);
    auto f = facture(nature);
    f->ajouterLigne(acte({.numero = 1, .exoneration = "9", .taux = 0.8, .prix = 150, .base = 150}));
    f->ajouterLigne(acte({.numero = 2, .exoneration = "9", .taux = 0.8, .prix = 150, .base = 150,
                          .date = LENDEMAIN}));
    TypeListe<Erreur> erreurs;
    vod::test::TraceCapturee trace;
    ASSERT_EQ(controler(*f, erreurs), 0);
    const std::vector<std::string> c = codes(erreurs);
    const bool exonerations = std::string(nature) == "10";
    EXPECT_EQ(std::count(c.begin(), c.end(), "E785/1") + std::count(c.begin(), c.end(), "E785/2"),
              exonerations ? 2 : 0);
    const std::string t = trace.texte();
    for (const char* etape : {"controlerExoActe", "controlerExoFacture", "appliquerProd785", "appliquerProd790A",
                              "appliquerProd795A", "controlerExo >> IN"})
      EXPECT_EQ(t.find(etape) != std::string::npos, exonerations) << etape;
    EXPECT_NE(t.find("LigneCCAM::controlerBaseActe << OUT : cr = 0x0000, base hors forfait = 150.00E"),
              std::string::npos);
  }
}

TEST_F(Pipeline, a_forcing_indicator_is_given_then_combined_as_the_referential_says) {
  const Norme norme(regles::test::normeChangee(avecAPlusA(sansForcage670())));
  struct Cas {
    const char* quoi;
    Acte ligne;
    std::vector<std::string> erreurs;
    const char* forcage;
  };
  const std::vector<Cas> cas = {
      {"no overridable error with an indicator", {1}, {"E670/1"}, "-"},
      {"one error with A: the line gets A", {.numero = 1, .prix = 90, .base = 90}, {"E670/1", "E850/1"}, "A"},
      // The unit price, the base and the theoretical base each raise A: A then A gives E.
      {"errors with A, then A", {.numero = 1, .prix = 90, .base = 100}, {"E670/1", "E850/1", "E880/1", "E880A/1"},
       "E"},
      // PROD220 may not be overridden: only PROD798's F.
      {"a non-overridable error forces nothing", {.numero = 1, .prestation = "XYZ"},
       {"E220/1", "E798/1", "E670/1"}, "F"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    auto f = facture();
    f->ajouterLigne(acte(c.ligne));
    TypeListe<Erreur> erreurs;
    ASSERT_EQ(controler(*f, erreurs, norme), 0);
    EXPECT_EQ(codes(erreurs), c.erreurs);
    EXPECT_EQ(forcage(*f, 0), c.forcage);
  }
  // With the norm as it stands, the priorities decide: E (PROD670) then A keeps E.
  auto f = facture();
  f->ajouterLigne(acte({.numero = 1, .prix = 90, .base = 100}));
  TypeListe<Erreur> erreurs;
  vod::test::TraceCapturee trace;
  ASSERT_EQ(controler(*f, erreurs), 0);
  EXPECT_EQ(forcage(*f, 0), "E");
  EXPECT_TRUE(trace.contient("L'ancien code forcage de l'acte est E"));
  EXPECT_TRUE(trace.contient("L'indicateur de forcage li\xE9 \xE0 l'erreur est A"));
  EXPECT_TRUE(trace.contient("Le nouveau code forcage de l'acte est E"));
}

TEST_F(Pipeline, an_error_of_the_session_or_of_the_association_forces_each_of_their_lines) {
  const Norme norme(regles::test::normeChangee(sansForcage670()));
  // ZBAA002 is incompatible with ZBAA001 the same day (PROD600, E, raised for line 1 and given
  // to the session's lines); the two acts of one procedure lack their association code (PROD590B,
  // B, raised by the association: B does not prevail over E). The plain line of the same date
  // is not in the session.
  auto f = facture();
  f->ajouterLigne(acte({1}));
  f->ajouterLigne(acte({.numero = 2, .acte = "ZBAA002"}));
  f->ajouterLigne(prestation(3, "C"));
  f->ajouterLigne(acte({.numero = 4, .acte = "ZBAA002", .date = LENDEMAIN}));
  TypeListe<Erreur> erreurs;
  vod::test::TraceCapturee trace;
  ASSERT_EQ(controler(*f, erreurs, norme), 0);
  const std::vector<std::string> c = codes(erreurs);
  ASSERT_NE(std::find(c.begin(), c.end(), "E600/1"), c.end());
  ASSERT_NE(std::find(c.begin(), c.end(), "E590B/1"), c.end());
  const Erreur& e600 = erreurs[static_cast<uint16_t>(std::find(c.begin(), c.end(), "E600/1") - c.begin())];
  ASSERT_EQ(e600.prestations.lireNombreElements(), 2);
  EXPECT_EQ(e600.prestations[1].lireValeur(), 2);
  EXPECT_EQ(forcage(*f, 0), "E");
  EXPECT_EQ(forcage(*f, 1), "E");
  EXPECT_EQ(forcage(*f, 2), "-");
  EXPECT_EQ(forcage(*f, 3), "-");
  EXPECT_TRUE(trace.contient("Le nouveau code forcage de l'acte n\xB0 2 de l'association est E"));
}

TEST_F(Pipeline, a_forcing_code_the_referential_cannot_combine_stops_the_run_after_every_line_is_forced) {
  // Line 1 carries a forcing code the referential does not rank: when the session's error
  // (PROD600, E) meets it the lookup fails; line 2 is forced all the same, and the failure ends
  // the run before the association rules.
  const Norme norme(regles::test::normeChangee(sansForcage670()));
  auto f = facture();
  f->ajouterLigne(acte({1}));
  f->ajouterLigne(acte({.numero = 2, .acte = "ZBAA002"}));
  f->ligne(0)->copyForcage(Code("Q"));
  TypeListe<Erreur> erreurs;
  vod::test::TraceCapturee trace;
  EXPECT_EQ(controler(*f, erreurs, norme), vod::VOD_ERR_ABSENT);
  EXPECT_EQ(codes(erreurs), (std::vector<std::string>{"E670/1", "E670/2", "E600/1"}));
  EXPECT_EQ(forcage(*f, 0), "Q");
  EXPECT_EQ(forcage(*f, 1), "E");
  EXPECT_FALSE(trace.contient("Association::controlerReglementation"));
}

TEST_F(Pipeline, a_silenced_reference_is_not_checked_on_the_line_its_association_and_its_session) {
  // Once PROD798 has raised on line 1, the unit price check (CDC850), the rules of the acts of
  // one procedure (CDC590), the incompatible acts of the day (CDC600) and the exoneration of a
  // session by its bases (CDC790B) are no longer checked where line 1 is: the session's state is
  // then left undetermined ("4").
  const Norme norme(regles::test::normeChangee(
      {{"t047_regles_en_erreur.txt", "LIGNE F10:\"MODIF0001\"", "LIGNE F10:\"E798\" R:048/e798\nLIGNE F10:\"MODIF0001\""},
       {"t048_regles_non_verifiables.txt", "GROUPE modif\n",
        "GROUPE e798\nLIGNE F10:\"CDC590\"\nLIGNE F10:\"CDC600\"\nLIGNE F10:\"CDC790B\"\n"
        "LIGNE F10:\"CDC850\"\nGROUPE modif\n"}}));
  auto construire = [] {
    auto f = facture();
    f->ajouterLigne(acte({.numero = 1, .prix = 90, .prestation = "XYZ"}));
    f->ajouterLigne(acte({.numero = 2, .acte = "ZBAA002", .prix = 90}));
    return f;
  };
  auto avant = construire(), apres = construire();
  TypeListe<Erreur> erreursAvant, erreursApres;
  ASSERT_EQ(controler(*avant, erreursAvant), 0);
  ASSERT_EQ(controler(*apres, erreursApres, norme), 0);
  std::vector<std::string> attendues = codes(erreursAvant);
  for (const char* tue : {"E600/1", "E590B/1", "E850/1"}) {
    auto p = std::find(attendues.begin(), attendues.end(), tue);
    ASSERT_NE(p, attendues.end()) << tue;
    attendues.erase(p);
  }
  EXPECT_EQ(codes(erreursApres), attendues);
  ASSERT_NE(std::find(attendues.begin(), attendues.end(), "E850/2"), attendues.end());
  const ListeCodes* nv = apres->ligne(0)->lireReglesNonVerifiables();
  ASSERT_NE(nv, nullptr);
  EXPECT_TRUE(nv->contient(Code("CDC850")));
  EXPECT_EQ(apres->ligne(1)->lireReglesNonVerifiables()->lireNombreElements(), 0);
  EXPECT_STREQ(avant->seances()->lireSeanceExoneree()->lireValeur(), "3");
  EXPECT_STREQ(apres->seances()->lireSeanceExoneree()->lireValeur(), "4");
}

TEST_F(Pipeline, a_failure_of_the_first_rule_of_the_first_line_ends_the_run_at_once) {
  // Without its row in the rule table, PROD500 cannot fill its error: 0xDFFE.
  const Norme norme(regles::test::normeChangee(
      "t034_informations_regles.txt",
      "LIGNE F9:\"PROD500\" V:\"Acte inexistant\" V:\"L'acte %s n'existe pas\" C:\"N\" F10:\"E500\" C:\" \"\n", ""));
  auto f = facture();
  f->ajouterLigne(acte({.numero = 1, .acte = "ZZZZ999"}));
  f->ajouterLigne(acte({.numero = 2}));
  TypeListe<Erreur> erreurs;
  vod::test::TraceCapturee trace;
  EXPECT_EQ(controler(*f, erreurs, norme), vod::VOD_ERR_TABLE);
  EXPECT_EQ(erreurs.lireNombreElements(), 0);
  const std::string t = trace.texte();
  EXPECT_NE(t.find("Facture::controler << OUT cr = 0xDFFE"), std::string::npos);
  for (const char* jamais : {"appliquerProd510", "acte= ZBAA001", "Facture::controlerReglementation",
                             "Association::controlerReglementation", "controlerPU"})
    EXPECT_EQ(t.find(jamais), std::string::npos) << jamais;
  EXPECT_EQ(t.find("LigneCCAM::controlerReglementation >> IN"), t.rfind("LigneCCAM::controlerReglementation >> IN"));
}

// An act the referential does not price on the line's grid (the workstation prices it from its
// own table): its unit price is not held to a reference price, and the run goes on to report the
// line's other breaches and to work out its bases from the price it was given. The same act
// priced on the grid is held to its price.
TEST_F(Pipeline, an_act_without_a_price_on_its_grid_is_not_held_to_one_and_its_breaches_are_reported) {
  struct Cas {
    const char* quoi;
    long grille;
    std::vector<std::string> erreurs;
  };
  for (const Cas& c : {Cas{"no price on grid 7", 7, {"E670/1"}}, Cas{"its price on grid 1", 1, {"E670/1", "E850/1"}}}) {
    SCOPED_TRACE(c.quoi);
    auto f = facture();
    f->ajouterLigne(acte({.numero = 1, .prix = 42, .base = 42, .grille = c.grille}));
    TypeListe<Erreur> erreurs;
    vod::test::TraceCapturee trace;
    ASSERT_EQ(controler(*f, erreurs), 0);
    EXPECT_EQ(codes(erreurs), c.erreurs);
    const std::string t = trace.texte();
    EXPECT_EQ(t.find("appliquerProd850") == std::string::npos, c.grille == 7);
    dansLOrdre(t, {"LigneCCAM::controlerPU << OUT : cr = 0x0000",
                   "LigneCCAM::controlerBaseActe << OUT : cr = 0x0000, base hors forfait = 42.00E",
                   "Facture::controler << OUT cr = 0x0000"});
  }
}

TEST_F(Pipeline, the_universal_coverage_fee_is_checked_after_an_act_of_the_same_date_only) {
  struct Cas {
    const char* quoi;
    std::vector<std::function<std::unique_ptr<LigneActe>()>> lignes;
    bool prod930;
  };
  auto ccam = [](const Date& d) { return [d] { return std::unique_ptr<LigneActe>(acte({.numero = 1, .date = d})); }; };
  auto simple = [](const char* code) { return [code] { return prestation(2, code); }; };
  const std::vector<Cas> cas = {
      {"after an act of the same date", {ccam(JOUR), simple("CMU")}, true},
      {"after an act of another date", {ccam(LENDEMAIN), simple("CMU")}, false},
      {"without an act before it", {simple("CMU")}, false},
      {"a prestation that is no universal-coverage fee", {ccam(JOUR), simple("C")}, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    auto f = facture();
    for (const auto& l : c.lignes) f->ajouterLigne(l());
    TypeListe<Erreur> erreurs;
    vod::test::TraceCapturee trace;
    ASSERT_EQ(controler(*f, erreurs), 0);
    const std::vector<std::string> e = codes(erreurs);
    EXPECT_EQ(std::count(e.begin(), e.end(), "E930/2"), c.prod930 ? 1 : 0);
    EXPECT_EQ(trace.contient("appliquerProd930"), c.prod930);
    if (c.prod930) {
      const Erreur& e930 = erreurs[static_cast<uint16_t>(std::find(e.begin(), e.end(), "E930/2") - e.begin())];
      EXPECT_STREQ(e930.detail.lireValeur(), "Forfait CMU non autorise avec l'acte ZBAA001");
    }
  }
}

TEST_F(Pipeline, a_travel_line_reads_its_principal_line_only_when_it_has_an_act_coding_one) {
  // ZBAA004 exonerates its session (an act of concept 16 with code 0): a travel line attached to
  // it has its own exoneration checked against the session. A travel line in first position has
  // no principal line; one attached to a plain line has no act to be checked against.
  struct Cas {
    const char* quoi;
    bool premiereRattachee;  // the travel line first, else after `principale`
    bool principaleCCAM;
    bool reglesDuRattachement;
  };
  const std::vector<Cas> cas = {
      {"first line: no principal line", true, true, false},
      {"attached to an act in an exonerated session", false, true, true},
      {"attached to a plain line", false, false, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    auto f = facture();
    auto deplacement = prestation(0, "IK", LigneActe::RATTACHEE_1620);
    auto principale = c.principaleCCAM ? std::unique_ptr<LigneActe>(acte({.numero = 0, .acte = "ZBAA004", .prix = 500, .base = 500}))
                                       : prestation(0, "C");
    if (c.premiereRattachee) {
      deplacement->copyNumero(Nombre(1));
      principale->copyNumero(Nombre(2));
      f->ajouterLigne(std::move(deplacement));
      f->ajouterLigne(std::move(principale));
    } else {
      principale->copyNumero(Nombre(1));
      deplacement->copyNumero(Nombre(2));
      f->ajouterLigne(std::move(principale));
      f->ajouterLigne(std::move(deplacement));
    }
    for (unsigned short i = 0; i < f->nombreLignes(); ++i)
      if (f->ligne(i)->type() == LigneActe::RATTACHEE_1620) {
        EXPECT_EQ(f->setActeRattachement(i), 0);
      }
    TypeListe<Erreur> erreurs;
    vod::test::TraceCapturee trace;
    ASSERT_EQ(controler(*f, erreurs), 0);
    const std::string t = trace.texte();
    if (c.principaleCCAM) {
      ASSERT_NE(f->seances(), nullptr);
      EXPECT_STREQ(f->seances()->lireSeanceExoneree()->lireValeur(), "2");
    }
    for (const char* regle : {"appliquerProd690A", "LigneActe::controlerExoSeanceExoneree >> IN", "appliquerProd792B"})
      EXPECT_EQ(t.find(regle) != std::string::npos, c.reglesDuRattachement) << regle;
    EXPECT_NE(t.find("LigneActe::controlerReglementation  << OUT : cr = 0x0000"), std::string::npos);
  }
}

TEST_F(Pipeline, a_line_whose_association_has_no_act_of_highest_price_is_not_reduced) {
  auto f = facture();
  f->ajouterLigne(acte({1}));
  f->grouperParAssociations();
  f->grouperParDates();
  auto* l = static_cast<LigneCCAM*>(f->ligne(0));
  l->fixerTopReduction(Booleen('O'));
  ASSERT_EQ(f->associations()->lireActePlusFort(), nullptr);
  Tarification t(norme_->lecture.get());
  TypeListe<Erreur> erreurs;
  ASSERT_EQ(l->controlerBaseActe(*f, t, erreurs), 0);
  EXPECT_FALSE(l->topReduction().lireValeur());
  ASSERT_NE(l->lireBaseHorsForfait(), nullptr);
  EXPECT_DOUBLE_EQ(l->lireBaseHorsForfait()->lireValeur(), 100.0);
}

TEST_F(Pipeline, a_line_that_read_modified_reference_data_is_marked) {
  // The user modified the unit price of ZBAA001 (to the same amount) and, in the norm's own
  // modifications, the mainland threshold: the price control marks the line R, the exoneration
  // control S; the referential ranks G, R and S above every other indicator, S first.
  const std::string modifications = regles::test::normeChangee(
      {{"modrefv2.txt", "TABLE 036\n", "LIGNE F13:\"ZBAA001\" C:\"1\" C:\"0\" S:1 J:20210101 D:100\nTABLE 036\n"}},
      "modrefv2.txt");
  std::vector<regles::test::Changement> changements = sansForcage670();
  changements.push_back(
      {"t054_priorites_indicateurs.txt", "LIGNE C:\"N\" S:0\n", "LIGNE C:\"N\" S:0\nLIGNE C:\"R\" S:5\nLIGNE C:\"S\" S:6\n"});
  changements.push_back({"t054_priorites_indicateurs.txt", "LIGNE C:\"F\" S:3\n", "LIGNE C:\"F\" S:3\nLIGNE C:\"G\" S:4\n"});
  const Norme norme(regles::test::normeChangee(changements), modifications);
  struct Cas {
    const char* quoi;
    Acte ligne;
    std::vector<std::string> traces;
    const char* forcage;
  };
  const std::vector<Cas> cas = {
      {"a line without forcing code", {1},
       {"nouvelle valeur indicateur de forcage = R", "ancien = R, nouveau = S", "resultat = S"}, "S"},
      {"a line forced by an error", {.numero = 1, .prix = 90, .base = 90},
       {"ancien = A, nouveau = R", "resultat = R", "ancien = R, nouveau = S", "resultat = S"}, "S"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    auto f = facture();
    f->ajouterLigne(acte(c.ligne));
    TypeListe<Erreur> erreurs;
    vod::test::TraceCapturee trace;
    ASSERT_EQ(controler(*f, erreurs, norme), 0);
    dansLOrdre(trace.texte(), c.traces);
    EXPECT_EQ(forcage(*f, 0), c.forcage);
  }
}

}  // namespace
