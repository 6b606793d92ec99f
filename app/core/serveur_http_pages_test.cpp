#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "dossier_application.h"
#include "horloge.h"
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

// What the server keeps from one request to the next (the page found ignoring case, its text,
// the site's header lines) gives way at once to a change of the files, even once they have
// settled (the clock is put a minute ahead, past the margin in which changes are not trusted).
thelvane::runtime::Instant plus_tard() {
  return {static_cast<int64_t>(std::time(nullptr)) + 60, 0};
}

// Gives the file a modification time of its own: the changes of the test follow one another
// within the file system's clock tick, which real edits a person makes do not.
void dater(const std::string& chemin) {
  static int n = 0;
  const timespec t[2] = {{std::time(nullptr) - 1000 + ++n, 0}, {std::time(nullptr) - 1000 + n, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, chemin.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << chemin;
}

TEST_F(ServeurHttpTest, a_page_or_header_file_changed_between_requests_is_served_as_it_now_is) {
  thelvane::runtime::horloge_remplacer(plus_tard);
  const std::string entete = Chemin_DossierApplication() + std::string("Entete_HTTP.par");
  creer_dossiers(interface("Pages"));
  ecrire_fichier(interface("Pages/Page.htm"), "<p>un</p>");
  ecrire_fichier(entete, "X-Site: a\r\n");
  dater(interface("Pages"));
  const auto page = [&] {
    connecter();
    traiter("GET /PAGE.HTM HTTP/1.1\r\n\r\n");
    return recu();
  };
  EXPECT_NE(page().find("<p>un</p>"), std::string::npos);
  EXPECT_NE(page().find("X-Site: a\r\n"), std::string::npos);
  // Rewritten in place with the same length; the header lines too.
  ecrire_fichier(interface("Pages/Page.htm"), "<p>du</p>");
  dater(interface("Pages/Page.htm"));
  ecrire_fichier(entete, "X-Site: b\r\n");
  dater(entete);
  std::string r = page();
  EXPECT_NE(r.find("<p>du</p>"), std::string::npos) << r;
  EXPECT_NE(r.find("X-Site: b\r\n"), std::string::npos) << r;
  // Renamed to another case, then replaced by a link that leads out of the folder, then gone.
  ASSERT_EQ(std::rename(interface("Pages/Page.htm").c_str(), interface("Pages/PAGE.htm").c_str()), 0);
  dater(interface("Pages"));
  EXPECT_NE(page().find("<p>du</p>"), std::string::npos);
  ecrire_fichier(interface("Secret.htm"), "secret");
  ASSERT_EQ(std::remove(interface("Pages/PAGE.htm").c_str()), 0);
  ASSERT_EQ(::symlink(interface("Secret.htm").c_str(), interface("Pages/Page.htm").c_str()), 0);
  dater(interface("Pages"));
  r = page();
  EXPECT_EQ(r.find("secret"), std::string::npos) << r;
  EXPECT_NE(r.find("serveur Web Brastoln"), std::string::npos) << r;
  ASSERT_EQ(std::remove(interface("Pages/Page.htm").c_str()), 0);
  dater(interface("Pages"));
  EXPECT_NE(page().find("serveur Web Brastoln"), std::string::npos);
  thelvane::runtime::horloge_remplacer(nullptr);
}

}  // namespace
