/*
 * Checks the stored ADR states, the ALD decision and the registration group of the invoice against
 * small zones and profile files built in each test. The fixture gives every test a temporary
 * application folder and a clock fixed on 16 December 2025, and puts the shared ZoneFacture back
 * afterwards. Most tests walk a table of cases, with SCOPED_TRACE naming the one that fails. The
 * registration tests compare the whole zone, as text or byte by byte, so that an unwanted change
 * shows too.
 */
#include "etat_adr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

namespace {

// 2025-12-16 09:30:00 UTC.
constexpr int64_t kMaintenant = 1765877400;

// Groups are laid down in the order given, which matters: a beneficiary's details are the groups
// that follow its own head group.
Octets zone(std::initializer_list<thelvane::test::GroupeEssai> groupes) {
  Octets z;
  for (const auto& [id, champs] : groupes) thelvane::test::groupe(z, id, champs);
  return z;
}

// Isolates the process-wide state these tests touch: the application folder, the profile layer and
// ZoneFacture.
class EtatADR : public ::testing::Test {
 protected:
  // The folder is set before the profile layer is reset, and both before a test writes or reads
  // its first profile.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    flux_ = dossier_.chemin() + "/Patient.par";
  }
  // The tests point ZoneFacture at vectors local to their bodies, so the saved value must return
  // before other code reads it.
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    ZoneFacture = facture_gardee_;
  }
  // The cases rewrite one and the same path, so the profile layer is reset before each new text.
  void ecrire_flux(const std::string& texte) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(flux_, texte);
  }
  thelvane::test::DossierTemporaire dossier_;
  thelvane::test::HeureFixeUtc heure_{kMaintenant};
  std::string flux_;
  // Copied while the fixture is being constructed, hence before a test body can replace the
  // global.
  ZoneGroupes facture_gardee_ = ZoneFacture;
};

TEST_F(EtatADR, zone_readers_give_the_indicators_and_the_time_of_each_beneficiary) {
  // Group 5 opens a beneficiary and field 5 of the group 7 after it holds the indicator followed
  // by the time: "120251216093000" reads as "1" and "20251216093000". C has a group 7 that stops
  // before field 5.
  const Octets patient = zone({{4, {}},
                               {5, {"A"}}, {7, {"", "", "", "", "120251216093000"}},
                               {5, {"B"}}, {7, {"", "", "", "", "3"}},
                               {5, {"C"}}, {7, {"", "", ""}},
                               {5, {"D"}}, {7, {"", "", "", "", "320251216"}},
                               {5, {"E"}}, {7, {"", "", "", "", "20251216"}},
                               {5, {"F"}}, {7, {"", "", "", "", "2025121"}}});
  // An eight-character value is taken as a bare date, whereas the seven characters "2025121" split
  // into "2" and "025121". Ranks 7 and 0 lie outside the six beneficiaries and give empty texts.
  const struct {
    int32_t n;
    const char* amo;
    const char* heure;
  } cas[] = {{1, "1", "20251216093000"}, {2, "3", ""}, {3, "", ""},
             // the request's date after the code, then alone: no indicator, the whole date
             {4, "3", "20251216"}, {5, "", "20251216"}, {6, "2", "025121"},
             {7, "", ""}, {0, "", ""}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.n);
    EXPECT_STREQ(ADR_LireIndicateurAMO(c.n, patient.data(), patient.size()), c.amo);
    EXPECT_STREQ(ADR_LireDateHeure(c.n, patient.data(), patient.size()), c.heure);
  }
  // The first beneficiary has two groups 112, and the "4" expected below comes from the earlier
  // one.
  const Octets droits = zone({{101, {}},
                              {104, {}}, {112, {"4", "", "1"}}, {112, {"9"}},
                              {104, {}}, {105, {"20250101", ""}},
                              {104, {}}, {112, {"", ""}}});
  EXPECT_STREQ(ADR_LireIndicateurAMC(1, droits.data(), droits.size()), "4");
  EXPECT_STREQ(ADR_LireIndicateurAMC(2, droits.data(), droits.size()), "");  // no 112 in its block
  EXPECT_STREQ(ADR_LireIndicateurAMC(3, droits.data(), droits.size()), "");
  EXPECT_STREQ(ADR_LireIndicateurAMC(1, nullptr, 0), "");
}

