/*
 * Runs command 89 through the dispatcher with a double in place of the card framework, once as the
 * menu and then as a host program. The fixture loads the double before it wires the command, so
 * each call lands in the double's journal. The cases check both the visible result and that
 * journal, which shows whether the framework was reached and with what date.
 */
#include "commande_date_lecteur.h"

#include <gtest/gtest.h>

#include <string>

#include "commande_essai_test.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;

class DateLecteurCommande : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    DateLecteur_Installer();
  }
  void hote(const char* parametre) {
    // Set before each call, because the dispatcher leaves Mode_KOB at 0 when a command ends.
    Mode_KOB = kModeCommandeHote;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    KOB_Command(0, 89);
  }
  thelvane::test::KobosxEssai essai_;
};

TEST_F(DateLecteurCommande, from_the_menu_the_reader_is_set_to_the_forced_day) {
  parametre("Date_du_jour", "15/01/24");
  KOB_Command(0, 89);
  EXPECT_NE(essai_.journal().find("KOB_MajDateLecteur"), std::string::npos) << essai_.journal();
  // The forced day 15/01/24 is sent as 20240115 followed by 0000 for the hour and minute.
  EXPECT_NE(essai_.journal().find("202401150000"), std::string::npos) << essai_.journal();
  EXPECT_EQ(coquille_.champ(2), std::string("Mise à jour date lecteur effectuée"_w1252.c_str()));

  // A refusal of the reader is reported by its code.
  essai_.definir_statut("KOB_MajDateLecteur", 0xF030);
  KOB_Command(0, 89);
  EXPECT_EQ(coquille_.champ(3), std::string("Mise à jour date lecteur impossible"_w1252.c_str()));
}

TEST_F(DateLecteurCommande, a_host_asks_for_the_date_or_gives_the_one_to_set) {
  struct Cas {
    const char* parametre;
    const char* resultat;
    const char* appel;  // the framework call expected in the double's journal, null for none
  };
  const Cas cas[] = {
      {"?", "D20240311", "KOB_LireDateLecteur"},
      {"D?", "D20240311", "KOB_LireDateLecteur"},  // through the configuration command's letter
      {"202402011200", "D202402011200", "202402011200"},
      {"D202402011200", "D202402011200", "202402011200"},
      {"D2024", "EDate lecteur incorrecte", nullptr},
      {"20240201120A", "EDate lecteur incorrecte", nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.parametre);
    // The journal grows over the whole test: only what follows this length belongs to the current
    // case, so a call made by an earlier row cannot satisfy this one.
    const std::size_t avant = essai_.journal().size();
    hote(c.parametre);
    EXPECT_STREQ(Retour_DernierResultat(), c.resultat);
    const std::string appels = essai_.journal().substr(avant);
    if (c.appel != nullptr)
      EXPECT_NE(appels.find(c.appel), std::string::npos) << appels;
    else
      EXPECT_EQ(appels.find("DateLecteur"), std::string::npos) << appels;
  }
  // Set after the loop, since the "?" rows above need the read to succeed.
  essai_.definir_statut("KOB_LireDateLecteur", 0xF030);
  hote("?");
  EXPECT_STREQ(Retour_DernierResultat(), "ELecture date lecteur impossible");
}

}  // namespace
