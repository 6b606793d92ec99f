// A tariff request through the insurance-company module: the input analysis, the invoice checks
// and the answer zone, compared as decoded answers; the diagnostic lists and the group writers.
#include <cstring>

#include "cp1252.h"
#include "essai_assureurs.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

using namespace thelvane::cp1252;

// Field numbers count from 1, as the groups number them, so {4, "20"} among 10 fields writes c[3].
// Fields not named stay empty, which the analysis reads as absent. A number of 0 or above n would
// write outside the vector, since the index is not checked.
std::vector<std::string> champs(std::size_t n, std::initializer_list<std::pair<std::size_t, std::string>> valeurs) {
  std::vector<std::string> c(n);
  for (const auto& [i, v] : valeurs) c[i - 1] = v;
  return c;
}

// A request that passes every invoice check: AMC data "PX2X", AMC indicator 20, practitioner,
// nature of insurance, AMO frame and one act.
std::vector<Groupe> requete(const std::string& donnees_amc = "PX2X", const std::string& indicateur = "20") {
  // The order counts: one test reaches the practitioner's number as requete[1].champs[0], and the
  // act comes last so that a group added by avec() follows it. The act carries its amounts but
  // neither a formula nor field 15, the amount the caller expects, so a request left as it is ends
  // in diagnostic 0526.
  return {
      {109, champs(10, {{4, indicateur}})},
      {1120, champs(6, {{1, "12345678"}, {5, "01"}, {6, "01"}})},
      {1321, champs(13, {{5, donnees_amc}})},
      {1410, {"1"}},
      {1511, {"", "1"}},
      {1610, champs(16, {{1, "1"}, {4, "C"}, {6, "10000"}, {12, "8000"}, {14, "7000"}})},
  };
}

// Takes the request by value, so the caller's stays whole and calls can be nested, as in
// sans(sans(requete(), 1410), 1120). Every group with the number goes, not just the first.
std::vector<Groupe> sans(std::vector<Groupe> r, uint16_t numero) {
  std::erase_if(r, [&](const Groupe& g) { return g.numero == numero; });
  return r;
}
// The new group goes to the end, after the act. A detail group added this way would therefore
// belong to that act.
std::vector<Groupe> avec(std::vector<Groupe> r, Groupe g) {
  r.push_back(std::move(g));
  return r;
}

// Starts the module over the bench's default package. A test that needs other tables calls
// ZUV4_TermLIB, poser_package and initialiser again, in that order.
class TarificationAssureurs : public BancAssureurs {
 protected:
  void SetUp() override {
    BancAssureurs::SetUp();
    initialiser();
  }
};

