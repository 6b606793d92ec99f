// End to end: this process is a reader workstation whose relay reaches a second, headless
// instance of the application (its TCP command server on another loopback port) as the cloud
// service. The instance, with `Accept_APIKW` on, registers the relay at its "READER://" greeting
// as its reader peer; commands typed on its standard input then run their card-system calls
// through that peer, so that its real requests reach this process's relay and its answers go
// back to the instance. Between the two, a tunnel passes every message on and keeps them.
// The instance sends only the codes of its card-system calls, and no profile read: the refused
// codes are its requests changed in transit, and the rule that a profile read leaves the
// inactivity clock running stays with the loopback peer of app/distant/relais_client_test.cpp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "appels_kob.h"
#include "chemins.h"
#include "client_securise.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "echange_apikw.h"
#include "fenetres_texte.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "serveur_tls_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kFenetre = 75;
constexpr std::string_view kFin = "\r\n.\r\n";
// The instance's command that reads the card-system configuration (function 0 of the relay).
constexpr const char* kLireConfiguration = "40\n";

std::atomic<int> carte{1};
std::atomic<int> incidents{0};

// A tunnel between this process's relay and the instance: for each connection of the relay, one
// connection to the instance (tried again while it does not listen yet); every message (ended
// by "\r\n.\r\n") is passed on whole and kept with its direction. `alterer` may change the
// instance's n-th "APIKW://" request (from 0) before the relay gets it; an empty text leaves it.
// `retenue` holds the relay's answer to the first request that long (a slow link).
class Tunnel {
 public:
  struct Message {
    bool vers_relais;
    std::string texte;    // as passed on, the end marker cut
    std::string origine;  // as sent
  };
  using Alteration = std::function<std::string(int rang, const std::string& requete)>;

  explicit Tunnel(int port_instance, Alteration alterer = {},
                  std::chrono::milliseconds retenue = {})
      : port_instance_(port_instance), alterer_(std::move(alterer)), retenue_(retenue) {
    ecoute_ = thelvane::test::ecoute_locale(&port_);
    fil_ = std::thread([this] { servir(); });
  }
  ~Tunnel() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
  }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  int port() const { return port_; }
  std::vector<Message> messages() const {
    std::lock_guard<std::mutex> g(verrou_);
    return messages_;
  }
  // Waits up to a minute for `condition` on the messages passed so far.
  bool attendre(const std::function<bool(const std::vector<Message>&)>& condition) {
    std::unique_lock<std::mutex> g(verrou_);
    return change_.wait_for(g, 60s, [&] { return condition(messages_); });
  }
  // Waits for the relay's answer to the instance's n-th request (from 0); empty when none.
  std::string reponse(int rang) {
    std::string r;
    attendre([&](const std::vector<Message>& m) {
      int requetes = -1;
      for (const Message& x : m) {
        if (x.vers_relais && x.texte.starts_with(kApiKWPrefixeRequete)) ++requetes;
        if (!x.vers_relais && requetes == rang && x.texte.find("://") == std::string::npos) {
          r = x.texte;
          return true;
        }
      }
      return false;
    });
    return r;
  }
  // The instance's requests as it sent them.
  std::vector<std::string> requetes() const {
    std::vector<std::string> r;
    for (const Message& m : messages())
      if (m.vers_relais && m.origine.starts_with(kApiKWPrefixeRequete)) r.push_back(m.origine);
    return r;
  }

 private:
  static int connecter(int port) {
    for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(20ms)) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
      ::close(s);
    }
    return -1;
  }
  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int relais = ::accept(ecoute_, nullptr, nullptr);
      if (relais < 0) continue;
      const int instance = connecter(port_instance_);
      if (instance >= 0) relayer(relais, instance);
      ::close(relais);
      if (instance >= 0) ::close(instance);
    }
  }
  // Until either side closes: each complete message passed on, kept, and announced.
  void relayer(int relais, int instance) {
    std::string recu[2];  // 0: from the relay, 1: from the instance
    char tampon[4096];
    while (!arret_) {
      pollfd p[2] = {{relais, POLLIN, 0}, {instance, POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        const ssize_t n = ::recv(p[i].fd, tampon, sizeof tampon, 0);
        if (n <= 0) return;
        recu[i].append(tampon, static_cast<std::size_t>(n));
        for (std::size_t fin; (fin = recu[i].find(kFin)) != std::string::npos;) {
          const std::string origine = recu[i].substr(0, fin);
          recu[i].erase(0, fin + kFin.size());
          std::string texte = origine;
          const bool vers_relais = i == 1;
          if (vers_relais && texte.starts_with(kApiKWPrefixeRequete)) {
            const int rang = requetes_++;
            if (std::string autre = alterer_ ? alterer_(rang, texte) : ""; !autre.empty())
              texte = autre;
          }
          if (!vers_relais && texte.find("://") == std::string::npos && reponses_++ == 0)
            std::this_thread::sleep_for(retenue_);
          const std::string envoi = texte + std::string(kFin);
          ::send(vers_relais ? relais : instance, envoi.data(), envoi.size(), MSG_NOSIGNAL);
          {
            std::lock_guard<std::mutex> g(verrou_);
            messages_.push_back({vers_relais, texte, origine});
          }
          change_.notify_all();
        }
      }
    }
  }

  int port_instance_;
  Alteration alterer_;
  std::chrono::milliseconds retenue_;
  int requetes_ = 0;
  int reponses_ = 0;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  mutable std::mutex verrou_;
  std::condition_variable change_;
  std::vector<Message> messages_;
  std::thread fil_;
};

