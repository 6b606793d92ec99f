// End to end: the headless application has the electronic patient card's requests in place. A
// host program's authentication (~V, 425) without the practitioner's card is refused with the
// card's message, as a host sees it in its answer, and neither the eCarte commands, the shutdown
// nor the invoice securing still name an electronic-card service as not available.
#include <gtest/gtest.h>

#include <chrono>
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
        "[R\xE9pertoires]\r\nInterface=" + chemin("") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    demarrer();
  }
};

class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 30s) {}
};

TEST(ApplicationEOB, the_requests_are_installed_and_a_host_without_the_cps_card_is_refused) {
  Application application;
  Hote hote(application.port());
  const std::string reponse = hote.demander("EXEC://c~V");
  EXPECT_NE(reponse.find("Carte CPS non lue"), std::string::npos) << reponse;
  const std::string analyse = contenu_ou_vide(application.chemin("Analyse.txt"));
  // The start names every service still on its fallback (when any is): the electronic card's are
  // not among them.
  ASSERT_NE(analyse.find("Socket TCP"), std::string::npos) << analyse;
  for (const char* nom : {"CommandesECarte.ECarte_", "Demarrage.contexte_ecarte",
                          "CommandesFacture.ECarte_SignatureDistante", "CommandesCartes.ECarte_", "EOB."})
    EXPECT_EQ(analyse.find(nom), std::string::npos) << nom << "\n" << analyse;
  EXPECT_EQ(contenu_ou_vide(application.chemin("Patient_EOB.par")), "");
}

}  // namespace