// A refused invoice is still an answered request: the status is 0 in each case and the fault is
// told only by a group 3750. An empty last field in that group marks a diagnostic of the invoice,
// where an act's would carry the act's number.
TEST_F(TarificationAssureurs, InvoiceChecksAnswerWithTheirDiagnostics) {
  const std::string identification = "3750:240514|Donnee obligatoire absente : Identification PS|\n";
  const std::string t1450 = "1450:4|0406\n";
  // The literal is cut after \xe8 because a hexadecimal escape takes in every hexadecimal digit
  // that follows. Joined up, the "c" of "ce" would be read as part of the character code.
  const std::string nature = "3750:240514|Donnee obligatoire absente : Nature de la pi\xe8" "ce justificative AMC|\n";
  struct Cas {
    const char* nom;
    std::vector<Groupe> requete;
    std::string attendu;
  } cas[] = {
      {"no practitioner group: nothing after", sans(sans(requete(), 1410), 1120), identification},
      {"AMC data of 2 characters", requete("PX"), "3750:240101|Donnees AMC absentes|\n"},
      {"AMC data with a blank third character", requete("PX X"), "3750:240101|Donnees AMC absentes|\n"},
      {"third character H", requete("PXHX", ""), t1450 + "3750:240100|Facture hors tiers payant AMC|\n"},
      {"indicator 19", requete("PX2X", "19"), t1450 + "3750:240502|Indicateur de traitement AMC non gere|\n"},
      {"indicator 40", requete("PX2X", "40"), t1450 + "3750:240502|Indicateur de traitement AMC non gere|\n"},
      {"indicator 59", requete("PX2X", "59"), t1450 + "3750:240502|Indicateur de traitement AMC non gere|\n"},
      {"indicator 70", requete("PX2X", "70"), t1450 + "3750:240502|Indicateur de traitement AMC non gere|\n"},
      {"indicator 40 and a blank nature", requete(" X2X", "40"),
       t1450 + "3750:240502|Indicateur de traitement AMC non gere|\n" + nature},
      {"no indicator", requete("PX2X", ""),
       t1450 + "3750:240514|Donnee obligatoire absente : Indicateur de traitement AMC|\n"},
      {"a mutual-insurer zone", avec(requete(), {107, {"1"}}), "3750:240511|Zone mutuelle refusee|\n"},
      {"no practitioner number", requete() /* replaced below */, ""},
      {"no nature of insurance", sans(requete(), 1511),
       "3750:240514|Donnee obligatoire absente : Nature d'assurance|\n"},
      {"no AMO frame", sans(requete(), 1410),
       "3750:240514|Donnee obligatoire absente : Cadre de remboursement AMO|\n"},
      {"no act", sans(requete(), 1610), "3750:240520|Aucun acte|\n"},
      {"a formula at invoice level", avec(requete(), {3720, {"3666"}}),
       "3750:240102|Formule au niveau facture refusee|\n"},
  };
  // Index 11 is the row "no practitioner number". A row inserted above it shifts the index, and
  // these three lines must follow.
  cas[11].requete = requete();
  // Group 1120 stays and only its first field is emptied. Without the whole group the answer would
  // name "Identification PS", as the first row expects, instead of the number.
  cas[11].requete[1].champs[0] = "";
  cas[11].attendu = std::string("3750:240514|Donnee obligatoire absente : Num\xe9ro d'identification PS|\n");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const Reponse r = tarifer(c.requete);
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.texte, c.attendu);
  }
  // The accepted indicators go on to the later checks (here stopped by an invoice formula).
  for (const char* i : {"20", "39", "60", "69"}) {
    // These are the edges of the two accepted ranges, 20 to 39 and 60 to 69; the table above holds
    // their refused neighbours 19, 40, 59 and 70. Group 3720 gives a known stopping point: its
    // diagnostic 0102 shows that the indicator check was passed.
    const Reponse r = tarifer(avec(requete("PX2X", i), {3720, {"3666"}}));
    EXPECT_EQ(r.statut, 0) << i;
    EXPECT_EQ(r.texte, "3750:240102|Formule au niveau facture refusee|\n") << i;
  }
}

TEST_F(TarificationAssureurs, ARequestThatPassesTheChecksReachesTheActProcessing) {
  // Semi-manual: an act without formula nor given amount is refused.
  Reponse r = tarifer(requete());
  EXPECT_EQ(r.statut, 0);
  // The last field is "1", the act's number: this diagnostic comes from the act processing, unlike
  // those of the invoice checks.
  EXPECT_EQ(r.texte, "3750:240526|Ni formule ni montant|1\n");
  // Automatic: a card zone of 17 entries cannot be read.
  r = tarifer(avec(requete(), {111, {"0123"}}));
  EXPECT_EQ(r.statut, 0);
  // Group 111 in the request is what turns the processing to automatic. It comes back emptied in
  // the answer, ahead of the diagnostic.
  EXPECT_EQ(r.texte, "111:\n3750:240505|Zone de couverture complementaire illisible|\n");
}

TEST_F(TarificationAssureurs, RefusesWrongArgumentsAndMalformedZones) {
  std::string in = zone(requete());
  // The value 7 is neither null nor a real block, so any write to the output pointer by a refused
  // call would show in the comparisons below.
  void* sortie = reinterpret_cast<void*>(7);
  int taille = 3;
  EXPECT_EQ(ZUV4_Tarification('P', nullptr, 4, &sortie, &taille), CADRE_ERR_ENTREE);
  EXPECT_EQ(ZUV4_Tarification('P', in.data(), 0, &sortie, &taille), CADRE_ERR_ENTREE);
  EXPECT_EQ(ZUV4_Tarification('P', in.data(), -1, &sortie, &taille), CADRE_ERR_ENTREE);
  EXPECT_EQ(ZUV4_Tarification('P', in.data(), int(in.size()), nullptr, &taille), CADRE_ERR_POINTEUR);
  EXPECT_EQ(ZUV4_Tarification('P', in.data(), int(in.size()), &sortie, nullptr), CADRE_ERR_POINTEUR);
  EXPECT_EQ(sortie, reinterpret_cast<void*>(7)) << "outputs untouched on failure";
  // The length passed agrees with the shortened text, so the arguments themselves are valid and
  // the refusal comes from reading the content.
  std::string coupe = in.substr(0, in.size() - 1);
  EXPECT_EQ(ZUV4_Tarification('P', coupe.data(), int(coupe.size()), &sortie, &taille), 0xF810);
  EXPECT_EQ(sortie, reinterpret_cast<void*>(7));
  // Six calls were refused, five on their arguments and one on its content. The count of blocks at
  // 0 shows that none of them kept memory.
  EXPECT_EQ(cadre().nb_alloc, 0u);
}

