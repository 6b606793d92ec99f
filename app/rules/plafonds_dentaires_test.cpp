// The dental ceiling and basket checks on invoices written in text form, over the test norm's
// Plafonds, Table12 and Table2t; the "CCAM-22" flag answered by the act-coding test double, the
// acts' bases by a double of the rules frame's "C-Base"; the searches read back in the analysis
// trace and the forcings in the invoice zone.
#include "plafonds_dentaires.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "cp1252.h"
#include "requetes_vod_essai_test.h"
#include "tables_dentaires_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

std::map<int32_t, int64_t>& bases() {
  static std::map<int32_t, int64_t> b;
  return b;
}

class PlafondsDentaires : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    charger();
    env_.emplace(false);
    bases().clear();
    ServicesPlafondsDentaires s;
    s.BaseRemboursementCCAM = [](int32_t, int32_t o, const uint8_t*, uint64_t, int64_t* base) {
      const auto b = bases().find(o);
      *base = b == bases().end() ? 0 : b->second;
      return b == bases().end() ? 0 : 1;
    };
    avant_ = PlafondsDentaires_DefinirServices(s);
    // Every act that has a CCAM detail is flagged by "CCAM-22".
    repondre("CCAM-22", 0, {{3118, {"1"}}});
  }
  void TearDown() override {
    PlafondsDentaires_DefinirServices(avant_);
    env_.reset();
    EssaiVOD::TearDown();
  }
  void facture(const std::string& texte) {
    env_->facture(texte);
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
  }
  static int32_t plafond(int32_t n) {
    return Acte_ControlerPlafondDentaire(1610, n, ZoneFacture.donnees, ZoneFacture.utilise);
  }
  static int32_t panier(int32_t n) {
    return Acte_ControlerPanierDent(1610, n, ZoneFacture.donnees, ZoneFacture.utilise);
  }
  std::string texte() const { return env_->texte(); }

  std::optional<essai_regles::EnvironnementRegles> env_;
  ServicesPlafondsDentaires avant_;
};

// An invoice of speciality `specialite` and coverage flags `drapeaux` whose act lines are given
// as "code|fee|CCAM code|teeth" (an empty CCAM code: an NGAP act).
std::string facture_actes(const std::string& specialite, const std::string& drapeaux,
                          std::initializer_list<std::array<const char*, 4>> actes) {
  std::string t = "1100||" + drapeaux + "\n1120||||||" + specialite + "\n";
  int32_t n = 0;
  for (const auto& a : actes) {
    const std::string k = std::to_string(++n);
    t += "1600|" + k + "|1610|" + k + "\n1610|" + k + "|202612140000||" + a[0] + "||" + a[1] + "\n";
    if (std::string(a[2]).size() > 0) t += "2100|" + k + "|" + a[2] + "\n";
    if (std::string(a[3]).size() > 0) t += "2200|" + k + "|" + a[3] + "\n";
  }
  return t;
}

TEST_F(PlafondsDentaires, a_fee_above_the_ceiling_of_its_code_fails) {
  const struct {
    const char* specialite;
    std::array<const char*, 4> acte;
    int64_t base;
    int32_t attendu;
  } cas[] = {
      {"19", {"SPR", "60000", "HBLD040", ""}, 0, 0},  // a crown of 600.00 under 500.00
      {"19", {"SPR", "50000", "HBLD040", ""}, 0, 1},  // at the ceiling
      {"53", {"SPR", "60000", "HBLD040", ""}, 0, 0},
      {"01", {"SPR", "60000", "HBLD040", ""}, 0, 1},  // not a speciality with ceilings
      {"18", {"SPR", "60000", "HBLD040", ""}, 0, 1},
      {"19", {"SPR", "60000", "HBLD036", ""}, 0, 1},  // basket 2 outside CMU: no ceiling
      {"19", {"SPT", "6000", "HBMD049", ""}, 5000, 0},  // above its base, Table2t forbids it
      {"19", {"SPT", "5000", "HBMD049", ""}, 5000, 1},
      {"19", {"SPR", "6000", "HBMD049", ""}, 5000, 1},  // Table2t "0"
      {"19", {"SPT", "6000", "HBMD049", ""}, 0, 1},     // no base
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.specialite) + " " + c.acte[0] + " " + c.acte[1] + " " + c.acte[2]);
    facture(facture_actes(c.specialite, "0", {c.acte}));
    bases()[1] = c.base;
    EXPECT_EQ(plafond(1), c.attendu);
  }
  EXPECT_EQ(Acte_ControlerPlafondDentaire(1620, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  // The search is traced.
  facture(facture_actes("19", "0", {{"SPR", "60000", "HBLD040", ""}}));
  plafond(1);
  EXPECT_NE(trace().find("Recherche de plafond pour le code : HBLD040"), std::string::npos) << trace();
  EXPECT_NE(trace().find("Plafond : 50000"), std::string::npos);
  EXPECT_NE(trace().find("Panier : 1"), std::string::npos);
}

TEST_F(PlafondsDentaires, under_cmu_the_forfait_line_less_the_related_base_caps_both_fees) {
  const struct {
    const char* honoraires_ccam;
    int32_t attendu;
    bool forcage;
  } cas[] = {
      {"60000", 0, true},   // 200.00 + 600.00 above 442.50 + 107.50
      {"30000", 1, false},  // 200.00 + 300.00 within 550.00
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.honoraires_ccam);
    facture(facture_actes("19", "1", {{"SPR", c.honoraires_ccam, "HBLD040", ""},
                                     {"PFD", "20000", "", ""}}));
    bases()[1] = 10750;
    EXPECT_EQ(plafond(2), c.attendu);
    const std::string t = trace();
    // The forfait line of 2015-2019 is passed over for the one valid at the act's date.
    EXPECT_NE(t.find("Recherche de plafond pour le code : HBLD040"), std::string::npos) << t;
    EXPECT_EQ(t.find("Forfait : 11000"), std::string::npos) << t;
    EXPECT_NE(t.find("Forfait : 12000"), std::string::npos) << t;
    EXPECT_NE(t.find("Plafond : 55000"), std::string::npos) << t;
    EXPECT_NE(t.find("Forfait CMU : PFD"), std::string::npos) << t;
    EXPECT_NE(t.find("Plafond actualisé : 44250"_w1252.c_str()), std::string::npos) << t;
    EXPECT_EQ(texte().find("2000|1|6\n") != std::string::npos, c.forcage) << texte();
  }
}

