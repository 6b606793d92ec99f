#include "couverture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

using namespace thelvane::cp1252;
using thelvane::test::GroupeEssai;

namespace {

using thelvane::test::Octets;
using Groupes = std::vector<GroupeEssai>;

// A group of n fields, the given ones filled.
GroupeEssai groupe(uint16_t id, int n, std::initializer_list<std::pair<int, std::string>> remplis) {
  std::vector<std::string> champs(n);
  for (const auto& [numero, valeur] : remplis) champs[numero - 1] = valeur;
  return {id, champs};
}

// A card with three beneficiaries:
//  1 the insured person (qualité 0, born 1975-06-01): two AMO periods, the second open-ended, a
//    gap between; coverage periods with codes, then one whose codes are empty; the C2S organism
//    99999997 with single management and a complementary period 2025; indicator "2".
//  2 a child (qualité "06", born 2009-06-15): AMO rights (0,0); service code 12 valid
//    2025-2026; a mutual insurer 109 (number of 14 characters, treatment 63, period 2025);
//    a group 111.
//  3 qualité 2, born 1980-01-01: an AMO period without end field, which ends the scan before a
//    (0,0) period; a coverage period without end field; the nine-character organism 755000170;
//    indicator "1". Its block runs to the end of the zone.
Groupes trois_beneficiaires() {
  return {
      groupe(101, 14, {{8, "1750569123456"}, {10, "01"}, {11, "001"}, {12, "0001"}, {13, "10"}}),
      groupe(103, 9, {{1, "123456789"}, {3, "AT0001"}}),
      groupe(104, 18, {{3, "PAUL"}, {12, "19750601"}, {14, "0"}}),
      {105, {"20240101", "20241231"}},
      {105, {"202503010000", ""}},
      {106, {"20240101", "20241231", "1", "0103"}},
      {106, {"20250101", "", "", ""}},
      {107, {"99999997", "O", "20", "", "", "U"}},
      {108, {"20250101", "20251231"}},
      {112, {"", "", "2", "", "", "C"}},
      groupe(104, 18, {{3, "JULIE"}, {9, "2090675123456"}, {12, "20090615"}, {14, "06"},
                       {15, "12"}, {16, "20250101"}, {17, "20261231"}}),
      {105, {"", ""}},
      {109, {"12345678901234", "", "", "63", "20250101", "20251231"}},
      {111, {}},
      groupe(104, 18, {{3, "MARIE"}, {12, "19800101"}, {14, "2"}}),
      {105, {"20200101"}},
      {105, {"", ""}},
      {106, {"20200101"}},
      {107, {"755000170", "O", "05", "", "", ""}},
      {112, {"", "", "1"}},
  };
}

// Field n of occurrence o of group id, to change a case.
std::string& champ(Groupes& g, uint16_t id, int o, int n) {
  for (auto& [gid, champs] : g)
    if (gid == id && --o == 0) {
      if (champs.size() < static_cast<size_t>(n)) champs.resize(n);
      return champs[n - 1];
    }
  throw std::out_of_range("no such group");
}

Octets octets(const Groupes& groupes) {
  Octets z;
  for (const auto& [id, champs] : groupes) thelvane::test::groupe(z, id, champs);
  return z;
}

std::string texte(const uint8_t* p, uint64_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Working date 15/06/26, reference date 15/06/25.
class Couverture : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    profil("15/06/25");
    zone_ = octets(trois_beneficiaires());
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  void profil(const std::string& reference) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(
        Chemin_ProfilPrincipal(),
        "[Paramètres]\nDate_du_jour=15/06/26\n[Bénéficiaire]\nDate_référence="_w1252.c_str() +
            reference + "\n");
  }
  thelvane::test::DossierTemporaire dossier_;
  Octets zone_;
};