TEST_F(EtatADR, stored_states_keep_their_time_only_on_the_day_they_were_taken) {
  const std::string ben = "[Bénéficiaire]\n"_w1252.c_str();
  // The amo_lu and amc_lu columns are the expected return values: 1 when a state was found, 0 with
  // an empty text otherwise. The AMO text carries the time after its indicator; the AMC text is
  // the indicator alone.
  const struct {
    std::string flux;
    int32_t amo_lu;
    const char* amo;
    int32_t amc_lu;
    const char* amc;
  } cas[] = {
      {ben + "ADR_AMO=1\nADR_AMC=3\nADR_DateTime=20251216081500\n", 1, "120251216081500", 1, "3"},
      // yesterday's time: the indicator becomes '2' and no time follows
      {ben + "ADR_AMO=1\nADR_AMC=3\nADR_DateTime=20251215235959\n", 1, "2", 1, "2"},
      // without a time the default of 2014 is never today
      {ben + "ADR_AMO=0\n", 1, "2", 0, ""},
      // the plain section overrides the accented one; [AMC] only for the AMC state
      {ben + "ADR_AMO=1\n[Beneficiaire]\nADR_AMO=4\nADR_DateTime=20251216000000\n"
             "[AMC]\nADR_AMC=5\nADR_DateTime=20200101000000\n",
       1, "420251216000000", 1, "2"},
      {"[Assure]\nADR_AMO=1\n", 0, "", 0, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.flux);
    ecrire_flux(c.flux);
    // Starting from "x" proves that a missing state really empties the buffer instead of leaving
    // it alone.
    char t[64] = "x";
    EXPECT_EQ(ADR_LireEtatAMO(t, sizeof t, flux_.c_str()), c.amo_lu);
    EXPECT_STREQ(t, c.amo);
    char a[64] = "x";
    EXPECT_EQ(ADR_LireEtatAMC(a, sizeof a, flux_.c_str()), c.amc_lu);
    EXPECT_STREQ(a, c.amc);
  }
  // A small buffer keeps what fits.
  ecrire_flux(ben + "ADR_AMO=1\nADR_DateTime=20251216081500\n");
  // Six bytes hold five characters and the terminator, so "120251216081500" is cut to "12025" and
  // the call still answers 1.
  char court[6];
  EXPECT_EQ(ADR_LireEtatAMO(court, sizeof court, flux_.c_str()), 1);
  EXPECT_STREQ(court, "12025");
}

TEST_F(EtatADR, coverage_codes_one_to_three_are_long_illnesses) {
  // Leading zeros do not matter, but a sign, a trailing space or a letter disqualifies the whole
  // code.
  const struct {
    const char* code;
    int32_t ald;
  } cas[] = {{"1", 1}, {"2", 1}, {"03", 1}, {"003", 1}, {"4", 0}, {"0", 0},
             {"", 0},  {"3 ", 0}, {"-1", 0}, {"1x", 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodeCouverture_EstALD(c.code, std::char_traits<char>::length(c.code)), c.ald);
  }
  EXPECT_EQ(CodeCouverture_EstALD(nullptr, 1), 0);
}

TEST_F(EtatADR, the_ald_test_takes_the_prescription_date_for_a_laboratory_and_the_invoice_date_else) {
  thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(),
                                 "[Paramètres]\nDate_du_jour=16/12/25\n[Bénéficiaire]\n"
                                 "Date_référence=15/03/25\n"_w1252.c_str());
  // Code 03 (ALD) in the first half of 2025, 4 in the second.
  const Octets droits = zone({{101, {}},
                              {104, {}},
                              {105, {"20250101", "20251231"}},
                              {106, {"20250101", "20250630", "03"}},
                              {106, {"20250701", "20251231", "4"}}});
  const struct {
    const char* specialite;
    bool prescription;
    int32_t ald;
  } cas[] = {
      {"39", true, 1},   // laboratory: the prescription of March
      {"39", false, 0},  // laboratory without prescription: the invoice of August
      {"01", true, 0},   // another speciality: the invoice date whatever the prescription
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.specialite);
    // Declared inside the loop and alive until the call below, because ZoneFacture merely points
    // at its bytes.
    Octets f = c.prescription
                   ? zone({{1110, {"1", "", "20250801"}},
                           {1120, {"", "", "", "", "", c.specialite}},
                           {1211, {"", "", "20250315"}}})
                   : zone({{1110, {"1", "", "20250801"}}, {1120, {"", "", "", "", "", c.specialite}}});
    ZoneFacture = ZoneGroupes{f.data(), f.size(), f.size(), 0};
    EXPECT_EQ(Couverture_EstALDALaDate(1, droits.data(), droits.size()), c.ald);
  }
  // The fallback prescription places: 1213/4 when 1211 has no date.
  Octets f = zone({{1110, {"1", "", "20250801"}},
                   {1120, {"", "", "", "", "", "30"}},
                   {1211, {"", "", ""}},
                   {1213, {"", "", "", "20250210"}}});
  ZoneFacture = ZoneGroupes{f.data(), f.size(), f.size(), 0};
  EXPECT_EQ(Couverture_EstALDALaDate(1, droits.data(), droits.size()), 1);
  // Neither a prescription nor an invoice date: the answer is 0 although the beneficiary has an
  // ALD period.
  Octets sans_date = zone({{1120, {"", "", "", "", "", "01"}}});
  ZoneFacture = ZoneGroupes{sans_date.data(), sans_date.size(), sans_date.size(), 0};
  EXPECT_EQ(Couverture_EstALDALaDate(1, droits.data(), droits.size()), 0);
  // The reference date of the beneficiary (15 March) is in the ALD period.
  EXPECT_EQ(Couverture_EstALDALaDateReference(1, droits.data(), droits.size()), 1);
  // The rights zone has a single beneficiary, so rank 2 finds no coverage code.
  EXPECT_EQ(Couverture_EstALDALaDateReference(2, droits.data(), droits.size()), 0);
}

