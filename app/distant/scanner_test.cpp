// The scanner link against a loopback scanning station: the greeting, the answers (a code, an
// empty code, the station's error, a refusal), the retry question and "CANCEL", a refused
// connection; and the reader of the station's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "relais_client_pair_test.h"
#include "scanner.h"
#include "services_pont.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::ActionPair;
using thelvane::test::PairScript;

namespace {

namespace fs = std::filesystem;
constexpr int64_t kFenetre = 74;

// A station that answers its greeting "QEL" with `reponse` (nothing when empty).
PairScript::Script station(std::string reponse) {
  return [reponse](const std::string& t) {
    ActionPair a;
    if (t.starts_with("QEL")) {
      a.pris = 3;
      a.envoi = reponse;
    } else if (t.starts_with("CANCEL")) {
      a.pris = 6;
      a.fermer = true;
    }
    return a;
  };
}

class Scanner : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = thelvane::coquille::installer(&coquille_);
    ServicesPont pont{};
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    Fen_Ouvrir(kFenetre);
    dossier_ = fs::temp_directory_path() / ("scanner_" + std::to_string(::getpid()));
    fs::create_directories(dossier_);
    Scanner_DefinirDossierPourTests(dossier_);
    profil("Scanner_Host", "127.0.0.1");
    profil("Scanner_Timeout", "1");
  }
  void TearDown() override {
    Scanner_DefinirDossierPourTests("");
    fs::remove_all(dossier_);
    Fen_Fermer(kFenetre);
    Pont_DefinirServices(pont_avant_);
    thelvane::coquille::installer(avant_);
  }
  static void profil(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionParametres(), cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string qrcode() const { return dossier_ + "/qrcode.xml"; }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }

  std::string dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont pont_avant_{};
};

TEST_F(Scanner, ReponsesDeLaStation) {
  struct Cas {
    std::string reponse;
    int32_t attendu;
    bool fichier;
    std::string contenu;
    std::string erreur;
  };
  const Cas cas[] = {
      {"OK/<qr>ABC123</qr>\r\n.\r\n", 1, true, "<qr>ABC123</qr>", ""},
      {"OK/\r\n.\r\n", 1, true, "", ""},
      {"OK/EScanner hors service\r\n.\r\n", 0, false, "", "Scanner hors service"},
      {"KO/refus\r\n.\r\n", 0, false, "", ""},
  };
  for (const Cas& c : cas) {
    fs::remove(qrcode());
    PairScript pair(station(c.reponse));
    profil("Scanner_Port", std::to_string(pair.port()).c_str());
    const std::size_t avant = coquille_.dialogues().size();
    EXPECT_EQ(Scanner_LireQrCode(kFenetre), c.attendu) << c.reponse;
    EXPECT_EQ(thelvane::test::existe(qrcode()), c.fichier) << c.reponse;
    if (c.fichier) {
      EXPECT_EQ(thelvane::test::lire_fichier(qrcode()), c.contenu);
      EXPECT_EQ(fs::status(qrcode()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
    }
    const auto d = coquille_.dialogues();
    if (c.erreur.empty()) {
      EXPECT_EQ(d.size(), avant) << c.reponse;
    } else {
      ASSERT_EQ(d.size(), avant + 1);
      EXPECT_EQ(d.back().texte, c.erreur);
      EXPECT_EQ(d.back().titre, "Erreur retour scanner");
    }
    EXPECT_EQ(pair.recu().substr(0, 3), "QEL");
  }
  EXPECT_NE(trace().find("Connexion scanner OK sur 127.0.0.1:"), std::string::npos) << trace();
  // Only the files written remain: no temporary left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dossier_), fs::directory_iterator()), 0);
}

// A silent station: "Oui" waits again, "Non" sends CANCEL and gives up.
TEST_F(Scanner, StationMuetteEtAnnulation) {
  PairScript pair(station(""));
  profil("Scanner_Port", std::to_string(pair.port()).c_str());
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  EXPECT_EQ(Scanner_LireQrCode(kFenetre), 0);
  const auto d = coquille_.dialogues();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].texte, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str());
  EXPECT_EQ(d[0].titre, "Pas de réponse de la part du scanner"_w1252.c_str());
  for (int i = 0; i < 100 && pair.recu() != "QELCANCEL"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pair.recu(), "QELCANCEL");
  EXPECT_FALSE(thelvane::test::existe(qrcode()));
}

TEST_F(Scanner, ConnexionRefusee) {
  int port = 0;
  {
    PairScript ferme(station(""));
    port = ferme.port();
  }
  profil("Scanner_Port", std::to_string(port).c_str());
  EXPECT_EQ(Scanner_LireQrCode(kFenetre), 0);
  EXPECT_NE(trace().find("Connexion scanner KO sur"), std::string::npos) << trace();
}

TEST(ScannerLecture, ReponsesLues) {
  struct Cas {
    std::string reponse;
    bool accepte, erreur;
    std::string texte;
  };
  const Cas cas[] = {
      {"OK/abc", true, false, "abc"}, {"OK/", true, false, ""}, {"OK/E", true, true, ""},
      {"OK/Emsg", true, true, "msg"}, {"OK", false, false, ""}, {"", false, false, ""},
      {"ko/abc", false, false, ""},
  };
  for (const Cas& c : cas) {
    const ReponseScanner r = Scanner_LireReponse(c.reponse);
    EXPECT_EQ(r.accepte, c.accepte) << c.reponse;
    EXPECT_EQ(r.erreur, c.erreur) << c.reponse;
    EXPECT_EQ(r.texte, c.texte) << c.reponse;
  }
}

}  // namespace
