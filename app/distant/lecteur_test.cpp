// Both ends of the remote reader protocol on loopback: this process's relay serves its own
// reader peer with the test kobosx, and fake peers answer what a relay would not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "client_tls.h"
#include "code_porteur.h"
#include "cp1252.h"
#include "distant.h"
#include "fenetres_texte.h"
#include "kobosx_essai_test.h"
#include "lecteur_pair.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_lecteur.h"
#include "service_lecteur.h"
#include "sockets_tcp.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::KobosxEssai;

namespace {

// Rebuilds the trace window as one string, line by line, skipping a line whose read answers a
// negative value. Each line gets its "\n" back, which lets a test check what ends a line, as
// SansPairEnregistre does with "sur \n".
std::string texte_trace() {
  std::string t;
  const int32_t n = Fen_NombreLignes(Fen_Trace());
  for (int32_t i = 0; i < n; ++i) {
    char ligne[4096];
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) >= 0) t += std::string(ligne) + "\n";
  }
  return t;
}

// Appends to m until it ends with the five bytes "\r\n.\r\n", so m should come in empty. The wait
// applies to each receive, not to the whole message. A timeout, an error or a closed connection
// answers false, with whatever had arrived still in m. Bytes past a marker stay in m too, so the
// tests read one answer before asking for the next.
bool lire_message(int s, std::string& m, int ms = 5000) {
  char tampon[4096];
  while (m.size() < 5 || m.compare(m.size() - 5, 5, "\r\n.\r\n") != 0) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
    if (n <= 0) return false;
    m.append(tampon, static_cast<std::size_t>(n));
  }
  return true;
}

// Number of times the code prompt was called, set back to 0 by SetUp. It tells a code typed on the
// reader workstation from one that came in the request.
int g_saisies = 0;
// Takes the place of the code dialog and accepts at once with 4321. That value differs from the
// "1234" sent in a request, so the trace can be searched for each of them separately.
int32_t saisie(const DialogueCodePorteur&, int32_t* valeur) {
  ++g_saisies;
  *valeur = 4321;
  return 1;
}

// Resource names of the reader workstation. They differ from the "X" and "Y" the requests carry,
// so the journal shows which names reached the card call.
void ressource_ps(char* nom, uint32_t taille) { std::snprintf(nom, taille, "PS_LOCAL"); }
void ressource_lecteur(char* nom, uint32_t taille) { std::snprintf(nom, taille, "LEC_LOCAL"); }

// Puts both ends of the protocol in one process: Dist_ServirLecteur runs in relais_ and answers
// over loopback, while the test thread sends requests through pair_, the accepted end. Tests that
// need no real relay skip relier() and register a fake peer, or none, on the same set-up.
class Lecteur : public ::testing::Test {
 protected:
  // Installs the services and the prompt before a relay can start, and keeps the former ones for
  // TearDown. The scale of 10 turns each second of a peer wait into 10 ms, so a test of a missing
  // answer stays short.
  void SetUp() override {
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    Distant_Installer();
    Fen_Ouvrir(Fen_Trace());
    Fen_Vider(Fen_Trace());
    Fen_ActiverTexte(Fen_Trace(), 1);
    Lecteur_DefinirEchellePourTests(10);
    QelcomClient_ReinitialiserPourTests();
    ServicesLecteurServi s;
    s.lire_ressource_ps = ressource_ps;
    s.lire_ressource_lecteur = ressource_lecteur;
    // The servers' rule is the application's (app/core): here only the profile engine's own.
    s.ecriture_admise = [](const std::string& section, const std::string& cle,
                           const std::string& valeur, const std::string&) {
      return Ini_CleEcrivable(section, cle, valeur);
    };
    // Keys ending in "Enc2" count as secret: ProfilsDuPosteLecteur stores "MotEnc2" in the profile
    // and still expects a peer's read of it to answer 0.
    s.cle_secrete = [](const std::string& cle) { return cle.ends_with("Enc2"); };
    services_avant_ = Servir_DefinirServices(s);
    saisie_avant_ = CodePorteur_DefinirSaisie(saisie);
    g_saisies = 0;
  }
  // The relay is stopped first because its thread uses the services and the prompt; they are put
  // back only once that thread has been joined.
  void TearDown() override {
    arreter();
    Lecteur_ClientChange(-1);
    Lecteur_DefinirEchellePourTests(0);
    Servir_DefinirServices(services_avant_);
    CodePorteur_DefinirSaisie(saisie_avant_);
    Pont_DefinirRoutesDistantes({});
    QelcomClient_ReinitialiserPourTests();
  }

