// The assertions that the reader peer builds for this workstation (remote route): asked over the
// peer's socket, stored as the local ones are, and traced under the card-signature library's
// names, as the trace window's reader expects them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "assertions_cps.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "echange_apikw.h"
#include "essai_cps_test.h"
#include "fenetres_texte.h"
#include "lecteur_pair.h"
#include "protocole_apikw.h"

namespace {

using essai_cps::trace_fenetre;

class AssertionsDuPair : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    precedente_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    Lecteur_ClientChange(-1);
    Commande_LibererZone(ZonePS);
    thelvane::coquille::installer(precedente_ == &coquille_ ? nullptr : precedente_);
    ModuleCps::TearDown();
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* precedente_ = nullptr;
};

TEST_F(AssertionsDuPair, the_peers_assertions_are_traced_under_the_card_signature_librarys_names) {
  void* z = nullptr;
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, 64), 0);
  ZonePS.donnees = static_cast<uint8_t*>(z);
  ZonePS.capacite = 64;
  ZonePS.utilise = 10;
  WritePrivateProfileString("KORUM-Orbile", "Accept_APIKW", "O", Chemin_ProfilPrincipal());

  // The peer: the other end of a socket pair, answering the two requests in turn.
  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
  Lecteur_Enregistrer(fd[0], "127.0.0.1");
  std::thread pair([f = fd[1]] {
    const std::string reponses[] = {
        ApiKW_ReponseAssertion(kApiKWAssertionCPS, 0, "00000000000000012345",
                               "<Assertion>cps</Assertion>"),
        ApiKW_ReponseAssertion(kApiKWAssertionOrbile, 0, "1234567890", "<Assertion>ob</Assertion>")};
    for (const std::string& reponse : reponses) {
      std::string requete;
      char bloc[512];
      while (requete.find(kApiKWFin) == std::string::npos) {
        const ssize_t n = ::recv(f, bloc, sizeof bloc, 0);
        if (n <= 0) return;
        requete.append(bloc, static_cast<std::size_t>(n));
      }
      if (::send(f, reponse.data(), reponse.size(), 0) != static_cast<ssize_t>(reponse.size())) return;
    }
  });

  Cps_DefinirNumeroAssertion(0);
  EXPECT_EQ(GenererAssertionSignee(0), 1);
  EXPECT_EQ(GenererAssertionOrbile(), 1);
  pair.join();
  ::close(fd[1]);

  const std::string trace = trace_fenetre();
  EXPECT_NE(trace.find("PELV_GenererAssertionSigneeCPS = 0\nLongueur assertion : 26\n"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("PELV_GenererAssertionOrbile = 0\nLongueur assertion : 25\n"),
            std::string::npos) << trace;
  // The peer's results are stored as the local route's are.
  char chemin[1024];
  Chemin_FichierInterface("AssertionCPS.xml", chemin, sizeof chemin);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin), "<Assertion>cps</Assertion>");
  Chemin_FichierInterface("AssertionOB.xml", chemin, sizeof chemin);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin), "<Assertion>ob</Assertion>");
}

}  // namespace
