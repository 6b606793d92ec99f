// The whole invoice's exoneration: the "C-ExoFacture" request of an invoice mixing an NGAP act
// and two CCAM acts, read back by the zone decoder (golden text), sized from its CCAM acts; the
// answers written into the acts with the qualifier 'G' case, the halves-up AMO amount and the
// act flux's [ETM] and [Taux]; a 400-act invoice refused before any call; the CCAMbis threshold
// fallback; and the same invoice on the real framework's act-coding test norm.
#include "exoneration_facture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "norme_vod_essai_test.h"
#include "profils.h"
#include "requetes_vod_essai_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::test::GroupeEssai;

// What the other subsystems' doubles saw.
struct Doubles {
  std::vector<std::string> marques;  // "<occurrence>:<mark>" of each per-act request
  std::vector<int32_t> mtm;          // occurrences whose surcharge was recomputed
};
Doubles d;

ServicesExonerationFacture doubles() {
  ServicesExonerationFacture s;
  s.AppliquerRegleCBaseHorsModificateurs = [](int32_t, int32_t o, const uint8_t*, uint64_t, int64_t* base) {
    *base = o < 10 ? 4000 + o : 1000000 + o;
    return int32_t{1};
  };
  s.AppliquerRegleCExoActeFacture = [](int32_t, int32_t o, char marque, const uint8_t*, uint64_t,
                                       int32_t* exonere) {
    d.marques.push_back(std::to_string(o) + ":" + (marque == 0 ? std::string("-") : std::string(1, marque)));
    if (o == 2) *exonere = 1;
    return int32_t{1};
  };
  s.CCAMbis_LireJustificationActe = [](int32_t, int32_t o, const uint8_t*, uint64_t, char* j) {
    *j = o == 3 ? '2' : '0';
    return int32_t{1};
  };
  s.Acte_AppliquerMTM = [](int32_t, int32_t o) {
    d.mtm.push_back(o);
    return int32_t{0};
  };
  return s;
}

// An NGAP consultation (act 1), then CCAM acts ZBAA001 (act 2, a base before adjustment, code 9)
// and ZBAA003 (act 3, qualified 'G', its index marked "3" for the per-act request).
std::vector<GroupeEssai> facture_trois_actes() {
  return {{1100, {"", "0"}},
          {1120, {"", "", "", "", "1", "01"}},
          {1511, {"", ""}},
          {1600, {"1", "1610", "1"}},
          {1610, {"1", "20240603", "", "C", "", "2505", "", "100", "1", "0", "2505", "2505", "70", "1754", ""}},
          {1820, {"1", ""}},
          {1600, {"2", "1610", "2"}},
          {1610, {"2", "20240603", "", "CCAM", "", "6000", "", "", "1", "", "6000", "6000", "70", "4200", ""}},
          {1820, {"2", "9"}},
          {2020, {"2", "5900"}},
          {2100, {"", "ZBAA001", "", "1", "0"}},
          {1600, {"3", "1610", "3", "", "", "", "3"}},
          {1610, {"3", "20240603", "", "CCAM", "", "3000", "G", "", "1", "", "3000", "3000", "80", "2400", ""}},
          {1820, {"3", ""}},
          {2100, {"", "ZBAA003", "", "1", "0"}},
          {1910, {"T"}}};
}

std::string champ(int32_t g, int32_t o, int32_t n) {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &v, &l) == 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(v), l);
}

int64_t exonerer() {
  const int64_t c = AppliquerRegleCExoFacture(ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise);
  ZoneFacture.utilise += static_cast<uint64_t>(c);
  return c;
}

