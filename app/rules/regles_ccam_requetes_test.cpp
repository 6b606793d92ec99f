// The act-coding rule requests against the test double of actrulesosx: each request read back by
// the zone decoder from what the double received, the scripted answers landing in the invoice
// zone, the act flux's overrides, and the stand-alone C-Base's rewrite of the flux read back by
// python3's configparser.
#include "regles_ccam_requetes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acte_facture_essai_test.h"
#include "chemins.h"
#include "controle_ccam.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "prix_ccam.h"
#include "profils.h"
#include "requetes_vod_essai_test.h"
#include "support_test.h"
#include "traces.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

// 16 fields of a 1610 act line: number, date, home visit, code, fee (6), qualifier (7), unit
// price (11), base (12), rate (13).
thelvane::test::GroupeEssai acte(const char* numero, const char* date, const char* domicile,
                                 const char* code, const char* honoraires, const char* qualificatif,
                                 const char* prix, const char* base, const char* taux) {
  return {1610, {numero, date, domicile, code, "", honoraires, qualificatif, "", "", "", prix, base,
                 taux, "", "", ""}};
}
thelvane::test::GroupeEssai prestation(const char* numero) {
  return {1600, {numero, "1610", numero, "", "", "", "", "", "", ""}};
}

class ReglesCCAM : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    charger();
    EtatRegles() = 0;
    profil("PS", "Caisse", "75");
    // NGAP act 1; CCAM act 2 (modifier F, association 2, a base before adjustment); CCAM act 3
    // with qualifier N and an executing practitioner of its own.
    facture({{1100, {"1", "0"}},
             {1120, {"11111111", "22222222", "", "", "1", "01"}},
             prestation("1"),
             acte("1", "20261214", "0", "C", "2500", "", "2500", "2500", "70"),
             prestation("2"),
             acte("2", "20261214", "1", "CCAM", "8000", "", "7000", "6900", "70"),
             {2100, {"", "AAFA001", "", "1", "0", "F", "", "", "", "2", "", ""}},
             {2020, {"", "6500"}},
             {1820, {"", "0"}},
             prestation("3"),
             acte("3", "20261215", "0", "CCAM", "3000", "N", "2000", "1800", "70"),
             {2100, {"", "ZZLP025", "", "1", "0"}},
             {1870, {"", "33333333", "44444444"}},
             {2020, {"", "0"}},
             {1820, {"", "9"}}});
  }
  void TearDown() override {
    EXPECT_EQ(zones_en_cours(), 0);
    EtatRegles() = 0;
    EssaiVOD::TearDown();
  }
  void nouveau_cas() { symbole<void (*)()>("ActrulesEssai_Reinitialiser")(); }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    return thelvane::test::champ_zone(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
  }
  // Field n of the first group g after act line o.
  std::string champ_bloc(int32_t o, int32_t g, int32_t n) const {
    return thelvane::test::champ_bloc_acte(ZoneFacture.donnees, ZoneFacture.utilise, o, g, n);
  }
  void appliquer(int64_t c) { ZoneFacture.utilise += static_cast<uint64_t>(c); }
};

// What an invoice act's groups carry: the act's own fields and CCAM detail, the executing
// practitioner's numbers where the act has them, the head's elsewhere; NGAP acts never sent.
const char kActe2[] = "3420|2|20261214|1||AAFA001|1|0|F||||2|||11111111|22222222\n3470|2|0|0\n";
const char kActe3[] = "3420|3|20261215|0||ZZLP025|1|0||||||||33333333|44444444\n3470|3|0|0\n";

