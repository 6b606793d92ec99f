#include "serveur_commun.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "profils.h"
#include "support_test.h"

namespace {

using thelvane::serveur::ClesServeur;
using thelvane::serveur::Ecoute;
using thelvane::serveur::LimitesRequete;
using thelvane::serveur::lire_reglages;

constexpr uint64_t kTailleParDefaut = 16ULL << 20;

const ClesServeur kCles{"Marche", "Port", 8123, "Adresse", "Clients",
                        "Delai",  30,     "Taille", kTailleParDefaut};

in_addr_t ip(const char* texte) {
  in_addr a{};
  inet_pton(AF_INET, texte, &a);
  return a.s_addr;
}

class ReglagesServeur : public ::testing::Test {
 protected:
  void TearDown() override { Ini_ReinitialiserPourTests(); }

  // The server's settings from a "Paramètres" section holding `lignes`.
  std::optional<Ecoute> lire(const std::string& lignes, LimitesRequete& limites,
                             const ClesServeur& cles = kCles) {
    Ini_ReinitialiserPourTests();
    const std::string profil = dossier_ / "profil.ini";
    thelvane::test::ecrire_fichier(
        profil, std::string("[") + Ini_SectionParametres() + "]\r\n" + lignes);
    return lire_reglages(limites, cles, profil.c_str());
  }

  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(ReglagesServeur, a_server_that_is_off_reads_nothing_more) {
  for (const char* lignes : {"", "Marche=N\r\nPort=9\r\nDelai=5\r\n"}) {
    LimitesRequete limites(1234, 99);
    EXPECT_EQ(lire(lignes, limites), std::nullopt) << lignes;
    EXPECT_EQ(limites.delai_ms, 1234);
    EXPECT_EQ(limites.taille_max, 99u);
    EXPECT_FALSE(limites.filtrer_pairs);
  }
}

TEST_F(ReglagesServeur, address_peers_deadline_and_size_cap_with_their_defaults) {
  struct Cas {
    const char* nom;
    std::string lignes;
    std::string adresse;
    int port;
    bool filtrer;
    std::vector<in_addr_t> pairs;
    int delai_ms;
    uint64_t taille;
  };
  const Cas cas[] = {
      {"defaults", "Marche=O\r\n", "", 8123, false, {}, 30000, kTailleParDefaut},
      {"loopback named, peers ignored",
       "Marche=o\r\nAdresse=127.0.0.1\r\nClients=10.0.0.1\r\nPort=81\r\n", "127.0.0.1", 81,
       false, {}, 30000, kTailleParDefaut},
      {"another address filters the listed peers, unreadable ones left out",
       "Marche=O\r\nAdresse=0.0.0.0\r\nClients= 10.0.0.1;10.0.0.2,pas-une-adresse\t10.0.0.3\r\n",
       "0.0.0.0", 8123, true, {ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3")}, 30000,
       kTailleParDefaut},
      {"another address without peers lets none in", "Marche=O\r\nAdresse=192.168.1.5\r\n",
       "192.168.1.5", 8123, true, {}, 30000, kTailleParDefaut},
      {"deadline and cap given", "Marche=O\r\nDelai=5\r\nTaille=64\r\n", "", 8123, false, {},
       5000, 64u << 10},
      {"zero or unreadable deadline and cap take the defaults",
       "Marche=O\r\nDelai=0\r\nTaille=0\r\n", "", 8123, false, {}, 30000, kTailleParDefaut},
      {"negative deadline", "Marche=O\r\nDelai=-3\r\n", "", 8123, false, {}, 30000,
       kTailleParDefaut},
      {"a deadline of years is held at the longest wait", "Marche=O\r\nDelai=2000000000\r\n",
       "", 8123, false, {}, INT_MAX, kTailleParDefaut},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    LimitesRequete limites(1, 1);
    limites.filtrer_pairs = true;
    limites.pairs = {ip("1.2.3.4")};
    const std::optional<Ecoute> ecoute = lire(c.lignes, limites);
    ASSERT_TRUE(ecoute.has_value());
    EXPECT_EQ(ecoute->adresse, c.adresse);
    EXPECT_EQ(ecoute->port, c.port);
    EXPECT_EQ(limites.filtrer_pairs, c.filtrer);
    EXPECT_EQ(limites.pairs, c.pairs);
    EXPECT_EQ(limites.delai_ms, c.delai_ms);
    EXPECT_EQ(limites.taille_max, c.taille);
  }
}

TEST_F(ReglagesServeur, a_host_name_is_resolved_and_an_unusable_address_is_told) {
  struct Cas {
    const char* adresse;
    std::string resolue;  // empty: unusable, `erreur` set
    bool filtrer;
  };
  const Cas cas[] = {
      {"localhost", "127.0.0.1", false},
      {"localhost:8080", "127.0.0.1", false},
      {" 127.0.0.1 ", "127.0.0.1", false},
      {"127.0.0.1:80", "127.0.0.1", false},
      {"0.0.0.0:9000", "0.0.0.0", true},
      {"nulle.part.invalid", "", false},
      {"localhost:http", "", false},
      {"localhost:70000", "", false},
      {":8080", "", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.adresse);
    LimitesRequete limites(1, 1);
    const std::optional<Ecoute> ecoute =
        lire(std::string("Marche=O\r\nAdresse=") + c.adresse + "\r\n", limites);
    ASSERT_TRUE(ecoute.has_value());
    EXPECT_EQ(ecoute->adresse, c.resolue);
    EXPECT_EQ(limites.filtrer_pairs, c.filtrer);
    if (c.resolue.empty()) {
      // Named by its setting, so that the start-up report says which value to mend.
      EXPECT_EQ(ecoute->erreur.rfind("Adresse : ", 0), 0u) << ecoute->erreur;
      EXPECT_EQ(thelvane::serveur::ouvrir_ecoute(*ecoute, "Essai"), -1);
    } else {
      EXPECT_EQ(ecoute->erreur, "");
    }
  }
}

TEST_F(ReglagesServeur, a_server_without_a_size_key_keeps_its_fixed_cap) {
  ClesServeur cles = kCles;
  cles.taille_ko = nullptr;
  cles.taille_defaut = 256ULL << 20;
  LimitesRequete limites(1, 1);
  ASSERT_TRUE(lire("Marche=O\r\nTaille=1\r\n", limites, cles).has_value());
  EXPECT_EQ(limites.taille_max, 256ULL << 20);
}

TEST(TraitementProtege, a_handler_that_throws_answers_the_error_text_and_drops_the_client) {
  struct Cas {
    const char* nom;
    bool lance;
  };
  for (const Cas& c : {Cas{"handled", false}, Cas{"thrown", true}}) {
    SCOPED_TRACE(c.nom);
    int paire[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
    LimitesRequete limites(1000, 1000);
    const bool fait = thelvane::serveur::traiter_protege(limites, "Essai", paire[0], "KO/interne",
                                                         [&] {
                                                           if (c.lance)
                                                             throw std::out_of_range("substr");
                                                         });
    EXPECT_EQ(fait, !c.lance);
    EXPECT_EQ(thelvane::serveur::client_abandonne(limites), c.lance);
    char recu[32] = {};
    const ssize_t n = recv(paire[1], recu, sizeof recu, MSG_DONTWAIT);
    EXPECT_EQ(std::string(recu, n > 0 ? static_cast<std::size_t>(n) : 0),
              c.lance ? "KO/interne" : "");
    close(paire[0]);
    close(paire[1]);
  }
}

// The deadlines of a request as its bytes come: a head must be whole within the deadline of the
// request's first bytes, however steadily it dribbles; a body (or a request without a head) must
// keep the minimal rate; only silence counts for a request that flows.
TEST(DelaisRequete, a_dribbled_head_or_a_crawling_body_is_dropped_and_a_flowing_one_is_not) {
  using namespace std::chrono_literals;
  int paire[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
  const auto jamais = [] { return false; };
  // Bytes fed every `pas` until dropped or `fois` times: the time it lasted, dropped or not.
  const auto nourrir = [&](LimitesRequete& l, int32_t par_fois, std::chrono::milliseconds pas,
                           int fois, const std::function<void(int32_t)>& apres = {}) {
    int32_t longueur = 0;
    for (int i = 0; i < fois && !thelvane::serveur::client_abandonne(l); ++i) {
      longueur += par_fois;
      thelvane::serveur::requete_complete(l, "Essai", paire[0], &longueur, jamais);
      if (apres) apres(longueur);
      const auto fin = std::chrono::steady_clock::now() + pas;
      while (std::chrono::steady_clock::now() < fin &&
             thelvane::serveur::delai_restant_ms(l, "Essai", paire[0]) != 0)
        std::this_thread::sleep_for(10ms);
    }
    return thelvane::serveur::client_abandonne(l);
  };
  // Deadline 600 ms; bytes every 100 ms, `par_fois` at a time, `fois` times at most; the head
  // whole at the first bytes when `tete` is not 0 (that many bytes), never when it is 0.
  struct Cas {
    const char* nom;
    bool avec_tete;
    int32_t par_fois;
    uint64_t tete;
    int fois;
    bool abandonne;
  };
  const Cas cas[] = {
      {"a head dribbled one byte at a time", true, 1, 0, 40, true},
      {"a body crawling at 20 bytes a second", true, 2, 2, 40, true},
      {"a request without a head crawling", false, 1, 0, 40, true},
      {"a body flowing at 10,000 bytes a second for 1.5 s", true, 1000, 100, 15, false},
      {"a request without a head flowing likewise", false, 1000, 0, 15, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    LimitesRequete l(600, 1 << 20, c.avec_tete);
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(nourrir(l, c.par_fois, 100ms, c.fois,
                      [&](int32_t longueur) {
                        if (c.tete != 0 && longueur == c.par_fois)
                          thelvane::serveur::tete_recue(l, c.tete);
                      }),
              c.abandonne);
    if (c.abandonne) {
      EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
    }
  }
  close(paire[0]);
  close(paire[1]);
}

// A client that keeps sending faster than any minimal rate, its silence never reaching the
// deadline, is still dropped once its request has taken its whole bound from its first byte,
// whether it is stuck in its head or in its body; a request that ends within it is whole.
TEST(DelaisRequete, a_request_flowing_without_end_is_dropped_at_its_whole_bound) {
  using namespace std::chrono_literals;
  int paire[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
  struct Cas {
    const char* nom;
    bool avec_tete;
    uint64_t tete;  // 0: the head never whole
    int fin_apres;  // the request whole after that many sends (0: never)
    bool abandonne;
  };
  const Cas cas[] = {
      {"a body at 640 bytes a second", true, 100, 0, true},
      {"a head at 640 bytes a second", true, 0, 0, true},
      {"a command without a head at 640 bytes a second", false, 0, 0, true},
      {"a body that ends within the bound", true, 100, 8, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each other bound (silence, head, minimal rate) longer than the whole one here.
    LimitesRequete l(3000, 64 << 20, c.avec_tete);
    l.delai_total_ms = 1500;
    int32_t longueur = 0;
    int envois = 0;
    bool complete = false;
    const auto debut = std::chrono::steady_clock::now();
    // 64 bytes every 100 ms, for 4 s at most.
    while (!complete && !thelvane::serveur::client_abandonne(l) &&
           std::chrono::steady_clock::now() - debut < 4s) {
      longueur += 64;
      ++envois;
      complete = thelvane::serveur::requete_complete(l, "Essai", paire[0], &longueur, [&] {
        return c.fin_apres != 0 && envois >= c.fin_apres;
      });
      if (c.tete != 0 && envois == 1) thelvane::serveur::tete_recue(l, c.tete);
      const auto fin = std::chrono::steady_clock::now() + 100ms;
      while (std::chrono::steady_clock::now() < fin &&
             thelvane::serveur::delai_restant_ms(l, "Essai", paire[0]) != 0)
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(thelvane::serveur::client_abandonne(l), c.abandonne);
    EXPECT_EQ(complete, !c.abandonne);
    if (c.abandonne) {
      EXPECT_GE(std::chrono::steady_clock::now() - debut, 1400ms);
      EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s);
    }
  }
  close(paire[0]);
  close(paire[1]);
}

// Under a long deadline setting, the slow-client bounds are Apache's: a head within 20 s of its
// first bytes, a second more for every 500 bytes, 40 s at most; a body within 20 s of its head,
// a second more for every 500 bytes; the whole request within 60 s of its first byte. The time
// left is read at once after the bytes come.
TEST(DelaisRequete, a_long_deadline_setting_leaves_the_bounds_of_a_slow_client) {
  int paire[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
  const auto jamais = [] { return false; };
  struct Cas {
    const char* nom;
    bool avec_tete;
    int32_t recus;
    uint64_t tete;  // 0: the head not whole
    int attendu_ms;
  };
  const Cas cas[] = {
      {"a head begun", true, 10, 0, 20020},
      {"a head of 5,000 bytes", true, 5000, 0, 30000},
      {"a head of 50,000 bytes", true, 50000, 0, 40000},
      {"a head whole, its body not begun", true, 300, 300, 20000},
      // 20 s plus two seconds a kilobyte, but never past the whole bound from the first byte.
      {"a head whole and 1 MB of body", true, 300 + (1 << 20), 300,
       static_cast<int>(thelvane::serveur::kDelaiRequeteMaxMs)},
      {"a command of 1,000 bytes", false, 1000, 0, 22000},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    LimitesRequete l(3600 * 1000, 64 << 20, c.avec_tete);
    int32_t longueur = 1;
    thelvane::serveur::requete_complete(l, "Essai", paire[0], &longueur, jamais);
    if (c.tete != 0) thelvane::serveur::tete_recue(l, c.tete);
    longueur = c.recus;
    thelvane::serveur::requete_complete(l, "Essai", paire[0], &longueur, jamais);
    const int reste = thelvane::serveur::delai_restant_ms(l, "Essai", paire[0]);
    EXPECT_LE(reste, c.attendu_ms);
    EXPECT_GT(reste, c.attendu_ms - 1000);
  }
  close(paire[0]);
  close(paire[1]);
}

}  // namespace