TEST_F(Couverture, amo_rights_take_inclusive_bounds_open_zeros_and_stop_at_a_period_without_end) {
  const struct {
    int32_t rang;
    uint32_t date;
    int32_t attendu;
  } cas[] = {
      {1, 20231231, 0}, {1, 20240101, 1},  // start inclusive
      {1, 20241231, 1}, {1, 20250101, 0},  // end inclusive; the day after is in the gap
      {1, 20250228, 0}, {1, 20250301, 1},  // a bound of twelve characters is read on eight
      {1, 20991231, 1},                    // an empty end leaves the period open
      {1, 0, 0},                           // a 0 date lies in no period
      {2, 19000101, 1}, {2, 20991231, 1}, {2, 0, 0},  // (0,0) holds every non-zero date
      {3, 20200101, 0}, {3, 20250101, 0},  // the period without field 2 ends the scan
      {0, 20240101, 0},                    // rank 0 is no beneficiary ...
      {4, 20240101, 0}, {-1, 20240101, 0},  // ... nor are ranks without group 104
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.rang) + " " + std::to_string(c.date));
    EXPECT_EQ(Beneficiaire_DroitsAMO(c.rang, zone_.data(), zone_.size(), c.date), c.attendu);
  }
  EXPECT_EQ(Beneficiaire_DroitsAMO(1, nullptr, 0, 20240101), 0);
  EXPECT_EQ(Beneficiaire_DroitsAMO(1, zone_.data(), 0, 20240101), 0);
}

TEST_F(Couverture, coverage_and_situation_codes_come_from_the_first_period_holding_the_date) {
  const struct {
    int32_t rang;
    uint32_t date;
    std::optional<std::string> couverture, service;
    int32_t service_present;
  } cas[] = {
      {1, 20240101, "1", "0103", 1},
      {1, 20241231, "1", "0103", 1},
      {1, 20250615, "", "", 0},  // a period whose codes are there but empty
      {1, 20231231, std::nullopt, std::nullopt, 0},
      {1, 0, std::nullopt, std::nullopt, 0},
      {2, 20250615, std::nullopt, std::nullopt, 0},  // no group 106
      {3, 20250615, std::nullopt, std::nullopt, 0},  // a period without end field ends the scan
      {4, 20240615, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.rang) + " " + std::to_string(c.date));
    const uint8_t* p = nullptr;
    uint64_t n = 99;
    ASSERT_EQ(Beneficiaire_CodeCouverture(c.rang, zone_.data(), zone_.size(), c.date, &p, &n),
              c.couverture ? 1 : 0);
    if (c.couverture) {
      EXPECT_EQ(texte(p, n), *c.couverture);
    } else {
      EXPECT_EQ(n, 99u);  // nothing given back
    }
    ASSERT_EQ(Beneficiaire_CodeService(c.rang, zone_.data(), zone_.size(), c.date, &p, &n),
              c.service ? 1 : 0);
    if (c.service) {
      EXPECT_EQ(texte(p, n), *c.service);
    }
    EXPECT_EQ(Beneficiaire_CodeServicePresent(c.rang, zone_.data(), zone_.size(), c.date),
              c.service_present);
  }
}