// The cloud service: the application with its TCP server on, taking the card-system calls to
// the reader peer, and its standard input to type commands on.
class InstanceService {
 public:
  InstanceService() : dossier_({"Interf"}), port_(thelvane::test::port_libre()) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") + "\r\n"
        "[KORUM-Orbile]\r\nAccept_APIKW=O\r\n");
    demarrage_ = thelvane::test::demarrer_application(dossier_);
  }
  ~InstanceService() {
    if (demarrage_.entree >= 0) ::close(demarrage_.entree);
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  InstanceService(const InstanceService&) = delete;
  InstanceService& operator=(const InstanceService&) = delete;

  const std::string& echec() const { return demarrage_.echec; }
  int port() const { return port_; }
  // A line typed on the instance's standard input.
  void taper(const char* ligne) const {
    ASSERT_EQ(::write(demarrage_.entree, ligne, std::strlen(ligne)),
              static_cast<ssize_t>(std::strlen(ligne)));
  }
  // What the instance wrote on its standard output (its message boxes among it).
  std::string sortie() const { return thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt")); }

 private:
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The relay of this process, run on a thread of its own until it ends; its result then.
class RelaisEnCours {
 public:
  RelaisEnCours() : fil_([this] { resultat_ = Relais_LecteurDistant(kFenetre); }) {}
  // The relay always ends: the card withdrawn ends it under the rule "O", the inactivity limit
  // under "N".
  ~RelaisEnCours() { finir(); }
  int32_t finir() {
    if (fil_.joinable()) {
      carte = 0;
      fil_.join();
    }
    return resultat_;
  }
  RelaisEnCours(const RelaisEnCours&) = delete;
  RelaisEnCours& operator=(const RelaisEnCours&) = delete;

 private:
  int32_t resultat_ = -1;
  std::thread fil_;
};

std::string sans_fin(std::string message) {
  if (message.ends_with(kFin)) message.resize(message.size() - kFin.size());
  return message;
}

// The relay's answer read: the function and result of group 1.
struct Reponse {
  bool ok = false;
  int32_t fonction = -1;
  int32_t resultat = -1;
};
Reponse lire_reponse(const std::string& texte) {
  Reponse r;
  RecordApiKW record;
  if (!texte.starts_with(kApiKWPrefixeReponse) ||
      !record.lire(reinterpret_cast<const uint8_t*>(texte.data()) + 3, texte.size() - 3))
    return r;
  r.ok = true;
  r.fonction = static_cast<int32_t>(std::stol("0" + record.texte(1, 1, 11)));
  r.resultat = ApiKW_Resultat(record);
  return r;
}

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
  return n;
}

// Whether the relay reported the card's withdrawal within a minute.
bool incident_rapporte() {
  for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(10ms))
    if (incidents.load() > 0) return true;
  return false;
}

