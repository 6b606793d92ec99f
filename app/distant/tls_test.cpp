// The TLS client against `openssl s_server` on loopback, with the test authority of
// tools/autorite_tls; the card-backed client key signs through the PKCS#11 module stand-in over
// the CPS token of tools/jeton_cps.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "cle_carte.h"
#include "client_tls.h"
#include "cp1252.h"
#include "kobosx_essai_test.h"
#include "p11proxy_commun_test.h"
#include "pair_courrier_hostile_test.h"
#include "profils.h"
#include "sockets_tcp.h"
#include "serveur_tls_test.h"
#include "support_test.h"
#include "tunnel_proxy.h"

extern char** environ;

using namespace thelvane::cp1252;
using thelvane::test::autorite;
using thelvane::test::der_du_pem;
using thelvane::test::port_libre;
using thelvane::test::ServeurTls;

namespace {

std::string jeton(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/jeton_cps/" + nom;
}

class ClientTls : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcomClient_ReinitialiserPourTests();
    QelcomClient_DefinirRacines(autorite("ac.pem"));
  }
  void TearDown() override { QelcomClient_ReinitialiserPourTests(); }
  // One HTTP exchange over the claimed connection: the answer's first bytes.
  static std::string echanger() {
    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    if (TcpClient_TableFlux.envoyer(get.data(), static_cast<int64_t>(get.size())) != 0) return {};
    void* bloc = nullptr;
    uint64_t capacite = 0, utilise = 0;
    while (TcpClient_TableFlux.attendre(5) == 1 &&
           TcpClient_TableFlux.recevoir(&bloc, &capacite, &utilise) == 0) {
    }
    std::string r(static_cast<char*>(bloc), utilise);
    std::free(bloc);
    return r;
  }
  thelvane::test::KobosxEssai essai_;  // application folder and profile
};

// The transport's state over two exchanges of one connection; a receive that gets nothing
// leaves the block as it was.
TEST_F(ClientTls, DeuxEchangesSurUneConnexion) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  TcpClient_TableFlux = {TlsClient_Connecter, TlsClient_Envoyer, TlsClient_Attendre,
                         TlsClient_Recevoir, TlsClient_Liberer};
  EXPECT_EQ(TlsClient_Connecter("", 0), 1);  // nothing open yet
  TlsClient_Liberer();
  ASSERT_EQ(TlsClient_Ouvrir("localhost", serveur.port()), 0);
  EXPECT_EQ(QelcomClient_DerniereVerification(), X509_V_OK);
  std::vector<int32_t> etats{TlsClient_Etat()};
  EXPECT_EQ(TlsClient_Connecter("", 0), 0);
  etats.push_back(TlsClient_Etat());
  EXPECT_NE(echanger().find("HTTP/1.0 200"), std::string::npos);
  TlsClient_Liberer();
  etats.push_back(TlsClient_Etat());
  EXPECT_EQ(TlsClient_Connecter("", 0), 0);
  etats.push_back(TlsClient_Etat());
  void* bloc = nullptr;
  uint64_t capacite = 0, utilise = 0;
  EXPECT_EQ(TlsClient_Recevoir(&bloc, &capacite, &utilise), 1);  // the server closed
  EXPECT_EQ(bloc, nullptr);
  EXPECT_EQ(utilise, 0u);
  TlsClient_Liberer();
  etats.push_back(TlsClient_Etat());
  EXPECT_EQ(etats, (std::vector<int32_t>{1, 2, 1, 2, 1}));
  EXPECT_EQ(TlsClient_Fermer(), 0);
  EXPECT_EQ(TlsClient_Etat(), 0);
}

// The server is verified against the configured roots and the host name; every other case
// fails closed.
TEST_F(ClientTls, LesServeursNonVerifiesSontRefuses) {
  {
    ServeurTls autre(autorite("autre.pem"), autorite("autre.key"));
    EXPECT_EQ(TlsClient_Ouvrir("localhost", autre.port()), 7);
    EXPECT_EQ(QelcomClient_DerniereVerification(), X509_V_ERR_HOSTNAME_MISMATCH);
    EXPECT_EQ(TlsClient_Etat(), 0);
  }
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  QelcomClient_DefinirRacines(autorite("inconnue.pem"));
  EXPECT_EQ(TlsClient_Ouvrir("localhost", serveur.port()), 7);
  QelcomClient_DefinirRacines("");
  EXPECT_EQ(TlsClient_Ouvrir("localhost", serveur.port()), 5);
  QelcomClient_DefinirRacines(autorite("ac.pem"));
  EXPECT_EQ(TlsClient_Ouvrir("127.0.0.1", serveur.port()), 0);  // the address is in the certificate
  TlsClient_Fermer();
  EXPECT_EQ(TlsClient_Ouvrir("localhost", port_libre()), 4);
}