TEST_F(Couverture, complementary_rights_follow_107_and_108_else_109_else_the_service_code) {
  const struct {
    int32_t rang;
    uint32_t date;
    int32_t attendu;
    const char *debut, *fin;
  } cas[] = {
      {1, 20250101, 1, "01/01/2025", "31/12/2025"},
      {1, 20251231, 1, "01/01/2025", "31/12/2025"},
      {1, 20241231, 0, "01/01/2025", "31/12/2025"},  // periods 108 alone answer
      {2, 20250615, 1, "01/01/2025", "31/12/2025"},  // the mutual insurer's period
      {2, 20260615, 1, "01/01/2025", "31/12/2026"},  // then the service code 12's period
      {2, 20270101, 0, "01/01/2025", "31/12/2026"},
      {3, 20250615, 0, nullptr, nullptr},  // a 107 without 108 and no service code
      {4, 20250615, 0, nullptr, nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.rang) + " " + std::to_string(c.date));
    std::strcpy(Beneficiaire_DateDebutAMC(), "x");
    std::strcpy(Beneficiaire_DateFinAMC(), "y");
    EXPECT_EQ(Beneficiaire_DroitsAMC(c.rang, zone_.data(), zone_.size(), c.date), c.attendu);
    // The bounds read are kept as texts; nothing read leaves them as they were.
    EXPECT_STREQ(Beneficiaire_DateDebutAMC(), c.debut ? c.debut : "x");
    EXPECT_STREQ(Beneficiaire_DateFinAMC(), c.fin ? c.fin : "y");
  }
  // The 109 period alone, forced or not.
  const struct {
    int32_t rang;
    uint32_t date;
    int32_t force, attendu;
  } periodes[] = {{2, 20250615, 0, 1}, {2, 20260615, 0, 0}, {2, 20260615, 1, 1},
                  {2, 0, 1, 1},        {1, 20250615, 1, 0}, {4, 20250615, 1, 0}};
  for (const auto& c : periodes)
    EXPECT_EQ(Beneficiaire_PeriodeAMC109(c.rang, zone_.data(), zone_.size(), c.date, c.force),
              c.attendu)
        << c.rang << " " << c.date << " " << c.force;
}

TEST_F(Couverture, the_special_scheme_holds_complementary_rights_without_a_period) {
  Groupes g = trois_beneficiaires();
  champ(g, 101, 1, 10) = "91";
  const Octets special = octets(g);
  std::strcpy(Beneficiaire_DateFinAMC(), "y");
  // Beneficiary 3 (not under C2S, not a child): rights at once, whatever the date.
  EXPECT_EQ(Beneficiaire_DroitsAMC(3, special.data(), special.size(), 20250615), 1);
  EXPECT_EQ(Beneficiaire_DroitsAMC(3, special.data(), special.size(), 0), 1);
  EXPECT_STREQ(Beneficiaire_DateFinAMC(), "y");
  // Beneficiary 1 is under C2S: the periods answer.
  EXPECT_EQ(Beneficiaire_DroitsAMC(1, special.data(), special.size(), 20241231), 0);
  EXPECT_EQ(Beneficiaire_DroitsAMC(1, special.data(), special.size(), 20250615), 1);

  const struct {
    const char *regime, *caisse, *centre, *drapeau_o, *champ3;
    int32_t attendu;
  } cas[] = {
      {"96", "001", "0001", "O", "", 1},  {"97", "001", "0001", "O", "", 0},
      {"99", "001", "609", "O", "", 1},   {"99", "281", "613", "O", "", 1},
      {"99", "441", "613", "O", "", 1},   {"99", "442", "613", "O", "", 0},
      {"91", "001", "0001", "N", "", 0},  {"91", "001", "0001", "O", "x", 0},
      {"91", "ABC", "0001", "O", "", 0},
  };
  for (const auto& c : cas) {
    Groupes v = trois_beneficiaires();
    champ(v, 101, 1, 10) = c.regime;
    champ(v, 101, 1, 11) = c.caisse;
    champ(v, 101, 1, 12) = c.centre;
    champ(v, 101, 1, 3) = c.champ3;
    champ(v, 107, 2, 2) = c.drapeau_o;
    const Octets z = octets(v);
    EXPECT_EQ(Beneficiaire_DroitsAMC(3, z.data(), z.size(), 20250615), c.attendu)
        << c.regime << " " << c.caisse << " " << c.centre << " " << c.drapeau_o;
  }
  // A child of 16 or more goes on to the periods, its end text taking the date asked first.
  Groupes enfant = trois_beneficiaires();
  champ(enfant, 101, 1, 10) = "91";
  champ(enfant, 104, 3, 14) = "6";
  champ(enfant, 104, 3, 12) = "20100615";  // 16 on the working date 15/06/26
  const Octets z = octets(enfant);
  std::strcpy(Beneficiaire_DateFinAMC(), "y");
  EXPECT_EQ(Beneficiaire_DroitsAMC(3, z.data(), z.size(), 20250615), 0);
  EXPECT_STREQ(Beneficiaire_DateFinAMC(), "15/06/2025");
  champ(enfant, 104, 3, 12) = "20100616";  // 15 years
  const Octets plus_jeune = octets(enfant);
  EXPECT_EQ(Beneficiaire_DroitsAMC(3, plus_jeune.data(), plus_jeune.size(), 20250615), 1);
}

