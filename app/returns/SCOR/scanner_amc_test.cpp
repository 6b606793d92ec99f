// The complementary-insurer datamatrix read through the scanner station (command 849) against
// loopback stations: an answer in several parts is joined, the station's error is shown, a
// station that closes before the terminator ends the reading at once, and the data reach
// IDM_OB_AMC as "D<data>" with the command state restored.
#include "scanner_amc.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "fenetres_texte.h"
#include "fenetres_texte_essai_test.h"
#include "messages_postes.h"
#include "profils.h"
#include "relais_client_pair_test.h"
#include "scanner.h"
#include "services_pont.h"

namespace {

using thelvane::test::ActionPair;
using thelvane::test::PairScript;
namespace coq = thelvane::coquille;

constexpr int64_t kFenetre = 75;

// A station that takes one connection, reads the greeting, then sends `morceaux` one after the
// other, a pause between them so that they arrive as separate parts, and closes (at once when
// `fermer`, else once the client has closed).
class StationEnMorceaux {
 public:
  StationEnMorceaux(std::vector<std::string> morceaux, bool fermer)
      : ecoute_(thelvane::test::ecoute_locale(&port_)) {
    fil_ = std::thread([this, morceaux = std::move(morceaux), fermer] {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return;
      const int c = ::accept(ecoute_, nullptr, nullptr);
      if (c < 0) return;
      char tampon[64];
      std::size_t lus = 0;
      while (lus < 3) {
        const ssize_t n = ::recv(c, tampon, sizeof tampon, 0);
        if (n <= 0) break;
        lus += static_cast<std::size_t>(n);
      }
      for (std::size_t i = 0; i < morceaux.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::send(c, morceaux[i].data(), morceaux[i].size(), MSG_NOSIGNAL);
      }
      if (!fermer) {
        pollfd q{c, POLLIN, 0};
        while (::poll(&q, 1, 20000) > 0 && ::recv(c, tampon, sizeof tampon, 0) > 0) {
        }
      }
      ::close(c);
    });
  }
  ~StationEnMorceaux() {
    fil_.join();
    ::close(ecoute_);
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int ecoute_;
  std::thread fil_;
};

// The command state of the dispatcher, and what IDM_OB_AMC saw of it when it ran.
struct EtatVu {
  int32_t commande = 0;
  uint64_t mode = 0;
  std::string param;
};
EtatVu vu;
uint64_t mode_kob = 0;
uint64_t copie_actes = 0;
uint32_t interact = 0;
char param[1024];

class ScannerAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = coq::installer(&coquille_);
    ServicesPont pont{};
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    Fen_Ouvrir(kFenetre);
    parametre("Scanner_Host", "127.0.0.1");
    parametre("Scanner_Timeout", "30");
    Scanner_DefinirEtatCommande({&mode_kob, &interact, param, sizeof param});
    services_avant_ = Scanner_DefinirServices(
        {[]() { return copie_actes; }, [](uint64_t m) { copie_actes = m; }});
    messages_avant_ = Messages_DefinirGestionnaire([](int64_t, int32_t commande) {
      vu.commande = commande;
      vu.mode = mode_kob;
      vu.param = param;
      mode_kob = 0x55;  // what the command leaves behind
      copie_actes = 0x66;
      interact = 9;
    });
    vu = EtatVu{};
    mode_kob = 0x1001;
    copie_actes = 0x2002;
    interact = 1;
    std::snprintf(param, sizeof param, "%s", "avant");
  }
  void TearDown() override {
    Messages_DefinirGestionnaire(messages_avant_);
    Scanner_DefinirServices(services_avant_);
    Scanner_DefinirEtatCommande({});
    Fen_Fermer(kFenetre);
    Pont_DefinirServices(pont_avant_);
    coq::installer(avant_);
  }
  static void parametre(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionParametres(), cle, valeur, Chemin_ProfilPrincipal());
  }
  static void port(int p) { parametre("Scanner_Port", std::to_string(p).c_str()); }
  void etat_restaure() const {
    EXPECT_EQ(mode_kob, 0x1001u);
    EXPECT_EQ(copie_actes, 0x2002u);
    EXPECT_EQ(interact, 1u);
  }

  coq::CoquilleSansEcran coquille_;
  coq::Coquille* avant_ = nullptr;
  ServicesPont pont_avant_{};
  ServicesScanner services_avant_{};
  GestionnaireMessages messages_avant_ = nullptr;
};

