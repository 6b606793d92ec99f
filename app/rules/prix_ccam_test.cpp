// The CCAM unit price and its adjustments against the test double of actrulesosx, whose scripted
// answers give the coefficients and prices the reference data would; each request is read back
// by the zone decoder from what the double received, and every zone handed out is given back.
#include "prix_ccam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chemins.h"
#include "profils.h"
#include "requetes_vod_essai_test.h"
#include "zone_essai_test.h"

namespace {

class PrixCCAM : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    charger();
  }
  void TearDown() override {
    EXPECT_EQ(zones_en_cours(), 0);
    EssaiVOD::TearDown();
  }
  // A new case: the double's scripts and records forgotten.
  void nouveau_cas() { symbole<void (*)()>("ActrulesEssai_Reinitialiser")(); }
  // A scripted answer of one number group, or a refusal without answer (k null).
  void nombre(const char* identifiant, int32_t groupe, const char* k) {
    if (k == nullptr)
      sans_reponse(identifiant, 0xD001);
    else
      repondre(identifiant, 0, {{static_cast<uint16_t>(groupe), {k}}});
  }
  void imposer(const char* code, const char* valeur) {
    WritePrivateProfileString("PU", code, valeur, Chemin_ProfilPrincipal());
  }
  // Call i's identifier and raw request, without decoding (one decoder run costs half a second:
  // the tables gather their zones and decode them once).
  std::string identifiant(int32_t i) {
    const char* t = symbole<const char* (*)(int32_t)>("ActrulesEssai_AppelIdentifiant")(i);
    return t == nullptr ? "" : t;
  }
  std::string brut(int32_t i) {
    uint64_t n = 0;
    const uint8_t* z = symbole<const uint8_t* (*)(int32_t, uint64_t*)>("ActrulesEssai_AppelZone")(i, &n);
    return z == nullptr ? "" : std::string(reinterpret_cast<const char*>(z), n);
  }
};

TEST_F(PrixCCAM, modifier_percentages_are_taken_on_the_entry_price_and_added) {
  struct Cas {
    const char* modificateurs;
    std::vector<const char*> pourcentages;  // TB11-2 answers in order (nullptr: no answer)
    std::vector<const char*> montants;      // TB11-1 answers in order
    int64_t entree, attendu;
    int32_t trouve;
  };
  const Cas cas[] = {
      {"AB", {"1200", "1100"}, {nullptr}, 10000, 13000, 1},   // not 13200: never compounded
      {"F", {"1000"}, {"500"}, 10000, 10500, 1},              // an amount is added at once
      {"MN", {"1195", nullptr}, {nullptr, "250"}, 3333, 4233, 1},  // 649.935 rounds to 650
      {"Z", {nullptr}, {nullptr}, 4200, 4200, 0},             // nothing answered: unchanged
  };
  for (const auto& c : cas) {
    nouveau_cas();
    for (const char* k : c.pourcentages) nombre("TB11-2", 3114, k);
    for (const char* a : c.montants) nombre("TB11-1", 3117, a);
    int64_t prix = c.entree;
    EXPECT_EQ(TB11_AppliquerModificateurs(3, 2, "20261214", c.modificateurs, &prix), c.trouve)
        << c.modificateurs;
    EXPECT_EQ(prix, c.attendu) << c.modificateurs;
    EXPECT_EQ(zones_en_cours(), 0);
  }
}

TEST_F(PrixCCAM, each_modifier_asks_both_tables_with_its_character_and_the_classes) {
  nombre("TB11-2", 3114, "1100");
  nombre("TB11-1", 3117, "300");
  int64_t prix = 2000;
  ASSERT_EQ(TB11_AppliquerModificateurs(4, 7, "20261214", "FU", &prix), 1);
  EXPECT_EQ(prix, 2000 + 200 + 200 + 300 + 300);
  ASSERT_EQ(nombre_appels(), 4);
  const char* ordre[] = {"TB11-2", "TB11-1", "TB11-2", "TB11-1"};
  std::string requetes;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(identifiant(i), ordre[i]);
    requetes += brut(i);
  }
  EXPECT_EQ(decoder(requetes), "3121|F\n3103|4|7\n3121|F\n3103|4|7\n3121|U\n3103|4|7\n3121|U\n3103|4|7");
  EXPECT_STREQ(symbole<const char* (*)(int32_t)>("ActrulesEssai_AppelDate")(3), "20261214");

  // The percentages alone never ask TB11-1; an empty text asks nothing.
  nouveau_cas();
  nombre("TB11-2", 3114, "1500");
  prix = 1000;
  EXPECT_EQ(TB11_AppliquerPourcentages(4, 7, "20261214", "F", &prix), 1);
  EXPECT_EQ(prix, 1500);
  EXPECT_EQ(TB11_AppliquerPourcentages(4, 7, "20261214", "", &prix), 0);
  EXPECT_EQ(nombre_appels(), 1);
  EXPECT_EQ(identifiant(0), "TB11-2");
}