bool salue(const std::vector<Tunnel::Message>& m) {
  for (const Tunnel::Message& x : m)
    if (!x.vers_relais && x.texte.starts_with("READER://")) return true;
  return false;
}

class PosteLecteur : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(poste_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
    ClientSecurise_ReinitialiserPourTests();
    RelaisClient_DefinirEchellePourTests(50);
    Fen_Ouvrir(kFenetre);
    carte = 1;
    incidents = 0;
    ServicesRelaisClient s{};
    s.LireRessourcePS = [](char* nom, std::size_t taille, const char*) {
      std::snprintf(nom, taille, "%s", "Lecteur PS");
      return 1;
    };
    s.Cps_LireEtatCarte = [](const char*, char*) { return carte.load(); };
    s.Incident_Rapporter = [](int64_t, const char*, const char*, const char*, int32_t) {
      ++incidents;
    };
    s.QelcomClient_PreparerHote2 = [](int64_t) { return 1; };
    services_avant_ = RelaisClient_DefinirServices(s);
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionParametres(), "Application_QelcomClient", "none", p);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Timeout", "60", p);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Period", "1", p);
    WritePrivateProfileString(Ini_SectionParametres(), "Instance_identificateur", "POSTE7", p);
    WritePrivateProfileString("PS", "Situation", "2", p);
    WritePrivateProfileString("RozArude", "Host", "127.0.0.1", p);
    ASSERT_TRUE(instance_.echec().empty()) << instance_.echec();
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    RelaisClient_DefinirServices(services_avant_);
    RelaisClient_DefinirEchellePourTests(0);
    ClientSecurise_ReinitialiserPourTests();
    thelvane::coquille::installer(avant_);
    Ini_ReinitialiserPourTests();
  }
  static void profil(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionParametres(), cle, valeur, Chemin_ProfilPrincipal());
  }
  void vers(const Tunnel& tunnel) {
    WritePrivateProfileString("RozArude", "Port", std::to_string(tunnel.port()).c_str(),
                              Chemin_ProfilPrincipal());
  }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }

  InstanceService instance_;
  thelvane::test::DossierTemporaire poste_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesRelaisClient services_avant_{};
};

// The greeting registers this workstation as the instance's reader; the instance's calls are
// served by their handlers and answered; a code no handler serves (the instance's request
// changed in transit, a request no instance of this build sends) is answered
// "KO/Code fonction incorrect", which fails the instance's call, and the relay goes on.
TEST_F(PosteLecteur, ServitLesAppelsDeLInstanceEtRefuseLesCodesInconnus) {
  const int32_t codes[] = {-1, 8, 57, -1};  // -1: the request as the instance sent it
  Tunnel tunnel(instance_.port(), [&codes](int rang, const std::string&) -> std::string {
    if (rang >= 4 || codes[rang] < 0) return "";
    return sans_fin(ApiKW_Requete(codes[rang], {}, false));
  });
  vers(tunnel);
  RelaisEnCours relais;
  ASSERT_TRUE(tunnel.attendre(salue));
  for (int rang = 0; rang < 4; ++rang) {
    SCOPED_TRACE(rang);
    instance_.taper(kLireConfiguration);
    const std::string reponse = tunnel.reponse(rang);
    if (codes[rang] < 0) {
      // This workstation has no card-system framework loaded: its reader says so.
      const Reponse r = lire_reponse(reponse);
      EXPECT_TRUE(r.ok) << reponse;
      EXPECT_EQ(r.fonction, 0);
      EXPECT_EQ(r.resultat, KOB_APPEL_NON_OUVERT_LECTURE);
    } else {
      EXPECT_EQ(reponse, kApiKWRefusFonction);
    }
  }
  EXPECT_EQ(relais.finir(), 1) << trace();
  // The instance asked for the configuration each time (function 0, no argument).
  EXPECT_EQ(tunnel.requetes(), std::vector<std::string>(4, sans_fin(ApiKW_Requete(0, {}, false))));
  const auto m = tunnel.messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0].texte, "TEST://");
  EXPECT_TRUE(m[1].vers_relais && m[1].texte.starts_with("OK/")) << m[1].texte;
  EXPECT_EQ(m[2].texte, "READER://POSTE7[2]");
  const std::string t = trace();
  EXPECT_NE(t.find("Requ\xEAte:READER://POSTE7[2]..."), std::string::npos) << t;
  EXPECT_NE(t.find("Interruption sur \xE9tat carte"), std::string::npos) << t;
  EXPECT_EQ(Relais_Actif(), 0);
  EXPECT_EQ(coquille_.etat(0).first, 0);
  // The refused calls failed on the instance (status 1, reported); the served ones did not.
  EXPECT_EQ(occurrences(instance_.sortie(), "[BoiteMessage] Erreur KORUM-Orbile"), 2u)
      << instance_.sortie();
  EXPECT_EQ(occurrences(instance_.sortie(), "Erreur KORUM-Orbile n\xB0 0001"), 2u);
}

