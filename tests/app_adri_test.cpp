// End to end: a host program runs the online rights request's commands over the TCP command
// server of the headless application: the mode dialog (~P, 9406) answered by its title records
// both settings, and the request (~D, 406) without the practitioner's card is refused with the
// card's message, as a host sees it in its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";

class Application : public thelvane::test::ApplicationEnService {
 public:
  Application() : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("") + "\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[ADRi]\r\nAutomatique=O\r\nToujours_appeler=N\r\n");
    setenv("THELVANE_DIALOGUES",
           "Définir le mode de fonctionnement ADRi en acquisition patient|600=0|601=1|OK\n", 1);
    setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrer();
    unsetenv("THELVANE_DIALOGUES");
    unsetenv("THELVANE_DELAI_DIALOGUE");
  }
};

class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 30s) {}
};

TEST(ApplicationADRi, a_host_sets_the_mode_and_a_request_without_the_cps_card_is_refused) {
  Application application;
  Hote hote(application.port());
  const std::string mode = hote.demander("EXEC://c~P");
  EXPECT_EQ(mode.rfind("OK/", 0), 0u) << mode;
  const std::string requete = hote.demander("EXEC://c~D");
  EXPECT_NE(requete.find("Carte CPS non lue"), std::string::npos) << requete;
  // Both commands ran their own work, nothing on a place not yet available.
  const std::string analyse = contenu_ou_vide(application.chemin("Analyse.txt"));
  EXPECT_EQ(analyse.find("Service ADRi."), std::string::npos) << analyse;
  EXPECT_EQ(analyse.find("ADRi_Requete non disponible"), std::string::npos) << analyse;
  EXPECT_EQ(contenu_ou_vide(application.chemin("OB.par")), "");
  // The settings the dialog recorded, read back by the host from the main profile (the
  // interface folder is the application's here).
  EXPECT_EQ(hote.demander("READSTRING://ThelvaneOSX.ini/ADRi/Automatique"), "OK/N" + kFin);
  EXPECT_EQ(hote.demander("READSTRING://ThelvaneOSX.ini/ADRi/Toujours_appeler"), "OK/O" + kFin);
}

}  // namespace