// The transport set-up reads the section's Rootcert and opens on its Host and Port.
TEST_F(ClientTls, PreparationDuTransport) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  const std::string certificats = essai_.dossier() / "certs";
  thelvane::test::creer_dossiers(certificats);
  std::filesystem::copy_file(autorite("ac.pem"), certificats + "/Racine.pem");
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "Certificats", certificats.c_str(), profil);
  WritePrivateProfileString("QelWeb", "Host", "localhost", profil);
  WritePrivateProfileString("QelWeb", "Port", std::to_string(serveur.port()).c_str(), profil);
  WritePrivateProfileString("QelWeb", "Rootcert", "Racine.pem", profil);
  QelcomClient_DefinirRacines("");
  EXPECT_EQ(QelcomClient_PreparerTransport("QelWeb", 0), 1);
  EXPECT_EQ(TcpClient_TableFlux.connecter("", 0), 0);
  EXPECT_NE(echanger().find("HTTP/1.0 200"), std::string::npos);
  TcpClient_TableFlux.fermer();
  EXPECT_TRUE(QelcomClient_FichierRacines("../Racine.pem").empty());
}

// A deadline set by the caller holds each handshake, read and send of the connection: a peer
// that never answers the handshake, one that drips a record byte by byte (the whole record would
// take 40 s) and never reads what it is sent. Each operation fails within its deadline of one
// second, and closing the connection does not wait on the peer. Without a deadline the same
// connection still opens and reads as before.
TEST_F(ClientTls, UneEcheanceBorneChaqueOperation) {
  thelvane::test::PairHostile pair(true, "30");
  ASSERT_GT(pair.port(), 0);
  using horloge = std::chrono::steady_clock;
  const auto dans_une_seconde = [] { TlsClient_DefinirEcheance(TcpClient_HorlogeMs() + 1000); };

  pair.mode("tls_poignee_muette");
  dans_une_seconde();
  auto t0 = horloge::now();
  EXPECT_EQ(TlsClient_Ouvrir("localhost", pair.port()), 7);
  EXPECT_LT(horloge::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(TlsClient_Etat(), 0);
  EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);

  // The handshake itself goes through without a deadline: the server is verified as always.
  pair.mode("tls_goutte");
  TlsClient_DefinirEcheance(0);
  ASSERT_EQ(TlsClient_OuvrirConnecter("localhost", pair.port()), 0);
  EXPECT_EQ(QelcomClient_DerniereVerification(), X509_V_OK);
  dans_une_seconde();
  t0 = horloge::now();
  char tampon[4096];
  int32_t n = 0;
  EXPECT_EQ(TlsClient_Attendre(10), 1);  // the record's first bytes came
  EXPECT_EQ(TlsClient_Lire(tampon, sizeof tampon, &n), 1);
  EXPECT_LT(horloge::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(TlsClient_Attendre(10), 0);  // past the deadline a wait answers at once
  EXPECT_LT(horloge::now() - t0, std::chrono::seconds(3));

  // 64 MB to a peer that reads nothing: the buffers fill, the deadline ends the send.
  const std::vector<char> gros(64 * 1024 * 1024, 'x');
  dans_une_seconde();
  t0 = horloge::now();
  EXPECT_EQ(TlsClient_Envoyer(gros.data(), static_cast<int64_t>(gros.size())), 1);
  EXPECT_LT(horloge::now() - t0, std::chrono::seconds(3));
  TlsClient_DefinirEcheance(0);
  t0 = horloge::now();
  EXPECT_EQ(TlsClient_Fermer(), 0);
  EXPECT_LT(horloge::now() - t0, std::chrono::seconds(3));
}

// ---------------------------------------------------------------------------------------------
// The card key.

TEST(CleCarte, CeQueLaCarteSigne) {
  std::vector<uint8_t> sha256(32, 0xAB);
  const std::vector<uint8_t> info = CleCarte_Condensat(NID_sha256, sha256.data(), 32);
  ASSERT_EQ(info.size(), 51u);
  const uint8_t entete[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  EXPECT_EQ(std::memcmp(info.data(), entete, 19), 0);
  EXPECT_EQ(std::memcmp(info.data() + 19, sha256.data(), 32), 0);
  std::vector<uint8_t> md5sha1(36, 0x11);
  EXPECT_EQ(CleCarte_Condensat(NID_md5_sha1, md5sha1.data(), 36), md5sha1);
}

// The card's signer: PKCS#1 v1.5 through the PKCS#11 module stand-in, with the authentication
// key of the token; what it was given is kept.
p11proxy::essai::Module* g_module = nullptr;
CK_SESSION_HANDLE g_session = 0;
std::vector<std::vector<uint8_t>> g_signes;

int32_t signer_carte(const uint8_t* octets, uint32_t n, uint8_t* signature, uint32_t* longueur) {
  g_signes.emplace_back(octets, octets + n);
  CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
  char etiquette[] = "CPS_PRIV_AUT";
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_LABEL, etiquette, sizeof etiquette - 1}};
  CK_OBJECT_HANDLE cle = 0;
  CK_ULONG trouves = 0;
  auto& f = *g_module;
  if (f->C_FindObjectsInit(g_session, modele, 2) != CKR_OK) return 0;
  f->C_FindObjects(g_session, &cle, 1, &trouves);
  f->C_FindObjectsFinal(g_session);
  CK_MECHANISM mecanisme{CKM_RSA_PKCS, nullptr, 0};
  CK_ULONG taille = 260;
  if (trouves != 1 || f->C_SignInit(g_session, &mecanisme, cle) != CKR_OK ||
      f->C_Sign(g_session, const_cast<uint8_t*>(octets), n, signature, &taille) != CKR_OK)
    return 0;
  *longueur = static_cast<uint32_t>(taille);
  return 1;
}

