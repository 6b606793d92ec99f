// The act-coding request path with the test double of actrulesosx: requests as the framework
// receives them (decoded by decodeur_zone.py), the fund and the working date as sent, the
// framework's absence, and every zone given back once.
#include "requetes_vod.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "consultations_ccam.h"
#include "convention_caisse.h"
#include "dates_nombres.h"
#include "detail_ccam.h"
#include "requetes_vod_essai_test.h"

namespace {

using essai_vod::EssaiVOD;

// The calls run first and are decoded together afterwards, so the Python decoder starts once for
// the whole table. Row i of the table is matched with call i, which makes the order of the rows
// the order of the calls.
TEST_F(EssaiVOD, sends_each_lookup_with_its_groups_and_date) {
  charger();
  parametre("Date_du_jour", "15/06/26");
  profil("PS", "Caisse", "751");
  // The expected group 3103 is computed from the same tables the code uses, so a change of table
  // content does not break the test. The fixture empties the card and invoice zones, hence the
  // defaults: speciality 1, convention "1", flags 0.
  const std::string classes =
      "3103|" + std::to_string(ChercherTable41(1, "1")) + "|" + std::to_string(ChercherTable42(0));
  struct Cas {
    std::function<void()> appel;
    const char* identifiant;
    const char* date;
    std::string requete;
  } cas[] = {
      {[] { CCAM_PrixActe("HBQK002"); }, "CCAM-37", "20260615", "3102|HBQK002|1|0\n" + classes},
      {[] { CCAM7_Libelle("HBQK002"); }, "CCAM-7", "20260615", "3100|HBQK002"},
      {[] { CCAM8_Consulter("HBQK002"); }, "CCAM-8", "20260615", "3100|HBQK002"},
      {[] { CCAM42_Consulter("HBQK002"); }, "CCAM-42", "20260615", "3101|HBQK002|1"},
      {[] { CCAM6_Activites("HBQK002"); }, "CCAM-6", "20260615", "3101|HBQK002|1"},
      {[] { TB08_Consulter("20250101"); }, "TB08-1", "20250101", "3120|751"},
      {[] {
         // The fund given by the caller goes out unchanged: "12" stays "12", whereas the profile's
         // fund would gain a zero in front ("012").
         int64_t s = 0;
         TB07_Seuil("12", "20250102", &s);
       },
       "TB07-1", "20250102", "3120|12"},
      {[] {
         char c = 0;
         TB15_CodeModificateur("20250103", 'F', &c);
       },
       "TB15-1", "20250103", "3121|F"},
      // The request of a code whose value is unknown still carries its empty fields.
      {[] {
         int64_t n = 0;
         CCAM43a_ConsulterCode("HBQK002", "", "0", "20250104", &n);
       },
       "CCAM-43a", "20250104", "3102|HBQK002||0"},
  };
  for (const Cas& c : cas) c.appel();
  const std::vector<essai_vod::Appel> a = appels();
  // Stops here unless each row made exactly one call; the loop below indexes both lists with the
  // same i.
  ASSERT_EQ(a.size(), std::size(cas));
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].identifiant, cas[i].identifiant);
    EXPECT_EQ(a[i].date, cas[i].date) << cas[i].identifiant;
    EXPECT_EQ(a[i].requete, cas[i].requete) << cas[i].identifiant;
  }
  // No answer was queued for these calls, so this checks above all that the input zones were given
  // back.
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(EssaiVOD, a_modifier_count_request_carries_no_data) {
  charger();
  int64_t n = 0;
  TB15_Nombre("20250101", &n);
  const std::vector<essai_vod::Appel> a = appels();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].identifiant, "TB15-2");
  EXPECT_EQ(a[0].date, "20250101");
  // The raw length is checked because the decoded text cannot tell an empty input from a decoder
  // that printed nothing.
  EXPECT_EQ(a[0].taille, 0u);
  EXPECT_EQ(zones_en_cours(), 0);
}

