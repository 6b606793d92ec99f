// The stand-in module on the reader rig: pcsc-lite's daemon with one virtual reader of
// vsmartcard's vpcd, the card simulator holding a CPS card in it, the module installed by
// tools/jeton_cps with "lecteurs = pcsc". Only one pcscd runs on a machine: these tests share
// the rig's lock and are skipped, saying why, where the daemon cannot run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "p11proxy_commun_test.h"

namespace p11proxy {
namespace {

using Horloge = std::chrono::steady_clock;

constexpr const char* PCSCD = "/usr/sbin/pcscd";
constexpr const char* PILOTE_VPCD = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr const char* SOCKET_PCSCD = "/run/pcscd/pcscd.comm";
constexpr const char* NOM_LECTEUR = "Thelvane Lecteur Simule 00 00";

bool processus_vivant(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool autre_pcscd() {
  std::ifstream f("/run/pcscd/pcscd.pid");
  pid_t pid = 0;
  return (f >> pid) && processus_vivant(pid);
}

bool port_libre(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool libre = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return libre;
}

int ports_libres() {
  std::mt19937 alea(static_cast<unsigned>(::getpid()) * 7u);
  for (int essai = 0; essai < 50; ++essai) {
    const int p = 36000 + static_cast<int>(alea() % 8000) * 2;
    if (port_libre(p) && port_libre(p + 1)) return p;
  }
  return 0;
}

pid_t lancer(const std::vector<std::string>& arguments, const std::string& journal) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

void arreter(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto fin = Horloge::now() + std::chrono::seconds(5);
  int etat = 0;
  while (::waitpid(pid, &etat, WNOHANG) == 0) {
    if (Horloge::now() >= fin) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &etat, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = 0;
}

template <typename Condition>
bool attendre(Condition condition) {
  const auto fin = Horloge::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (Horloge::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool carte_vue(bool presente) {
  SCARDCONTEXT c = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &c) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE e{};
  e.szReader = NOM_LECTEUR;
  e.dwCurrentState = SCARD_STATE_UNAWARE;
  const LONG r = SCardGetStatusChange(c, 0, &e, 1);
  SCardReleaseContext(c);
  return r == SCARD_S_SUCCESS && ((e.dwEventState & SCARD_STATE_PRESENT) != 0) == presente;
}

class BancP11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "pcscd needs root to create /run/pcscd";
    if (::access(PCSCD, X_OK) != 0 || ::access(PILOTE_VPCD, R_OK) != 0)
      GTEST_SKIP() << "pcscd or vsmartcard-vpcd is not installed (setup.sh installs them)";
    if (::access("/usr/bin/pkcs11-tool", X_OK) != 0) GTEST_SKIP() << "opensc is not installed (setup.sh)";
    if (autre_pcscd()) GTEST_SKIP() << "another pcscd is running on this machine";
    ::mkdir("/run/pcscd", 0755);
    port_ = ports_libres();
    ASSERT_NE(port_, 0) << "no two free ports";
    const std::string conf = dossier_ / "reader.conf";
    thelvane::test::ecrire_fichier(conf, "FRIENDLYNAME \"Thelvane Lecteur Simule\"\nDEVICENAME /dev/null:" +
                                             std::to_string(port_) + "\nLIBPATH " + PILOTE_VPCD +
                                             "\nCHANNELID " + std::to_string(port_) + "\n");
    pcscd_ = lancer({PCSCD, "-f", "-c", conf}, dossier_ / "pcscd.log");
    ASSERT_TRUE(attendre([] { return ::access(SOCKET_PCSCD, F_OK) == 0; })) << "pcscd did not start";
    cardsim_ = lancer({std::string(BANC_SORTIES) + "/bin/cardsim", "--port", std::to_string(port_), "--modele",
                       std::string(CARTES_SIMULEES) + "/cps.modele"},
                      dossier_ / "cardsim.log");
    ASSERT_TRUE(attendre([] { return carte_vue(true); })) << "the simulated card was not seen";
  }
  void TearDown() override {
    arreter(cardsim_);
    arreter(pcscd_);
  }

  thelvane::test::DossierTemporaire dossier_;
  int port_ = 0;
  pid_t pcscd_ = 0;
  pid_t cardsim_ = 0;
};

TEST_F(BancP11, Pkcs11ToolVoitLeLecteurSimuleEtPlusDeJetonApresLeRetrait) {
  // The token set up and the module installed as the tool does it for a system root.
  const std::string racine = dossier_ / "racine";
  std::string sortie;
  ASSERT_TRUE(essai::creer_jeton(dossier_ / "jeton", &sortie,
                                 "--installer " + essai::entre_apostrophes(racine) + " " P11PROXY_MODULE +
                                     " --conf 'lecteurs = pcsc' --conf 'atr = 3B 3D 11 00 80'"))
      << sortie;
  const std::string module = racine + "/usr/local/lib/libcps3_pkcs11_osx.dylib";
  ASSERT_EQ(essai::pkcs11_tool(module, "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + NOM_LECTEUR), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("token label        : CPS"), std::string::npos) << sortie;

  ::kill(cardsim_, SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  ASSERT_EQ(essai::pkcs11_tool(module, "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + NOM_LECTEUR), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("token label"), std::string::npos) << sortie;

  // The card back: the token again, and the holder's code opens it.
  ::kill(cardsim_, SIGUSR2);
  ASSERT_TRUE(attendre([] { return carte_vue(true); }));
  ASSERT_EQ(essai::pkcs11_tool(module, "--login --pin 1234 -O", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find("Certificat de Signature CPS"), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("CPS_PRIV_SIG"), std::string::npos) << sortie;
}

}  // namespace
}  // namespace p11proxy
