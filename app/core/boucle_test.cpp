#include "boucle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dossier_application.h"
#include "chemins.h"
#include "commande.h"
#include "messages_postes.h"
#include "profils.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;

// What the runner saw, with a way to wait for it.
struct Journal {
  std::mutex verrou;
  std::condition_variable change;
  std::vector<std::string> lignes;

  void ajouter(std::string ligne) {
    std::lock_guard<std::mutex> garde(verrou);
    lignes.push_back(std::move(ligne));
    change.notify_all();
  }
  // Waits (generously) until `n` lines are there; the lines then.
  std::vector<std::string> attendre(std::size_t n) {
    std::unique_lock<std::mutex> garde(verrou);
    change.wait_for(garde, 20s, [&] { return lignes.size() >= n; });
    return lignes;
  }
};

Journal* g_journal = nullptr;

void executant(int64_t fenetre, int32_t code) {
  g_journal->ajouter("commande " + std::to_string(code) + " fenetre " + std::to_string(fenetre));
  if (code == 1) {  // stores another code while it runs
    DefinirCommandeEnAttente(2);
    std::this_thread::sleep_for(10ms);
  }
  if (code == 124) g_journal->ajouter(std::string("parametre ") + szParam_KOB);
  if (code == 5) {  // posts two commands after itself
    PosterMessage(0, 6, 2);
    PosterMessage(0, 7, 2);
  }
}

class Boucle : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    g_journal = &journal_;
    Boucle_DefinirExecutant(executant);
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(executant);
    Boucle_DefinirServeurs(nullptr, nullptr);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirExecutant(nullptr);
    Boucle_DefinirServeurs(nullptr, nullptr);
    Messages_ReinitialiserPourTests();
    CommandeEnAttente.store(0);
    g_journal = nullptr;
  }
  thelvane::test::DossierTemporaire dossier_;
  Journal journal_;
};

TEST_F(Boucle, a_stored_code_runs_the_command_once_with_window_0) {
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(42);
  EXPECT_EQ(journal_.attendre(1), std::vector<std::string>{"commande 42 fenetre 0"});
  ArreterBoucle();
  EXPECT_EQ(journal_.lignes.size(), 1u);
  EXPECT_EQ(CommandeEnAttente.load(), 0);
}

TEST_F(Boucle, a_code_stored_while_a_command_runs_is_kept_and_runs_next) {
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(1);
  EXPECT_EQ(journal_.attendre(2),
            (std::vector<std::string>{"commande 1 fenetre 0", "commande 2 fenetre 0"}));
}

// A code stored with its parameter runs with it as the command parameter; a code stored
// without one leaves the parameter as it was.
TEST_F(Boucle, a_code_stored_with_its_parameter_runs_with_it) {
  szParam_KOB[0] = '\0';
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(124, "000000123");
  ASSERT_EQ(journal_.attendre(2).size(), 2u);
  DefinirCommandeEnAttente(124);
  EXPECT_EQ(journal_.attendre(4),
            (std::vector<std::string>{"commande 124 fenetre 0", "parametre 000000123",
                                      "commande 124 fenetre 0", "parametre 000000123"}));
  szParam_KOB[0] = '\0';
}

TEST_F(Boucle, posted_commands_run_after_the_command_in_order) {
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(5);
  EXPECT_EQ(journal_.attendre(3),
            (std::vector<std::string>{"commande 5 fenetre 0", "commande 6 fenetre 0",
                                      "commande 7 fenetre 0"}));
}

TEST_F(Boucle, a_negative_code_runs_no_command_but_drains_the_posts) {
  PosterMessage(0, 8, 2);
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(-1);
  EXPECT_EQ(journal_.attendre(1), std::vector<std::string>{"commande 8 fenetre 0"});
}

TEST_F(Boucle, stopping_waits_for_the_command_in_hand_and_ends_the_thread) {
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(1);
  journal_.attendre(1);
  ArreterBoucle();
  EXPECT_FALSE(Boucle_EnCours());
  // The command stored by command 1 may or may not have run before the stop: never twice.
  const std::size_t n = journal_.lignes.size();
  EXPECT_TRUE(n == 1 || n == 2) << n;
  // Started again, the loop takes up a code left pending: command 2 when it had not run yet,
  // unless the new code 3 took its place before the loop came to it (one slot).
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(3);
  std::vector<std::string> lignes = journal_.attendre(n + 1);
  if (n == 1 && lignes.back() == "commande 2 fenetre 0") lignes = journal_.attendre(n + 2);
  EXPECT_EQ(lignes.back(), "commande 3 fenetre 0");
  EXPECT_LE(std::count(lignes.begin(), lignes.end(), "commande 2 fenetre 0"), 1);
}