// The zero in front is a single one, not padding to three digits: "5" gives "05", "75" gives
// "075", and "1000" is not cut.
TEST_F(EssaiVOD, sends_the_fund_with_one_zero_in_front_below_100) {
  charger();
  struct Cas {
    const char* caisse;
    const char* envoye;
  } cas[] = {{nullptr, "000"}, {"0", "000"}, {"-3", "000"}, {"5", "05"},
             {"75", "075"},    {"99", "099"}, {"751", "751"}, {"1000", "1000"}};
  for (const Cas& c : cas) {
    // A null value removes the key, which is how the first row tests an absent fund.
    profil("PS", "Caisse", c.caisse);
    EXPECT_EQ(CodeCaisseVOD(), c.envoye) << (c.caisse ? c.caisse : "absent");
    TB08_Consulter("20250101");
  }
  const std::vector<essai_vod::Appel> a = appels();
  ASSERT_EQ(a.size(), std::size(cas));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].requete, std::string("3120|") + cas[i].envoye);
}

// The years 49 and 50 sit on either side of the century limit: 2049, then 1950.
TEST_F(EssaiVOD, takes_the_working_date_from_the_settings_century_by_year) {
  charger();
  char aujourd_hui[16] = {};
  DateDuJour(aujourd_hui);
  struct Cas {
    const char* reglage;
    std::string envoye;
  } cas[] = {{"15/06/49", "20490615"}, {"15/06/50", "19500615"}, {"01/01/00", "20000101"},
             {nullptr, aujourd_hui}};
  for (const Cas& c : cas) {
    // The setting changes between calls without reloading the framework, so a date kept from an
    // earlier query would fail here. The null row comes last and removes the key left by the row
    // before, which brings back today's date.
    parametre("Date_du_jour", c.reglage);
    CCAM7_Libelle("HBQK002");
  }
  const std::vector<essai_vod::Appel> a = appels();
  ASSERT_EQ(a.size(), std::size(cas));
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].date, cas[i].envoye) << (cas[i].reglage ? cas[i].reglage : "absent");
}

TEST_F(EssaiVOD, without_the_framework_no_call_is_made_and_nothing_answers) {
  // The double is mapped but not loaded as the act-coding framework.
  facture({{1600, {"1", "1610", "1"}}, {1610, {"1", "20261213", "", "CCAM"}}, {2100, {"1", "HBQK002"}}});
  EXPECT_STREQ(CCAM7_Libelle("HBQK002"), "");
  EXPECT_STREQ(CCAM_PrixActe("HBQK002"), "");
  EXPECT_STREQ(CCAM42_Consulter("HBQK002"), "");
  // 7 is a marker: a failed lookup must leave the caller's variable as it was.
  int32_t indicateur = 7;
  EXPECT_EQ(CCAM22_IndicateurCode("HBQK002", "20261213", 1, &indicateur), 0);
  EXPECT_EQ(indicateur, 7);
  EXPECT_EQ(TB08_Consulter("20261213"), 0);
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  EXPECT_EQ(CCAM43a_Consulter(1), 0);
  // The control accepts when it cannot ask.
  EXPECT_EQ(ControlerCCcam(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  // The count is read from the double through the fixture's own handle, so it works although the
  // framework was never loaded.
  EXPECT_EQ(nombre_appels(), 0);
}

TEST_F(EssaiVOD, gives_back_every_answer_zone_once_even_of_length_0) {
  charger();
  struct Cas {
    uint16_t statut;
    bool vide;  // an answer zone of length 0
  } cas[] = {{0, true}, {0, false}, {0xD001, true}, {0xD001, false}};
  for (const Cas& c : cas) {
    // An empty list still queues a non-null zone of length 0, unlike sans_reponse, which queues no
    // zone.
    if (c.vide)
      repondre("CCAM-7", c.statut, {});
    else
      repondre("CCAM-7", c.statut, {{3112, {"Libell\xE9"}}});
    const std::string l = CCAM7_Libelle("HBQK002");
    // Only status 0 with a filled zone yields the label; under 0xD001 the label is present in the
    // zone but must be ignored.
    EXPECT_EQ(l, c.statut == 0 && !c.vide ? "Libell\xE9" : "") << c.statut << " " << c.vide;
    // Checked in every round, so that a zone left over is reported with the status and length that
    // caused it.
    EXPECT_EQ(zones_en_cours(), 0) << c.statut << " " << c.vide;
  }
}

}  // namespace