TEST_F(ClientTls, AuthentificationClienteParLaCarte) {
  thelvane::test::DossierTemporaire copie;
  ASSERT_TRUE(p11proxy::essai::copier_jeton(copie.chemin()));
  thelvane::test::ecrire_fichier(copie / "carte", "");
  p11proxy::essai::Module module;
  ASSERT_TRUE(module.charger(copie / "racine", "softhsm_conf = " + (copie / "softhsm2.conf") +
                                                   "\njeton = CPS\nlecteur = LECTEUR | " +
                                                   (copie / "carte") + "\n"));
  CK_SLOT_ID slots[4];
  CK_ULONG n = 4;
  ASSERT_EQ(module->C_GetSlotList(CK_TRUE, slots, &n), CKR_OK);
  ASSERT_GE(n, 1u);
  ASSERT_EQ(module->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &g_session), CKR_OK);
  char code[] = "1234";
  ASSERT_EQ(module->C_Login(g_session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(code), 4), CKR_OK);
  g_module = &module;
  g_signes.clear();
  const SignataireCarte avant = CleCarte_DefinirSignataire(signer_carte);

  FILE* f = std::fopen(jeton("autorite/authentification.pem").c_str(), "r");
  ASSERT_NE(f, nullptr);
  X509* certificat = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  ASSERT_NE(certificat, nullptr);
  EVP_PKEY* cle = CleCarte_Creer(certificat);
  X509_free(certificat);
  ASSERT_NE(cle, nullptr);

  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"),
                     {"-Verify", "1", "-CAfile", jeton("autorite/ac.pem")});
  TcpClient_TableFlux = {TlsClient_Connecter, TlsClient_Envoyer, TlsClient_Attendre,
                         TlsClient_Recevoir, TlsClient_Liberer};
  // Without the card the server refuses the client (at the handshake, or at the first exchange
  // when the protocol lets the client finish first).
  if (TlsClient_Ouvrir("localhost", serveur.port()) == 0) {
    ASSERT_EQ(TlsClient_Connecter("", 0), 0);
    EXPECT_EQ(echanger().find("HTTP/1.0 200"), std::string::npos);
    TlsClient_Liberer();
    TlsClient_Fermer();
  }
  QelcomClient_DefinirCleClient(jeton("autorite/authentification.pem"), cle);
  ASSERT_EQ(TlsClient_Ouvrir("localhost", serveur.port()), 0);
  ASSERT_EQ(TlsClient_Connecter("", 0), 0);
  EXPECT_NE(echanger().find("HTTP/1.0 200"), std::string::npos);
  TlsClient_Liberer();
  ASSERT_EQ(g_signes.size(), 1u);
  EXPECT_EQ(g_signes[0].size(), 51u);  // a SHA-256 DigestInfo

  // Any other RSA key of the process signs with OpenSSL's own method, not the card.
  EVP_PKEY* logicielle = EVP_RSA_gen(2048);
  ASSERT_NE(logicielle, nullptr);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  uint8_t sig[512];
  size_t sig_n = sizeof sig;
  ASSERT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, logicielle), 1);
  EXPECT_EQ(EVP_DigestSign(md, sig, &sig_n, reinterpret_cast<const uint8_t*>("abc"), 3), 1);
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(logicielle);
  EXPECT_EQ(g_signes.size(), 1u);

  TlsClient_Fermer();
  QelcomClient_DefinirCleClient("", nullptr);
  EVP_PKEY_free(cle);
  CleCarte_DefinirSignataire(avant);
  module->C_Logout(g_session);
  module->C_CloseSession(g_session);
  g_module = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The server-authenticated opening, its host check and its proxy tunnel.

