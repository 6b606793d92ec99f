#include "serveur_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "commande_essai_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

using thelvane::test::TailleFichierLimitee;

// The server side and the peer side of one loopback connection.
class ServeurHttpTest : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    ecoute_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ecoute_, 4), 0);
    connecter();
    Web_ServirPourTests(ecoute_, 1000, 1 << 20);
  }
  // A new connection (an answer ends the previous one).
  void connecter() {
    if (pair_ >= 0) close(pair_);
    if (serveur_ >= 0) close(serveur_);
    sockaddr_in a{};
    socklen_t taille = sizeof a;
    getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &taille);
    pair_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(pair_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    serveur_ = accept(ecoute_, nullptr, nullptr);
    ASSERT_GE(serveur_, 0);
  }
  void TearDown() override {
    Web_Arreter();
    close(pair_);
    close(serveur_);
    CommandeEssai::TearDown();
  }
  // What the peer has received so far (waits a little for the first bytes).
  std::string recu() {
    std::string texte;
    char morceau[4096];
    pollfd p{pair_, POLLIN, 0};
    while (poll(&p, 1, texte.empty() ? 200 : 0) > 0) {
      const ssize_t n = recv(pair_, morceau, sizeof morceau, MSG_DONTWAIT);
      if (n <= 0) break;
      texte.append(morceau, static_cast<std::size_t>(n));
    }
    return texte;
  }
  void traiter(std::string requete) {
    Web_TraiterRequete(0, serveur_, requete.data(), requete.size(),
                       static_cast<int32_t>(requete.size()));
  }

  int ecoute_ = -1, pair_ = -1, serveur_ = -1;
};