TEST_F(TarificationAssureurs, ALevelAboveNineIsAnInternalError) {
  ZUV4_TermLIB();
  poser_package([](zuv::Package& p) {
    // The first cell of a line is compared as text, while the second is replaced by the single
    // byte 12. Code 0511 is chosen because a group 107 is enough to raise it.
    for (auto& l : table(p, "TD4").lignes)
      if (std::string(l[0].begin(), l[0].end()) == "0511") l[1] = {12};
  });
  initialiser();
  const Reponse r = tarifer(avec(requete(), {107, {"1"}}));
  // With the usual table the same request answers 240511 and status 0. Here the diagnostic cannot
  // be recorded, so the whole request fails and no answer is handed over.
  EXPECT_EQ(r.statut, ZUV4_ERR_INTERNE);
  EXPECT_EQ(r.texte, "(null)");
}

// The input analysis alone, over a zone of groups.
class AnalyseAssureurs : public TarificationAssureurs {
 protected:
  // Goes through the module's own steps up to the analysis and stops there, leaving the invoice
  // and both zones for the test to inspect or format. It returns void because ASSERT_EQ requires
  // it. Calling it twice in a test means releasing the invoice and the output buffer in between,
  // as the pointers are replaced.
  void analyser(const std::vector<Groupe>& groupes, uint16_t attendu = 0) {
    octets_ = zone(groupes);
    ASSERT_EQ(usZUV4_InitZones(reinterpret_cast<uint8_t*>(octets_.data()), octets_.size(), &zin_, &zout_), 0);
    ASSERT_EQ(usZUV4_InitFacture(&f_), 0);
    EXPECT_EQ(usZUV4_AnalyserFacture(&f_, &zin_), attendu);
  }
  // The invoice and the output buffer go back through the module's state, so they must be released
  // before the base class takes the bench down.
  void TearDown() override {
    usZUV4_LibererFacture(&f_);
    cadre().liberer_zone_mem(zout_.buffer);
    TarificationAssureurs::TearDown();
  }
  // The request's bytes are a member so that they are still alive when a test passes zin_ to
  // usZUV4_FormaterZout, long after analyser() has returned.
  std::string octets_;
  ContexteZone zin_{}, zout_{};
  Facture4 f_{};
};

