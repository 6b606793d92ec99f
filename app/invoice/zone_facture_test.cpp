#include "zone_facture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zone_essai_test.h"
#include "zone_facture_format.h"

using thelvane::test::zone_essai;
namespace zf = zone_facture;

namespace {

using Octets = std::vector<uint8_t>;

// A zone held in a buffer of its own capacity, so that a write past it is seen.
struct ZoneEssai {
  Octets octets;
  ZoneGroupes zone;

  ZoneEssai(const Octets& contenu, uint64_t capacite) : octets(capacite, 0xA5) {
    std::copy(contenu.begin(), contenu.end(), octets.begin());
    zone.donnees = octets.data();
    zone.capacite = capacite;
    zone.utilise = contenu.size();
  }
  Octets utilises() const { return Octets(octets.begin(), octets.begin() + zone.utilise); }
};

std::vector<std::string> vides(int n) { return std::vector<std::string>(n, ""); }

TEST(ZoneFacture, an_append_that_would_pass_the_capacity_fails_and_leaves_the_zone_as_it_was) {
  // One group whose single field fills the zone up to 4 bytes short of 65,536: the group is
  // 2 (id) + 3 (coded content length) + 3 (coded field length) + the field.
  const uint64_t capacite = zf::kCapaciteZoneFacture;
  ZoneEssai z({}, capacite);
  ASSERT_EQ(zf::AjouterGroupe(z.zone, zf::kDrapeaux, 1), zf::kEcrit);
  const std::string remplissage(capacite - 4 - 8, 'x');
  ASSERT_EQ(zf::EcrireTexte(z.zone, zf::kDrapeaux, 1, 1, remplissage.c_str()), zf::kEcrit);
  ASSERT_EQ(z.zone.utilise, capacite - 4);

  const Octets avant = z.octets;
  EXPECT_EQ(zf::AjouterGroupe(z.zone, zf::kStructure, zf::kChampsStructure), zf::kPlaceInsuffisante);
  EXPECT_EQ(zf::AjouterGroupe(z.zone, zf::kStructure, 2), zf::kPlaceInsuffisante);
  // A field that grows past the capacity is refused as well, the rest of the zone unmoved.
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kDrapeaux, 1, 1, (remplissage + "12345").c_str()),
            zf::kPlaceInsuffisante);
  EXPECT_EQ(z.zone.utilise, capacite - 4);
  EXPECT_TRUE(z.octets == avant);  // every byte, the spare ones included

  // What fits exactly is written: a group of one empty field takes the last 4 bytes.
  EXPECT_EQ(zf::AjouterGroupe(z.zone, zf::kStructure, 1), zf::kEcrit);
  EXPECT_EQ(z.zone.utilise, capacite);
  EXPECT_EQ(zf::AjouterGroupe(z.zone, zf::kStructure, 0), zf::kPlaceInsuffisante);
  // A value of the field's own size still fits a full zone.
  const std::string meme_taille(remplissage.size(), 'y');
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kDrapeaux, 1, 1, meme_taille.c_str()), zf::kEcrit);
  EXPECT_EQ(z.octets[8], 'y');
}

TEST(ZoneFacture, groups_are_appended_whole_with_empty_fields) {
  ZoneEssai z(zone_essai({{zf::kDrapeaux, vides(10)}}), 256);
  ASSERT_EQ(zf::AjouterGroupe(z.zone, zf::kPraticien, zf::kChampsPraticien), zf::kEcrit);
  ASSERT_EQ(zf::AjouterGroupe(z.zone, zf::kForcage, zf::kChampsForcage), zf::kEcrit);
  EXPECT_EQ(z.utilises(), zone_essai({{zf::kDrapeaux, vides(10)},
                                      {zf::kPraticien, vides(17)},
                                      {zf::kForcage, vides(3)}}));
  // A zone without data, or whose used length passes its capacity, takes nothing.
  ZoneGroupes sans_zone;
  EXPECT_EQ(zf::AjouterGroupe(sans_zone, zf::kDrapeaux, 1), zf::kPlaceInsuffisante);
  ZoneGroupes incoherente{z.octets.data(), 4, 20};
  EXPECT_EQ(zf::AjouterGroupe(incoherente, zf::kDrapeaux, 1), zf::kPlaceInsuffisante);
}

