#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "serveur_http.h"
#include "serveur_http_essai_test.h"
#include "support_test.h"

namespace {

using essai_web::ServeurHttpTest;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::TailleFichierLimitee;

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

// Links, hard links and pipes in the interface folder: the read verbs answer their failure at
// once (a pipe never holds the worker), the write verbs refuse, and the file outside is neither
// read nor written.
TEST_F(ServeurHttpTest, links_hard_links_and_pipes_are_refused_by_the_file_verbs) {
  thelvane::test::DossierTemporaire dehors;
  const std::string secret = dehors / "secret.ini";
  ecrire_fichier(secret, "[S]\r\nK=SECRET\r\n");
  std::filesystem::create_symlink(secret, interface("lien.ini"));
  std::filesystem::create_hard_link(secret, interface("dur.ini"));
  ASSERT_EQ(mkfifo(interface("tube.txt").c_str(), 0644), 0);
  for (const std::string nom : {"lien.ini", "dur.ini", "tube.txt"}) {
    for (const std::string verbe : {"read", "readbinary"}) {
      SCOPED_TRACE(verbe + " " + nom);
      connecter();
      traiter("GET /" + verbe + "?Flux=" + nom + " HTTP/1.1\r\n\r\n");
      const std::string r = recu();
      EXPECT_NE(r.find("404 Not Found"), std::string::npos) << r;
      EXPECT_EQ(r.find("SECRET"), std::string::npos) << r;
    }
    for (const std::string verbe : {"write", "writebinary"}) {
      SCOPED_TRACE(verbe + " " + nom);
      connecter();
      traiter("PUT /" + verbe + "?Flux=" + nom +
              " HTTP/1.1\r\nContent-Length: 5\r\n\r\nPWNED");
      EXPECT_NE(recu().find("403 Forbidden"), std::string::npos);
    }
  }
  // The keys of a hard-linked file are neither read nor written.
  connecter();
  traiter("GET /read?Flux=dur.ini&Obj=S&Key=K HTTP/1.1\r\n\r\n");
  EXPECT_EQ(recu().find("SECRET"), std::string::npos);
  connecter();
  traiter("GET /write?Flux=dur.ini&Obj=S&Key=K&Val=PWNED HTTP/1.1\r\n\r\n");
  EXPECT_NE(recu().find("403 Forbidden"), std::string::npos);
  EXPECT_EQ(lire_fichier(secret), "[S]\r\nK=SECRET\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(interface("lien.ini")));
  EXPECT_TRUE(std::filesystem::is_fifo(interface("tube.txt")));
}

TEST_F(ServeurHttpTest, the_card_holder_code_of_a_form_goes_with_the_command) {
  const std::string corps = "code_porteur=1234";
  traiter("POST /THELVANESHOW?Cparam HTTP/1.1\r\nContent-Length: " +
          std::to_string(corps.size()) + "\r\n\r\n" + corps);
  // The test command answers with its parameter: the code joined to it, its '=' left out.
  const std::string r = recu();
  EXPECT_NE(r.find(">ARAM1234<"), std::string::npos) << r;
}

TEST_F(ServeurHttpTest, a_command_url_without_its_letter_is_an_unknown_interaction) {
  // Nothing after the verb, nothing before the first "&", an escape decoding to nothing, a
  // blank ("+"): no interaction letter.
  for (const char* cible : {"/THELVANESHOW?", "/thelvanehide?", "/THELVANEshow?&Template=x",
                            "/THELVANEHIDE?%00", "/THELVANESHOW?+"}) {
    SCOPED_TRACE(cible);
    connecter();
    traiter(std::string("GET ") + cible + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(recu(), "EInteraction non reconnue");
  }
}

}  // namespace