TEST_F(ReglesCCAM, every_request_of_a_three_act_invoice_sends_only_its_ccam_acts_in_order) {
  repondre("C-Base", 0, {{3421, {"2", "6000", "5000", "6400"}}, {3421, {"3", "1800", "1500", "1700"}}});
  repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
  repondre("C-ExoActe", 0, {{3431, {"1", "100", "4"}}});
  repondre("C-ExoPrevention", 0, {{3431, {"1", "100", "7"}}});
  repondre("CCAM-1", 0, {{3116, {"O"}}});
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;

  appliquer(AppliquerRegleCBaseFacture(1610, 3, ZoneFacture.donnees, ZoneFacture.capacite, u));
  char prix[16] = {};
  EXPECT_EQ(AppliquerRegleCPuActe(1610, 2, z, ZoneFacture.utilise, prix, sizeof prix), 1);
  EXPECT_STREQ(prix, "7150");
  int64_t base = -1;
  EXPECT_EQ(AppliquerRegleCBaseModificateurs(1610, 3, z, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 1800);  // the second answer: act 3 is the second CCAM act sent
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 2, z, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 5000);  // act 2 is the first CCAM act sent: the first answer, field 3
  appliquer(AppliquerRegleCExoPrevention(1610, 2, 'O', ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
  EXPECT_EQ(CCAM1_ActeConnu(1610, 2, z, ZoneFacture.utilise), 1);

  const std::vector<essai_vod::Appel> a = appels();
  std::vector<std::string> ids;
  for (const auto& x : a) ids.push_back(x.identifiant);
  EXPECT_EQ(ids, (std::vector<std::string>{"C-Base", "C-Pu", "C-Pu", "C-Pu", "C-Base", "C-Base",
                                           "C-ExoPrevention", "CCAM-1"}));
  ASSERT_EQ(a.size(), 8u);
  // C-Base on the invoice: the unit prices from field 11; fund 75 as a plain number.
  EXPECT_EQ(a[0].requete, std::string("3400|1|75\n") + kActe2 + "3411|2|7000\n" + kActe3 + "3411|3|2000");
  // C-Pu of act 2.
  EXPECT_EQ(a[1].requete, "3400|1|75\n3410|1|20261214|AAFA001|1|0\n3470|1|0|0");
  // "y/c modif.": the unit prices are C-Pu's answers.
  EXPECT_EQ(a[4].requete, std::string("3400|1|75\n") + kActe2 + "3411|2|7150\n" + kActe3 + "3411|3|7150");
  // "hors modif." of act 2: the CCAM acts up to act 2 only.
  EXPECT_EQ(a[5].requete, std::string("3400|1|75\n") + kActe2 + "3411|2|7000");
  EXPECT_EQ(a[6].requete, "3430|1|20261214|AAFA001|O");
  EXPECT_EQ(a[7].requete, "3100|AAFA001");
  EXPECT_EQ(a[7].date, "20261214");

  // C-Base's answers: 1600/10, the base in field 12 (0 under qualifier N), 2020/2.
  EXPECT_EQ(champ(1600, 2, 10), "6000");
  EXPECT_EQ(champ(1610, 2, 12), "6000");
  EXPECT_EQ(champ_bloc(2, 2020, 2), "6400");
  EXPECT_EQ(champ(1600, 3, 10), "1800");
  EXPECT_EQ(champ(1610, 3, 12), "0");
  EXPECT_EQ(champ_bloc(3, 2020, 2), "1700");
  EXPECT_EQ(champ(1610, 1, 12), "2500");  // the NGAP act is untouched
  // C-ExoPrevention's answer: the rate and the act's 1820/2.
  EXPECT_EQ(champ(1610, 2, 13), "100");
  EXPECT_EQ(champ_bloc(2, 1820, 2), "7");

  const std::string t = trace();
  EXPECT_NE(t.find("C-Base = 0  (taille="), std::string::npos) << t;
  EXPECT_NE(t.find("C-Base (hors modif.) = 0  (taille="), std::string::npos);
  EXPECT_NE(t.find("C-ExoPrevention = 0  (taille="), std::string::npos);
  EXPECT_EQ(t.find("C-Pu ="), std::string::npos);  // neither C-Pu nor CCAM-1 is traced
}

TEST_F(ReglesCCAM, the_exoneration_request_answers_the_act_unless_its_qualifier_is_g_or_n) {
  struct Cas {
    int32_t acte;
    char marque;
    const char* taux_reponse;
    const char* code_reponse;
    const char* taux, *justification;
    int32_t etat;
  } cas[] = {
      {2, 'N', "100", "4", "100", "4", 0},      // act 2: code 0 gives way
      {3, 0, "100", "C", "70", "9", 0x100},     // qualifier N: no rate, no code; "C" sets 0x100
      {3, 0, "100", "4", "70", "9", 0},
      {2, 0, "", "", "70", "0", 0},             // empty answers change nothing
  };
  const auto origine = facture_;
  const uint64_t utilise = ZoneFacture.utilise;
  for (const auto& c : cas) {
    nouveau_cas();
    facture_ = origine;
    ZoneFacture.utilise = utilise;
    EtatRegles() = 0;
    repondre("C-Base", 0, {{3421, {"2", "6000", "5000", "6400"}}, {3421, {"3", "1800", "1500", "1700"}}});
    repondre("C-ExoActe", 0, {{3431, {"1", c.taux_reponse, c.code_reponse}}});
    appliquer(AppliquerRegleCExoActe(1610, c.acte, c.marque, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
    EXPECT_EQ(champ(1610, c.acte, 13), c.taux) << c.acte << c.code_reponse;
    EXPECT_EQ(champ_bloc(c.acte, 1820, 2), c.justification) << c.acte << c.code_reponse;
    EXPECT_EQ(EtatRegles(), c.etat) << c.acte << c.code_reponse;
  }
  // The request of the last case: the act's base, the base without modifiers that "hors
  // modif." answered, its 2020/2; no mark.
  const auto a = appels();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1].identifiant, "C-ExoActe");
  EXPECT_EQ(a[1].requete, "3400|1|75\n3440|1|20261214|AAFA001|\n3421|1|6900|5000|6500");
}

TEST_F(ReglesCCAM, the_invoice_level_exoneration_reads_its_flag_and_changes_nothing) {
  struct Cas {
    uint16_t statut;
    const char* top;
    int32_t resultat, exonere;
  } cas[] = {{0, "O", 1, 1}, {0, "N", 1, 7}, {0, "", 0, 7}, {0xD001, "O", 0, 7}};
  for (const auto& c : cas) {
    nouveau_cas();
    repondre("C-ExoActe", c.statut, {{3441, {"1", c.top}}});
    const std::string avant = facture_octets();
    int32_t exonere = 7;
    EXPECT_EQ(AppliquerRegleCExoActeFacture(1610, 2, 'O', ZoneFacture.donnees, ZoneFacture.utilise, &exonere), c.resultat);
    EXPECT_EQ(exonere, c.exonere);
    EXPECT_EQ(facture_octets(), avant);
  }
  EXPECT_NE(trace().find("C-ExoActe(Top Fact.) = D001  (taille="), std::string::npos);
}

TEST_F(ReglesCCAM, the_act_flux_overrides_follow_their_own_forms) {
  // [PU]: its cents on as many digits as the value has characters less one.
  struct CasPU {
    const char* valeur;
    const char* prix;
  } pu[] = {{"25.00", "2500"}, {"25", "7150"}, {"0.50", "050"}, {"", "7150"}};
  for (const auto& c : pu) {
    nouveau_cas();
    repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
    profil("PU", "AAFA001", c.valeur[0] ? c.valeur : nullptr);
    char prix[16] = {};
    EXPECT_EQ(AppliquerRegleCPuActe(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise, prix, sizeof prix), 1);
    EXPECT_STREQ(prix, c.prix) << c.valeur;
  }
  profil("PU", "AAFA001", nullptr);

  // [ETM] and [Taux] after a failed exoneration rule; a rate that does not convert is 0.
  struct CasExo {
    const char* etm, *taux;
    const char* justification, *taux_acte;
  } exo[] = {{"3", "80.5", "3", "81"}, {nullptr, "abc", "0", "0"}, {"7", nullptr, "7", "70"}};
  const auto origine = facture_;
  const uint64_t utilise = ZoneFacture.utilise;
  for (const auto& c : exo) {
    nouveau_cas();
    facture_ = origine;
    ZoneFacture.utilise = utilise;
    profil("ETM", "AAFA001", c.etm);
    profil("Taux", "AAFA001", c.taux);
    appliquer(AppliquerRegleCExoActe(1610, 2, 0, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
    EXPECT_EQ(champ_bloc(2, 1820, 2), c.justification);
    EXPECT_EQ(champ(1610, 2, 13), c.taux_acte);
  }
  profil("ETM", "AAFA001", nullptr);
  profil("Taux", "AAFA001", nullptr);

  // [Base_remboursement] of act 2's code: the base of act 2, not of act 3.
  facture_ = origine;
  ZoneFacture.utilise = utilise;
  nouveau_cas();
  repondre("C-Base", 0, {{3421, {"2", "6000", "5000", "6400"}}, {3421, {"3", "1800", "1500", "1700"}}});
  profil("Base_remboursement", "AAFA001", "12.34");
  int64_t base = 0;
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 1234);
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 3, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 1500);
  appliquer(AppliquerRegleCBaseFacture(1610, 3, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
  EXPECT_EQ(champ(1610, 2, 12), "1234");
  EXPECT_EQ(champ_bloc(2, 2020, 2), "1234");
  EXPECT_EQ(champ(1610, 3, 12), "0");
  profil("Base_remboursement", "AAFA001", nullptr);
}

TEST_F(ReglesCCAM, the_act_being_entered_is_priced_with_the_ccam_acts_already_entered) {
  repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
  repondre("C-Base", 0, {{3421, {"2", "6000", "5000", "6400"}}, {3421, {"3", "1800", "1500", "1700"}},
                         {3421, {"3", "4321", "4000", "4300"}}});
  int64_t base = 0;
  EXPECT_EQ(AppliquerRegleCBaseIncrement(1610, 3, "CCAM", "202612160930", 1, "ZZLP025", "10", "F_ A", 2, 1, 1,
                                         ZoneFacture.donnees, ZoneFacture.utilise, &base),
            1);
  EXPECT_EQ(base, 4321);  // the answer at the new act's rank, 3
  const auto a = appels();
  ASSERT_EQ(a.back().identifiant, "C-Base");
  // The acts entered as on the invoice with C-Pu's prices; the new one from the values given:
  // '_' and a blank write no modifier, the boxes "1", "O" and "C".
  EXPECT_EQ(a.back().requete, std::string("3400|1|75\n") + kActe2 + "3411|2|7150\n" + kActe3 +
                                  "3411|3|7150\n3420|3|202612160930|1||ZZLP025|1|0|F|||A|2|O|C|11111111|22222222\n"
                                  "3470|3|0|0\n3411|3|7150");

  // A failed rule: the unit price of C-Pu (no modifier, no association to apply); without a
  // price, no base.
  struct Cas {
    bool prix;
    int32_t resultat;
    int64_t base;
  } cas[] = {{true, 1, 7150}, {false, 0, 0}};
  for (const auto& c : cas) {
    nouveau_cas();
    if (c.prix) repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
    base = -1;
    EXPECT_EQ(AppliquerRegleCBaseIncrement(1610, 3, "CCAM", "202612160930", 0, "ZZLP025", "10", "", 0, 0, 0,
                                           ZoneFacture.donnees, ZoneFacture.utilise, &base),
              c.resultat);
    EXPECT_EQ(base, c.base);
  }
}

// The trace window's text: its lines joined by line feeds.
std::string texte_trace() {
  std::string t;
  for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i) {
    char ligne[512];
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == FEN_OK) t += std::string(ligne) + "\n";
  }
  return t;
}
std::size_t compter(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

// The request of the act being entered carries every CCAM act of the invoice, and is made at each
// act: below the detail trace level its dump and its answer's show the head and the new act's
// groups alone, so that the trace of an invoice grows with its acts and not with their square;
// at the detail level (above 2) both are dumped whole.
TEST_F(ReglesCCAM, the_act_being_entered_is_traced_alone_unless_the_trace_level_asks_for_detail) {
  if (Fen_Selectionner(Fen_Trace()) != FEN_OK) {
    ASSERT_EQ(Fen_Ouvrir(Fen_Trace()), FEN_OK);
  }
  Fen_ActiverTexte(Fen_Trace(), 1);
  const int32_t niveau = Trace_Active();
  struct Cas {
    int32_t niveau;
    std::size_t actes_requete, actes_reponse;
  } cas[] = {{0, 1, 1}, {2, 1, 1}, {3, 3, 3}};
  for (const auto& c : cas) {
    nouveau_cas();
    repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
    repondre("C-Base", 0, {{3421, {"2", "6000", "5000", "6400"}}, {3421, {"3", "1800", "1500", "1700"}},
                           {3421, {"3", "4321", "4000", "4300"}}});
    Trace_DefinirActive(c.niveau);
    Fen_Vider(Fen_Trace());
    int64_t base = 0;
    EXPECT_EQ(AppliquerRegleCBaseIncrement(1610, 3, "CCAM", "202612160930", 1, "ZZLP025", "10", "F_ A", 2, 1, 1,
                                           ZoneFacture.donnees, ZoneFacture.utilise, &base),
              1);
    EXPECT_EQ(base, 4321);  // the answer is read whole whatever its trace
    const std::string t = texte_trace();
    EXPECT_EQ(compter(t, "Ident. Structure = 3400,"), 1u) << c.niveau;
    EXPECT_EQ(compter(t, "Ident. Structure = 3420,"), c.actes_requete) << c.niveau;
    EXPECT_EQ(compter(t, "Ident. Structure = 3411,"), c.actes_requete) << c.niveau;
    EXPECT_EQ(compter(t, "Ident. Structure = 3421,"), c.actes_reponse) << c.niveau;
    // The new act's own values are always there: its date and time, its answer's base.
    EXPECT_NE(t.find("<202612160930>"), std::string::npos) << c.niveau;
    EXPECT_NE(t.find("<4321>"), std::string::npos) << c.niveau;
  }
  Trace_DefinirActive(niveau);
  Fen_Vider(Fen_Trace());
}

TEST_F(ReglesCCAM, a_failed_c_base_computes_locally_and_leaves_the_rest_of_the_invoice) {
  // No C-Base script: the double answers 0xDFFF. TB11-2 gives +10 %, TB11-1 an amount of 100,
  // TB02-1 half for association 2.
  repondre("TB11-2", 0, {{3114, {"1100"}}});
  repondre("TB11-1", 0, {{3117, {"100"}}});
  repondre("TB02-1", 0, {{3114, {"500"}}});
  int64_t base = 0;
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 3850);  // (7000 + 700) / 2, without the modifier's amount
  base = 42;
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 42);  // an NGAP act: left as given
  EXPECT_EQ(AppliquerRegleCBaseModificateurs(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise, &base), 0);
  EXPECT_EQ(base, 0);

  appliquer(AppliquerRegleCBaseFacture(1610, 3, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
  EXPECT_EQ(champ(1610, 2, 12), "3900");  // (7000 + 700 + 100) / 2
  EXPECT_EQ(champ_bloc(2, 2020, 2), "3900");
  EXPECT_EQ(champ(1600, 2, 10), "");     // the prestation is written only from an answer
  EXPECT_EQ(champ(1610, 3, 12), "2000");  // no modifier: its unit price, under its fee
}

TEST_F(ReglesCCAM, a_request_that_does_not_fit_its_zone_is_never_sent) {
  // Four CCAM acts whose codes of 300 bytes outgrow the 4 x 128 + 384 bytes of "hors modif.":
  // the request is not sent and the base is computed here from the unit price.
  std::vector<uint8_t> z;
  for (const char* n : {"1", "2", "3", "4"}) {
    const std::vector<uint8_t> g = thelvane::test::zone_essai(
        {prestation(n), acte(n, "20261214", "0", "CCAM", "8000", "", "7000", "6900", "70"),
         {2100, {"", "AAFA001", "", "1", "0"}}});
    z.insert(z.end(), g.begin(), g.end());
  }
  facture_.assign(z.size() + 2048, 0);
  std::copy(z.begin(), z.end(), facture_.begin());
  ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  const std::string long_code(300, 'X');
  for (int32_t o = 1; o <= 4; ++o)
    appliquer(KOB_Replace_field(2100, o, 2, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise,
                                long_code.data(), long_code.size()));
  repondre("C-Base", 0, {{3421, {"1", "6000", "5000", "6400"}}});
  int64_t base = 0;
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 4, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 7000);
  EXPECT_EQ(nombre_appels(), 0);
  // One act fits its 512 bytes.
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &base), 1);
  EXPECT_EQ(base, 5000);
  EXPECT_EQ(nombre_appels(), 1);
  const std::string t = trace();
  EXPECT_NE(t.find("C-Base (hors modif.) : requ"), std::string::npos) << t;
  EXPECT_NE(t.find("elle ne tient pas dans 896 octets"), std::string::npos) << t;
}