  // Writes one key of the main profile. The section name has an accented letter, so it is
  // converted to Windows-1252 before it is used.
  static void parametre(const char* c, const char* v) {
    WritePrivateProfileString("Paramètres"_w1252.c_str(), c, v, Chemin_ProfilPrincipal());
  }

  // This process's relay connected to a listening socket of the test, registered as the peer.
  void relier() {
    // Port 0 lets the system choose a free port; getsockname reads it back so that it can be
    // written as QelcomClient_Port before the relay starts.
    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &n);
    parametre("Application_QelcomClient", "none");
    parametre("QelcomClient_Host", "127.0.0.1");
    parametre("QelcomClient_Port", std::to_string(ntohs(a.sin_port)).c_str());
    parametre("QelcomClient_Period", "1");
    parametre("Instance_identificateur", "POSTE2");
    WritePrivateProfileString("PS", "Situation", "1", Chemin_ProfilPrincipal());
    // The relay runs in its own thread because the test thread must accept its connection and
    // later wait for its answers. Its result goes to fin_relais_ when it ends.
    relais_ = std::thread([this] { fin_relais_ = Dist_ServirLecteur(0); });
    ASSERT_EQ(TcpServeur_AttendreClient(ecoute, 5), 1);
    pair_ = TcpServeur_Accepter(ecoute);
    TcpServeur_Fermer(ecoute);
    ASSERT_GE(pair_, 0);
    std::string annonce;
    // The announcement has to be taken off the stream before the socket is registered; left there,
    // it would come ahead of the answer to the first request.
    ASSERT_TRUE(lire_message(pair_, annonce));
    EXPECT_EQ(annonce, "READER://POSTE2[1]\r\n.\r\n");
    Lecteur_Enregistrer(pair_, "POSTE2[1]");
  }
  // Can be called after a test has joined the relay itself, or when none was started: only a
  // joinable thread is stopped. The stop is requested first, then the shutdown ends the connection
  // from the peer's side, and the descriptor is closed only after the join. Setting pair_ to -1
  // keeps a second call from closing it again.
  void arreter() {
    if (relais_.joinable()) {
      Dist_ArreterRelais();
      if (pair_ >= 0) ::shutdown(pair_, SHUT_RDWR);
      relais_.join();
    }
    if (pair_ >= 0) ::close(pair_);
    pair_ = -1;
  }

  KobosxEssai essai_;
  std::thread relais_;
  // Starts at -1 so that the 0 of a relay that ended by itself can be told from one still running;
  // atomic because the relay's thread writes it.
  std::atomic<int32_t> fin_relais_{-1};
  int pair_ = -1;
  ServicesLecteurServi services_avant_;
  SaisieCodePorteur_Fonction saisie_avant_ = nullptr;
};

