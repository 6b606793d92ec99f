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
#include "serveur_tcp_essai_test.h"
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
    // The practitioner's card was read.
    ASSERT_NO_FATAL_FAILURE(essai_commande::poser_carte_ps_essai());
    ASSERT_NO_FATAL_FAILURE(essai_commande::demarrer_serveur_tcp_essai());
  }
  void TearDown() override {
    essai_commande::arreter_serveur_tcp_essai();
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
