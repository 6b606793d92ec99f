/*
 * Builds small invoices in the global invoice zone, runs the date choice and the device coherence
 * on them, and checks the results where they land: keys of the main profile, message boxes and
 * fields of the zone. A test describes its invoice in a FactureDates, which the fixture turns into
 * groups before the call. The date cases share one profile, so its keys are reset before each case
 * and a copy is kept after it. Message boxes and scripted answers live in monde(), whose boxes are
 * cleared before each case that counts them.
 */
#include "dates_reference.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chemins.h"
#include "commandes_facture.h"
#include "rapport_regles_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_regles::monde;
using essai_regles::vers_w1252;
using thelvane::test::GroupeEssai;

// `types_lpp` runs parallel to `dates`: entry i gives the type of the device line of act i, and
// acts past its end get no device line.
struct FactureDates {
  std::vector<std::string> dates;     // act dates AAAAMMJJ
  std::string prescription;           // 1211/3, empty for none
  std::string regime = "01";
  std::string specialite = "01";
  std::string tiers_payant = "0";     // 1100/4
  std::vector<std::string> types_lpp;  // one device line of this type per act, none when empty
};

FactureDates factures_dates(std::vector<std::string> dates, std::string prescription, std::string regime = "01") {
  FactureDates f;
  f.dates = std::move(dates);
  f.prescription = std::move(prescription);
  f.regime = std::move(regime);
  return f;
}

class DatesReference : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"Specialx", "TablDent"}; }

  void facture_dates(const FactureDates& f) {
    // Fields are given by position, the first string being field 1: `tiers_payant` lands in field
    // 4 of 1100 and `specialite` in field 6 of 1120.
    std::vector<GroupeEssai> g = {{1100, {"0", "0", "0", f.tiers_payant, "", "", "", "", "", ""}},
                                  {1110, {"000000001", "", "", "", "", ""}},
                                  {1120, {"", "", "", "", "1", f.specialite, "", "", "", "", "", "", "", "", "", "", ""}},
                                  {1130, {"", "", "", "", "", "", "0", "0100", ""}},
                                  {1310, {f.regime, "", "", "", ""}},
                                  {1440, {"", "", ""}}};
    // An empty prescription leaves out the whole 1211, and no 1213 or 1214 is built either, so the
    // invoice then has no prescription date at all.
    if (!f.prescription.empty()) g.push_back({1211, {"", "", f.prescription, "", "", "", ""}});
    for (std::size_t i = 0; i < f.dates.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const bool lpp = i < f.types_lpp.size();
      g.push_back({1600, {n, "1610", n, "", "", "", "", "", "", "", "", "", ""}});
      // The date gets four zeros behind it: "20260503" is stored as "202605030000", of which only
      // the first eight characters are the date. Field 10 is "1" only for an act with a device
      // line, whose 1730 comes right behind its 1610.
      g.push_back({1610, {n, f.dates[i] + "0000", "0", "C", "", "2500", "", "100", "1", lpp ? "1" : "0", "2500",
                          "2500", "70", "", "", ""}});
      if (lpp) g.push_back({1730, {n, "1234567", f.types_lpp[i], "", "", "", "1200", "1", "500", "1200", "500"}});
    }
    facture(g);
  }
  // The rights zone: one beneficiary whose coverage is `couverture` in 2026, service code 0000.
  std::vector<uint8_t> droits(const std::string& couverture_mai_2, const std::string& couverture_mai_5) {
    // The two 106 periods meet between 2 and 3 May, so a prescription of 2 May falls in the first
    // and acts from 3 May on in the second. Two different coverages are enough to make two
    // situations, since the service code stays the same.
    return thelvane::test::zone_essai({{101, {}},
                                       {104, {}},
                                       {105, {"20260101", "20261231"}},
                                       {106, {"20260101", "20260502", couverture_mai_2, "0000"}},
                                       {106, {"20260503", "20261231", couverture_mai_5, "0000"}}});
  }
  std::map<std::string, std::string> cles() const { return relire({Chemin_ProfilPrincipal()})[0]; }
};

// Which dates are stored for the reading, the rights and the complementary rights.
TEST_F(DatesReference, the_prescription_and_the_act_dates_choose_the_three_dates) {
  struct Cas {
    const char* nom;
    FactureDates f;
    std::string lecture, reference, amc;  // "" for a key absent
  };
  // The third case lists 5 May before 3 May, so 03/05/26 shows that the smallest act date is taken
  // and not the first one. The second and fourth have the same dates: régime "04" alone moves the
  // result from the prescription date to the act date, and has Date_ref stored instead of deleted.
  const std::vector<Cas> cas = {
      {"acts on 3 and 5 May, prescription of 2 May", factures_dates({"20260503", "20260505"}, "20260502"), "02/05/26",
       "02/05/26", "02/05/26"},
      {"acts on one day after a prescription", factures_dates({"20260503"}, "20260502"), "02/05/26", "02/05/26", ""},
      {"acts without prescription", factures_dates({"20260505", "20260503"}, ""), "03/05/26", "03/05/26", ""},
      {"régime 4, acts on one day", factures_dates({"20260503"}, "20260502", "04"), "03/05/26", "03/05/26", "03/05/26"},
  };
  std::vector<std::string> copies;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string p = Chemin_ProfilPrincipal();
    const std::string section = vers_w1252("Bénéficiaire");
    // An old Date_ref is planted so that an absent key afterwards proves a deletion. The two other
    // keys are removed so that a date left by the previous case cannot pass for a new one.
    profil(section.c_str(), "Date_ref", "01/01/26");
    WritePrivateProfileString(section.c_str(), "Date_lecture", nullptr, p.c_str());
    WritePrivateProfileString(section.c_str(), vers_w1252("Date_référence").c_str(), nullptr, p.c_str());
    facture_dates(c.f);
    int32_t relecture = 1;
    // No reading date was stored: the caller must compare the reference again.
    EXPECT_EQ(Beneficiaire_DefinirDatesReference(0, nullptr, 0, &relecture), 0);
    // The profile as the disk holds it, read back by another reader at the end.
    WritePrivateProfileString(nullptr, nullptr, nullptr, p.c_str());
    // The next case overwrites the profile, so each result is kept as profil_0.ini, profil_1.ini
    // and so on. Entry i of what relire answers then belongs to case i.
    copies.push_back((dossier_ / "profil_") + std::to_string(copies.size()) + ".ini");
    thelvane::test::ecrire_fichier(copies.back(), thelvane::test::lire_fichier(p));
  }
  const auto lus = relire(copies);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    // An absent key becomes an empty string, the table's sign for a key that must not be there.
    // Keys are looked up as spelled in this source, although the profile itself is written through
    // vers_w1252.
    const auto lu = [&](const std::string& cle) {
      const auto it = lus[i].find("Bénéficiaire/" + cle);
      return it == lus[i].end() ? std::string() : it->second;
    };
    EXPECT_EQ(lu("Date_lecture"), cas[i].lecture);
    EXPECT_EQ(lu("Date_référence"), cas[i].reference);
    EXPECT_EQ(lu("Date_ref"), cas[i].amc);
  }
}