// The configuration is read once by a direct call and once through the relay, and both must match
// byte for byte. Each zone handed out by a call is released with Appel_KOB_LibererZoneMem.
TEST_F(Lecteur, LeRelaisSertLaConfigurationEtLesZones) {
  relier();
  uint8_t* locale = nullptr;
  uint64_t taille_locale = 0;
  ASSERT_EQ(Appel_KOB_LireConfig(&locale, &taille_locale), 0);
  uint8_t* s = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(Lecteur_LireConfig(&s, &t), 0);
  ASSERT_EQ(t, taille_locale);
  EXPECT_EQ(std::memcmp(s, locale, t), 0);
  Appel_KOB_LibererZoneMem(s);
  Appel_KOB_LibererZoneMem(locale);

  // A formatted-invoice answer with a warning keeps its 900 bytes.
  essai_.definir_statut("KOB_FormaterFactures", 0x0A01);
  // 896 bytes, to which the test kobosx adds the four of "FMT:", giving the 900 expected below.
  const std::string zone(896, 'f');
  EXPECT_EQ(Lecteur_FormaterFactures('1', '3', 'D', reinterpret_cast<const uint8_t*>(zone.data()),
                                     zone.size(), &s, &t),
            0x0A01);
  ASSERT_EQ(t, 900u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s), t), "FMT:" + zone);
  Appel_KOB_LibererZoneMem(s);
  // Any other function carries its output only with result 0.
  essai_.definir_statut("KOB_FormaterFichier", 0x0A01);
  // s still holds the address released above and t still holds 900. Clearing s keeps the old
  // address out of the check, while t must be brought back to 0 by the call itself.
  s = nullptr;
  EXPECT_EQ(Lecteur_FormaterFichier(reinterpret_cast<const uint8_t*>("ab"), 2, &s, &t), 0x0A01);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(t, 0u);

  // The lot is passed by address, with its size, and points at a string literal, so only the
  // output s is released afterwards.
  uint8_t* lot = reinterpret_cast<uint8_t*>(const_cast<char*>("LOTZ"));
  uint64_t n = 4;
  EXPECT_EQ(Lecteur_FormaterLot(1, &lot, &n, nullptr, &s, &t), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s), t), "LOT:LOTZ");
  Appel_KOB_LibererZoneMem(s);
  EXPECT_NE(essai_.journal().find("KOB_FormaterLot 1"), std::string::npos);
}

TEST_F(Lecteur, CodePorteurSaisiSurLePosteLecteurEtJamaisTrace) {
  relier();
  uint8_t* s = nullptr;
  uint64_t t = 0;
  // Function 1: a code beginning with "D" is typed on the reader workstation.
  EXPECT_EQ(Lecteur_LireCartePS("X", "Y", "D", &s, &t), 0);
  // One prompt for the card reading. The count must still be 1 after the signature below, which
  // shows that a "D" code does not open the prompt there.
  EXPECT_EQ(g_saisies, 1);
  Appel_KOB_LibererZoneMem(s);
  // The request named "X" and "Y", yet the journal shows the names given by the two resource
  // services: the reader workstation uses its own.
  EXPECT_NE(essai_.journal().find("KOB_LireCartePS PS_LOCAL LEC_LOCAL"), std::string::npos);
  // Function 33: it reaches the card-system call unchanged.
  EXPECT_EQ(Lecteur_SignerFactureCPS("X", "Y", "D", '1', reinterpret_cast<const uint8_t*>("F"), 1, &s, &t), 0);
  EXPECT_EQ(g_saisies, 1);
  Appel_KOB_LibererZoneMem(s);
  EXPECT_EQ(Lecteur_LireDroitsOrbile("X", "Y", "1234", "20240311", &s, &t), 0);
  Appel_KOB_LibererZoneMem(s);
  // Read after the three calls, so it covers the typed 4321 and the 1234 sent in the rights
  // request. Both must be absent, and the masked form shows that the code's line was traced all
  // the same.
  const std::string trace = texte_trace();
  EXPECT_NE(trace.find("Code porteur : ****"), std::string::npos);
  EXPECT_EQ(trace.find("1234"), std::string::npos);
  EXPECT_EQ(trace.find("4321"), std::string::npos);
  EXPECT_NE(trace.find("Connexion reader OK sur POSTE2[1]"), std::string::npos);
}