class ExonerationFacture : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    d = Doubles{};
    services_avant_ = ExonerationFacture_DefinirServices(doubles());
    profil("PS", "Caisse", "974");
    charger();
  }
  void TearDown() override {
    ExonerationFacture_DefinirServices(services_avant_);
    EXPECT_EQ(zones_en_cours(), 0);
    EssaiVOD::TearDown();
  }
  void nouveau_cas() { symbole<void (*)()>("ActrulesEssai_Reinitialiser")(); }
  void flux(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_FichierInterfaceTexte("Actes.par").c_str());
  }
  std::vector<essai_vod::Appel> appels_de(const char* identifiant) const {
    std::vector<essai_vod::Appel> a;
    for (const essai_vod::Appel& x : appels())
      if (x.identifiant == identifiant) a.push_back(x);
    return a;
  }
  void facture_groupes(const std::vector<GroupeEssai>& g, uint64_t capacite = 65536) {
    std::vector<uint8_t> z;
    for (const auto& groupe : g) {
      const auto o = thelvane::test::zone_essai({groupe});
      z.insert(z.end(), o.begin(), o.end());
    }
    facture_.assign(std::max<uint64_t>(capacite, z.size()), 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  }

  ServicesExonerationFacture services_avant_;
};

TEST_F(ExonerationFacture, the_request_carries_the_ccam_acts_only_and_its_answer_changes_the_acts) {
  facture_groupes(facture_trois_actes());
  repondre("C-ExoFacture", 0,
           {{3431, {"2", "100", "C"}}, {3431, {"3", "100", "C"}}, {3431, {"1", "90", "X"}}, {3431, {"9", "100", "C"}}});
  flux("ETM", "ZBAA003", "E3");
  flux("Taux", "ZBAA003", "abc");
  flux("Taux", "ZBAA001", "66.5");
  exonerer();

  const auto a = appels_de("C-ExoFacture");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].requete,
            "3400|1|974\n"
            "3450|2|20240603|ZBAA001\n"
            "3421|2|6000|4002|5900\n"
            "3431|2|70|9\n"
            "3441|2|O\n"
            "3450|3|20240603|ZBAA003\n"
            "3421|3|3000|4003|\n"
            "3431|3|80|\n"
            "3441|3|N");
  EXPECT_EQ(d.marques, (std::vector<std::string>{"2:-", "3:N"}));

  // Act 1 (named by the answer): its rate and the AMO amount 90 % of 2505 = 2254.5, halves up.
  EXPECT_EQ(champ(1610, 1, 13), "90");
  EXPECT_EQ(champ(1610, 1, 14), "2255");
  EXPECT_EQ(champ(1820, 1, 2), "X");
  // Act 2: the answer, then [Taux] 66.5 taken to 67 (the AMO amount stays the answer's).
  EXPECT_EQ(champ(1610, 2, 13), "67");
  EXPECT_EQ(champ(1610, 2, 14), "6000");
  EXPECT_EQ(champ(1820, 2, 2), "C");
  // Act 3, qualified 'G': keeps rate and code from the answer, takes [ETM] and [Taux] "abc" = 0.
  EXPECT_EQ(champ(1610, 3, 13), "0");
  EXPECT_EQ(champ(1610, 3, 14), "2400");
  EXPECT_EQ(champ(1820, 3, 2), "E3");
  EXPECT_EQ(d.mtm, (std::vector<int32_t>{2, 3}));
  EXPECT_NE(trace().find("C-ExoFacture = 0  (taille="), std::string::npos);
}

TEST_F(ExonerationFacture, a_request_that_would_not_fit_is_never_sent_and_changes_nothing) {
  struct Cas {
    int32_t actes;
    bool envoyee;
  };
  for (const Cas& c : {Cas{250, true}, Cas{400, false}}) {
    SCOPED_TRACE(c.actes);
    nouveau_cas();
    std::vector<GroupeEssai> g = {{1100, {"", "0"}}, {1120, {"", "", "", "", "1", "01"}}};
    // Acts of about 82 request bytes each (12-character dates, amounts of 7 digits): 400 of them
    // need some 32 750 bytes.
    for (int32_t i = 1; i <= c.actes; ++i) {
      const std::string k = std::to_string(i);
      g.push_back({1600, {k, "1610", k}});
      g.push_back({1610, {k, "202406030000", "", "CCAM", "", "1234567", "", "", "1", "", "1234567", "1234567", "70",
                          "864197", ""}});
      g.push_back({1820, {k, "9999"}});
      g.push_back({2020, {k, "1234567"}});
      g.push_back({2100, {"", "ZBAA001", "", "1", "0"}});
    }
    facture_groupes(g, 200000);
    repondre("C-ExoFacture", 0, {{3431, {"1", "100", "C"}}});
    const std::string avant = facture_octets();
    const int64_t change = exonerer();
    EXPECT_EQ(appels_de("C-ExoFacture").size(), c.envoyee ? 1u : 0u);
    if (c.envoyee) {
      EXPECT_GT(appels_de("C-ExoFacture")[0].taille, 250u * 80u);
      EXPECT_EQ(champ(1610, 1, 13), "100");
    } else {
      EXPECT_EQ(change, 0);
      EXPECT_EQ(facture_octets(), avant);
      EXPECT_NE(trace().find("C-ExoFacture : requ\xEAte trop longue (400 actes CCAM, 32384 octets)"), std::string::npos);
    }
  }
}