TEST_F(Couverture, organism_numbers_match_as_whole_eight_character_values) {
  // Beneficiary 3's organism, indicator, 112/6 and service code varied.
  const struct {
    const char *organisme, *indicateur, *ame_c, *service, *gestion;
    int32_t c2s;
    std::string libelle_c2s;
    int32_t geree_ro, ame;
    const char* libelle_ame;
    int32_t acs, nul;
  } cas[] = {
      {"755000170", "1", "", "", "", 0, "", 0, 0, "", 0, 0},  // nine characters: none
      {"99999997", "", "", "", "", 1, "C.2.S-gérée_par_le_R.O. "_w1252.c_str(), 0, 0, "", 0, 0},
      {"88888888", "", "", "", "", 1, "C.2.S.-référencée "_w1252.c_str(), 0, 0, "", 0, 0},
      {"55555551", "", "", "", "", 1, "Sortant-C.2.S ", 1, 0, "", 0, 0},
      {"55555551", "1", "", "", "", 1, "Sortant-C.2.S ", 0, 0, "", 0, 0},  // "1" is never RO
      {"12345678", "2", "", "", "", 0, "", 1, 0, "", 0, 0},
      {"99999997", "2", "", "", "", 1, "C.2.S-gérée_par_le_R.O. "_w1252.c_str(), 0, 0, "", 0, 0},
      {"12345678", "", "", "10", "", 1, "Sortant-C.2.S ", 1, 0, "", 0, 0},
      {"12345678", "", "", "2", "", 1, "C.2.S.-référencée "_w1252.c_str(), 0, 0, "", 0, 0},
      {"12345678", "", "", "", "U", 1, "C.2.S.", 0, 0, "", 0, 0},  // single management alone
      {"75500017", "", "", "", "", 0, "", 0, 1, "75500017-AME ", 0, 0},
      {"75500017", "", "C", "", "", 0, "", 0, 2, "75500017-AME_compl. ", 0, 0},
      {"75500017", "", "CC", "", "", 0, "", 0, 1, "75500017-AME ", 0, 0},
      {"11111119", "", "", "", "", 0, "", 0, 0, "", 1, 0},
      {"22222228", "", "", "", "", 0, "", 0, 0, "", 2, 0},
      {"33333337", "", "", "", "", 0, "", 0, 0, "", 3, 0},
      {"333333370", "", "", "", "", 0, "", 0, 0, "", 0, 0},
      {"00000000", "", "", "", "", 0, "", 0, 0, "", 0, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.organisme) + " " + c.indicateur + " " + c.service + " " + c.gestion);
    Groupes g = trois_beneficiaires();
    champ(g, 107, 2, 1) = c.organisme;
    champ(g, 107, 2, 6) = c.gestion;
    champ(g, 112, 2, 3) = c.indicateur;
    champ(g, 112, 2, 6) = c.ame_c;
    champ(g, 104, 3, 15) = c.service;
    const Octets z = octets(g);
    char libelle[64] = "inchange";
    EXPECT_EQ(Beneficiaire_LibelleC2S(3, z.data(), z.size(), 0, nullptr, 0), c.c2s);
    EXPECT_EQ(Beneficiaire_LibelleC2S(3, z.data(), z.size(), 0, libelle, sizeof libelle), c.c2s);
    EXPECT_EQ(libelle, c.libelle_c2s);
    EXPECT_EQ(Beneficiaire_EstC2SGereeRO(3, z.data(), z.size()), c.geree_ro);
    std::strcpy(libelle, "inchange");
    EXPECT_EQ(Beneficiaire_EstAME(3, z.data(), z.size(), libelle, sizeof libelle), c.ame);
    EXPECT_STREQ(libelle, c.libelle_ame);
    EXPECT_EQ(Beneficiaire_TypeACS(3, z.data(), z.size(), nullptr, 0), c.acs);
    EXPECT_EQ(Beneficiaire_OrganismeAMCNul(3, z.data(), z.size()), c.nul);
  }
}

