#include "commandes_mises_a_jour.h"

#include <gtest/gtest.h>

#include "commande_essai_test.h"
#include "etat_cartes.h"

namespace {

using essai_commande::g;

class CommandesMisesAJour : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    CommandesMisesAJour_Installer();
  }
};

TEST_F(CommandesMisesAJour, the_personal_settings_need_a_practitioner_card_read_tried_first) {
  Mode_KOB = kModeCommandeHote;
  KOB_Command(0, 159);
  EXPECT_STREQ(Retour_DernierResultat(), "ECarte CPS non lue : tenter au moins de la lire");
  EXPECT_EQ(coquille_.champ(3), "Carte CPS non lue : tenter au moins de la lire");

  // Once tried, the download goes ahead: without a parameters folder nothing is fetched and
  // nothing is reported.
  LectureCPSTentee = 1;
  Mode_KOB = kModeCommandeHote;
  g.boites.clear();
  KOB_Command(0, 159);
  EXPECT_TRUE(g.boites.empty());
}

}  // namespace