TEST_F(AnalyseAssureurs, ReadsTheInvoiceAndItsActs) {
  analyser({
      {3710, {"9", "001", "1", "1", "500"}},  // before any act: ignored
      {2020, {"9", "777"}},
      {109, champs(10, {{4, "20"}})},
      {1120, champs(6, {{1, "123456789"}, {5, "01"}, {6, "123456789"}})},
      {1180, {"N"}},
      {1230, {"SS"}},
      {1321, champs(13, {{4, "   PEC  "}, {5, "PX2X"}})},
      {1610, champs(16, {{1, "1"}, {4, "   "}, {6, "123456789"}, {12, "8000"}, {14, "7000"}, {15, "-30"}})},
      {1630, champs(12, {{1, "2"}, {3, "KM "}, {5, "1200"}})},
      {2020, {"1", "2500"}},
      {2040, {"1", "X", "300"}},
      {3800, champs(4, {{4, "44"}})},
      {3720, {"3500"}},
      {3730, {"3600"}},
      {1910, champs(6, {{2, "10000"}, {3, "7000"}, {6, "3000"}})},
  });
  EXPECT_EQ(f_.IndicateurTraitementAMC.bPresent, 1);
  EXPECT_EQ(f_.IndicateurTraitementAMC.Valeur, 20);
  EXPECT_EQ(f_.bGroupe1120, 1);
  EXPECT_EQ(f_.bNumeroPS, 0) << "a practitioner number of 9 characters reads as absent";
  EXPECT_EQ(f_.CodeSpecialite.bPresent, 0) << "a number of 9 digits reads as absent";
  EXPECT_EQ(f_.Indicateur1180.bPresent, 1);
  EXPECT_EQ(f_.Indicateur1230.bPresent, 0) << "a character field of two characters is absent";
  // Field 4 of group 1321 came as "   PEC  ": the blanks around the word do not hide it.
  EXPECT_EQ(f_.bPEC, 1);
  EXPECT_STREQ(f_.DonneesAMC2, "PX2X");
  EXPECT_EQ(f_.PremierCaractereDonneesAMC2.Valeur, 'P');
  EXPECT_EQ(f_.bGroupe3720, 1);
  // Group 3720 gave 3500 and group 3730, which follows, gave 3600. Swapping the two groups in the
  // request would change the expected value.
  EXPECT_EQ(f_.PMSS.Valeur, 3600) << "the last of 3720 and 3730 wins";
  EXPECT_EQ(f_.PA.bPresent, 1);
  EXPECT_EQ(f_.PA.Valeur, 250) << "from line 1 of T14";
  EXPECT_EQ(f_.TotalAMC.Valeur, 3000);
  ASSERT_NE(f_.Actes, nullptr);
  const Acte4& a = *f_.Actes;
  EXPECT_EQ(a.NumGroupe, 1610);
  EXPECT_STREQ(a.NumPrestation, "1");
  EXPECT_EQ(a.CodePrestation.bPresent, 0) << "a code of blanks is absent";
  EXPECT_EQ(a.DR.bPresent, 0) << "an amount of 9 digits is absent";
  // The given amount keeps its sign through the analysis. It is the answer's writer that refuses
  // negative amounts, as a later test shows.
  EXPECT_EQ(a.MontantAMCRenseigne.Valeur, -30);
  EXPECT_EQ(a.TC.bPresent, 0) << "the detail group before the first act is not this act's";
  EXPECT_EQ(a.bFormuleFournie, 0);
  ASSERT_NE(a.Suivant, nullptr);
  const Acte4& b = *a.Suivant;
  EXPECT_EQ(b.NumGroupe, 1630);
  // The code arrived as "KM " and loses its trailing blank, which later comparisons of the whole
  // code rely on.
  EXPECT_STREQ(b.CodePrestation.Valeur, "KM");
  EXPECT_EQ(b.DR.Valeur, 1200);
  EXPECT_EQ(b.TC.Valeur, 2500) << "a detail group belongs to the last act, whatever its number";
  EXPECT_EQ(b.Indicateur2040.Valeur, 'X');
  EXPECT_EQ(b.PAActe.Valeur, 300);
  EXPECT_EQ(b.DNR.Valeur, 44);
  EXPECT_EQ(b.Suivant, nullptr);
}

TEST_F(AnalyseAssureurs, ReadsTheFormulasParametersAndReportsFaultyOnes) {
  // After the act, the formula and a count of 6, the fields read as (3, 1500), (3, 2000), (9, 77),
  // an empty number, (2, -400) and (0, 1). Number n is stored in slot n - 1. An empty number uses
  // up one field and not two, otherwise "2" would be skipped and -400 taken for a number.
  analyser({
      {1610, champs(16, {{1, "1"}})},
      {3710, {"1", " 02", "6", "3", "1500", "3", "2000", "9", "77", "", "2", "-400", "0", "1"}},
  });
  const Acte4& a = *f_.Actes;
  EXPECT_EQ(a.bFormuleFournie, 1);
  EXPECT_STREQ(a.Formule.NumFormule, "02");
  EXPECT_EQ(a.Formule.Parametres[2].Valeur, 1500) << "the first of two values is kept";
  EXPECT_EQ(a.Formule.Parametres[1].bPresent, 1) << "an empty number field advances by one";
  EXPECT_EQ(a.Formule.Parametres[1].Valeur, -400);
  // The three faults are the second value for parameter 3, then numbers 9 and 0, in the order of
  // the fields. A known parameter is named by its label, an unknown one by its number.
  ASSERT_EQ(a.Diagnostics.NbreDiag, 3);
  EXPECT_STREQ(a.Diagnostics.Entrees[0].Libelle, "Parametre de formule errone : Pourcentage TR");
  EXPECT_STREQ(a.Diagnostics.Entrees[1].Libelle, ("Parametre de formule errone : n" + std::string("\xb0") + " 9").c_str());
  EXPECT_STREQ(a.Diagnostics.Entrees[2].Libelle, ("Parametre de formule errone : n" + std::string("\xb0") + " 0").c_str());
  EXPECT_STREQ(a.Diagnostics.Entrees[0].CodeDiagnostic, "240112");
  // The faulty act also marks the invoice. The act processing tests this mark before it computes
  // the total.
  EXPECT_EQ(f_.bActeBloque, 1);
}