TEST_F(Lecteur, ProfilsDuPosteLecteur) {
  relier();
  const std::string base = essai_.dossier() / "base";
  std::filesystem::create_directories(base);
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "Base", base.c_str(), Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Numéro_série"_w1252.c_str(), "SERIE42", Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "MotEnc2", "secret", Chemin_ProfilPrincipal());
  WritePrivateProfileString(nullptr, nullptr, nullptr, Chemin_ProfilPrincipal());

  // Directories are named by their key in "Répertoires", here "Base", and not by a path. The write
  // answers 0 for success, while the read answers the length of the value: 6 for "valeur", 7 for
  // "SERIE42".
  EXPECT_EQ(Lecteur_WritePrivateProfileString("S", "K", "valeur", "f.ini", "Base"), 0);
  char v[32] = "inchange";
  EXPECT_EQ(Lecteur_GetPrivateProfileString("S", "K", "", v, sizeof v, "f.ini", "Base"), 6);
  EXPECT_STREQ(v, "valeur");
  // The call with three null arguments flushes the profile, which is needed before the file is
  // read straight from the disk.
  WritePrivateProfileString(nullptr, nullptr, nullptr, (base + "/f.ini").c_str());
  EXPECT_NE(thelvane::test::lire_fichier(base + "/f.ini").find("K=valeur"), std::string::npos);

  // "Base" and "Thelvane.ini": the reader's own profile for a read, a file of "Base" for a write.
  EXPECT_EQ(Lecteur_GetPrivateProfileString("PS", "Numéro_série"_w1252.c_str(), "", v, 32,
                                            "Thelvane.ini", "Base"),
            7);
  EXPECT_STREQ(v, "SERIE42");
  EXPECT_EQ(Lecteur_WritePrivateProfileString("PS", "Z", "1", "Thelvane.ini", "Base"), 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, (base + "/Thelvane.ini").c_str());
  EXPECT_TRUE(thelvane::test::existe(base + "/Thelvane.ini"));

  // Missing key, scrambled key, names outside: 0 and the buffer untouched.
  std::strcpy(v, "inchange");
  EXPECT_EQ(Lecteur_GetPrivateProfileString("S", "Absente", "", v, sizeof v, "f.ini", "Base"), 0);
  EXPECT_EQ(Lecteur_GetPrivateProfileString("PS", "MotEnc2", "", v, sizeof v, "Thelvane.ini", "Base"), 0);
  EXPECT_STREQ(v, "inchange");
  struct Refus {
    const char* fichier;
    const char* repertoire;
  };
  // In turn: a file name that climbs out, one with a subfolder, a path in place of a directory
  // name, a name with no key in "Répertoires", and ".." alone as the file. Each is tried for
  // writing and for reading.
  for (const Refus r : {Refus{"../dehors.ini", "Base"}, Refus{"a/b.ini", "Base"},
                        Refus{"dehors.ini", "../base"}, Refus{"dehors.ini", "Inconnu"},
                        Refus{"..", "Base"}}) {
    // A write that wrote nothing answers its failure.
    EXPECT_EQ(Lecteur_WritePrivateProfileString("S", "K", "v", r.fichier, r.repertoire), 1);
    EXPECT_EQ(Lecteur_GetPrivateProfileString("S", "K", "", v, sizeof v, r.fichier, r.repertoire), 0)
        << r.fichier << " " << r.repertoire;
  }
  // Flushed before looking at the disk, so that a write still held in memory could not pass for a
  // refused one.
  WritePrivateProfileString(nullptr, nullptr, nullptr, Chemin_ProfilPrincipal());
  EXPECT_FALSE(thelvane::test::existe(essai_.dossier() / "dehors.ini"));
  EXPECT_FALSE(thelvane::test::existe(base + "/a"));
  // A link out of the directory is refused too.
  std::filesystem::create_symlink(essai_.dossier() / "cible.ini", base + "/lien.ini");
  // The target really holds K=dehors, so a read that followed the link would answer 6; the 0 below
  // comes from the refusal and not from a missing key.
  thelvane::test::ecrire_fichier(essai_.dossier() / "cible.ini", "[S]\r\nK=dehors\r\n");
  EXPECT_EQ(Lecteur_GetPrivateProfileString("S", "K", "", v, sizeof v, "lien.ini", "Base"), 0);
}