// A TCP-style server on a loopback socket: requests end with "\r\n.\r\n", each is recorded and
// answered "OK/".
struct ServeurEssai {
  int ecoute = -1;
  int client_socket = -1;
  std::vector<std::string> requetes;
  std::vector<uint64_t> capacites;
  std::vector<std::string> debuts;  // the first bytes of the buffer as each handler saw them
  uint16_t port = 0;
  bool abandonne = false;  // the current client was dropped
  int delai_envoi_ms = 0;  // the wait given to take an answer (0: the loop's own)
};
ServeurEssai* g_serveur = nullptr;

ServeurBoucle serveur_essai() {
  ServeurBoucle s{};
  s.nom = "TCP";
  s.actif = [] { return int32_t{1}; };
  s.socket_ecoute = [] { return g_serveur->ecoute; };
  s.client = [] { return g_serveur->client_socket; };
  s.definir_client = [](int socket) {
    g_serveur->client_socket = socket;
    g_serveur->abandonne = false;
  };
  s.requete_complete = [](int client, char* tampon, int32_t* longueur) {
    // A request starting "TROP" is dropped, as a server drops one over its size cap.
    if (std::string_view(tampon, static_cast<std::size_t>(*longueur)).starts_with("TROP")) {
      shutdown(client, SHUT_RDWR);
      g_serveur->abandonne = true;
      return false;
    }
    constexpr std::string_view fin = "\r\n.\r\n";
    if (*longueur < static_cast<int32_t>(fin.size())) return false;
    if (std::string_view(tampon + *longueur - fin.size(), fin.size()) != fin) return false;
    *longueur -= static_cast<int32_t>(fin.size());
    return true;
  };
  s.traiter = [](int client, char* tampon, uint64_t capacite, int32_t longueur) {
    g_serveur->requetes.emplace_back(tampon, static_cast<std::size_t>(longueur));
    g_serveur->capacites.push_back(capacite);
    g_serveur->debuts.emplace_back(tampon,
                                   static_cast<std::size_t>(std::min<uint64_t>(capacite, 32)));
    g_journal->ajouter("requete");
    // "GROS" is answered 8 MB, handed to the loop as the servers hand their answers.
    if (g_serveur->requetes.back() == "GROS") {
      const std::string gros(8 << 20, 'g');
      EXPECT_NE(Boucle_Envoyer(client, {gros, "\r\n.\r\n"}), EnvoiBoucle::hors_boucle);
      return;
    }
    const char reponse[] = "OK/\r\n.\r\n";
    [[maybe_unused]] ssize_t n = send(client, reponse, sizeof reponse - 1, MSG_NOSIGNAL);
  };
  s.delai_envoi_ms = [] { return g_serveur->delai_envoi_ms; };
  s.journaliser_tete = nullptr;
  s.client_abandonne = [] { return g_serveur->abandonne; };
  s.requetes_a_la_suite = false;
  // Each connection's client socket and drop, swapped in while the loop serves it.
  struct Etat {
    int client = -1;
    bool abandonne = false;
  };
  s.creer_etat = []() -> void* { return new Etat; };
  s.detruire_etat = [](void* etat) { delete static_cast<Etat*>(etat); };
  s.permuter_etat = [](void* etat) {
    auto* e = static_cast<Etat*>(etat);
    std::swap(g_serveur->client_socket, e->client);
    std::swap(g_serveur->abandonne, e->abandonne);
  };
  return s;
}

int connecter(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(port);
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  // An answer that never comes fails the test instead of holding it.
  const timeval attente{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &attente, sizeof attente);
  return s;
}