TEST_F(AnalyseAssureurs, APatientParticipationIsTakenFromT14OnlyWhenTheRequestHasNone) {
  ZUV4_TermLIB();
  // Emptying T14 removes the fallback, so the first request shows what the empty field gives by
  // itself.
  poser_package([](zuv::Package& p) { table(p, "T14").lignes.clear(); });
  initialiser();
  analyser({{3731, {""}}});
  EXPECT_EQ(f_.PA.bPresent, 0) << "an empty field and no T14 line leave it absent";
  // The second analysis overwrites the invoice and the zones, so what the first one allocated is
  // released now. Clearing zout_ drops its pointer to the released block.
  usZUV4_LibererFacture(&f_);
  cadre().liberer_zone_mem(zout_.buffer);
  zout_ = {};
  analyser({{3731, {"75"}}});
  EXPECT_EQ(f_.PA.Valeur, 75);
}

// The diagnostic lists.
TEST_F(TarificationAssureurs, DiagnosticListsKeepTenEntriesAndTheLastBlockingValue) {
  ListeDiagnostics4 l{};
  usZUV4_InitDiagnostic(&l);
  // The complement is joined as it is to the label found in TD4, so it brings its own leading
  // blank.
  EXPECT_EQ(usZUV4_SoumettreDiagnostic(&l, "0514", " Code conventionnel"), 0);
  EXPECT_EQ(l.bBloquant, 1);
  EXPECT_STREQ(l.Entrees[0].Libelle, "Donnee obligatoire absente : Code conventionnel");
  EXPECT_STREQ(l.Entrees[0].CodeDiagnostic, "240514");
  EXPECT_EQ(usZUV4_SoumettreDiagnostic(&l, "0503", ""), 0);
  EXPECT_EQ(l.bBloquant, 0) << "the list's state is that of the code recorded last";
  EXPECT_STREQ(l.Entrees[1].CodeDiagnostic, "140503");
  EXPECT_EQ(usZUV4_SoumettreDiagnostic(&l, "9999", ""), ZUV4_ERR_INTERNE) << "not in TD4";
  // The refused code leaves the list as it was: two entries, and the next one goes to index 2.
  EXPECT_EQ(l.NbreDiag, 2);
  // Indexes 2 to 9 are eight more entries, which brings the list to exactly ten.
  for (int i = 2; i < 10; ++i) EXPECT_EQ(usZUV4_SoumettreDiagnostic(&l, "0513", ""), 0);
  EXPECT_EQ(usZUV4_SoumettreDiagnostic(&l, "0513", ""), ZUV4_ERR_INTERNE) << "the eleventh";
  EXPECT_EQ(l.NbreDiag, 10);
  ContexteZone z{};
  // The zone starts at size 0 and grows through the module's allocator, so its buffer is given
  // back below with liberer_zone_mem.
  ASSERT_EQ(usSTSSIzon_CreerZone(&z, 0, usZUV4_AllouerReAllouerZoneMem), 0);
  ASSERT_EQ(usZUV4_FormateDiagnostic(&l, "7", &z), 0);
  uint8_t* b = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(usSTSSIzon_ObtenirZone(&z, &b, &n), 0);
  std::string attendu = "3750:240514|Donnee obligatoire absente : Code conventionnel|7\n"
                        "3750:140503|Montant AMC calcule|7\n";
  for (int i = 2; i < 10; ++i) attendu += "3750:140513|Aucune regle applicable|7\n";
  EXPECT_EQ(tarif::essai::decoder(std::string(reinterpret_cast<char*>(b), n)), attendu);
  cadre().liberer_zone_mem(z.buffer);
  usZUV4_LibererDiagnostic(&l);
}