TEST_F(Lecteur, LeRelaisRefuseLesFonctionsSansServiceEtSArreteSurUnAutreMessage) {
  relier();
  // The three requests go over the same connection, so each refusal must also leave the relay
  // serving.
  for (int fonction : {8, 20, 40}) {
    const std::string r = ApiKW_Requete(fonction, {}, false);
    ASSERT_EQ(::send(pair_, r.data(), r.size(), 0), static_cast<ssize_t>(r.size()));
    std::string reponse;
    ASSERT_TRUE(lire_message(pair_, reponse));
    EXPECT_EQ(reponse, "KO/Code fonction incorrect\r\n.\r\n") << fonction;
  }
  // Short messages are ignored; a message that is not a request ends the relay.
  const std::string court = "APIKW\r\n.\r\n";
  ::send(pair_, court.data(), court.size(), 0);
  const std::string autre = "HELLO://rien\r\n.\r\n";
  ::send(pair_, autre.data(), autre.size(), 0);
  // Joined without Dist_ArreterRelais: the relay has to end because of the message alone, or the
  // test would wait here. TearDown then finds nothing to join and just closes the socket.
  relais_.join();
  EXPECT_EQ(fin_relais_, 0);
}

// The terminal and card requests go to their handlers; a peer on this machine is authenticated,
// so a signature request reaches the card side (which has no session here).
TEST_F(Lecteur, LeRelaisSertLesDemandesDuTerminalEtDeLaCarte) {
  thelvane::test::DossierTemporaire reponses;
  // The test kobosx takes its output from this file, so "IDENT" in the expected answer shows that
  // the bytes went through the handler. The field before it holds 5, the same number as the bytes
  // of "IDENT".
  thelvane::test::ecrire_fichier(reponses / "KOB_IdentifierTLA.zone", "IDENT");
  essai_.reponses(reponses.chemin());
  relier();
  struct Cas {
    std::string requete;
    std::string reponse;
  };
  const std::vector<ChampApiKW> identification{ChampApiKW::texte("5"), ChampApiKW::texte("IDENT")};
  // The failed signature still answers with its two fields, both empty, next to the result 0xA00E.
  const std::vector<ChampApiKW> vides{ChampApiKW(), ChampApiKW()};
  const Cas cas[] = {
      {ApiKW_Requete(11, {ChampApiKW::texte("KW140200")}, true),
       ApiKW_Reponse(11, 0, &identification)},
      {ApiKW_Requete(28, {ChampApiKW::texte("1"), ChampApiKW::texte("1"), ChampApiKW::texte("x")},
                     true),
       ApiKW_Reponse(28, 0xA00E, &vides)},
  };
  for (const Cas& c : cas) {
    ASSERT_EQ(::send(pair_, c.requete.data(), c.requete.size(), 0),
              static_cast<ssize_t>(c.requete.size()));
    std::string reponse;
    ASSERT_TRUE(lire_message(pair_, reponse));
    EXPECT_EQ(reponse, c.reponse);
  }
  // The request carried just "KW140200"; LEC_LOCAL was added on the reader's side by its resource
  // service.
  EXPECT_NE(essai_.journal().find("KOB_IdentifierTLA LEC_LOCAL KW140200"), std::string::npos);
}

// Fake peers: what the requesting side does with answers a relay would not give.
class PairFactice {
 public:
  // Serves one exchange: the thread reads a request up to its end marker, sends the prepared
  // answer unless told to stay mute, and keeps the request. The answer is captured by copy because
  // the thread outlives the constructor's arguments.
  explicit PairFactice(std::string reponse, bool repondre = true) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd_);
    fil_ = std::thread([this, reponse, repondre] {
      std::string requete;
      if (lire_message(fd_[1], requete) && repondre)
        ::send(fd_[1], reponse.data(), reponse.size(), 0);
      requete_ = requete;
    });
    Lecteur_Enregistrer(fd_[0], "factice");
  }
  // The shutdown wakes a thread still waiting for a request. The join comes before the descriptors
  // are closed, since the thread uses fd_[1].
  ~PairFactice() {
    ::shutdown(fd_[0], SHUT_RDWR);
    fil_.join();
    Lecteur_ClientChange(-1);
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  // Joins the thread before reading requete_, which it writes without a lock. Closing the sending
  // side first ends its wait if no request came. An empty thread takes its place because the
  // destructor joins again, and joining a thread that is not joinable throws.
  std::string requete() {
    ::shutdown(fd_[0], SHUT_WR);
    fil_.join();
    fil_ = std::thread([] {});
    return requete_;
  }

 private:
  int fd_[2] = {-1, -1};
  std::thread fil_;
  std::string requete_;
};