TEST_F(PlafondsDentaires, related_codes_without_a_related_act_seek_the_acts_own_code) {
  facture(facture_actes("19", "1", {{"SPR", "60000", "HBLD040", ""}, {"PFX", "90000", "", ""}}));
  EXPECT_EQ(plafond(2), 1);  // PFX has no ceiling of its own
  EXPECT_NE(trace().find("Recherche de plafond pour le code : PFX"), std::string::npos) << trace();
  EXPECT_EQ(texte().find("2000|"), std::string::npos);
}

TEST_F(PlafondsDentaires, acts_of_other_baskets_and_codes_on_one_tooth_refuse_the_later_act) {
  const struct {
    std::array<const char*, 4> premier, second;
    int32_t attendu;
  } cas[] = {
      {{"SPR", "60000", "HBLD040", "11"}, {"SDE", "3000", "HBMD049", "11"}, 0},  // baskets 1, 0
      {{"SPR", "60000", "HBLD040", "11"}, {"SDE", "3000", "HBMD050", "11"}, 0},  // 0 from 2026
      {{"SPR", "60000", "HBLD040", "11"}, {"SPR", "3000", "HBMD049", "11"}, 1},  // same code
      {{"SPR", "60000", "HBLD040", "11"}, {"SDE", "3000", "HBMD049", "12"}, 1},  // another tooth
      {{"SPR", "60000", "HBLD040", "12|11"}, {"SDE", "3000", "HBMD049", "11"}, 0},
      {{"SDE", "3000", "HBMD049", "11"}, {"SDE", "3000", "HBMD049", "11"}, 1},  // same basket
      {{"SPR", "60000", "HBLD040", "11"}, {"SDE", "3000", "HBLD036", "11"}, 1},  // basket 2
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.premier[2]) + " " + c.premier[3] + " / " + c.second[0] + " " +
                 c.second[2] + " " + c.second[3]);
    facture(facture_actes("19", "0", {c.premier, c.second}));
    EXPECT_EQ(panier(1), 1);  // the first act has nothing before it
    EXPECT_EQ(panier(2), c.attendu);
    EXPECT_EQ(texte().find("2000|1|C\n") != std::string::npos, c.attendu == 0) << texte();
  }
  // A practitioner who is not a dentist is not concerned.
  facture(facture_actes("01", "0", {{"SPR", "60000", "HBLD040", "11"}, {"SDE", "3000", "HBMD049", "11"}}));
  EXPECT_EQ(panier(2), 1);
}

TEST_F(PlafondsDentaires, teeth_and_baskets_are_read_only_from_ccam_acts) {
  facture(facture_actes("19", "0", {{"SPR", "60000", "HBLD040", "11|12|x|14"}, {"SC", "3000", "", ""}}));
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  EXPECT_EQ(Acte_LireDent(1610, 1, z, u, 0), 11);
  EXPECT_EQ(Acte_LireDent(1610, 1, z, u, 1), 12);
  EXPECT_EQ(Acte_LireDent(1610, 1, z, u, 2), -1);  // not a number
  EXPECT_EQ(Acte_LireDent(1610, 1, z, u, 20), -1);
  EXPECT_EQ(Acte_PorteDent(1610, 1, z, u, 12), 1);
  EXPECT_EQ(Acte_PorteDent(1610, 1, z, u, 14), 0);  // behind a field that is no number
  EXPECT_EQ(Acte_LireDent(1610, 2, z, u, 0), -1);
  EXPECT_EQ(Acte_PorteDent(1610, 2, z, u, 11), 0);
  EXPECT_EQ(Acte_LirePanier(1610, 1, z, u), 1);
  EXPECT_EQ(Acte_LirePanier(1610, 2, z, u), -1);
  EXPECT_EQ(trace().find("Recherche de panier pour le code : \n"), std::string::npos) << trace();
  EXPECT_EQ(trace().find("panier pour le code"), trace().rfind("panier pour le code"));
}

}  // namespace
