// The patient card zone kept across one invoice, the last act line removed, the group 2030
// appended, and the outside-style command mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"
#include "zones_facture.h"

namespace {

using thelvane::test::zone_essai;

// The memory comes from the framework's allocator because the code under test gives it back there.
// The zone's previous pointer is overwritten without being released, so the zone must be empty on
// entry, and the bytes must fit in `capacite`.
void remplir(ZoneGroupes& z, const std::vector<uint8_t>& octets, uint64_t capacite = 1024) {
  void* p = nullptr;
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&p, capacite), 0);
  z.donnees = static_cast<uint8_t*>(p);
  z.capacite = capacite;
  std::memcpy(z.donnees, octets.data(), octets.size());
  z.utilise = octets.size();
}

// Only the used part is compared; bytes left beyond it after a removal do not count.
std::vector<uint8_t> contenu(const ZoneGroupes& z) {
  return std::vector<uint8_t>(z.donnees, z.donnees + z.utilise);
}

class ZonesFacture : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  // The copy and both zones outlive a test, so they are released here for the next one to start
  // empty.
  void TearDown() override {
    LibererCopieZoneCarte();
    Commande_LibererZone(ZoneFacture);
    Commande_LibererZone(ZoneCartePatient);
    Ini_ReinitialiserPourTests();
  }
  thelvane::test::DossierTemporaire dossier_;
};

// Without an act line the answer is 0 and the zone is unchanged. With two, the second 1600 goes
// together with the 1601 behind it, while the first pair stays.
TEST_F(ZonesFacture, LaDerniereLigneDActeEtCeQuiLaSuitSontRetires) {
  remplir(ZoneFacture, zone_essai({{1100, {"F"}}}));
  const std::vector<uint8_t> avant = contenu(ZoneFacture);
  EXPECT_EQ(SupprimerDernierActe(), 0);
  EXPECT_EQ(contenu(ZoneFacture), avant);
  // Released first, since remplir() would otherwise lose the pointer.
  Commande_LibererZone(ZoneFacture);
  const std::vector<uint8_t> deux = zone_essai({{1100, {"F"}}, {1600, {"1", "C1"}}, {1601, {"x"}}});
  remplir(ZoneFacture, zone_essai({{1100, {"F"}}, {1600, {"1", "C1"}}, {1601, {"x"}}, {1600, {"2", "C2"}},
                                   {1601, {"y"}}}));
  EXPECT_EQ(SupprimerDernierActe(), 1);
  EXPECT_EQ(contenu(ZoneFacture), deux);
}

// A null character adds nothing, yet the answer is still 1, so the content has to be compared. The
// number is stored as decimal text, "12".
TEST_F(ZonesFacture, LeGroupe2030EstAjouteEnFinDeFacture) {
  remplir(ZoneFacture, zone_essai({{1100, {"F"}}}));
  EXPECT_EQ(Facture_AjouterGroupe2030(12, '\0', "rien"), 1);
  EXPECT_EQ(contenu(ZoneFacture), zone_essai({{1100, {"F"}}}));
  EXPECT_EQ(Facture_AjouterGroupe2030(12, 'A', "texte"), 1);
  EXPECT_EQ(contenu(ZoneFacture), zone_essai({{1100, {"F"}}, {2030, {"12", "A", "texte"}}}));
}

TEST_F(ZonesFacture, LaPremiereLectureDeLaMemeCarteRevientEnFinDeFacture) {
  // The seven empty fields put "CARTE1" in field 8 of group 101, the one compared to tell cards
  // apart; group 104 distinguishes the two readings.
  const std::vector<uint8_t> premiere = zone_essai({{101, {"", "", "", "", "", "", "", "CARTE1"}}, {104, {"A"}}});
  remplir(ZoneCartePatient, premiere);
  EXPECT_EQ(PreparerFacture(), 1);
  // Filled only after PreparerFacture, which empties the invoice zone; with an empty invoice
  // nothing would be restored.
  remplir(ZoneFacture, zone_essai({{1100, {"F"}}}));
  // The invoice was built on a re-read zone of the same card.
  const std::vector<uint8_t> relue = zone_essai({{101, {"", "", "", "", "", "", "", "CARTE1"}}, {104, {"B"}}});
  // Overwritten in place, so the saved copy keeps the first reading.
  std::memcpy(ZoneCartePatient.donnees, relue.data(), relue.size());
  ZoneCartePatient.utilise = relue.size();
  EXPECT_EQ(TerminerFacture(), 1);
  EXPECT_EQ(contenu(ZoneCartePatient), premiere);
  EXPECT_EQ(ZoneFacture.utilise, 0u);
  // Another card: the zone read stays.
  EXPECT_EQ(PreparerFacture(), 1);
  remplir(ZoneFacture, zone_essai({{1100, {"F"}}}));
  const std::vector<uint8_t> autre = zone_essai({{101, {"", "", "", "", "", "", "", "CARTE2"}}});
  std::memcpy(ZoneCartePatient.donnees, autre.data(), autre.size());
  ZoneCartePatient.utilise = autre.size();
  EXPECT_EQ(TerminerFacture(), 1);
  EXPECT_EQ(contenu(ZoneCartePatient), autre);
}

TEST_F(ZonesFacture, LaCommandeExterneEstPrepareeCommeUnAppelantExterieur) {
  Mode_KOB = 0;
  EXPECT_EQ(PreparerCommandeExterne(0, 'X', "E"), 0);
  EXPECT_STREQ(szParam_KOB, "E");
  // Only the host bits are checked, as the letter's interpretation may change the rest of the
  // mode.
  EXPECT_EQ(Mode_KOB & kModeCommandeHote, kModeCommandeHote);
  // The mode and parameter are globals, so they are cleared for the tests that follow.
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
}

}  // namespace