TEST_F(Lecteur, ReponsesParticulieres) {
  uint8_t* s = nullptr;
  uint64_t t = 0;
  {
    // No answer within the function's wait (5 "seconds" of 10 ms): 1024, no prompt.
    PairFactice muet("", false);
    // Twelve digits and the terminator. The text put in beforehand must survive, since a call
    // without an answer leaves the caller's buffer alone.
    char date[13] = "inchange";
    EXPECT_EQ(Lecteur_LireDateLecteur("R", date), kLecteurPasDeReponse);
    EXPECT_STREQ(date, "inchange");
  }
  {
    // An answer with no result field is read differently by function: the lot formatting below
    // fails with 1, while the file formatting in the next block gives 0 and no output.
    PairFactice vide("OK/\r\n.\r\n");
    uint8_t* z = nullptr;
    uint64_t n = 0;
    EXPECT_EQ(Lecteur_FormaterLot(1, &z, &n, nullptr, &s, &t), 1);
  }
  {
    PairFactice vide("OK/\r\n.\r\n");
    EXPECT_EQ(Lecteur_FormaterFichier(nullptr, 0, &s, &t), 0);
    EXPECT_EQ(s, nullptr);
  }
  {
    // A "KO/" refusal becomes result 1 for the caller, whatever its text.
    PairFactice refus("KO/Code fonction incorrect\r\n.\r\n");
    EXPECT_EQ(Lecteur_SignerLotCPS("", "", "D", '1', 1, reinterpret_cast<const uint8_t*>("z"), 1,
                                   nullptr, &s, &t),
              1);
  }
  {
    // The wrappers take the peer route when Accept_APIKW is "O".
    WritePrivateProfileString("KORUM-Orbile", "Accept_APIKW", "O", Chemin_ProfilPrincipal());
    const std::vector<ChampApiKW> g2{ChampApiKW::texte("201712312359")};
    PairFactice date(ApiKW_Reponse(9, 0, &g2));
    char d[13] = {};
    EXPECT_EQ(Appel_KOB_LireDateLecteur("R", d), 0);
    EXPECT_STREQ(d, "201712312359");
    // The expected request has no field at all: the reader name "R" given to the wrapper does not
    // travel to the peer.
    EXPECT_EQ(date.requete(), ApiKW_Requete(9, {}, false));
    WritePrivateProfileString("KORUM-Orbile", "Accept_APIKW", "N", Chemin_ProfilPrincipal());
  }
}

// With the registration cleared, a card call answers 1 and a profile read 0, each at once. The
// trace line has nothing after "sur " because there is no peer name to show.
TEST_F(Lecteur, SansPairEnregistre) {
  Lecteur_ClientChange(-1);
  uint8_t* s = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(Lecteur_LireCartePS("", "", "", &s, &t), 1);
  char v[8] = "x";
  EXPECT_EQ(Lecteur_GetPrivateProfileString("PS", "K", "", v, 8, "Thelvane.ini", "Base"), 0);
  EXPECT_NE(texte_trace().find("Connexion reader KO sur \n"), std::string::npos);
}

// A write request without its value stores "null"; the answer goes through the relay's send
// slot.
std::string g_envoye;
// Stands in the send slot and keeps the bytes of the last send, answering 0 as a send that
// succeeded. It lets a handler be called directly, with no relay or socket.
uint16_t capter(const void* o, int64_t n) {
  g_envoye.assign(static_cast<const char*>(o), static_cast<std::size_t>(n));
  return 0;
}