TEST_F(ServeurHttpTest, a_request_is_whole_once_its_headers_and_declared_body_have_arrived) {
  struct Cas {
    const char* nom;
    std::string requete;
    int32_t complete;
    std::string reponse;  // what the peer receives
  };
  const Cas cas[] = {
      {"GET without its empty line", "GET / HTTP/1.1\r\nHost: x\r\n", 0, ""},
      {"GET whole", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 1, ""},
      {"method still arriving", "PO", 0, ""},
      {"other method at once", "DELETE /x HTTP/1.1\r\n", 1, ""},
      {"POST without length, headers ended", "POST /x HTTP/1.1\r\nHost: x\r\n\r\n", 1, ""},
      {"POST headers not ended", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n", 0, ""},
      {"POST short body", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", 0, ""},
      {"PUT whole body, LF line ends", "PUT /x HTTP/1.1\nContent-Length: 3\n\nabc", 1, ""},
      {"POST awaiting 100-continue",
       "POST /x HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", 0,
       "HTTP/1.1 100 Continue\r\n\r\n"},
      {"POST with another expectation",
       "POST /x HTTP/1.1\r\nContent-Length: 5\r\nExpect: autre\r\n\r\n", 0,
       "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"POST expectation met by its body",
       "POST /x HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nab", 1, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(Web_RequeteComplete(serveur_, c.requete.data(),
                                  static_cast<int32_t>(c.requete.size())),
              c.complete);
    EXPECT_EQ(recu(), c.reponse);
  }
}

TEST_F(ServeurHttpTest, query_keys_rewrite_the_flux_file_and_keep_flux_and_section) {
  ecrire_fichier(interface("P.par"), "[S]\r\nAncienne=1\r\n");
  traiter("GET /x?flux=P.par&section=S&K=v&T/J=deux+mots&L= HTTP/1.1\r\n\r\n");
  EXPECT_NE(recu().find("serveur Web Brastoln"), std::string::npos);
  char valeur[64];
  const std::string p = interface("P.par");
  GetPrivateProfileString("S", "Ancienne", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "");
  GetPrivateProfileString("S", "K", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "v");
  GetPrivateProfileString("T", "J", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "deux mots");
  // The next request writes into the same file and section without naming them.
  traiter("GET /y?M=3&K= HTTP/1.1\r\n\r\n");
  GetPrivateProfileString("S", "M", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "3");
  GetPrivateProfileString("S", "K", "absente", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "absente");
  // A flux name that would leave the interface directory is refused.
  traiter("GET /z?flux=..%2FQ.par&K=v HTTP/1.1\r\n\r\n");
  traiter("GET /z?flux=../Q.par&K=v HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(interface("../Q.par")));
}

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

TEST_F(ServeurHttpTest, read_never_returns_a_scrambled_setting) {
  const std::string profil = "[S]\r\nMotEnc2=brouille\r\nMot=clair\r\nAutreEnc2 = b2\r\n";
  ecrire_fichier(interface("P.par"), profil);
  ecrire_fichier(interface("P.txt"), profil);
  traiter("GET /read?Flux=P.par&Obj=S&Key=MotEnc2 HTTP/1.1\r\n\r\n");
  std::string r = recu();
  EXPECT_NE(r.find("404 Not Found"), std::string::npos) << r;
  EXPECT_NE(r.find("Erreur : valeur absente"), std::string::npos) << r;
  EXPECT_EQ(r.find("brouille"), std::string::npos) << r;
  connecter();
  traiter("GET /read?Flux=P.par&Obj=S&Key=Mot HTTP/1.1\r\n\r\n");
  EXPECT_NE(recu().find("clair"), std::string::npos);
  // The whole profile file: its scrambled lines left out, the others kept.
  connecter();
  traiter("GET /read?Flux=P.par HTTP/1.1\r\n\r\n");
  r = recu();
  EXPECT_NE(r.find("[S]\r\nMot=clair\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("Enc2"), std::string::npos) << r;
  connecter();
  traiter("GET /readbinary?Flux=P.par HTTP/1.1\r\n\r\n");
  r = recu();
  EXPECT_NE(r.find("[S]\r\nMot=clair\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("Enc2"), std::string::npos) << r;
  // Another file is sent as it is.
  connecter();
  traiter("GET /read?Flux=P.txt HTTP/1.1\r\n\r\n");
  EXPECT_NE(recu().find("MotEnc2=brouille"), std::string::npos);
}

TEST_F(ServeurHttpTest, a_failed_write_keeps_the_old_file_whole) {
  ecrire_fichier(interface("c.txt"), "ancien");
  const std::string corps(8192, 'n');
  {
    TailleFichierLimitee limite(4096);
    traiter("PUT /write?Flux=c.txt HTTP/1.1\r\nContent-Length: 8192\r\n\r\n" + corps);
  }
  EXPECT_NE(recu().find("403 Forbidden"), std::string::npos);
  EXPECT_EQ(lire_fichier(interface("c.txt")), "ancien");
  connecter();
  traiter("PUT /writebinary?Flux=c.txt HTTP/1.1\r\nContent-Length: 8192\r\n\r\n" + corps);
  EXPECT_NE(recu().find("200 OK"), std::string::npos);
  EXPECT_EQ(lire_fichier(interface("c.txt")), corps);
  EXPECT_EQ(std::filesystem::status(interface("c.txt")).permissions() &
                std::filesystem::perms::group_read,
            std::filesystem::perms::group_read);
}

TEST_F(ServeurHttpTest, form_fields_of_a_post_body_are_written_into_the_flux_file) {
  const std::string corps = "flux=F.par&section=S&A=b%2Bc+d&code_porteur=1234";
  traiter("POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" +
          corps);
  char valeur[64];
  GetPrivateProfileString("S", "A", "", valeur, sizeof valeur, interface("F.par").c_str());
  EXPECT_STREQ(valeur, "b+c+d");
  EXPECT_EQ(lire_fichier(interface("F.par")).find("1234"), std::string::npos);
}

TEST_F(ServeurHttpTest, the_card_holder_code_of_a_form_goes_with_the_command) {
  const std::string corps = "code_porteur=1234";
  traiter("POST /THELVANESHOW?Cparam HTTP/1.1\r\nContent-Length: " +
          std::to_string(corps.size()) + "\r\n\r\n" + corps);
  // The test command answers with its parameter: the code joined to it, its '=' left out.
  const std::string r = recu();
  EXPECT_NE(r.find(">ARAM1234<"), std::string::npos) << r;
}

TEST_F(ServeurHttpTest, requests_of_other_methods_and_device_verbs_get_no_answer) {
  for (const char* requete : {"DELETE /x HTTP/1.1\r\n\r\n", "GET /READER_READ?a HTTP/1.1\r\n\r\n",
                              "GET /exec?x HTTP/1.1\r\n\r\n", "GET /kill?x HTTP/1.1\r\n\r\n"}) {
    traiter(requete);
    EXPECT_EQ(recu(), "") << requete;
  }
}

TEST_F(ServeurHttpTest, the_https_relay_answers_that_it_is_not_available) {
  traiter("GET /proxy?https://hote/page HTTP/1.1\r\n\r\n");
  const std::string r = recu();
  EXPECT_EQ(r.rfind("HTTP/1.1 502", 0), 0u) << r;
  EXPECT_NE(r.find("Relais HTTPS non disponible"), std::string::npos) << r;
}

}  // namespace