// The answer's groups from a record filled by hand.
TEST_F(AnalyseAssureurs, TheAnswerHoldsTheActsFormulasTotalsAndDiagnosticsInOrder) {
  analyser({
      {1321, champs(13, {{1, "a"}, {5, "PX2X"}, {13, "m"}})},
      {1610, champs(16, {{1, "1"}, {4, "C"}, {6, "10000"}})},
      {1620, champs(12, {{1, "2"}, {3, "IFD"}, {4, "500"}})},
  });
  Acte4& a = *f_.Actes;
  Acte4& b = *a.Suivant;
  // The record says "2X2X" where the request said "PX2X". The answer must show the record's value
  // in field 5 of group 1321, with fields 1 and 13 taken over from the request.
  std::strcpy(f_.DonneesAMC2, "2X2X");
  f_.bFormater1321 = f_.bFormater1450 = f_.bTotalCalcule = 1;
  f_.TotalAMC = {1, 1800};
  a.bFormaterMontant = a.bFormater2010 = a.bFormater3710 = a.bDescFormules = 1;
  // The flags alone ask for the groups. Nothing is computed here, so the amounts 1500 and 300 and
  // the total 1800 are simply those written by hand.
  a.MontantAMC = {1, 1500};
  a.bIndicateurForcage = 1;
  std::strcpy(a.Formule.NumFormule, "001");
  // Slots 1 and 6 stand for parameters 2 and 7. Group 3710 therefore ends in "2|2|10000|7|300":
  // the count, then each number with its value.
  a.Formule.Parametres[1] = {1, 10000};
  a.Formule.Parametres[6] = {1, 300};
  DescFormule4& d = *a.DescFormules;
  std::strcpy(d.NumFormule, "001");
  d.NbParametres = 2;
  // Slot 1 of the description is left with number 0, so only parameters 1 and 3 are written. This
  // matches NbParametres and shows that gaps are passed over.
  d.Parametres[0] = {1, nullptr, 'M', 0};
  d.Parametres[2] = {3, nullptr, 'P', 5000};
  b.bFormaterMontant = 1;
  b.MontantAMC = {1, 300};
  ASSERT_EQ(usZUV4_SoumettreDiagnostic(&b.Diagnostics, "0503", ""), 0);
  ASSERT_EQ(usZUV4_SoumettreDiagnostic(&f_.Diagnostics, "0513", ""), 0);
  ASSERT_EQ(usZUV4_FormaterZout(&f_, &zout_, &zin_), 0);
  uint8_t* o = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(usSTSSIzon_ObtenirZone(&zout_, &o, &n), 0);
  // An act's diagnostics follow its own groups. The invoice total 1910 comes after the last act,
  // and the invoice's diagnostics close the answer.
  EXPECT_EQ(tarif::essai::decoder(std::string(reinterpret_cast<char*>(o), n)),
            "1321:a||||2X2X||||||||m\n"
            "1450:4|0406\n"
            "1610:1||||||||||||||1500|\n"
            "2010:1|1\n"
            "3710:1|001|2|2|10000|7|300\n"
            "3760:1|001|||2|1||M||3||P|5000\n"
            "1620:2|||||||||300||\n"
            "3750:140503|Montant AMC calcule|2\n"
            "1910:||||1800|1800\n"
            "3750:140513|Aucune regle applicable|\n");
}

