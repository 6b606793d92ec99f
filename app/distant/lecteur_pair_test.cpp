// The answers a reader peer still owes once a call stopped waiting for them: the peer serves in
// order, so such an answer, when it comes, is neither the next call's answer nor a request for
// the command server. The peer here is the other end of a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lecteur_pair.h"
#include "protocole_apikw.h"

namespace {

std::string reponse_date(const char* date) {
  const std::vector<ChampApiKW> g2{ChampApiKW::texte(date)};
  return ApiKW_Reponse(kApiKWLireDateLecteur, 0, &g2);
}

class ReponsesDues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd_), 0);
    Lecteur_DefinirEchellePourTests(10);
    Lecteur_Enregistrer(fd_[0], "POSTE");
  }
  void TearDown() override {
    Lecteur_ClientChange(-1);
    Lecteur_DefinirEchellePourTests(0);
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  // The peer sends.
  void envoyer(const std::string& octets) const {
    ASSERT_EQ(::send(fd_[1], octets.data(), octets.size(), 0),
              static_cast<ssize_t>(octets.size()));
  }
  uint16_t lire_date() { return Lecteur_LireDateLecteur("R", date_); }

  int fd_[2] = {-1, -1};
  char date_[13] = {};
};

// A call that got no answer within its wait: the answer that comes before the next call's own
// is dropped by that call.
TEST_F(ReponsesDues, LAppelSuivantEcarteLaReponseTardive) {
  EXPECT_EQ(lire_date(), kLecteurPasDeReponse);
  envoyer(reponse_date("201701010000") + reponse_date("201712312359"));
  EXPECT_EQ(lire_date(), 0);
  EXPECT_STREQ(date_, "201712312359");
  // Nothing is owed any more: the next answer is the call's own.
  envoyer(reponse_date("201801010000"));
  EXPECT_EQ(lire_date(), 0);
  EXPECT_STREQ(date_, "201801010000");
}

// The owed answer that reaches the command server outside any call is no request, once; an
// answer broken off before its end marker owes its rest; a new registration owes nothing.
TEST_F(ReponsesDues, LeServeurNePrendPasLaReponseTardivePourUneRequete) {
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[0]), 0);
  EXPECT_EQ(lire_date(), kLecteurPasDeReponse);
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[1]), 0);  // not the peer's socket
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[0]), 1);
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[0]), 0);

  const std::string r = reponse_date("201701010000");
  envoyer(r.substr(0, 10));
  EXPECT_EQ(lire_date(), 1);
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[0]), 1);

  EXPECT_EQ(lire_date(), kLecteurPasDeReponse);
  Lecteur_Enregistrer(fd_[0], "POSTE");
  EXPECT_EQ(Lecteur_ReponseTardive(fd_[0]), 0);
}

}  // namespace

namespace {

// A peer that keeps sending without ever ending its answer: one receive stops once the answer
// passes the largest accepted, whatever the peer still has pending, and the call fails.
TEST_F(ReponsesDues, UnPairQuiNeFinitPasEstCoupeALaTailleMaximale) {
  constexpr uint64_t kMax = 16 * 1024;
  Lecteur_DefinirTailleMaxPourTests(kMax);
  // What the peer has sent and we have not read yet.
  int taille_tampon = 1 << 20;
  ::setsockopt(fd_[1], SOL_SOCKET, SO_SNDBUF, &taille_tampon, sizeof taille_tampon);
  const std::string morceau(4096, 'x');
  std::size_t envoye = 0;
  while (::send(fd_[1], morceau.data(), morceau.size(), MSG_DONTWAIT) > 0)
    envoye += morceau.size();
  ASSERT_GT(envoye, 8 * kMax);

  uint8_t* s = reinterpret_cast<uint8_t*>(1);
  uint64_t t = 7;
  EXPECT_EQ(Lecteur_LireConfig(&s, &t), 1);
  EXPECT_EQ(s, reinterpret_cast<uint8_t*>(1));
  EXPECT_EQ(t, 7u);
  std::size_t restant = 0;
  char tampon[4096];
  for (ssize_t n; (n = ::recv(fd_[0], tampon, sizeof tampon, MSG_DONTWAIT)) > 0;)
    restant += static_cast<std::size_t>(n);
  EXPECT_GT(restant, envoye - 2 * kMax);
  Lecteur_DefinirTailleMaxPourTests(0);
}

}  // namespace