// Closed complementary rights at the reference date: the forcing question; "Oui" forces them.
TEST_F(DatesReference, closed_complementary_rights_are_forced_on_yes) {
  // Answer 2 is the "Oui" that must put "D" in both forcing fields; answer 3 must leave them
  // empty, as facture_dates wrote them.
  for (const auto& [reponse, forcage] : std::vector<std::pair<int32_t, std::string>>{{2, "D"}, {3, ""}}) {
    SCOPED_TRACE(reponse);
    monde().boites.clear();
    monde().reponses = {reponse};
    FactureDates f = factures_dates({"20260503"}, "20260502");
    f.tiers_payant = "3";
    facture_dates(f);
    const std::vector<uint8_t> d = droits("0100", "0100");
    int32_t relecture = 0;
    Beneficiaire_DefinirDatesReference(0, d.data(), d.size(), &relecture);
    ASSERT_EQ(monde().boites.size(), 1u);
    EXPECT_EQ(monde().boites[0].titre, vers_w1252("Mutuelle ou complémentaire impossible - forçage de droits"));
    // 48 is the length of the expected beginning, one byte per character once converted; it has to
    // change together with that text.
    EXPECT_EQ(monde().boites[0].texte.substr(0, 48), vers_w1252("Droits AMC fermés à la date de référence.\nIl est"));
    EXPECT_EQ(champ(1100, 1, 9), forcage);
    EXPECT_EQ(champ(1440, 1, 1), forcage);
  }
}

// A pharmacist's device lines: type-R lines alone pass without any lookup; mixed lines pass only
// when the coverage and service codes are the same at the prescription and the last act.
TEST_F(DatesReference, mixed_device_lines_need_one_coding_situation) {
  const std::string erreur = vers_w1252("Impossible d'émettre une seule FSE dans ce cas|Différents types de codage LPP "
                                        "référençant des codes situations incompatibles au sein d'une même facture");
  struct Cas {
    const char* nom;
    std::vector<std::string> types;
    bool avec_droits;
    std::string couverture_mai_5;
    int32_t resultat;
  };
  // The prescription is of 2 May and the last act of 5 May throughout. In the third case 0100 on 2
  // May meets 0300 on 5 May, hence the refusal. The last case shows that mixed lines are also
  // refused when there is no rights zone to compare.
  const std::vector<Cas> cas = {
      {"type R only, no rights to look up", {"R", "R"}, false, "0100", 0},
      {"mixed, one situation", {"R", "S"}, true, "0100", 0},
      {"mixed, the coverage changed on 3 May", {"R", "S"}, true, "0300", 1},
      {"mixed, no rights", {"R", "S"}, false, "0100", 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    monde().boites.clear();
    FactureDates f = factures_dates({"20260503", "20260505"}, "20260502");
    f.specialite = "50";
    f.types_lpp = c.types;
    facture_dates(f);
    const std::vector<uint8_t> d = droits("0100", c.couverture_mai_5);
    EXPECT_EQ(LPP_ControlerSituations(0, c.avec_droits ? d.data() : nullptr, c.avec_droits ? d.size() : 0),
              c.resultat);
    std::vector<std::string> r;
    for (const auto& b : monde().boites) r.push_back(b.titre + "|" + b.texte);
    // The whole list is compared, so a second box fails the test as well, and an accepted invoice
    // must show none.
    EXPECT_EQ(r, c.resultat == 0 ? std::vector<std::string>{} : std::vector<std::string>{erreur});
  }
}

TEST_F(DatesReference, the_installer_fills_the_invoice_command) {
  // Starting from empty services proves that the installer itself set the two pointers. The second
  // call both reads what was installed and puts the former services back, before the expectations
  // run.
  const ServicesCommandesFacture avant = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  DatesReference_Installer();
  const ServicesCommandesFacture s = CommandesFacture_DefinirServices(avant);
  EXPECT_EQ(s.LPP_ControlerFacture, &LPP_ControlerSituations);
  EXPECT_EQ(s.Facture_EvaluerDateReference, &Beneficiaire_DefinirDatesReference);
}

}  // namespace