TEST_F(Lecteur, EcritureSansValeur) {
  const std::string base = essai_.dossier() / "base";
  std::filesystem::create_directories(base);
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "Base", base.c_str(), Chemin_ProfilPrincipal());
  // The whole table is copied before one slot is replaced, and put back right after the call, so
  // later tests find the real sender.
  const auto avant = TcpClient_TableFlux;
  TcpClient_TableFlux.envoyer = capter;
  const std::string r = ApiKW_Requete(25, {ChampApiKW::texte("S"), ChampApiKW::texte("K"),
                                           ChampApiKW::texte("g.ini"), ChampApiKW::texte("Base")},
                                      true);
  // The handler is given the request without its first 8 bytes and without the 5 of the end
  // marker, hence 8 added to the address and 13 taken off the size.
  Servir_WritePrivateProfileString(reinterpret_cast<const uint8_t*>(r.data()) + 8, r.size() - 13);
  TcpClient_TableFlux = avant;
  EXPECT_EQ(g_envoye, ApiKW_Reponse(25, 0, nullptr));
  char v[16] = {};
  GetPrivateProfileString("S", "K", "", v, sizeof v, (base + "/g.ini").c_str());
  EXPECT_STREQ(v, "null");
}

}  // namespace

// A peer's write stays one line of its section: a section, key or value holding a line break,
// or a key holding "=", would write other keys (a scrambled setting, or one a relay's list does
// not allow) and is refused; the answer says so (1).
TEST_F(Lecteur, EcritureSurPlusieursLignesRefusee) {
  const std::string base = essai_.dossier() / "base";
  std::filesystem::create_directories(base);
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "Base", base.c_str(), Chemin_ProfilPrincipal());
  struct Cas {
    const char* section;
    const char* cle;
    const char* valeur;
    const char* section_lue;  // where the smuggled key would land
    const char* cle_lue;
  };
  // One case for each way in: a value that opens a new section, a value with a bare "\n", a key
  // with a line break, a section that closes its own bracket, and a key holding "=".
  const Cas cas[] = {
      {"S", "K", "v\r\n[T]\r\nMotEnc2=x", "T", "MotEnc2"},
      {"S", "K", "v\nAutre=1", "S", "Autre"},
      {"S", "Autre=1\r\nK", "v", "S", "Autre"},
      {"T]\r\nAutre=1\r\n[S", "K", "v", "T", "Autre"},
      {"S", "MotEnc2=x", "v", "S", "MotEnc2"},
  };
  const auto avant = TcpClient_TableFlux;
  TcpClient_TableFlux.envoyer = capter;
  int i = 0;
  for (const Cas& c : cas) {
    // Each case has its own file, "l0.ini" to "l4.ini", so a key found below can come from that
    // case alone.
    const std::string fichier = "l" + std::to_string(i++) + ".ini";
    // The value field is built with an explicit length that includes the terminating zero, strlen
    // + 1, unlike the fields made with texte().
    const std::string r = ApiKW_Requete(
        25, {ChampApiKW::texte(c.section), ChampApiKW::texte(c.cle), ChampApiKW::texte(fichier),
             ChampApiKW::texte("Base"), ChampApiKW(c.valeur, std::strlen(c.valeur) + 1)},
        true);
    // Every case expects the same answer, so without this the answer of the case before could pass
    // for a handler that sent nothing.
    g_envoye.clear();
    Servir_WritePrivateProfileString(reinterpret_cast<const uint8_t*>(r.data()) + 8,
                                     r.size() - 13);
    // Nothing written: the write answers its failure.
    EXPECT_EQ(g_envoye, ApiKW_Reponse(25, 1, nullptr)) << fichier;
    char v[32] = {};
    // Looks for the key at the place where the text would have put it, not for "K": an empty
    // result shows that the injected line did not reach the file.
    GetPrivateProfileString(c.section_lue, c.cle_lue, "", v, sizeof v,
                            (base + "/" + fichier).c_str());
    EXPECT_STREQ(v, "") << fichier;
  }
  TcpClient_TableFlux = avant;
}
