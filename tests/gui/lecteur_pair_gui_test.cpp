// The window program's CPS card watch through a reader peer: with `Accept_APIKW` on, the watch
// (on the main thread, once a second) reads the card's serial number in the peer's profile over
// the peer's connection to the TCP command server, while the server's loop keeps polling its
// clients on the worker thread. The peer here is a loopback client of the test that announces
// itself with "READER://" and answers as a workstation's relay does, at once and after half a
// second. Every answer must reach the watch: with `After_remove_Close` on, one lost answer
// reads as a withdrawn card and closes the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "essai_fenetre.h"
#include "module_pkcs11_essai.h"
#include "protocole_apikw.h"

namespace thelvane::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kFin = "\r\n.\r\n";
constexpr std::string_view kSerie = "SERIE4711";

// The reader peer: one connection to the command server, messages ended by "\r\n.\r\n".
class PairLecteur {
 public:
  // Connects to the program's server, trying again while it does not listen yet.
  bool connecter(int port, std::chrono::seconds delai) {
    for (auto fin = std::chrono::steady_clock::now() + delai;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(200ms)) {
      socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (::connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      ::close(socket_);
      socket_ = -1;
    }
    return false;
  }
  ~PairLecteur() {
    if (socket_ >= 0) ::close(socket_);
  }
  void envoyer(std::string_view octets) {
    ASSERT_EQ(::send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(octets.size()));
  }
  // The next message without its end marker; none when nothing whole came within the delay or
  // the connection closed (`ferme` then says so).
  std::optional<std::string> message(std::chrono::milliseconds delai) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    for (;;) {
      if (const std::size_t f = recu_.find(kFin); f != std::string::npos) {
        std::string m = recu_.substr(0, f);
        recu_.erase(0, f + kFin.size());
        return m;
      }
      const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
          fin - std::chrono::steady_clock::now());
      pollfd p{socket_, POLLIN, 0};
      if (reste.count() <= 0 || ::poll(&p, 1, static_cast<int>(reste.count())) <= 0)
        return std::nullopt;
      char tampon[4096];
      const ssize_t n = ::recv(socket_, tampon, sizeof tampon, 0);
      if (n <= 0) {
        ferme = true;
        return std::nullopt;
      }
      recu_.append(tampon, static_cast<std::size_t>(n));
    }
  }
  bool ferme = false;

 private:
  int socket_ = -1;
  std::string recu_;
};

// The relay's answer to a profile read: the value's length, then the value and its zero byte.
std::string reponse_serie() {
  const std::string valeur = std::string(kSerie) + '\0';
  const std::string n = std::to_string(kSerie.size());
  const std::vector<ChampApiKW> g2{ChampApiKW::texte(n), ChampApiKW(valeur.data(), valeur.size())};
  return ApiKW_Reponse(kApiKWLireProfil, static_cast<uint16_t>(kSerie.size()), &g2);
}

class LecteurPairFenetre : public EssaiFenetre {};

TEST_F(LecteurPairFenetre, LaSurveillanceLitLeNumeroDeSerieDuPairSansEnPerdre) {
  for (const char* d : {"lib", "travail", "mgc", "Interf"})
    fs::create_directories(dossier_->chemin(d));
  installer_kobosx(*dossier_);
  installer_module_pkcs11(dossier_->chemin("racine"));
  const int port = port_libre();
  dossier_->profil(
      "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\nServeur_port=" +
      std::to_string(port) +
      "\r\nMode_auto_Capture=O\r\nAfter_remove_Close=O\r\n"
      "[R\xE9pertoires]\r\nInterface=" + dossier_->chemin("Interf") +
      "\r\n[Terminal]\r\nAnalyse=O\r\n"
      "[KORUM-Orbile]\r\nAccept_APIKW=O\r\n");
  lancer();
  PairLecteur pair;
  ASSERT_TRUE(pair.connecter(port, 60s)) << sortie_programme();
  pair.envoyer("READER://POSTE2[1]\r\n.\r\n");

  // Answers at once, then after half a second: each phase about half a minute.
  struct Phase {
    std::chrono::milliseconds retard;
    std::chrono::seconds duree;
  };
  int lectures = 0;
  std::vector<std::string> autres;  // every message of the program other than a profile read
  for (const Phase phase : {Phase{0ms, 25s}, Phase{500ms, 30s}}) {
    SCOPED_TRACE(testing::Message() << "answers after " << phase.retard.count() << " ms");
    int lectures_phase = 0;
    for (auto fin = std::chrono::steady_clock::now() + phase.duree;
         std::chrono::steady_clock::now() < fin && !pair.ferme;) {
      const std::optional<std::string> m = pair.message(1s);
      if (!m) continue;
      const std::string_view prefixe = "APIKW://";
      if (!m->starts_with(prefixe)) {
        autres.push_back(*m);
        continue;
      }
      const auto* record = reinterpret_cast<const uint8_t*>(m->data()) + prefixe.size();
      const int32_t fonction = Requete_NumeroFonction(record, m->size() - prefixe.size());
      RecordApiKW r;
      if (fonction != kApiKWLireProfil || !r.lire(record, m->size() - prefixe.size()) ||
          r.texte(2, 1, 31) != "PS" || r.texte(2, 2, 63) != "Num\xE9ro_s\xE9rie" ||
          r.texte(2, 3, 127) != "Thelvane.ini" || r.texte(2, 4, 31) != "Base") {
        autres.push_back("fonction " + std::to_string(fonction) + ": " + *m);
        pair.envoyer(ApiKW_Refus());
        continue;
      }
      std::this_thread::sleep_for(phase.retard);
      pair.envoyer(reponse_serie());
      ++lectures_phase;
    }
    // The watch reads once a second, and no sooner than its last answer came.
    EXPECT_GE(lectures_phase, phase.retard.count() == 0 ? 12 : 10);
    lectures += lectures_phase;
  }
  EXPECT_FALSE(pair.ferme) << "the program closed the peer's connection";
  EXPECT_EQ(programme_.attendre_fin(0ms), -1) << "the program ended\n" << sortie_programme();
  // Nothing but the watch's reads came: in particular no answer to an answer taken for a
  // request ("KO/Syntaxe de la commande incorrecte").
  EXPECT_TRUE(autres.empty()) << autres.front();
  const std::string analyse = contenu_ou_vide(dossier_->chemin("Analyse.txt"));
  EXPECT_EQ(analyse.find("reponse tardive ecartee"), std::string::npos);
  EXPECT_GE(lectures, 22) << sortie_programme() << "\n" << analyse.substr(0, 4000);
}

}  // namespace
}  // namespace thelvane::test::gui