TEST_F(PrixCCAM, the_association_coefficient_rounds_its_change_halves_up) {
  struct Cas {
    const char* coefficient;
    int64_t entree, attendu;
    int32_t trouve;
  } cas[] = {
      {"500", 7525, 3763, 1},    // -3762.5 rounds to -3762
      {"1000", 7525, 7525, 1},
      {"750", 1001, 751, 1},     // -250.25 rounds to -250
      {nullptr, 7525, 7525, 0},
  };
  std::string requetes;
  for (const auto& c : cas) {
    nouveau_cas();
    nombre("TB02-1", 3114, c.coefficient);
    int64_t prix = c.entree;
    EXPECT_EQ(TB02_AppliquerAssociation(1, 2, "20261214", 2, &prix), c.trouve);
    EXPECT_EQ(prix, c.attendu);
    ASSERT_EQ(nombre_appels(), 1);
    EXPECT_EQ(identifiant(0), "TB02-1");
    requetes += brut(0);
    EXPECT_EQ(zones_en_cours(), 0);
  }
  EXPECT_EQ(decoder(brut(0)), "3122|2\n3103|1|2");
  EXPECT_EQ(requetes, brut(0) + brut(0) + brut(0) + brut(0));  // the same request every time
}

TEST_F(PrixCCAM, the_act_flux_price_replaces_the_framework_s_when_its_cents_fit_its_digits) {
  struct Cas {
    const char* impose;   // [PU] value ("" none)
    bool reponse;         // C-Pu answers 10000
    const char* attendu;  // price text
    int32_t trouve;
  } cas[] = {
      {"", true, "10000", 1},
      {"12.50", true, "1250", 1},
      {"12.5", true, "10000", 1},       // 1250 needs four digits, the value gives three
      {"0.50", true, "050", 1},         // leading zeros up to the value's length less one
      {"12.50", false, "1250", 0},      // the price text, not the result
      {"", false, "", 0},
      {"123456789012345.00", true, "10000", 1},  // does not fit the 16-byte buffer
  };
  std::string requetes;
  for (const auto& c : cas) {
    nouveau_cas();
    imposer("AAFA001", c.impose[0] ? c.impose : nullptr);
    if (c.reponse) repondre("C-Pu", 0, {{3411, {"1", "10000"}}});
    char prix[16] = "inchange";
    EXPECT_EQ(AppliquerRegleCPu(1, "1", "075", 0, "AAFA001", '1', '0', "20261214", prix, sizeof prix),
              c.trouve)
        << c.impose;
    EXPECT_STREQ(prix, c.attendu) << c.impose;
    ASSERT_EQ(nombre_appels(), 1);
    EXPECT_EQ(identifiant(0), "C-Pu");
    if (requetes.empty()) requetes = brut(0);
    EXPECT_EQ(brut(0), requetes);  // the override never changes the request
    EXPECT_EQ(zones_en_cours(), 0);
  }
  EXPECT_EQ(decoder(requetes), "3400|1|075\n3410|1|20261214|AAFA001|1|0\n3470|1|0|0");
}

TEST_F(PrixCCAM, an_act_line_gets_the_price_or_0_then_the_act_flux_price_in_plain_cents) {
  struct Cas {
    const char* caisse;
    const char* impose;
    bool reponse;
    const char* attendu;
    const char* fonds_envoye;
  } cas[] = {
      {"75", "", true, "4500", "75"},      // no zero put in front, unlike the lookups
      {"0", "", false, "0", "000"},
      {"751", "12.5", false, "1250", "751"},  // the act line takes any decimals
      {"5", "abc", true, "0", "5"},
  };
  std::string lignes, requetes, lignes_attendues, requetes_attendues;
  for (const auto& c : cas) {
    nouveau_cas();
    profil("PS", "Caisse", c.caisse);
    imposer("BFGA004", c.impose[0] ? c.impose : nullptr);
    if (c.reponse) repondre("C-Pu", 0, {{3411, {"1", "4500"}}});
    std::vector<uint8_t> zone = thelvane::test::zone_essai(
        {{1120, {"", "", "", "", "3"}},
         {1600, {"1", "1610", "1"}},
         {1610, {"1", "20261214", "", "CCAM", "", "6000", "", "", "", "", "", "", "", "", "", ""}},
         {2100, {"", "BFGA004", "", "1", "0"}}});
    const uint64_t utilise = zone.size();
    zone.resize(utilise + 64);
    const int64_t croissance = AppliquerRegleCPuActe(1610, 1, zone.data(), zone.size(), utilise);
    // The act line alone, read from its offset.
    const uint64_t ligne = KOB_Find_struct(1610, 1, zone.data(), utilise + croissance);
    const uint64_t fin = KOB_Find_struct(2100, 1, zone.data(), utilise + croissance);
    lignes.append(reinterpret_cast<const char*>(zone.data()) + ligne, fin - ligne);
    lignes_attendues += "1610|1|20261214||CCAM||6000|||||" + std::string(c.attendu) + "|||||\n";
    ASSERT_EQ(nombre_appels(), 1);
    requetes += brut(0);
    requetes_attendues += "3400|3|" + std::string(c.fonds_envoye) +
                          "\n3410|1|20261214|BFGA004|1|0\n3470|1|0|0\n";
    EXPECT_EQ(zones_en_cours(), 0);
  }
  lignes_attendues.pop_back();
  requetes_attendues.pop_back();
  EXPECT_EQ(decoder(lignes), lignes_attendues);
  EXPECT_EQ(decoder(requetes), requetes_attendues);
}

