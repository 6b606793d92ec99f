#include <gtest/gtest.h>

#include <string>

#include "serveur_http.h"
#include "serveur_http_essai_test.h"

namespace {

using essai_web::ServeurHttpTest;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;

TEST_F(ServeurHttpTest, a_page_is_a_regular_file_of_the_pages_directory_in_any_case) {
  creer_dossiers(interface("Pages/Aide"));
  ecrire_fichier(interface("Pages/Aide/Notice.HTM"), "<p>notice</p>");
  ecrire_fichier(interface("Pages/Style.css"), "p { }");
  creer_dossiers(interface("Pages/Dossier.htm"));
  ecrire_fichier(interface("Secret.htm"), "secret");
  struct Cas {
    const char* cible;
    const char* attendu;  // in the answer
  };
  const Cas cas[] = {
      {"/aide/notice.htm", "<p>notice</p>"},
      {"/STYLE.CSS", "text/css"},
      // A folder in a page's place cannot be read as a page: the fallback page answers.
      {"/dossier.htm", "serveur Web Brastoln"},
      {"/../Secret.htm", "serveur Web Brastoln"},
      {"/absente.htm", "serveur Web Brastoln"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cible);
    connecter();
    traiter(std::string("GET ") + c.cible + " HTTP/1.1\r\n\r\n");
    const std::string r = recu();
    EXPECT_NE(r.find(c.attendu), std::string::npos) << r;
    EXPECT_EQ(r.find("secret"), std::string::npos) << r;
  }
}

}  // namespace