TEST_F(ExonerationFacture, without_an_answer_ccambis_covers_acts_over_the_cost_threshold) {
  struct Cas {
    int32_t ccam_bis;
    const char* seuil;
    const char* taux_acte2;
  };
  // The sum of the bases without modifiers leaves out act 3 (indicator '2'): 4002.
  for (const Cas& c : {Cas{1, "3000", "100"}, Cas{1, "5000", "70"}, Cas{0, "3000", "70"}}) {
    SCOPED_TRACE(std::string(c.seuil) + " " + std::to_string(c.ccam_bis));
    nouveau_cas();
    Configuration_Reglages().ccam_bis = c.ccam_bis;
    facture_groupes(facture_trois_actes());
    sans_reponse("C-ExoFacture", 0xD001);
    sans_reponse("CCAM-25", 0xD001);
    repondre("TB07-1", 0, {{3117, {c.seuil}}});
    exonerer();
    EXPECT_EQ(champ(1610, 2, 13), c.taux_acte2);
    const bool couvert = std::string(c.taux_acte2) == "100";
    EXPECT_EQ(champ(1610, 2, 14), couvert ? "6000" : "4200");
    EXPECT_EQ(champ(1820, 2, 2), couvert ? "C" : "9");
    // Act 3 (qualified 'G', indicator '2') and the NGAP act are left.
    EXPECT_EQ(champ(1610, 3, 13), "80");
    EXPECT_EQ(champ(1610, 1, 13), "70");
  }
}

TEST_F(ExonerationFacture, nothing_is_asked_with_ccam_off) {
  Configuration_Reglages().ccam = 0;
  facture_groupes(facture_trois_actes());
  EXPECT_EQ(exonerer(), 0);
  EXPECT_EQ(nombre_appels(), 0);
  EXPECT_TRUE(d.marques.empty());
}

// The same invoice on the real framework: act 2 marked as exonerating the invoice exonerates its
// date; act 3, qualified 'G', keeps its rate.
class ExonerationFactureNorme : public essai_vod::NormeVODReelle {
 protected:
  void SetUp() override {
    NormeVODReelle::SetUp();
    d = Doubles{};
    services_avant_ = ExonerationFacture_DefinirServices(doubles());
    profil("PS", "Caisse", "974");
  }
  void TearDown() override {
    ExonerationFacture_DefinirServices(services_avant_);
    NormeVODReelle::TearDown();
  }
  ServicesExonerationFacture services_avant_;
  std::vector<uint8_t> octets_;
};

TEST_F(ExonerationFactureNorme, the_mark_of_act_2_exonerates_the_ccam_acts_of_its_date) {
  std::vector<uint8_t> z;
  for (const auto& groupe : facture_trois_actes()) {
    const auto o = thelvane::test::zone_essai({groupe});
    z.insert(z.end(), o.begin(), o.end());
  }
  octets_.assign(z.size() + 1024, 0);
  std::copy(z.begin(), z.end(), octets_.begin());
  ZoneFacture = ZoneGroupes{octets_.data(), octets_.size(), z.size(), 0};
  exonerer();
  EXPECT_EQ(champ(1610, 2, 13), "100");
  EXPECT_EQ(champ(1610, 2, 14), "6000");
  EXPECT_EQ(champ(1820, 2, 2), "C");
  EXPECT_EQ(champ(1610, 3, 13), "80");
  EXPECT_EQ(champ(1610, 1, 13), "70");
}

}  // namespace