TEST_F(ScannerAMC, answer_in_parts_is_joined_and_handed_to_the_AMC_command) {
  // The terminator itself split between two parts.
  StationEnMorceaux station({"OK/DM01", "23AB\r\n.", "\r\n"}, false);
  port(station.port());
  EXPECT_EQ(ScannerAMC_Acquerir(kFenetre), 1);
  EXPECT_EQ(vu.commande, 49);
  EXPECT_EQ(vu.mode, 0x8000000u);
  EXPECT_EQ(vu.param, "DDM0123AB");
  etat_restaure();
  EXPECT_TRUE(coquille_.dialogues().empty());
  const std::string trace = thelvane::test::texte_fenetre(kFenetre);
  EXPECT_NE(trace.find("R\xE9ponse:OK/DM0123AB"), std::string::npos) << trace;
}

TEST_F(ScannerAMC, station_error_refusal_and_closed_station_run_nothing) {
  struct Cas {
    const char* nom;
    std::vector<std::string> morceaux;
    std::string erreur;  // the error box's text, none when empty
  };
  const Cas cas[] = {
      {"station error", {"OK/ELecture impossible\r\n.\r\n"}, "Lecture impossible"},
      {"not OK", {"KO/rien\r\n.\r\n"}, ""},
      // Closed before the terminator: the reading ends at once, without the silence question
      // that a wait of Scanner_Timeout would have brought.
      {"closed early", {"OK/DM01"}, ""},
      {"closed at once", {}, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    coquille_.ajouter_reponse(coq::kReponseNon);  // a question, were one asked, gives up
    const std::size_t avant = coquille_.dialogues().size();
    StationEnMorceaux station(c.morceaux, true);
    port(station.port());
    EXPECT_EQ(ScannerAMC_Acquerir(kFenetre), 0);
    EXPECT_EQ(vu.commande, 0);
    etat_restaure();
    const auto d = coquille_.dialogues();
    if (c.erreur.empty()) {
      EXPECT_EQ(d.size(), avant);
    } else {
      ASSERT_EQ(d.size(), avant + 1);
      EXPECT_EQ(d.back().texte, c.erreur);
      EXPECT_EQ(d.back().titre, "Erreur retour scanner");
    }
  }
}

TEST_F(ScannerAMC, silent_station_is_asked_about_then_cancelled) {
  PairScript pair([](const std::string& t) {
    ActionPair a;
    if (t.starts_with("QEL")) a.pris = 3;
    if (t.starts_with("CANCEL")) a.pris = 6, a.fermer = true;
    return a;
  });
  port(pair.port());
  parametre("Scanner_Timeout", "1");
  coquille_.ajouter_reponse(coq::kReponseNon);
  EXPECT_EQ(ScannerAMC_Acquerir(kFenetre), 0);
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Pas de r\xE9ponse de la part du scanner");
  for (int i = 0; i < 500 && pair.recu() != "QELCANCEL"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pair.recu(), "QELCANCEL");
  EXPECT_EQ(vu.commande, 0);
}

TEST_F(ScannerAMC, refused_connection_keeps_its_trace_and_command_849_runs_the_reading) {
  int libre = 0;
  { PairScript ferme([](const std::string&) { return ActionPair{}; }); libre = ferme.port(); }
  port(libre);
  EXPECT_EQ(ScannerAMC_Acquerir(kFenetre), 0);
  const std::string trace = thelvane::test::texte_fenetre(kFenetre);
  EXPECT_NE(trace.find("Connexion scannerm KO sur"), std::string::npos) << trace;

  ScannerAMC_Installer();
  StationEnMorceaux station({"OK/XYZ\r\n.\r\n"}, false);
  port(station.port());
  Commande_Gestionnaire(849)(kFenetre, 849);
  EXPECT_EQ(vu.param, "DXYZ");
  EXPECT_EQ(coquille_.champ(2),
            "Support AMC import\xE9 pour un patient, cr\xE9" "ez les actes puis la FSE...");
  Commande_DefinirGestionnaire(849, nullptr);
}

}  // namespace