TEST_F(PrixCCAM, the_local_table_prices_only_what_the_framework_did_not_and_only_when_on) {
  static int prix_demandes = 0, actes_demandes = 0;
  prix_demandes = actes_demandes = 0;
  ServicesCCAMbisPrix s;
  s.Prix = [](const char* code, char activite, char phase, const char* date, char* prix,
              uint64_t taille) {
    ++prix_demandes;
    std::snprintf(prix, taille, "%s%c%c%s", code, activite, phase, date);
    return 1;
  };
  s.PrixActe = [](int32_t g, int32_t o, uint8_t* zone, uint64_t capacite, uint64_t utilise) {
    ++actes_demandes;
    return KOB_Replace_field(g, o, 11, zone, capacite, utilise, "777", 3);
  };
  const ServicesCCAMbisPrix avant = CCAMbisPrix_DefinirServices(s);
  for (const int32_t actif : {0, 1}) {
    Configuration_Reglages().ccam_bis = actif;
    for (const bool reponse : {true, false}) {
      nouveau_cas();
      if (reponse) repondre("C-Pu", 0, {{3411, {"1", "900"}}});
      char prix[64] = {};
      EXPECT_EQ(AppliquerRegleCPu(1, "1", "075", 0, "AB", '1', '0', "20261214", prix, sizeof prix),
                reponse || actif ? 1 : 0);
      EXPECT_STREQ(prix, reponse ? "900" : actif ? "AB1020261214" : "");
      std::vector<uint8_t> zone = thelvane::test::zone_essai(
          {{1610, {"1", "20261214", "", "", "", "", "", "", "", "", "", ""}}, {2100, {"", "AB"}}});
      const uint64_t utilise = zone.size();
      zone.resize(utilise + 32);
      const int64_t croissance = AppliquerRegleCPuActe(1610, 1, zone.data(), zone.size(), utilise);
      const uint8_t* v = nullptr;
      uint64_t l = 0;
      ASSERT_EQ(KOB_Find_field(1610, 1, 11, zone.data(), utilise + croissance, &v, &l), 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l),
                reponse ? "900" : actif ? "777" : "0");
    }
  }
  EXPECT_EQ(prix_demandes, 1);
  EXPECT_EQ(actes_demandes, 1);
  CCAMbisPrix_DefinirServices(avant);
}

// Whether the act line got a price at all: from the framework, or from the local table's line when
// the framework has none and the table is on; the "0" written otherwise stands for no price.
TEST_F(PrixCCAM, the_act_line_says_whether_anybody_priced_it) {
  static int32_t ligne_ccambis = 0;
  ServicesCCAMbisPrix s;
  s.Prix = [](const char*, char, char, const char*, char* prix, uint64_t taille) {
    std::snprintf(prix, taille, "%s", ligne_ccambis != 0 ? "4200" : "");
    return ligne_ccambis;
  };
  s.PrixActe = [](int32_t, int32_t, uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  const ServicesCCAMbisPrix avant = CCAMbisPrix_DefinirServices(s);
  struct Cas {
    bool reponse;
    int32_t actif, ligne;
    int32_t trouve;
  } cas[] = {{true, 0, 0, 1}, {false, 0, 1, 0}, {false, 1, 1, 1}, {false, 1, 0, 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(testing::Message() << c.reponse << c.actif << c.ligne);
    Configuration_Reglages().ccam_bis = c.actif;
    ligne_ccambis = c.ligne;
    nouveau_cas();
    if (c.reponse) repondre("C-Pu", 0, {{3411, {"1", "900"}}});
    std::vector<uint8_t> zone = thelvane::test::zone_essai(
        {{1610, {"1", "20261214", "", "", "", "", "", "", "", "", "", ""}}, {2100, {"", "AB", "", "1", "0"}}});
    const uint64_t utilise = zone.size();
    zone.resize(utilise + 32);
    int32_t trouve = -1;
    AppliquerRegleCPuActe(1610, 1, zone.data(), zone.size(), utilise, &trouve);
    EXPECT_EQ(trouve, c.trouve);
  }
  Configuration_Reglages().ccam_bis = 0;
  CCAMbisPrix_DefinirServices(avant);
}

}  // namespace
