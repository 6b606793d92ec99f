// End to end: the application answers the card services of the teleservices (functions 20 to
// 23) on its relays from start-up: they are installed with the card side's assertion builders,
// and the relay's own installation that follows keeps them.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"

namespace {

TEST(ApplicationCartesDistantes, the_answers_of_the_remote_card_services_are_installed_at_start_up) {
  thelvane::test::DossierApplication dossier({"Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  thelvane::test::arreter_application(d.pid);
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier.chemin("Analyse.txt"));
  ASSERT_NE(analyse.find("Services non install"), std::string::npos) << analyse;
  for (const char* service :
       {"RelaisClient.RelaisKW_EtatCarteCPS", "RelaisClient.RelaisKW_AssertionCPS",
        "RelaisClient.RelaisKW_PresenceCarteOrbile", "RelaisClient.RelaisKW_AssertionOrbile",
        "Assertions."})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

}  // namespace