std::string lire_profil(const std::string& fichier, const char* section, const char* cle) {
  char v[512] = {};
  GetPrivateProfileString(section, cle, "", v, sizeof v, fichier.c_str());
  return v;
}

// The answer to "GET /" on the open connection.
std::string demander_page() {
  const std::string get = "GET / HTTP/1.0\r\n\r\n";
  if (QelcomClient_Ecrire(get.data(), static_cast<int64_t>(get.size())) != 0) return {};
  std::string r;
  char tampon[4096];
  int32_t n = 0;
  while (QelcomClient_Attendre(5) == 1 && QelcomClient_Lire(tampon, sizeof tampon, &n) == 0)
    r.append(tampon, static_cast<std::size_t>(n));
  return r;
}

class OuvertureTls : public ClientTls {
 protected:
  void SetUp() override {
    ClientTls::SetUp();
    racines(autorite("ac.pem"));
  }
  void racines(const std::string& pem) {
    std::filesystem::copy_file(pem, Chemin_DossierProfil("RootcertC.pem"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  static std::string connect_par() { return Chemin_DossierProfil("Connect.par"); }
};

TEST_F(OuvertureTls, ServeurVerifieEtTraceDeLOuverture) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  for (const char* hote : {"localhost", "127.0.0.1", "LOCALHOST"}) {
    ASSERT_EQ(QelcomClient_Ouvrir(hote, serveur.port()), 0) << hote;
    EXPECT_NE(QelcomClient_ConnexionCourante(), nullptr);
    EXPECT_NE(demander_page().find("HTTP/1.0 200"), std::string::npos);
    EXPECT_EQ(QelcomClient_Fermer(), 0);
  }
  EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
  // The server's certificate as it came, and the time stamps of the opening.
  EXPECT_EQ(thelvane::test::lire_fichier(Chemin_DossierProfil("peercert.der")),
            der_du_pem(autorite("serveur.pem")));
  EXPECT_EQ(lire_profil(connect_par(), "CPS", "UTC").size(), 20u);            // ...Z
  EXPECT_EQ(lire_profil(connect_par(), "CPS", "DateTime").size(), 25u);       // ...+01:00
  // Without a connection every operation says so.
  char t[8];
  int32_t n = 7;
  EXPECT_EQ(QelcomClient_Ecrire("x", 1), 1);
  EXPECT_EQ(QelcomClient_Attendre(0), 1);
  EXPECT_EQ(QelcomClient_Lire(t, sizeof t, &n), 1);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(QelcomClient_Fermer(), 1);
}

// Every server that is not the host's, or not verified, is refused: the connection stays closed.
TEST_F(OuvertureTls, CodesDesServeursRefuses) {
  struct Cas {
    const char* certificat;
    const char* cle;
    const char* racines;
    const char* hote;
    int code;
  };
  const Cas cas[] = {
      {"autre.pem", "autre.key", "ac.pem", "localhost", 8},          // another host's name
      {"sans_nom.pem", "sans_nom.key", "ac.pem", "localhost", 8},    // no name at all
      {"autre.pem", "autre.key", "ac.pem", "127.0.0.1", 8},          // an address it does not give
      {"serveur.pem", "serveur.key", "inconnue.pem", "localhost", 7},  // not our authority
      {"serveur_expire.pem", "serveur_expire.key", "ac.pem", "localhost", 7},
  };
  for (const Cas& c : cas) {
    ServeurTls serveur(autorite(c.certificat), autorite(c.cle));
    racines(autorite(c.racines));
    EXPECT_EQ(QelcomClient_Ouvrir(c.hote, serveur.port()), c.code) << c.certificat << " " << c.hote;
    EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
    // The transport's opening refuses them as well, during the handshake.
    QelcomClient_DefinirRacines(autorite(c.racines));
    EXPECT_EQ(QelcomClient_OuvrirSimple(c.hote, serveur.port()), 7) << c.certificat;
    EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
  }
  std::filesystem::remove(Chemin_DossierProfil("RootcertC.pem"));
  EXPECT_EQ(QelcomClient_Ouvrir("localhost", port_libre()), 1);
  racines(autorite("ac.pem"));
  EXPECT_EQ(QelcomClient_Ouvrir("localhost", port_libre()), 6);
}

// Bytes already deciphered count as data waiting: a record read in part is not waited for.
TEST_F(OuvertureTls, LesOctetsDejaDechiffresComptent) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"), {"-rev"});
  ASSERT_EQ(QelcomClient_Ouvrir("localhost", serveur.port()), 0);
  ASSERT_EQ(QelcomClient_Ecrire("abcdef\n", 7), 0);
  ASSERT_EQ(QelcomClient_Attendre(5), 1);
  std::string recu;
  char c = 0;
  int32_t n = 0;
  ASSERT_EQ(QelcomClient_Lire(&c, 1, &n), 0);
  recu += c;
  while (recu.find('\n') == std::string::npos && QelcomClient_Attendre(0) == 1 &&
         QelcomClient_Lire(&c, 1, &n) == 0)
    recu += c;
  EXPECT_EQ(recu, "fedcba\n");
  EXPECT_EQ(QelcomClient_Attendre(0), 0);  // nothing more: the wait times out
  QelcomClient_Fermer();
}

// A loopback HTTP proxy of one client: reads the request's header, answers as told, and when
// its answer opens the tunnel, relays both ways to the loopback port named by the request.
class ProxyEssai {
 public:
  explicit ProxyEssai(std::string reponse) : reponse_(std::move(reponse)) {
    ecoute_ = TcpServeur_Ouvrir(0);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  ~ProxyEssai() {
    fin_ = true;
    fil_.join();
    TcpServeur_Fermer(ecoute_);
  }
  int port() const { return port_; }
  std::string requete() {
    fin_ = true;
    if (fil_.joinable()) fil_.join();
    fil_ = std::thread([] {});
    return requete_;
  }

 private:
  void servir() {
    if (TcpServeur_AttendreClient(ecoute_, 10) != 1) return;
    const int client = TcpServeur_Accepter(ecoute_);
    char o = 0;
    while (requete_.find("\r\n\r\n") == std::string::npos && ::recv(client, &o, 1, 0) == 1)
      requete_ += o;
    ::send(client, reponse_.data(), reponse_.size(), MSG_NOSIGNAL);
    const std::size_t deux_points = requete_.find(':');
    const bool tunnel = reponse_.find(" 2") == 8 && reponse_.ends_with("\r\n\r\n");
    if (!tunnel || deux_points == std::string::npos) {
      ::close(client);
      return;
    }
    const int cible = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(requete_.c_str() + deux_points + 1)));
    if (::connect(cible, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p[2] = {{client, POLLIN, 0}, {cible, POLLIN, 0}};
      char tampon[4096];
      while (!fin_ && ::poll(p, 2, 50) >= 0) {
        bool ferme = false;
        for (int i = 0; i < 2; ++i) {
          if ((p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
          const ssize_t l = ::recv(p[i].fd, tampon, sizeof tampon, 0);
          if (l <= 0 || ::send(p[1 - i].fd, tampon, static_cast<std::size_t>(l), MSG_NOSIGNAL) != l)
            ferme = true;
        }
        if (ferme) break;
      }
    }
    ::close(cible);
    ::close(client);
  }

  std::string reponse_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> fin_{false};
  std::string requete_;
  std::thread fil_;
};

TEST_F(OuvertureTls, TunnelParLeProxy) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  const char* profil = Chemin_ProfilPrincipal();
  struct Cas {
    const char* reponse;
    int code;
  };
  const Cas cas[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 0},
      {"HTTP/1.0 200 OK\r\nProxy-Agent: essai\r\nVia: 1.1 essai\r\n\r\n", 0},
      {"HTTP/1.1 204 Tunnel\r\n\r\n", 0},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", 9},
      {"HTTP/1.1 200 Connection established\r\n", 9},  // the proxy hangs up mid-header
      {"SSH-2.0-essai\r\n\r\n", 9},
  };
  for (const Cas& c : cas) {
    ProxyEssai proxy(c.reponse);
    WritePrivateProfileString("Proxy", "Host", "127.0.0.1", profil);
    WritePrivateProfileString("Proxy", "Port", std::to_string(proxy.port()).c_str(), profil);
    const int r = QelcomClient_Ouvrir("localhost", serveur.port());
    EXPECT_EQ(r, c.code) << c.reponse;
    if (r == 0) {
      EXPECT_NE(demander_page().find("HTTP/1.0 200"), std::string::npos);
      QelcomClient_Fermer();
    }
    const std::string cible = "localhost:" + std::to_string(serveur.port());
    EXPECT_EQ(proxy.requete(), "CONNECT " + cible + " HTTP/1.1\r\nHost: " + cible + "\r\n\r\n");
  }
  WritePrivateProfileString("Proxy", nullptr, nullptr, profil);
}

TEST(ReponseProxy, StatutEtEntete) {
  struct Cas {
    const char* entete;
    int statut;
  };
  for (const Cas c : {Cas{"HTTP/1.1 200 Connection established\r\n\r\n", 200},
                      Cas{"HTTP/1.0 299\r\n\r\n", 299}, Cas{"HTTP/1.1 404 Not Found\r\n", 404},
                      Cas{"HTTP/2 200 OK\r\n", -1}, Cas{"HTTP/1.1 20 OK\r\n", -1},
                      Cas{"HTTP/1.1 2000 OK\r\n", -1}, Cas{"HTTP/1.1 099 x\r\n", -1},
                      Cas{"http/1.1 200 OK\r\n", -1}, Cas{"", -1}})
    EXPECT_EQ(Proxy_Statut(c.entete), c.statut) << c.entete;
  EXPECT_TRUE(Proxy_EnteteComplete("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"));
  EXPECT_TRUE(Proxy_EnteteComplete("HTTP/1.1 200 OK\n\n"));
  EXPECT_FALSE(Proxy_EnteteComplete("HTTP/1.1 200 OK\r\n"));
}

// The client key: a file's own key, or the card's for the context's certificate.
TEST_F(OuvertureTls, ChargementDeLaCleCliente) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, autorite("serveur.pem").c_str(), SSL_FILETYPE_PEM), 1);
  EXPECT_EQ(QelcomClient_ChargerCleClient(ctx, autorite("serveur.key").c_str(), 1), 1);
  EXPECT_EQ(QelcomClient_ChargerCleClient(ctx, autorite("serveur.key").c_str(), 3), 0);
  EXPECT_EQ(QelcomClient_ChargerCleClient(ctx, (essai_.dossier() / "absent.pem").c_str(), 1), 0);
  // A certificate without its key: the card's key, which the certificate's public key matches.
  EXPECT_EQ(QelcomClient_ChargerCleClient(ctx, autorite("serveur.pem").c_str(), 1), 1);
  EXPECT_EQ(SSL_CTX_check_private_key(ctx), 1);
  SSL_CTX_free(ctx);
}

