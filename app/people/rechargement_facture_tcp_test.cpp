// A stored invoice reloaded by a host program over the TCP command server (122 'L<id>', the
// letter '%'), through the real dispatcher and worker loop: the invoice folder first, then its
// backup folder "<folder>bak"; the answer '%' once loaded, the failure text otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "application_test.h"
#include "boucle.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "rechargement_facture.h"
#include "serveur_tcp.h"
#include "sockets_tcp.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::cp1252::operator""_w1252;

const std::string kFin = "\r\n.\r\n";

class RechargementTcp : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    FichiersMemoire_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(fse());
    thelvane::test::creer_dossiers(fse() + "bak");
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", fse().c_str(),
                              Chemin_ProfilPrincipal());
    avant_ = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
    CommandesFacture_DefinirServices(avant_);
    CommandesFacture_Installer();
    RechargementFacture_Installer();
    const auto ps = thelvane::test::zone_essai({{1, {"PS"}}, {2, {"1", "x"}}});
    void* z = nullptr;
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, ps.size()), 0);
    std::memcpy(z, ps.data(), ps.size());
    ZonePS = ZoneGroupes{static_cast<uint8_t*>(z), ps.size(), ps.size(), 1};

    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    Tcp_ServirPourTests(ecoute, 2000, 1 << 20);
    Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
    ASSERT_EQ(LaunchThread(), 1);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Tcp_FermerServeur();
    Commande_LibererZone(ZonePS);
    CommandesFacture_DefinirServices(avant_);
    Interact_en_cours = 0;
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    ZonesFacture_SelectionnerPrincipales();
    FactureCourante_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    CommandeEssai::TearDown();
  }
  std::string fse() const { return dossier_ / "FSE"; }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale client(Tcp_PortEcoute(), 0ms, 20s);
    client.envoyer(requete + kFin);
    return client.recevoir(kFin);
  }
  // The workspace shows the practitioner and the patient of the stored invoices.
  static void montrer() {
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Definir(z.ps.num, "PS1");
    ZonesFacture_Definir(z.benef.nom, "MARTIN");
    z.ps.etat = kEtatValide;
    z.benef.etat = kEtatValide;
  }
  ServicesCommandesFacture avant_;
};

TEST_F(RechargementTcp, a_host_reloads_an_invoice_from_the_backup_folder) {
  montrer();
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000042");
  ASSERT_EQ(FichierInf_Ecrire((fse() + "bak").c_str()), 1);
  ZonesFacture_Vider(ZonesFacture_Principales());
  montrer();

  EXPECT_EQ(demander("EXEC://%L42"), "OK/%" + kFin);
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Principales().fse.fact_num), "000000042");
  char id[10] = {};
  IdFactureCourante_Lire(id);
  EXPECT_STREQ(id, "000000042");

  // Neither folder holds it, or the identifier is not a number: the failure is answered.
  const std::string echec = "OK/EImpossible de relire cette Facture pour en extraire le status" + kFin;
  EXPECT_EQ(demander("EXEC://%L43"), echec);
  EXPECT_EQ(demander("EXEC://%L../x"), echec);
}

}  // namespace