TEST_F(Couverture, labels_go_only_into_buffers_that_hold_them) {
  char libelle[16] = "inchange";
  // Bit 0 of the flags makes any beneficiary C2S; "C.2.S." fits 7 bytes, not 6.
  EXPECT_EQ(Beneficiaire_LibelleC2S(3, zone_.data(), zone_.size(), 1, libelle, 6), 1);
  EXPECT_STREQ(libelle, "inchange");
  EXPECT_EQ(Beneficiaire_LibelleC2S(3, zone_.data(), zone_.size(), 1, libelle, 7), 1);
  EXPECT_STREQ(libelle, "C.2.S.");
  // A label too long for the buffer leaves it as it was, the answer still given.
  std::strcpy(libelle, "inchange");
  EXPECT_EQ(Beneficiaire_LibelleC2S(1, zone_.data(), zone_.size(), 0, libelle, sizeof libelle), 1);
  EXPECT_STREQ(libelle, "inchange");
  // Beneficiary 2: C2S through its mutual treatment 6..., ACS contract A through service code
  // 12, whose period holds the reference date.
  EXPECT_EQ(Beneficiaire_LibelleC2S(2, zone_.data(), zone_.size(), 0, libelle, sizeof libelle), 1);
  EXPECT_STREQ(libelle, "C.2.S.");
  char acs[32];
  EXPECT_EQ(Beneficiaire_TypeACS(2, zone_.data(), zone_.size(), acs, sizeof acs), 1);
  EXPECT_STREQ(acs, "TPi-ACS_contrat_A ");
  // An emptied buffer receives an empty text.
  EXPECT_EQ(Beneficiaire_TypeACS(1, zone_.data(), zone_.size(), acs, sizeof acs), 0);
  EXPECT_STREQ(acs, "");
}

TEST_F(Couverture, reference_members_take_the_reference_date_and_a_zero_date_opens_nothing) {
  const auto z = zone_.data();
  const auto n = zone_.size();
  const uint8_t* p = nullptr;
  uint64_t l = 0;
  // Reference date 15/06/25.
  EXPECT_EQ(Beneficiaire_DroitsAMOReference(1, z, n), 1);
  EXPECT_EQ(Beneficiaire_DroitsAMOReference(2, z, n), 1);
  EXPECT_EQ(Beneficiaire_CodeCouvertureReference(1, z, n, &p, &l), 1);
  EXPECT_EQ(Beneficiaire_DroitsAMCReference(1, z, n), 1);
  EXPECT_EQ(Beneficiaire_PeriodeAMC109Reference(2, z, n, 0), 1);
  EXPECT_EQ(Beneficiaire_TypeACS(2, z, n, nullptr, 0), 1);

  // Reference date 01/01/27: outside the service code's period, whose code is then ignored.
  profil("01/01/27");
  EXPECT_EQ(Beneficiaire_TypeACS(2, z, n, nullptr, 0), 0);
  EXPECT_EQ(Beneficiaire_PeriodeAMC109Reference(2, z, n, 0), 0);
  EXPECT_EQ(Beneficiaire_DroitsAMOReference(2, z, n), 1);

  // A reference date that is not a date reads 0: every ...Reference member answers no, even
  // over a (0,0) period.
  profil("xx/yy/zz");
  EXPECT_EQ(Beneficiaire_DroitsAMOReference(2, z, n), 0);
  EXPECT_EQ(Beneficiaire_CodeCouvertureReference(1, z, n, &p, &l), 0);
  EXPECT_EQ(Beneficiaire_CodeServiceReference(1, z, n, &p, &l), 0);
  EXPECT_EQ(Beneficiaire_DroitsAMCReference(2, z, n), 0);
  EXPECT_EQ(Beneficiaire_PeriodeAMC109Reference(2, z, n, 0), 0);
  EXPECT_EQ(Beneficiaire_CouvertureType11(2, z, n), 0);

  // Service code 11 in its period at the reference date.
  profil("15/06/25");
  Groupes g = trois_beneficiaires();
  champ(g, 104, 2, 15) = "11";
  const Octets onze = octets(g);
  EXPECT_EQ(Beneficiaire_CouvertureType11(2, onze.data(), onze.size()), 1);
  EXPECT_EQ(Beneficiaire_CouvertureType11(1, onze.data(), onze.size()), 0);
}

