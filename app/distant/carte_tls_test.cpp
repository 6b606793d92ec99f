// The card-authenticated TLS opening against `openssl s_server` asking for a client certificate
// of the CPS test authority: the card's certificate and its signature come from the CPS card
// through the application's card side and the PKCS#11 module stand-in.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "cle_carte.h"
#include "client_tls.h"
#include "cps_pkcs11.h"
#include "essai_cps_test.h"
#include "profils.h"
#include "serveur_tls_test.h"
#include "services_cps.h"
#include "services_cps_essai_test.h"
#include "support_test.h"

namespace {

using thelvane::test::autorite;
using thelvane::test::der_du_pem;
using thelvane::test::ServeurTls;

std::string jeton(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/" + nom;
}

class OuvertureCarte : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    installer();
    QelcomClient_ReinitialiserPourTests();
    services_avant_ = ServicesCps_Definir(thelvane::test::services_cps_de_la_carte());
    signataire_avant_ = CleCarte_DefinirSignataire(Cps_SignerCondensat);
    std::filesystem::copy_file(autorite("ac.pem"), Chemin_DossierProfil("RootcertC.pem"));
  }
  void TearDown() override {
    QelcomClient_ReinitialiserPourTests();
    CleCarte_DefinirSignataire(signataire_avant_);
    ServicesCps_Definir(services_avant_);
    ModuleCps::TearDown();
  }
  static std::string connect(const char* cle) {
    char v[256] = {};
    GetPrivateProfileString("CPS", cle, "", v, sizeof v, Chemin_DossierProfil("Connect.par"));
    return v;
  }

  ServicesCps services_avant_;
  SignataireCarte signataire_avant_ = nullptr;
};

TEST_F(OuvertureCarte, LaCarteSigneLaPoigneeDeMain) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"),
                     {"-Verify", "1", "-CAfile", jeton("ac.pem")});
  SessionCrypto_MemoriserCode("1234");
  ASSERT_EQ(QelcomClient_OuvrirCPS("localhost", serveur.port()), 0);
  const std::string get = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(QelcomClient_Ecrire(get.data(), static_cast<int64_t>(get.size())), 0);
  std::string page;
  char tampon[4096];
  int32_t n = 0;
  while (QelcomClient_Attendre(5) == 1 && QelcomClient_Lire(tampon, sizeof tampon, &n) == 0)
    page.append(tampon, static_cast<std::size_t>(n));
  EXPECT_NE(page.find("HTTP/1.0 200"), std::string::npos);
  QelcomClient_Fermer();

  // The card's certificate, kept for the next openings, and its subject.
  EXPECT_EQ(der_du_pem(Chemin_DossierProfil("client.pem")),
            thelvane::test::lire_fichier(jeton("authentification.der")));
  EXPECT_EQ(connect("Subject"), "C=FR,O=Thelvane essai,OU=authentification,CN=DOCTEUR JEAN DUPONT");
  EXPECT_EQ(connect("CN"), "DOCTEUR JEAN DUPONT");
  EXPECT_EQ(connect("OU"), "authentification");
  EXPECT_EQ(connect("C"), "FR");
  EXPECT_EQ(connect("SN"), "");
  EXPECT_EQ(connect("DateTime").size(), 20u);

  // The card pulled out: the certificate of the last opening is still offered, but nothing can
  // sign the handshake any more.
  retirer();
  EXPECT_EQ(QelcomClient_OuvrirCPS("localhost", serveur.port()), 7);
  EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
  // Nor without that certificate.
  std::filesystem::remove(Chemin_DossierProfil("client.pem"));
  EXPECT_EQ(QelcomClient_OuvrirCPS("localhost", serveur.port()), 3);
}

// The server is verified as for the other openings.
TEST_F(OuvertureCarte, ServeurNonVerifie) {
  ServeurTls autre(autorite("autre.pem"), autorite("autre.key"),
                   {"-Verify", "1", "-CAfile", jeton("ac.pem")});
  SessionCrypto_MemoriserCode("1234");
  EXPECT_EQ(QelcomClient_OuvrirCPS("localhost", autre.port()), 8);
  std::filesystem::copy_file(autorite("inconnue.pem"), Chemin_DossierProfil("RootcertC.pem"),
                             std::filesystem::copy_options::overwrite_existing);
  SessionCrypto_MemoriserCode("1234");
  EXPECT_EQ(QelcomClient_OuvrirCPS("localhost", autre.port()), 7);
}

}  // namespace
