// End to end: a peer's key write reads and replaces its profile file below the folder held open.
// A link swapped in place of the file while keys are written, or planted at a flux file the web
// server remembered, is replaced or refused, never written through to the file it leads to; a
// value holding an encoded NUL is refused whole instead of being written cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "application_test.h"
#include "serveurs_locaux_essai.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ClientBoucleLocale;
using thelvane::test::contenu_ou_vide;


// Both servers on loopback, the working folders and an outside one in the application's folder.
struct Application : thelvane::test::ApplicationServeurs {
  Application() : ApplicationServeurs({"Interf", "B2", "Pages", "Dehors"}) {}
};
using thelvane::test::obtenir;

// An outside profile that no peer may reach: its bytes are checked at the end.
const std::string kDehors = "[S]\r\nK=dehors\r\n";

void ecrire(const std::string& chemin, const std::string& texte) {
  FILE* f = std::fopen(chemin.c_str(), "wb");
  ASSERT_NE(f, nullptr) << chemin;
  std::fwrite(texte.data(), 1, texte.size(), f);
  std::fclose(f);
}

TEST(LiensProfil, key_writes_never_reach_a_file_through_a_link_swapped_in_meanwhile) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  const std::string dehors = application.chemin("Dehors/p.ini");
  ecrire(dehors, kDehors);
  const std::string cible = application.chemin("B2/r.par");
  ecrire(cible, "[S]\r\nK=0\r\n");

  // Another thread puts a link to the outside file in place of the name and a plain file back,
  // each by a rename, as fast as it can.
  std::atomic<bool> fin{false};
  std::thread echangeur([&] {
    const std::string lien = application.chemin("B2/lien.tmp");
    const std::string simple = application.chemin("B2/simple.tmp");
    for (int i = 0; !fin.load(); ++i) {
      if (i % 2 == 0) {
        ::unlink(lien.c_str());
        if (::symlink(dehors.c_str(), lien.c_str()) == 0) std::rename(lien.c_str(), cible.c_str());
      } else {
        FILE* f = std::fopen(simple.c_str(), "wb");
        if (f != nullptr) {
          std::fputs("[S]\r\nK=0\r\n", f);
          std::fclose(f);
          std::rename(simple.c_str(), cible.c_str());
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int ok = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string reponse =
        application.tcp("WRITEFILESTRING://Fichiers/r.par/S/K/PWNED" + std::to_string(i));
    if (reponse.rfind("OK/", 0) == 0) ++ok;
  }
  fin = true;
  echangeur.join();
  EXPECT_EQ(contenu_ou_vide(dehors), kDehors);
  // The writes that met a plain file went through.
  EXPECT_GT(ok, 0);
}

TEST(LiensProfil, a_remembered_flux_file_is_not_written_through_a_link_planted_after_it) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  const std::string dehors = application.chemin("Dehors/p.ini");
  ecrire(dehors, kDehors);
  application.web(obtenir("/x?flux=p.par"));
  const std::string flux = application.chemin("Interf/p.par");
  ::unlink(flux.c_str());
  ASSERT_EQ(::symlink(dehors.c_str(), flux.c_str()), 0);
  application.web(obtenir("/x?S/K=PWNED"));
  EXPECT_EQ(contenu_ou_vide(dehors), kDehors);

  // A plain file there still takes the remembered flux's keys.
  ::unlink(flux.c_str());
  application.web(obtenir("/x?S/K=bien"));
  EXPECT_NE(contenu_ou_vide(flux).find("K=bien"), std::string::npos) << contenu_ou_vide(flux);
}

TEST(LiensProfil, an_encoded_nul_in_a_written_value_refuses_the_write) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  const std::string x = application.chemin("B2/x.par");
  ecrire(x, "[S]\r\nK=1\r\n");
  const std::string reponse =
      application.web(obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K&Val=v%00w"));
  EXPECT_NE(reponse.find("HTTP/1.1 403 Forbidden"), std::string::npos) << reponse;
  EXPECT_EQ(contenu_ou_vide(x), "[S]\r\nK=1\r\n");
  // Without the NUL the same write goes through.
  const std::string bien =
      application.web(obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K&Val=vw"));
  EXPECT_NE(bien.find("HTTP/1.1 200 OK"), std::string::npos) << bien;
  EXPECT_NE(contenu_ou_vide(x).find("K=vw"), std::string::npos);
}

}  // namespace