TEST_F(Couverture, beneficiary_facts_of_each_rank) {
  const struct {
    int32_t rang;
    int32_t enfant, assure, age;
    char type_amc, indicateur;
    int32_t groupe111, gestion_unique, traitement6, dre, dre_rectificative, tp, hors_tp;
    const char* numero_amc;
  } cas[] = {
      {1, 0, 1, 51, 'U', '2', 0, 1, 0, 0, 0, 1, 0, "99999997"},     // 107/3 = 20
      {2, 1, 0, 17, 'S', 0, 1, 0, 1, 1, 1, 1, 0, "12345678901"},    // 109/4 = 63, cut to 11
      {3, 0, 0, 46, 'U', '1', 0, 0, 0, 0, 0, 0, 0, "755000170"},    // 107/3 = 05
      {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, ""},                  // no indicator: allowed
  };
  const auto z = zone_.data();
  const auto n = zone_.size();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.rang);
    EXPECT_EQ(Beneficiaire_EstEnfant(c.rang, z, n), c.enfant);
    EXPECT_EQ(Beneficiaire_EstAssure(c.rang, z, n), c.assure);
    if (c.rang != 4) {
      EXPECT_EQ(Beneficiaire_Age(c.rang, z, n), c.age);
    }
    EXPECT_EQ(Beneficiaire_TypeAMC(c.rang, z, n), c.type_amc);
    EXPECT_EQ(Beneficiaire_IndicateurAMC(c.rang, z, n), c.indicateur);
    EXPECT_EQ(Beneficiaire_PossedeGroupe111(c.rang, z, n), c.groupe111);
    EXPECT_EQ(Beneficiaire_GestionUnique(c.rang, z, n), c.gestion_unique);
    EXPECT_EQ(Beneficiaire_TraitementAMC6(c.rang, z, n), c.traitement6);
    EXPECT_EQ(Beneficiaire_DREAutorisee(c.rang, z, n), c.dre);
    EXPECT_EQ(Beneficiaire_DRERectificativeAutorisee(c.rang, z, n), c.dre_rectificative);
    EXPECT_EQ(Beneficiaire_TPAMCAutorise(c.rang, z, n), c.tp);
    EXPECT_EQ(Beneficiaire_HorsTPAMCAutorise(c.rang, z, n), c.hors_tp);
    char numero[20] = "inchange";
    Beneficiaire_NumeroAMC(c.rang, z, n, numero, sizeof numero);
    EXPECT_STREQ(numero, c.numero_amc);
  }
  const uint8_t* p = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(Beneficiaire_LireChamp107(3, z, n, 1, &p, &l), 1);
  EXPECT_EQ(texte(p, l), "755000170");
  ASSERT_EQ(Beneficiaire_LireChamp109(2, z, n, 4, &p, &l), 1);
  EXPECT_EQ(texte(p, l), "63");
  ASSERT_EQ(Beneficiaire_LireChamp112(1, z, n, 6, &p, &l), 1);
  EXPECT_EQ(texte(p, l), "C");
  EXPECT_EQ(Beneficiaire_LireChamp109(1, z, n, 1, &p, &l), 0);
  EXPECT_EQ(Beneficiaire_LireChamp112(3, z, n, 6, &p, &l), 0);
}