// The revocation check answers; it never ends the process.
TEST_F(OuvertureTls, VerificationDeRevocation) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  ASSERT_EQ(QelcomClient_Ouvrir("localhost", serveur.port()), 0);
  const std::filesystem::path avant = std::filesystem::current_path();
  thelvane::test::DossierTemporaire travail;
  std::filesystem::current_path(travail.chemin());
  EXPECT_EQ(QelcomClient_VerifierCrl(QelcomClient_ConnexionCourante()), 1);  // no list here
  std::filesystem::copy_file(autorite("crl_etrangere.der"), travail / "servercrl.crl");
  EXPECT_EQ(QelcomClient_VerifierCrl(QelcomClient_ConnexionCourante()), 1);  // not our authority's
  QelcomClient_Fermer();
  ASSERT_EQ(QelcomClient_Ouvrir("localhost", serveur.port()), 0);
  std::filesystem::copy_file(autorite("crl.der"), travail / "servercrl.crl",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(QelcomClient_VerifierCrl(QelcomClient_ConnexionCourante()), 0);
  EXPECT_EQ(QelcomClient_VerifierCrl(nullptr), 1);
  std::filesystem::current_path(avant);
  QelcomClient_Fermer();
}

// Without a signer installed, the card key signs nothing.
TEST(CleCarte, SansSignataireRienNEstSigne) {
  uint8_t d[32] = {};
  uint8_t sig[260];
  unsigned n = 0;
  EXPECT_EQ(CleCarte_RSA_sign(NID_sha256, d, 32, sig, &n, nullptr), 0);
}

}  // namespace