TEST(ZoneFacture, fixed_width_fields_are_padded_with_zeros_on_the_left) {
  const Octets tete = zone_essai({{zf::kPraticien, vides(17)}, {zf::kBeneficiaire, vides(9)}});
  struct Cas {
    int32_t groupe, champ;
    const char* valeur;
    int32_t largeur;
    const char* attendu;
  };
  const Cas cas[] = {
      {zf::kPraticien, zf::champ::kPraticienSpecialite, "7", zf::kLargeurSpecialite, "07"},
      {zf::kBeneficiaire, zf::champ::kBeneficiaireCle, "5", zf::kLargeurCleImmatriculation, "05"},
      {zf::kPraticien, zf::champ::kPraticienSpecialite, "36", 2, "36"},
      {zf::kPraticien, zf::champ::kPraticienSpecialite, "123", 2, "123"},  // longer: kept
      {zf::kPraticien, zf::champ::kPraticienSpecialite, "", 2, "00"},
      {zf::kBeneficiaire, zf::champ::kBeneficiaireService, "11", zf::kLargeurCodeService, "0011"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::to_string(c.groupe) + " <" + c.valeur + ">");
    ZoneEssai z(tete, 256);
    ASSERT_EQ(zf::EcrireLargeur(z.zone, c.groupe, 1, c.champ, c.valeur, c.largeur), zf::kEcrit);
    std::vector<std::string> praticien = vides(17), beneficiaire = vides(9);
    (c.groupe == zf::kPraticien ? praticien : beneficiaire)[c.champ - 1] = c.attendu;
    EXPECT_EQ(z.utilises(), zone_essai({{zf::kPraticien, praticien}, {zf::kBeneficiaire, beneficiaire}}));
  }
  // Padding a field already written: the zeros go in front of its value.
  ZoneEssai z(tete, 256);
  ASSERT_EQ(zf::EcrireTexte(z.zone, zf::kPraticien, 1, 6, "7"), zf::kEcrit);
  ASSERT_EQ(zf::CompleterZeros(z.zone, zf::kPraticien, 1, 6, 2), zf::kEcrit);
  std::vector<std::string> praticien = vides(17);
  praticien[5] = "07";
  EXPECT_EQ(z.utilises(), zone_essai({{zf::kPraticien, praticien}, {zf::kBeneficiaire, vides(9)}}));
}

TEST(ZoneFacture, writes_into_an_absent_group_or_field_do_nothing) {
  // A situation without structure number: no group 1140.
  const Octets definition = zone_essai({{zf::kIdentification, vides(6)},
                                        {zf::kPraticien, vides(17)},
                                        {zf::kBeneficiaire, vides(9)}});
  ZoneEssai z(definition, 512);
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kStructure, 1, 1, "4"), zf::kAbsent);
  EXPECT_EQ(zf::EcrireNombre(z.zone, zf::kStructure, 1, 2, 123456789), zf::kAbsent);
  EXPECT_EQ(zf::EcrireLargeur(z.zone, zf::kStructure, 1, 3, "7", 2), zf::kAbsent);
  EXPECT_EQ(zf::CompleterZeros(z.zone, zf::kStructure, 1, 3, 2), zf::kAbsent);
  // A field past the group's last, and a second occurrence, are absent too.
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kBeneficiaire, 1, 10, "x"), zf::kAbsent);
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kBeneficiaire, 2, 1, "x"), zf::kAbsent);
  EXPECT_EQ(z.utilises(), definition);
  EXPECT_EQ(z.zone.utilise, definition.size());

  // The same writes land once the group exists.
  ASSERT_EQ(zf::AjouterGroupe(z.zone, zf::kStructure, zf::kChampsStructure), zf::kEcrit);
  EXPECT_EQ(zf::EcrireTexte(z.zone, zf::kStructure, 1, 1, "4"), zf::kEcrit);
  EXPECT_EQ(zf::EcrireNombre(z.zone, zf::kStructure, 1, 2, -12), zf::kEcrit);
  EXPECT_EQ(z.utilises(), zone_essai({{zf::kIdentification, vides(6)},
                                      {zf::kPraticien, vides(17)},
                                      {zf::kBeneficiaire, vides(9)},
                                      {zf::kStructure, {"4", "-12", ""}}}));
}

}  // namespace