TEST_F(Couverture, treatment_indicators_bound_what_the_complementary_insurer_allows) {
  const struct {
    const char* indicateur;
    int32_t tp, hors_tp, dre, rectificative;
  } cas[] = {
      {"0", 0, 0, 0, 0},   {"1", 1, 1, 1, 0},   {"2", 1, 1, 1, 0},   {"9", 0, 0, 1, 0},
      {"10", 0, 1, 0, 0},  {"19", 0, 1, 1, 0},  {"20", 1, 0, 0, 0},  {"29", 1, 0, 1, 0},
      {"30", 1, 1, 0, 0},  {"39", 1, 1, 1, 0},  {"40", 0, 0, 0, 0},  {"59", 0, 0, 1, 0},
      {"60", 1, 0, 0, 0},  {"79", 1, 0, 1, 0},  {"80", 0, 0, 0, 0},  {"99", 1, 1, 1, 0},
      {"13", 0, 1, 1, 1},  {"0063", 1, 0, 1, 1}, {"", 1, 1, 0, 0},   {"6x", 1, 1, 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.indicateur);
    // Through 109/4 (beneficiary 2), and through 107/3 (beneficiary 3) for the tiers payant.
    Groupes g = trois_beneficiaires();
    champ(g, 109, 1, 4) = c.indicateur;
    champ(g, 107, 2, 3) = c.indicateur;
    const Octets z = octets(g);
    for (int32_t rang : {2, 3}) {
      EXPECT_EQ(Beneficiaire_TPAMCAutorise(rang, z.data(), z.size()), c.tp);
      EXPECT_EQ(Beneficiaire_HorsTPAMCAutorise(rang, z.data(), z.size()), c.hors_tp);
    }
    EXPECT_EQ(Beneficiaire_DREAutorisee(2, z.data(), z.size()), c.dre);
    EXPECT_EQ(Beneficiaire_DRERectificativeAutorisee(2, z.data(), z.size()), c.rectificative);
  }
}

TEST_F(Couverture, the_insured_regime_tells_migrants_and_the_cfe_whatever_the_rank) {
  const struct {
    const char *regime, *gestion;
    int32_t migrant, cfe;
  } cas[] = {{"01", "70", 1, 0}, {"01", "10", 0, 0}, {"1", "70", 0, 0},
             {"17", "70", 0, 1}, {"017", "", 0, 0}};
  for (const auto& c : cas) {
    Groupes g = trois_beneficiaires();
    champ(g, 101, 1, 10) = c.regime;
    champ(g, 101, 1, 13) = c.gestion;
    const Octets z = octets(g);
    for (int32_t rang : {0, 2, 9}) {
      EXPECT_EQ(Beneficiaire_EstMigrant(rang, z.data(), z.size()), c.migrant) << c.regime;
      EXPECT_EQ(Beneficiaire_EstCFE(rang, z.data(), z.size()), c.cfe) << c.regime;
    }
  }
}

TEST_F(Couverture, numbers_of_the_complementary_insurer_in_their_order) {
  const struct {
    const char *n109, *n107, *second;
    bool avec109;
    const char* attendu;
  } cas[] = {
      {"123", "99999997", "", true, "123"},
      {"", "99999997", "", true, "99999997"},
      {"", "12345678901234567890", "", false, "1234567890123456"},  // 16 characters
      {"", "", "98765432109876", false, "98765432109"},             // 11 characters
      {"", "", "", false, ""},
  };
  for (const auto& c : cas) {
    Groupes g = trois_beneficiaires();
    champ(g, 107, 2, 1) = c.n107;
    champ(g, 107, 2, 5) = c.second;
    if (c.avec109) g.push_back({109, {c.n109}});
    const Octets z = octets(g);
    char numero[32] = "inchange";
    Beneficiaire_NumeroAMC(3, z.data(), z.size(), numero, sizeof numero);
    EXPECT_STREQ(numero, c.attendu);
  }
}


