// Command 60 sent by a host program over the TCP command server (IDM_COMMANDES, letter 'H')
// runs the tariff assistance through the real dispatcher and worker loop: its answer is the
// assistance's own report, never "non disponible".
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "assistance_zuv.h"
#include "commande_essai_test.h"
#include "cp1252.h"
#include "serveur_tcp.h"
#include "serveur_tcp_essai_test.h"
#include "sockets_tcp.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using namespace std::chrono_literals;
using thelvane::cp1252::operator""_w1252;

const std::string kFin = "\r\n.\r\n";

class AssistanceZUVTcp : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    facture_avant_ = ZoneFacture;
    AssistanceZUV_Installer();
    ASSERT_NO_FATAL_FAILURE(essai_commande::poser_carte_ps_essai());
    ASSERT_NO_FATAL_FAILURE(essai_commande::demarrer_serveur_tcp_essai());
  }
  void TearDown() override {
    essai_commande::arreter_serveur_tcp_essai();
    ZoneFacture = facture_avant_;
    Interact_en_cours = 0;
    CommandeEssai::TearDown();
  }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale client(Tcp_PortEcoute(), 0ms, 20s);
    client.envoyer(requete + kFin);
    return client.recevoir(kFin);
  }
  ZoneGroupes facture_avant_;
  std::vector<uint8_t> facture_;
};

TEST_F(AssistanceZUVTcp, a_host_runs_the_assistance_and_gets_its_report) {
  // No act prepared yet.
  const std::string sans_actes = demander("EXEC://CH");
  EXPECT_EQ(sans_actes.find("non disponible"), std::string::npos) << sans_actes;
  EXPECT_NE(sans_actes.find("Erreur de définition des actes"_w1252.c_str()), std::string::npos) << sans_actes;
  // Acts prepared, the tariff front not loaded in this process.
  const auto z = thelvane::test::depuis_texte("1100||0||3\n1600|1|1610|1\n1610|1|20261216|0|C\n");
  facture_.assign(4096, 0);
  std::copy(z.begin(), z.end(), facture_.begin());
  ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  const std::string sans_front = demander("EXEC://CH");
  EXPECT_NE(sans_front.find("Assistance tarification complémentaire impossible en l'absence des ZUV"_w1252.c_str()),
            std::string::npos)
      << sans_front;
}

}  // namespace