// The card withdrawn while the relay waits: under the rule "O" the relay ends with 1; under "N"
// the interruption is reported and the relay goes on: the instance's next call is still served,
// and the module's inactivity limit (`Config_distante` "O") ends the relay with 0.
TEST_F(PosteLecteur, RetraitDeLaCarteSelonLaRegleEtLimiteDInactivite) {
  struct Cas {
    const char* detect;
    int32_t resultat;
  };
  const Cas cas[] = {{"O", 1}, {"N", 0}};
  profil("Config_distante", "O");
  profil("Timeout", "6");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.detect);
    carte = 1;
    incidents = 0;
    profil("QelcomClient_Detect", c.detect);
    Fen_Vider(kFenetre);
    Tunnel tunnel(instance_.port());
    vers(tunnel);
    RelaisEnCours relais;
    ASSERT_TRUE(tunnel.attendre(salue));
    instance_.taper(kLireConfiguration);
    EXPECT_TRUE(lire_reponse(tunnel.reponse(0)).ok);
    carte = 0;
    ASSERT_TRUE(incident_rapporte());
    const bool continue_sans_carte = c.resultat == 0;
    if (continue_sans_carte) {
      instance_.taper(kLireConfiguration);
      EXPECT_TRUE(lire_reponse(tunnel.reponse(1)).ok);
    }
    EXPECT_EQ(relais.finir(), c.resultat);
    const std::string t = trace();
    EXPECT_NE(t.find("Interruption sur \xE9tat carte"), std::string::npos) << t;
    EXPECT_EQ(t.find("D\xE9lais d'inactivit\xE9 du module d\xE9pass\xE9") != std::string::npos,
              continue_sans_carte)
        << t;
    if (!continue_sans_carte) {
      EXPECT_EQ(incidents, 1);
    }
  }
}

// The relay's answer held past the instance's wait (10 s for the configuration): the call has
// given up, and the answer, when it comes, is neither a request for the instance's command
// server (whose refusal would end the relay) nor the next call's answer. The relay goes on.
TEST_F(PosteLecteur, UneReponseTardiveNArretePasLeRelais) {
  Tunnel tunnel(instance_.port(), {}, 11s);
  vers(tunnel);
  RelaisEnCours relais;
  ASSERT_TRUE(tunnel.attendre(salue));
  instance_.taper(kLireConfiguration);
  EXPECT_TRUE(lire_reponse(tunnel.reponse(0)).ok);
  instance_.taper(kLireConfiguration);
  const Reponse r = lire_reponse(tunnel.reponse(1));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.resultat, KOB_APPEL_NON_OUVERT_LECTURE);
  EXPECT_EQ(relais.finir(), 1);
  // Ended by the card, not by a message of the instance.
  EXPECT_NE(trace().find("Interruption sur \xE9tat carte"), std::string::npos) << trace();
  const auto m = tunnel.messages();
  for (std::size_t i = 3; i < m.size(); ++i) {
    if (m[i].vers_relais) {
      EXPECT_TRUE(m[i].texte.starts_with(kApiKWPrefixeRequete)) << m[i].texte;
    }
  }
}

}  // namespace