// An act's forcing indicator goes into its own group 2010 of the request, copied, or into a new
// one: never into the group 2010 of another act.
TEST_F(AnalyseAssureurs, AForcingIndicatorGoesIntoTheActsOwnGroup2010) {
  // The two acts differ only by their number, so the number alone can tell whose group 2010 is
  // being filled.
  const Groupe acte1 = {1610, champs(16, {{1, "1"}})};
  const Groupe acte2 = {1610, champs(16, {{1, "2"}})};
  const std::string m1 = "1610:1||||||||||||||100|\n", m2 = "1610:2||||||||||||||200|\n";
  struct Cas {
    const char* nom;
    std::vector<Groupe> requete;
    bool premier_repondu;
    std::string attendu;
  } cas[] = {
      {"each act gave its own", {acte1, {2010, {"1", "x"}}, acte2, {2010, {"2", "y"}}}, true,
       m1 + "2010:1|\n" + m2 + "2010:2|1\n"},
      {"only the second act gave one", {acte1, acte2, {2010, {"2", "y"}}}, true,
       m1 + "2010:1|\n" + m2 + "2010:2|1\n"},
      {"the first act, not answered, gave one", {acte1, {2010, {"1", "x"}}, acte2}, false,
       m2 + "2010:2|1\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each turn starts from an empty invoice and a new output buffer; on the first turn there is
    // nothing to give back yet. Releasing must come before the reset, which would lose the
    // pointers.
    usZUV4_LibererFacture(&f_);
    f_ = Facture4{};
    cadre().liberer_zone_mem(zout_.buffer);
    analyser(c.requete);
    Acte4& a = *f_.Actes;
    Acte4& b = *a.Suivant;
    // In the last case the first act is not answered at all. Its group 2010 is still in the
    // request and must not be taken for the second act.
    a.bFormaterMontant = a.bFormater2010 = c.premier_repondu;
    a.MontantAMC = {1, 100};
    b.bFormaterMontant = b.bFormater2010 = b.bIndicateurForcage = 1;
    b.MontantAMC = {1, 200};
    ASSERT_EQ(usZUV4_FormaterZout(&f_, &zout_, &zin_), 0);
    uint8_t* o = nullptr;
    uint64_t n = 0;
    ASSERT_EQ(usSTSSIzon_ObtenirZone(&zout_, &o, &n), 0);
    // The second field of group 2010 is rewritten, not copied: "x" becomes empty because the first
    // act has no forcing, and "y" becomes 1.
    EXPECT_EQ(tarif::essai::decoder(std::string(reinterpret_cast<char*>(o), n)), c.attendu);
  }
}

// The largest accepted values are seven digits for an act's amount and eight for the total. The
// case 1 << 32 matters because its low 32 bits are 0: a narrowing before the range check would let
// it pass as a zero amount.
TEST_F(AnalyseAssureurs, AmountsOutsideTheirFieldsAreInternalErrorsNotWrappedNumbers) {
  analyser({{1610, champs(16, {{1, "1"}})}});
  struct Cas {
    int64_t acte, total;
    uint16_t attendu;
  } cas[] = {
      {9999999, 99999999, 0},
      {10000000, 0, ZUV4_ERR_INTERNE},
      {-1, 0, ZUV4_ERR_INTERNE},
      {int64_t(1) << 32, 0, ZUV4_ERR_INTERNE},
      {0, 100000000, ZUV4_ERR_INTERNE},
      {0, -5, ZUV4_ERR_INTERNE},
  };
  for (const auto& c : cas) {
    // Each case writes to its own zone, so what a refused answer may have begun to write cannot
    // reach the next one.
    ContexteZone z{};
    ASSERT_EQ(usSTSSIzon_CreerZone(&z, 0, usZUV4_AllouerReAllouerZoneMem), 0);
    f_.Actes->bFormaterMontant = 1;
    f_.Actes->MontantAMC = {1, c.acte};
    f_.bTotalCalcule = 1;
    f_.TotalAMC = {1, c.total};
    EXPECT_EQ(usZUV4_FormaterZout(&f_, &z, &zin_), c.attendu) << c.acte << " " << c.total;
    cadre().liberer_zone_mem(z.buffer);
  }
}

// The checks called by the act processing and the assistance.
TEST_F(AnalyseAssureurs, TotalsEnrichmentAndRemainingCharge) {
  analyser({
      {1321, champs(13, {{4, "PEC"}, {5, "PX"}})},
      {1610, champs(16, {{1, "1"}, {6, "5000"}, {12, "5000"}, {14, "5000"}, {15, "3001"}})},
      {2010, {"1", ""}},
      {1610, champs(16, {{1, "2"}, {6, "3000"}, {12, "3000"}, {14, "3000"}})},
      {1910, champs(6, {{2, "10000"}, {3, "7000"}, {6, "3500"}})},
  });
  Acte4& a = *f_.Actes;
  // Starts at -1 so that the 0 expected below can only have been written by the call.
  int64_t reste = -1;
  EXPECT_EQ(usZUV4_CalculerResteAChargeAvantTarificationAMC(&f_, &reste), 0);
  EXPECT_EQ(reste, 0);
  // The assistance reports 0515 where a tariff request reports 0101.
  EXPECT_EQ(usZUV4_VerifTiersPayant(&f_, 1), 0);
  EXPECT_STREQ(f_.Diagnostics.Entrees[0].CodeDiagnostic, "240515");
  // Semi-manual with a coverage agreement: the given total is tested, 3500 + 7000 > 10000.
  a.bFormaterMontant = a.bFormater3710 = 1;
  ASSERT_EQ(usZUV4_SoumettreDiagnostic(&a.Diagnostics, "0503", ""), 0);
  // The last argument is 0 for semi-manual processing and 1 for automatic, as the two processing
  // loops pass it.
  EXPECT_EQ(usZUV4_CalculerTotalAMC(&f_, 1, 0), 0);
  EXPECT_EQ(f_.bTotalCalcule, 0);
  EXPECT_STREQ(f_.Diagnostics.Entrees[1].CodeDiagnostic, "240507");
  EXPECT_EQ(a.bFormaterMontant + a.bFormater3710 + a.Diagnostics.NbreDiag, 0) << "the acts' outputs are dropped";
  // 3000 + 7000 equals the 10000 spent. Equality is accepted; only going above is an enrichment.
  f_.TotalAMC.Valeur = 3000;
  EXPECT_EQ(usZUV4_CalculerTotalAMC(&f_, 1, 0), 0);
  EXPECT_EQ(f_.bTotalCalcule, 1);
  EXPECT_EQ(f_.TotalAMC.Valeur, 3000) << "the given total is answered";
  // Automatic processing without coverage-agreement acts: the sum of the acts.
  a.MontantAMC = {1, 1200};
  a.Suivant->MontantAMC = {1, 34};
  EXPECT_EQ(usZUV4_CalculerTotalAMC(&f_, 1, 1), 0);
  // 1200 + 34 replaces the 3000 left by the previous call, so the given total plays no part in
  // this mode.
  EXPECT_EQ(f_.TotalAMC.Valeur, 1234);
  // One act's enrichment: 5000 < 3001 + 5000.
  uint8_t enrichi = 0;
  EXPECT_EQ(usZUV4_EnrichissementSansCauseActe(&a, &enrichi), 0);
  EXPECT_EQ(enrichi, 1);
  EXPECT_STREQ(a.Diagnostics.Entrees[0].CodeDiagnostic, "240507");
  // Now 3000 + 7000 equals 10000, which is again allowed. The flag was 1 before the call, so the
  // call also has to set it back.
  a.DR.Valeur = 10000;
  a.MRO.Valeur = 7000;
  a.MontantAMCRenseigne.Valeur = 3000;
  EXPECT_EQ(usZUV4_EnrichissementSansCauseActe(&a, &enrichi), 0);
  EXPECT_EQ(enrichi, 0);
  a.TR.bPresent = 0;
  EXPECT_EQ(usZUV4_EnrichissementSansCauseActe(&a, &enrichi), 0);
  // The missing amount is a diagnostic and not an error: the call still returns 0. It is entry 1
  // because the enrichment found earlier remains in the list.
  EXPECT_STREQ(a.Diagnostics.Entrees[1].Libelle, "Montant absent : Tarif de responsabilit\xe9");
  // Still true although TR was just removed, so that amount is not among those looked at. The
  // second act has no given amount in field 15, which makes it false.
  EXPECT_TRUE(usZUV4_MontantsAMCRenseignes(&f_, &a));
  EXPECT_FALSE(usZUV4_MontantsAMCRenseignes(&f_, a.Suivant));
  EXPECT_EQ(usZUV4_ControlePresencePEC(&f_), 1);
}

TEST_F(AnalyseAssureurs, ActValuesAreRequiredByKindOfAct) {
  analyser({
      {1610, champs(16, {{1, "1"}})},
      {1620, champs(12, {{1, "2"}, {3, "IFD"}})},
      {1630, champs(12, {{1, "3"}, {3, "IK"}, {5, "100"}, {7, "100"}})},
  });
  Acte4* a = f_.Actes;
  // In order: the 1610 act lacks its code, the 1620 act has a code but no indemnity amount, and
  // the 1630 act has two amounts but not the AMO's.
  const char* attendus[3] = {
      "Donnee obligatoire absente : Code prestation",
      "Donnee obligatoire absente : Montant de l'indemnit\xe9 forfaitaire de d\xe9placement",
      "Donnee obligatoire absente : Montant remboursable par l'AMO",
  };
  for (int i = 0; i < 3; ++i, a = a->Suivant) {
    EXPECT_EQ(usZUV4_VerifActeParamZin(a), 0);
    ASSERT_EQ(a->Diagnostics.NbreDiag, 1) << i << ": only the first missing value while blocking";
    EXPECT_STREQ(a->Diagnostics.Entrees[0].Libelle, attendus[i]);
  }
  // A group number outside the three kinds of act cannot come from a request, so it is an internal
  // error and not a diagnostic.
  f_.Actes->NumGroupe = 1700;
  EXPECT_EQ(usZUV4_VerifActeParamZin(f_.Actes), ZUV4_ERR_INTERNE);
  // TPS: "S" in either indicator gives 0.
  f_.Indicateur1180 = {1, 'N'};
  f_.Indicateur1230 = {1, 'S'};
  usZUV4_DeterminerTPS(&f_);
  EXPECT_EQ(f_.TPS.Valeur, 0);
  // With 1230 absent and 1180 still at 'N', no indicator says "S" and the value becomes 1.
  f_.Indicateur1230 = {0, 0};
  usZUV4_DeterminerTPS(&f_);
  EXPECT_EQ(f_.TPS.Valeur, 1);
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
