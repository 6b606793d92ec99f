// The last invoice number asked by a host program over the TCP command server (122 'C', the
// letter '%'), answered by the batch module's invoice counter through the real dispatcher and
// worker loop: the number in Numero.rpf, and the refusal once that file is lost while the
// practitioner's copy in the main profile remembers a number.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "application_test.h"
#include "boucle.h"
#include "commande_essai_test.h"
#include "serveur_tcp_essai_test.h"
#include "commandes_facture.h"
#include "compteurs.h"
#include "cp1252.h"
#include "serveur_tcp.h"
#include "sockets_tcp.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using namespace thelvane::cp1252;

const std::string kFin = "\r\n.\r\n";

class CompteursTcp : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    const std::string fse = dossier_ / "FSE";
    thelvane::test::creer_dossiers(fse);
    const char* profil = Chemin_ProfilPrincipal();
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", fse.c_str(), profil);
    WritePrivateProfileString("PS", "Identifiant", "PS1", profil);
    avant_ = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
    ServicesCommandesFacture s = avant_;
    s.Compteur_FSE_Lire = Compteur_FSE_Lire;
    CommandesFacture_DefinirServices(s);
    CommandesFacture_Installer();
    // The practitioner's card was read.
    ASSERT_NO_FATAL_FAILURE(essai_commande::poser_carte_ps_essai());
    ASSERT_NO_FATAL_FAILURE(essai_commande::demarrer_serveur_tcp_essai());
  }
  void TearDown() override {
    essai_commande::arreter_serveur_tcp_essai();
    CommandesFacture_DefinirServices(avant_);
    Interact_en_cours = 0;
    CommandeEssai::TearDown();
  }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale client(Tcp_PortEcoute(), 0ms, 20s);
    client.envoyer(requete + kFin);
    return client.recevoir(kFin);
  }
  ServicesCommandesFacture avant_;
};

TEST_F(CompteursTcp, a_host_reads_the_last_invoice_number_and_is_refused_once_the_counter_is_lost) {
  Compteur_FSE_EcrireControle("000000042");
  Compteur_FSE_Ecrire("000000042", Chemin_ProfilPrincipal());
  EXPECT_EQ(demander("EXEC://%C"), "OK/%000000042" + kFin);
  std::filesystem::remove(dossier_ / "FSE/Numero.rpf");
  EXPECT_EQ(demander("EXEC://%C"),
            "OK/EImpossible de déterminer le numéro de la dernière facture"_w1252.c_str() + kFin);
}

}  // namespace