// The shared card fixtures (fixtures/cartes/README.md tells what each beneficiary holds), read
// at the reference and working date 15/06/26.
TEST_F(Couverture, the_shared_three_beneficiary_cards_answer_as_their_description_says) {
  profil("15/06/26");
  const struct {
    const char* carte;
    int32_t rang;
    int32_t amo, amc, c2s;
    std::string libelle_c2s;
    int32_t geree_ro, ame, acs, periode109, tp, hors_tp;
    char indicateur, type_amc;
    std::optional<std::string> couverture, service;
  } cas[] = {
      {"trois_beneficiaires.zone", 1, 1, 1, 1, "C.2.S-gérée_par_le_R.O. "_w1252.c_str(), 0, 0, 0,
       0, 1, 1, '1', 'U', "1", "0000"},
      {"trois_beneficiaires.zone", 2, 1, 0, 0, "", 1, 2, 0, 0, 1, 1, '2', 'U', std::nullopt,
       std::nullopt},
      // The rights period without end ends the scan before the one holding the date; the
      // service code 13 is out of its validity; the organism of nine characters is none.
      {"trois_beneficiaires.zone", 3, 0, 1, 0, "", 0, 0, 0, 0, 1, 0, 0, 'U', "", "0103"},
      {"organismes.zone", 1, 1, 1, 0, "", 0, 0, 1, 0, 1, 0, '3', 'U', std::nullopt, std::nullopt},
      {"organismes.zone", 2, 1, 1, 1, "C.2.S.-référencée "_w1252.c_str(), 0, 0, 0, 0, 1, 1, 0, 'U',
       std::nullopt, std::nullopt},
      {"organismes.zone", 3, 1, 1, 1, "C.2.S.", 0, 0, 1, 1, 1, 0, 0, 'S', std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.carte) + " " + std::to_string(c.rang));
    const Octets z = thelvane::test::zone_carte(c.carte);
    const auto d = z.data();
    const auto n = z.size();
    EXPECT_EQ(Beneficiaire_DroitsAMOReference(c.rang, d, n), c.amo);
    EXPECT_EQ(Beneficiaire_DroitsAMCReference(c.rang, d, n), c.amc);
    char libelle[64] = "";
    EXPECT_EQ(Beneficiaire_LibelleC2S(c.rang, d, n, 0, libelle, sizeof libelle), c.c2s);
    EXPECT_EQ(libelle, c.libelle_c2s);
    EXPECT_EQ(Beneficiaire_EstC2SGereeRO(c.rang, d, n), c.geree_ro);
    EXPECT_EQ(Beneficiaire_EstAME(c.rang, d, n, nullptr, 0), c.ame);
    EXPECT_EQ(Beneficiaire_TypeACS(c.rang, d, n, nullptr, 0), c.acs);
    EXPECT_EQ(Beneficiaire_PeriodeAMC109Reference(c.rang, d, n, 0), c.periode109);
    EXPECT_EQ(Beneficiaire_TPAMCAutorise(c.rang, d, n), c.tp);
    EXPECT_EQ(Beneficiaire_HorsTPAMCAutorise(c.rang, d, n), c.hors_tp);
    EXPECT_EQ(Beneficiaire_IndicateurAMC(c.rang, d, n), c.indicateur);
    EXPECT_EQ(Beneficiaire_TypeAMC(c.rang, d, n), c.type_amc);
    const uint8_t* p = nullptr;
    uint64_t l = 0;
    ASSERT_EQ(Beneficiaire_CodeCouvertureReference(c.rang, d, n, &p, &l), c.couverture ? 1 : 0);
    if (c.couverture) {
      EXPECT_EQ(texte(p, l), *c.couverture);
    }
    ASSERT_EQ(Beneficiaire_CodeServiceReference(c.rang, d, n, &p, &l), c.service ? 1 : 0);
    if (c.service) {
      EXPECT_EQ(texte(p, l), *c.service);
    }
  }
}

}  // namespace
