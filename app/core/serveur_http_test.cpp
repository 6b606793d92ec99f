#include "serveur_http.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "serveur_http_essai_test.h"

namespace {

using essai_web::ServeurHttpTest;

TEST_F(ServeurHttpTest, a_dropped_client_never_has_its_request_handled) {
  // Listening on every address, the loopback peer is not among the allowed clients.
  parametre("Serveur_Web", "O");
  parametre("Web_serveur_port", "0");
  parametre("Web_serveur_adresse", "0.0.0.0");
  parametre("Web_serveur_clients", "10.9.9.9");
  ASSERT_GE(Web_OuvrirServeur(Chemin_ProfilPrincipal()), 0);
  close(ecoute_);
  const ServeurBoucle& boucle = *Web_ServeurBoucle();
  boucle.definir_client(serveur_);
  std::string requete = "GET /write?Flux=x.par&Obj=S&Key=K&Val=v HTTP/1.1\r\n\r\n";
  int32_t longueur = static_cast<int32_t>(requete.size());
  EXPECT_FALSE(boucle.requete_complete(serveur_, requete.data(), &longueur));
  boucle.definir_client(-1);
  EXPECT_FALSE(std::filesystem::exists(interface("x.par")));
  // A client over the size cap is dropped the same way, whatever it sends next.
  Web_ServirPourTests(Web_ServeurBoucle()->socket_ecoute(), 1000, 8);
  boucle.definir_client(serveur_);
  std::string debut = "GET /write?Flux=x.par";
  longueur = static_cast<int32_t>(debut.size());
  EXPECT_FALSE(boucle.requete_complete(serveur_, debut.data(), &longueur));
  longueur = static_cast<int32_t>(requete.size());
  EXPECT_FALSE(boucle.requete_complete(serveur_, requete.data(), &longueur));
  boucle.definir_client(-1);
}

}  // namespace
