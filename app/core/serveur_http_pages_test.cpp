#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dossier_application.h"
#include "horloge.h"
#include "profils.h"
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

// The settings read at each answer (the Pages directory, the answer journal, keep-alive) take
// effect at the next request once changed: by a write of the profile engine, or by an edit of
// the profile file from outside once the engine loads it again.
TEST_F(ServeurHttpTest, settings_changed_between_requests_take_effect_at_the_next_one) {
  static std::vector<std::string> journal;
  journal.clear();
  ServicesCommande s = Commande_Services();
  s.journal_ecrire_texte = [](int64_t, const char* o, int64_t n) {
    journal.emplace_back(o, static_cast<std::size_t>(n));
  };
  const ServicesCommande avant = Commande_DefinirServices(s);
  creer_dossiers(interface("Pages"));
  creer_dossiers(interface("Autres"));
  ecrire_fichier(interface("Pages/Page.htm"), "<p>un</p>");
  ecrire_fichier(interface("Autres/Page.htm"), "<p>autre</p>");
  const auto page = [&] {
    connecter();
    traiter("GET /PAGE.HTM HTTP/1.1\r\n\r\n");
    return recu();
  };
  // Whether the server shut the connection down after its answer.
  const auto ferme = [&] {
    char c;
    pollfd p{pair_, POLLIN, 0};
    return poll(&p, 1, 200) > 0 && recv(pair_, &c, 1, MSG_DONTWAIT) == 0;
  };
  struct Etat {
    const char* page;
    bool journal;
    bool ferme;
  };
  const auto verifier = [&](const Etat& attendu) {
    journal.clear();
    const std::string r = page();
    EXPECT_NE(r.find(attendu.page), std::string::npos) << r;
    EXPECT_EQ(journal.size(), attendu.journal ? 1U : 0U);
    EXPECT_EQ(ferme(), attendu.ferme);
  };
  const std::string profil = Chemin_ProfilPrincipal();
  const auto ecrire_du_dehors = [&](const std::string& texte) {
    ecrire_fichier(profil, texte);
  };
  {
    SCOPED_TRACE("no settings");
    verifier({"<p>un</p>", false, true});
    verifier({"<p>un</p>", false, true});
  }
  {
    SCOPED_TRACE("written through the engine");
    parametre("Web_response", "O");
    parametre("Web_serveur_keep_alive", "o");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Pages", interface("Autres").c_str(),
                              profil.c_str());
    verifier({"<p>autre</p>", true, false});
    verifier({"<p>autre</p>", true, false});
    parametre("Web_serveur_keep_alive", "N");
    verifier({"<p>autre</p>", true, true});
  }
  {
    SCOPED_TRACE("edited from outside, the engine holding another file");
    ASSERT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, profil.c_str()), 1);
    verifier({"<p>autre</p>", true, true});
    GetPrivateProfileInt("Autre", "Cle", 0, interface("Autre.par").c_str());
    ecrire_du_dehors("[Param\xE8tres]\r\nWeb_serveur_keep_alive=O\r\n");
    verifier({"<p>un</p>", false, false});
  }
  {
    SCOPED_TRACE("edited from outside, the engine's cache dropped by a flush");
    ASSERT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, profil.c_str()), 1);
    ecrire_du_dehors("[R\xE9pertoires]\r\nPages=" + interface("Autres") +
                     "\r\n[Param\xE8tres]\r\nWeb_response=O\r\n");
    verifier({"<p>autre</p>", true, true});
  }
  Commande_DefinirServices(avant);
}

}  // namespace