void envoyer(int s, std::string_view octets) {
  ASSERT_EQ(send(s, octets.data(), octets.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(octets.size()));
}

// Sends what the peer still takes (it may have been closed).
void envoyer_tant_que_possible(int s, std::string_view octets) {
  [[maybe_unused]] ssize_t n = send(s, octets.data(), octets.size(), MSG_NOSIGNAL);
}

std::string recevoir(int s) {
  char tampon[64] = {};
  ssize_t n = recv(s, tampon, sizeof tampon, 0);
  return n <= 0 ? std::string() : std::string(tampon, static_cast<std::size_t>(n));
}

class BoucleServeur : public Boucle {
 protected:
  void SetUp() override {
    Boucle::SetUp();
    serveur_.ecoute = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(serveur_.ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(listen(serveur_.ecoute, 4), 0);
    socklen_t taille = sizeof adresse;
    getsockname(serveur_.ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille);
    serveur_.port = ntohs(adresse.sin_port);
    g_serveur = &serveur_;
    description_ = serveur_essai();
    Boucle_DefinirServeurs(&description_, nullptr);
  }
  void TearDown() override {
    Boucle::TearDown();
    if (serveur_.client_socket >= 0) close(serveur_.client_socket);
    close(serveur_.ecoute);
    g_serveur = nullptr;
  }
  ServeurEssai serveur_;
  ServeurBoucle description_{};
};

TEST_F(BoucleServeur, a_request_sent_in_pieces_is_handled_once_whole) {
  ASSERT_EQ(LaunchThread(), 1);
  int client = connecter(serveur_.port);
  envoyer(client, "EXEC 12");
  std::this_thread::sleep_for(50ms);
  envoyer(client, "34\r\n");
  std::this_thread::sleep_for(50ms);
  envoyer(client, ".\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, std::vector<std::string>{"EXEC 1234"});
  close(client);
}

TEST_F(BoucleServeur, a_handled_request_leaves_none_of_its_bytes_in_the_buffer) {
  ASSERT_EQ(LaunchThread(), 1);
  int client = connecter(serveur_.port);
  envoyer(client, "B=1234567890123456\r\n.\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  envoyer(client, "C\r\n.\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  ArreterBoucle();
  ASSERT_EQ(serveur_.debuts.size(), 2u);
  // Past the shorter second request and its terminating zero, the first one's bytes are gone.
  const std::string apres = serveur_.debuts[1].substr(7, 24 - 7);
  EXPECT_EQ(apres, std::string(apres.size(), '\0'));
  close(client);
}

TEST_F(BoucleServeur, a_request_larger_than_the_buffer_is_accepted_whole) {
  WritePrivateProfileString("Param\xE8tres", "Serveur_taille", "1", Chemin_ProfilPrincipal());
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(LaunchThread(), 1);
  const std::string gros(10000, 'x');
  int client = connecter(serveur_.port);
  envoyer(client, gros + "\r\n.\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  ArreterBoucle();
  ASSERT_EQ(serveur_.requetes.size(), 1u);
  EXPECT_EQ(serveur_.requetes[0], gros);
  EXPECT_GT(serveur_.capacites[0], 1024u);
  close(client);
}

TEST_F(BoucleServeur, a_request_received_in_many_pieces_leaves_one_read_line_in_the_trace) {
  ASSERT_EQ(LaunchThread(), 1);
  int client = connecter(serveur_.port);
  // About 250 receives of at most 4 KB each.
  const std::string gros(1000000, 'x');
  envoyer(client, "premiere\r\n.\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  envoyer(client, gros + "\r\n.\r\n");
  EXPECT_EQ(recevoir(client), "OK/\r\n.\r\n");
  ArreterBoucle();
  ASSERT_EQ(serveur_.requetes.size(), 2u);
  const std::string trace = thelvane::test::lire_fichier(dossier_ / "Analyse.txt");
  std::size_t lignes = 0;
  for (std::size_t p = trace.find("Read TCP ("); p != std::string::npos;
       p = trace.find("Read TCP (", p + 1))
    ++lignes;
  EXPECT_EQ(lignes, 2u) << trace.substr(0, 2000);
  close(client);
}

// Waits until the loop holds `n` connections of the test server.
void attendre_clients(const ServeurBoucle* s, std::size_t n) {
  for (int i = 0; i < 400 && Boucle_Clients(s).size() < n; ++i) std::this_thread::sleep_for(5ms);
}

TEST_F(BoucleServeur, a_silent_client_stays_connected_and_holds_no_newer_one) {
  ASSERT_EQ(LaunchThread(), 1);
  int premier = connecter(serveur_.port);  // sends nothing
  attendre_clients(&description_, 1);
  int second = connecter(serveur_.port);
  envoyer(second, "PING\r\n.\r\n");
  EXPECT_EQ(recevoir(second), "OK/\r\n.\r\n");
  // Still connected: its request, sent now, is answered too.
  envoyer(premier, "PONG\r\n.\r\n");
  EXPECT_EQ(recevoir(premier), "OK/\r\n.\r\n");
  // A command stored afterwards is still served.
  DefinirCommandeEnAttente(9);
  EXPECT_EQ(journal_.attendre(3).back(), "commande 9 fenetre 0");
  close(premier);
  close(second);
}

TEST_F(BoucleServeur, a_newer_clients_request_is_answered_while_an_older_one_is_under_way) {
  ASSERT_EQ(LaunchThread(), 1);
  const int premier = connecter(serveur_.port);
  envoyer(premier, "A1");  // a request under way
  attendre_clients(&description_, 1);
  const int second = connecter(serveur_.port);
  envoyer(second, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(second), "OK/\r\n.\r\n");
  envoyer(premier, "\r\n.\r\n");
  EXPECT_EQ(recevoir(premier), "OK/\r\n.\r\n");
  envoyer(premier, "A2\r\n.\r\n");
  EXPECT_EQ(recevoir(premier), "OK/\r\n.\r\n");
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, (std::vector<std::string>{"B", "A1", "A2"}));
  close(premier);
  close(second);
}

// Requests that became whole in one pass are handled in the order they did, one per pass.
TEST_F(BoucleServeur, many_clients_requests_are_each_answered_once) {
  ASSERT_EQ(LaunchThread(), 1);
  std::vector<int> clients;
  for (int i = 0; i < 20; ++i) clients.push_back(connecter(serveur_.port));
  attendre_clients(&description_, clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i)
    envoyer(clients[i], "R" + std::to_string(i) + "\r\n.\r\n");
  for (int c : clients) EXPECT_EQ(recevoir(c), "OK/\r\n.\r\n");
  ArreterBoucle();
  std::vector<std::string> attendues;
  for (std::size_t i = 0; i < clients.size(); ++i) attendues.push_back("R" + std::to_string(i));
  std::vector<std::string> vues = serveur_.requetes;
  std::sort(vues.begin(), vues.end());
  std::sort(attendues.begin(), attendues.end());
  EXPECT_EQ(vues, attendues);
  for (int c : clients) close(c);
}

// Holding all the connections it may, the server closes the one silent the longest (here one
// that began a request and stopped) to take a newer one; the closed one's request is never
// handled.
TEST_F(BoucleServeur, past_the_connections_it_may_hold_the_longest_silent_client_makes_room) {
  ASSERT_EQ(LaunchThread(), 1);
  std::vector<int> clients;
  const int premier = connecter(serveur_.port);
  envoyer(premier, "A1");
  clients.push_back(premier);
  attendre_clients(&description_, 1);
  // Its bytes received before any other connection is taken, it is the one silent the longest.
  const auto a1_recu = [this] {
    const std::string trace = thelvane::test::lire_fichier(dossier_ / "Analyse.txt");
    return trace.find("Read TCP (") != std::string::npos;
  };
  for (int i = 0; i < 400 && !a1_recu(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(a1_recu());
  while (clients.size() < kBoucleConnexionsMax) clients.push_back(connecter(serveur_.port));
  attendre_clients(&description_, kBoucleConnexionsMax);
  ASSERT_EQ(Boucle_Clients(&description_).size(), kBoucleConnexionsMax);
  const int dernier = connecter(serveur_.port);
  envoyer(dernier, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(dernier), "OK/\r\n.\r\n");
  EXPECT_EQ(recevoir(premier), "");  // closed by the loop
  envoyer_tant_que_possible(premier, "\r\n.\r\n");
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, std::vector<std::string>{"B"});
  EXPECT_NE(thelvane::test::lire_fichier(dossier_ / "Analyse.txt")
                .find("Already connected and new connection= "),
            std::string::npos);
  for (int c : clients) close(c);
  close(dernier);
}

// Codes stored faster than the commands run are each run, in order, with their own parameter.
TEST_F(Boucle, codes_stored_at_once_all_run_in_order_each_with_its_parameter) {
  szParam_KOB[0] = '\0';
  DefinirCommandeEnAttente(124, "premier");
  DefinirCommandeEnAttente(146);
  DefinirCommandeEnAttente(124, "");
  DefinirCommandeEnAttente(124, "second");
  ASSERT_EQ(LaunchThread(), 1);
  EXPECT_EQ(journal_.attendre(7),
            (std::vector<std::string>{"commande 124 fenetre 0", "parametre premier",
                                      "commande 146 fenetre 0", "commande 124 fenetre 0",
                                      "parametre ", "commande 124 fenetre 0",
                                      "parametre second"}));
  szParam_KOB[0] = '\0';
}

// A plain store of 0, as the user interface's tests make, drops whatever was pending.
TEST_F(Boucle, a_plain_store_of_zero_drops_the_pending_codes) {
  DefinirCommandeEnAttente(3);
  DefinirCommandeEnAttente(4);
  CommandeEnAttente.store(0);
  DefinirCommandeEnAttente(42);
  EXPECT_EQ(CommandeEnAttente.load(), 42);
  ASSERT_EQ(LaunchThread(), 1);
  EXPECT_EQ(journal_.attendre(1), std::vector<std::string>{"commande 42 fenetre 0"});
  DefinirCommandeEnAttente(43);
  EXPECT_EQ(journal_.attendre(2).back(), "commande 43 fenetre 0");
  EXPECT_EQ(journal_.lignes.size(), 2u);
}

// The requests under way of all the clients together are bounded: a client whose request would
// take the bytes held past the bound is dropped, while the one already holding its bytes and a
// newer small one are served.
TEST_F(BoucleServeur, past_the_bytes_all_requests_may_hold_together_the_growing_client_is_dropped) {
  Boucle_DefinirOctetsTenusMaxPourTests(100000);
  ASSERT_EQ(LaunchThread(), 1);
  const int premier = connecter(serveur_.port);
  envoyer(premier, std::string(40000, 'a'));  // its buffer grows to 88,194 bytes at most
  // Each answered ping is a pass at least, and a pass takes up to 4,096 of the first client's
  // bytes: after twenty of them its 40,000 bytes are all held.
  const int autre = connecter(serveur_.port);
  for (int i = 0; i < 20; ++i) {
    envoyer(autre, "P\r\n.\r\n");
    ASSERT_EQ(recevoir(autre), "OK/\r\n.\r\n");
  }
  const int second = connecter(serveur_.port);
  envoyer_tant_que_possible(second, std::string(70000, 'b'));  // 40,001 + 70,001 > 100,000
  EXPECT_EQ(recevoir(second), "");  // closed by the loop
  envoyer(premier, "\r\n.\r\n");
  EXPECT_EQ(recevoir(premier), "OK/\r\n.\r\n");
  ArreterBoucle();
  Boucle_DefinirOctetsTenusMaxPourTests(0);
  ASSERT_EQ(serveur_.requetes.size(), 21u);
  EXPECT_EQ(serveur_.requetes.back(), std::string(40000, 'a'));
  EXPECT_NE(thelvane::test::lire_fichier(dossier_ / "Analyse.txt").find("memoire insuffisante"),
            std::string::npos);
  close(premier);
  close(autre);
  close(second);
}

TEST_F(BoucleServeur, a_client_that_closes_mid_request_calls_no_handler) {
  ASSERT_EQ(LaunchThread(), 1);
  int client = connecter(serveur_.port);
  envoyer(client, "EXEC sans fin");
  close(client);
  int autre = connecter(serveur_.port);
  envoyer(autre, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(autre), "OK/\r\n.\r\n");
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, std::vector<std::string>{"B"});
  close(autre);
}

TEST_F(BoucleServeur, a_dropped_client_is_closed_at_once_even_while_it_goes_on_sending) {
  ASSERT_EQ(LaunchThread(), 1);
  for (int i = 0; i < 3; ++i) {
    const int client = connecter(serveur_.port);
    envoyer(client, "TROP" + std::string(100, 'x'));
    // It keeps sending: the loop has closed its descriptor, so its sends soon fail and any
    // read ends.
    bool coupe = false;
    for (int j = 0; j < 200 && !coupe; ++j) {
      coupe = send(client, "yyyy", 4, MSG_NOSIGNAL) < 0;
      if (!coupe) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(coupe);
    close(client);
  }
  const int autre = connecter(serveur_.port);
  envoyer(autre, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(autre), "OK/\r\n.\r\n");
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, std::vector<std::string>{"B"});
  close(autre);
}

// A client that never reads its large answer holds no other: the answer is handed to the loop,
// another client is answered at once; the one that takes nothing of its answer for the wait its
// server gives is dropped, while one that reads gets its answer whole.
TEST_F(BoucleServeur, a_client_not_reading_its_answer_holds_no_other_and_is_dropped_at_its_deadline) {
  serveur_.delai_envoi_ms = 1000;
  ASSERT_EQ(LaunchThread(), 1);
  // A receive buffer that takes almost nothing unread.
  const int muet = socket(AF_INET, SOCK_STREAM, 0);
  const int petit = 4096;
  setsockopt(muet, SOL_SOCKET, SO_RCVBUF, &petit, sizeof petit);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(serveur_.port);
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(muet, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  envoyer(muet, "GROS\r\n.\r\n");
  const int lecteur = connecter(serveur_.port);
  envoyer(lecteur, "GROS\r\n.\r\n");
  const int autre = connecter(serveur_.port);
  envoyer(autre, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(autre), "OK/\r\n.\r\n");
  // The reader gets its whole answer as it reads.
  std::string lu;
  std::vector<char> morceau(1 << 16);
  while (lu.size() < (8u << 20) + 5) {
    const ssize_t n = recv(lecteur, morceau.data(), morceau.size(), 0);
    if (n <= 0) break;
    lu.append(morceau.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(lu.size(), (8u << 20) + 5);
  EXPECT_TRUE(lu.ends_with("g\r\n.\r\n"));
  // The silent one is dropped a second after it stopped taking its answer: its connection ends
  // before its answer came whole.
  std::this_thread::sleep_for(1500ms);
  std::size_t recu = 0;
  for (;;) {
    const ssize_t n = recv(muet, morceau.data(), morceau.size(), 0);
    if (n <= 0) break;
    recu += static_cast<std::size_t>(n);
  }
  EXPECT_LT(recu, 8u << 20);
  ArreterBoucle();
  EXPECT_NE(thelvane::test::lire_fichier(dossier_ / "Analyse.txt")
                .find("reponse non lue dans le delai"),
            std::string::npos);
  close(muet);
  close(lecteur);
  close(autre);
}

// Holding all the connections it may, each of them sending all along without ever ending its
// request, the server still takes a newer connection: the one whose request has been under way
// the longest makes room, and the newer whole request is answered.
TEST_F(BoucleServeur, past_the_connections_it_may_hold_a_client_sending_without_end_makes_room) {
  ASSERT_EQ(LaunchThread(), 1);
  std::vector<int> clients;
  while (clients.size() < kBoucleConnexionsMax) {
    clients.push_back(connecter(serveur_.port));
    envoyer(clients.back(), "A");
  }
  attendre_clients(&description_, kBoucleConnexionsMax);
  std::atomic<bool> arret{false};
  std::thread goutte([&] {
    while (!arret) {
      for (int c : clients) envoyer_tant_que_possible(c, "aaaa");
      std::this_thread::sleep_for(50ms);
    }
  });
  const int dernier = connecter(serveur_.port);
  envoyer(dernier, "B\r\n.\r\n");
  EXPECT_EQ(recevoir(dernier), "OK/\r\n.\r\n");
  arret = true;
  goutte.join();
  ArreterBoucle();
  EXPECT_EQ(serveur_.requetes, std::vector<std::string>{"B"});
  for (int c : clients) close(c);
  close(dernier);
}

TEST(TeteMasquee, the_journal_head_stops_at_the_empty_line_and_masks_the_query) {
  struct Cas {
    std::string requete;
    std::string attendu;
  };
  for (const Cas& c : {
           Cas{"GET /THELVANE?X=1234&Y=2 HTTP/1.1\r\nHost: a\r\n\r\ncorps 1234",
               "GET /THELVANE?**** HTTP/1.1\r\nHost: a"},
           Cas{"GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", "GET /index.html HTTP/1.1\r\nHost: a"},
           Cas{"POST /soap HTTP/1.1\r\nX: a?b", "POST /soap HTTP/1.1\r\nX: a?b"},
           Cas{"GET /x?code=1234", "GET /x?****"},
       }) {
    EXPECT_EQ(Boucle_TeteMasquee(c.requete.data(), static_cast<int32_t>(c.requete.size())),
              c.attendu)
        << c.requete;
  }
}

}  // namespace