// ---------------------------------------------------------------------------------------------
// The stand-alone C-Base.

class CBaseAutonome : public ReglesCCAM {
 protected:
  std::string flux() const { return dossier_.chemin() + "/Actes.par"; }
  void ecrire_flux(const std::string& prestation) {
    thelvane::test::ecrire_fichier(flux(), "[Prestation]\r\n" + prestation + "[Fin]\r\nX=\xe9t\xe9\r\n");
  }
  // The key as python3's configparser reads the file in Windows-1252.
  std::string montants() const {
    const std::string script =
        "import configparser, sys\n"
        "p = configparser.RawConfigParser(delimiters=('=',), interpolation=None, strict=False)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='cp1252')\n"
        "sys.stdout.write(p['Prestation'].get('Montant_honoraires', '<absent>') + '|' + p['Fin']['X'])\n";
    std::string sortie;
    EXPECT_EQ(thelvane::test::executer_commande("python3 -c " + thelvane::test::entre_apostrophes(script) + " " +
                                                    thelvane::test::entre_apostrophes(flux()),
                                                &sortie),
              0)
        << sortie;
    return sortie;
  }
};

TEST_F(CBaseAutonome, a_question_mark_gets_the_base_and_other_amounts_stay_as_written) {
  using namespace thelvane::cp1252;
  const std::string neant = "NéANT"_w1252.c_str();
  ecrire_flux(
      "Code=CCAM+K,CCAM\r\nMontant_honoraires=?+12,50+?\r\nCode_CCAM=aafa001+ +ZZLP025\r\n"
      "Date=14/12/26\r\nCode_compl_CCAM=10+10+40\r\nModificateurs_CCAM=F+ +" + neant + "\r\n"
      "Code_suppl_CCAM=2OO+ +1\r\n");
  repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
  repondre("C-Base", 0, {{3421, {"1", "6000", "5000", "6412"}}, {3421, {"2", "1800", "1500", "1705"}}});
  EXPECT_EQ(AppliquerRegleCBaseAutonome(ZoneFacture.donnees, ZoneFacture.utilise, flux().c_str()), 0);
  EXPECT_EQ(montants(), "64.12+12,50+17.05|\xc3\xa9t\xc3\xa9");
  const auto a = appels();
  ASSERT_EQ(a.back().identifiant, "C-Base");
  // Items numbered from 1; the date at 00:00; the supplement's "O" sent as "C"; "NéANT" sends
  // no modifier; the head's numbers; the fund as its text.
  EXPECT_EQ(a.back().requete,
            "3400|1|75\n"
            "3420|1|202612140000|0||AAFA001|1|0|F||||2|O|C|11111111|22222222\n3470|1|0|0\n3411|1|7150\n"
            "3420|2|202612140000|0||ZZLP025|4|0|||||1|||11111111|22222222\n3470|2|0|0\n3411|2|7150");
  EXPECT_NE(trace().find("C-Base autonome = 0  (taille="), std::string::npos);
}

TEST_F(CBaseAutonome, no_question_mark_or_a_failed_rule_leaves_the_flux_byte_identical) {
  struct Cas {
    const char* montants;
    uint16_t statut;
    int32_t appels_c_base;
  } cas[] = {{"25.00+30,00", 0, 0}, {"?+30,00", 0xD001, 1}};
  for (const auto& c : cas) {
    nouveau_cas();
    ecrire_flux(std::string("Code=CCAM+CCAM\r\nMontant_honoraires=") + c.montants +
                "\r\nCode_CCAM=AAFA001+ZZLP025\r\n");
    const std::string avant = thelvane::test::lire_fichier(flux());
    repondre("C-Base", c.statut, {{3421, {"1", "6000", "5000", "6412"}}});
    EXPECT_EQ(AppliquerRegleCBaseAutonome(ZoneFacture.donnees, ZoneFacture.utilise, flux().c_str()), c.statut);
    EXPECT_EQ(thelvane::test::lire_fichier(flux()), avant);
    int32_t n = 0;
    for (const auto& a : appels()) n += a.identifiant == "C-Base";
    EXPECT_EQ(n, c.appels_c_base);
  }
}

}  // namespace