TEST_F(EtatADR, the_registration_number_fills_one_group_1160_however_often_it_is_added) {
  const Octets droits = zone({{101, {}},
                              {104, {"", "", "", "", "", "", "", "", "1750569123456", "42"}},
                              {104, {"", "", "", "", "", "", "", "", "2090675123456"}},
                              {104, {"", "", ""}}});
  // The buffer is larger than its content; each call takes the used length the previous one
  // returned.
  std::vector<uint8_t> f(256);
  const Octets tete = zone({{1110, {"1"}}});
  std::copy(tete.begin(), tete.end(), f.begin());
  uint64_t u = tete.size();
  u = Facture_AjouterImmatriculation(1, droits.data(), droits.size(), f.data(), f.size(), u);
  u = Facture_AjouterImmatriculation(1, droits.data(), droits.size(), f.data(), f.size(), u);
  EXPECT_EQ(thelvane::test::vers_texte(f.data(), u), "1110|1\n1160|1750569123456|42\n");
  // Another beneficiary without key: the same group, its number, the key left as it was.
  u = Facture_AjouterImmatriculation(2, droits.data(), droits.size(), f.data(), f.size(), u);
  EXPECT_EQ(thelvane::test::vers_texte(f.data(), u), "1110|1\n1160|2090675123456|42\n");
  // Without a number nothing changes.
  const uint64_t avant = u;
  EXPECT_EQ(Facture_AjouterImmatriculation(3, droits.data(), droits.size(), f.data(), f.size(), u), avant);
  // A first 1160 of a beneficiary without key has an empty field 2.
  std::vector<uint8_t> g(tete);
  g.resize(64);
  const uint64_t v = Facture_AjouterImmatriculation(2, droits.data(), droits.size(), g.data(), g.size(), tete.size());
  EXPECT_EQ(thelvane::test::vers_texte(g.data(), v), "1110|1\n1160|2090675123456|\n");
}

TEST_F(EtatADR, a_registration_that_does_not_fit_leaves_the_invoice_zone_as_it_was) {
  const Octets droits = zone({{101, {}}, {104, {"", "", "", "", "", "", "", "", "1750569123456", "42"}}});
  const Octets tete = zone({{1110, {"1"}}});
  // The group needs 20 more bytes: 13 for the number, 2 for the key and 5 besides. The loop tries
  // 0 to 19 spare bytes, so it fails at different stages; with 18 or 19 the number has room but
  // the key does not.
  for (uint64_t capacite = tete.size(); capacite < tete.size() + 5 + 13 + 2; ++capacite) {
    SCOPED_TRACE(capacite);
    std::vector<uint8_t> f(tete);
    // The 0xAA filling makes a stray write beyond the used length visible in the comparison of the
    // whole buffer.
    f.resize(capacite, 0xAA);
    const std::vector<uint8_t> avant = f;
    EXPECT_EQ(Facture_AjouterImmatriculation(1, droits.data(), droits.size(), f.data(), capacite,
                                             tete.size()),
              tete.size());
    EXPECT_EQ(f, avant);
  }
  // With exactly 20 spare bytes the edit succeeds and the used length equals the capacity, so the
  // limit is inclusive.
  std::vector<uint8_t> f(tete);
  f.resize(tete.size() + 5 + 13 + 2);
  EXPECT_EQ(Facture_AjouterImmatriculation(1, droits.data(), droits.size(), f.data(), f.size(), tete.size()),
            f.size());
}

}  // namespace
