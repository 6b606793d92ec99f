// The scanner link against a loopback scanning station: the greeting, the answers (a code, an
// empty code, the station's error, a refusal), the retry question and "CANCEL", a refused
// connection; and the reader of the station's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "messages_postes.h"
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
// Handle of the text window that the fixture opens: the scanner functions receive it, and trace()
// reads back what they wrote there.
constexpr int64_t kFenetre = 74;

// A station that answers its greeting "QEL" with `reponse` (nothing when empty).
PairScript::Script station(std::string reponse) {
  // The answer is captured by value because the returned script is called after station() has
  // returned. Each branch takes only its own keyword, 3 characters of "QEL" or 6 of "CANCEL";
  // other input gets a default action. An empty `reponse` consumes the greeting and sends nothing,
  // which makes the silent station.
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
    // The shell, the bridge services and the window are shared by the whole process, so the
    // previous shell and services are kept for TearDown to put back.
    avant_ = thelvane::coquille::installer(&coquille_);
    ServicesPont pont{};
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    Fen_Ouvrir(kFenetre);
    // The process id keeps test programs that run at the same time out of each other's directory.
    dossier_ = fs::temp_directory_path() / ("scanner_" + std::to_string(::getpid()));
    fs::create_directories(dossier_);
    Scanner_DefinirDossierPourTests(dossier_);
    profil("Scanner_Host", "127.0.0.1");
    profil("Scanner_Timeout", "1");
  }
  void TearDown() override {
    // The override is dropped before the directory it names is deleted.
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
  // The end marker "\r\n.\r\n" must not reach the file or the dialog. An empty code is still a
  // success and leaves an empty file, whereas "OK/E" gives 0, no file and the station's text in a
  // dialog. A refusal gives 0 without a dialog.
  const Cas cas[] = {
      {"OK/<qr>ABC123</qr>\r\n.\r\n", 1, true, "<qr>ABC123</qr>", ""},
      {"OK/\r\n.\r\n", 1, true, "", ""},
      {"OK/EScanner hors service\r\n.\r\n", 0, false, "", "Scanner hors service"},
      {"KO/refus\r\n.\r\n", 0, false, "", ""},
  };
  for (const Cas& c : cas) {
    // Without this, a row that expects no file could find the one of the row before. It also lets
    // the directory be empty at the end, since the last row writes nothing.
    fs::remove(qrcode());
    PairScript pair(station(c.reponse));
    profil("Scanner_Port", std::to_string(pair.port()).c_str());
    // The shell keeps its dialogs from row to row, so each row compares with the count taken
    // before its call.
    const std::size_t avant = coquille_.dialogues().size();
    EXPECT_EQ(Scanner_LireQrCode(kFenetre), c.attendu) << c.reponse;
    EXPECT_EQ(thelvane::test::existe(qrcode()), c.fichier) << c.reponse;
    if (c.fichier) {
      EXPECT_EQ(thelvane::test::lire_fichier(qrcode()), c.contenu);
      // The scanned code carries the patient's data: readable by the user alone.
      EXPECT_EQ(fs::status(qrcode()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
    const auto d = coquille_.dialogues();
    if (c.erreur.empty()) {
      EXPECT_EQ(d.size(), avant) << c.reponse;
    } else {
      // This one must stop the test, because back() needs at least one dialog.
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
  // The replies are queued before the call, which does not return until the questions are
  // answered. They are used in order: "Oui" leads to a second wait and a second question, "Non"
  // ends it, hence two dialogs.
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  EXPECT_EQ(Scanner_LireQrCode(kFenetre), 0);
  const auto d = coquille_.dialogues();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].texte, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str());
  EXPECT_EQ(d[0].titre, "Pas de réponse de la part du scanner"_w1252.c_str());
  // The station may read "CANCEL" after the scanner call has returned, so its input is polled for
  // up to 100 x 10 ms.
  for (int i = 0; i < 100 && pair.recu() != "QELCANCEL"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // "QEL" appears once: the retry waits again without repeating the greeting.
  EXPECT_EQ(pair.recu(), "QELCANCEL");
  EXPECT_FALSE(thelvane::test::existe(qrcode()));
}

TEST_F(Scanner, ConnexionRefusee) {
  int port = 0;
  {
    // The inner scope ends the station but keeps its port number, so the connection goes to a port
    // where nobody listens any more.
    PairScript ferme(station(""));
    port = ferme.port();
  }
  profil("Scanner_Port", std::to_string(port).c_str());
  EXPECT_EQ(Scanner_LireQrCode(kFenetre), 0);
  EXPECT_NE(trace().find("Connexion scanner KO sur"), std::string::npos) << trace();
}

// The datamatrix entry: a scanned text runs IDM_OB_AMC at once with the mode 0x8000000 and
// "D" + text, then the command state is as before; the prompt left in the field, an empty
// field and a cancelled dialog run nothing.
TEST_F(Scanner, DatamatrixLanceLaCommandeAMCEtRestaureLEtat) {
  struct Vu {
    int32_t commande = 0;
    uint64_t mode = 0;
    std::string param;
  };
  // These are static because the captureless lambdas below can reach no local variable. Being
  // static, they also keep their values between rows, hence the reset at the top of the loop.
  static Vu vu;
  static uint64_t copie_actes = 0;
  static uint64_t mode_kob = 0;
  static uint32_t interact = 0;
  static char param[1024];
  // From here the scanner works directly on these variables through their addresses, until the
  // empty state given at the end of the test withdraws them.
  Scanner_DefinirEtatCommande({&mode_kob, &interact, param, sizeof param});
  const ServicesScanner services_avant = Scanner_DefinirServices(
      {[]() { return copie_actes; }, [](uint64_t m) { copie_actes = m; }});
  const GestionnaireMessages gestionnaire_avant =
      Messages_DefinirGestionnaire([](int64_t, int32_t commande) {
        // The handler first notes what the command sees, then spoils the state. Without the
        // spoiling, the checks after the call would pass even if nothing were restored.
        vu.commande = commande;
        vu.mode = mode_kob;
        vu.param = param;
        mode_kob = 0x55;  // what the command leaves behind
        copie_actes = 0x66;
        interact = 9;
      });
  const std::string titre = "Acquérir une chaine datamatrix"_w1252.c_str();
  const std::string invite = "< Acquérir le data matrix avec la douchette >"_w1252.c_str();
  // Left as constructed, this reply stands for the cancelled dialog.
  ReponseDialogue annule;
  struct Cas {
    const char* nom;
    ReponseDialogue reponse;
    int32_t resultat;
    bool commande;
    bool erreur;
  };
  const Cas cas[] = {
      {"scanned", essai_dialogue::confirmer({{500, "DM0123456789ABC"}}), 1, true, false},
      {"prompt left", essai_dialogue::confirmer({{500, invite}}), 1, false, true},
      {"empty", essai_dialogue::confirmer({{500, ""}}), 1, false, true},
      {"cancelled", annule, 0, false, false},
  };
  for (const Cas& c : cas) {
    vu = Vu{};
    mode_kob = 0x1001;
    copie_actes = 0x2002;
    interact = 1;
    std::snprintf(param, sizeof param, "%s", "avant");
    const std::size_t avant = coquille_.dialogues().size();
    coquille_.ajouter_reponse_dialogue(titre, c.reponse);
    EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_,
                                              [] { return Scanner_AcquerirDatamatrix(kFenetre); }),
              c.resultat)
        << c.nom;
    // A commande still at 0, its initial value, shows that the handler was not called.
    EXPECT_EQ(vu.commande, c.commande ? 49 : 0) << c.nom;
    if (c.commande) {
      EXPECT_EQ(vu.mode, 0x8000000u);
      // The first "D" is the added prefix, the second belongs to the scanned "DM0123456789ABC".
      EXPECT_EQ(vu.param, "DDM0123456789ABC");
    }
    // The values set before the call must be back, not the 0x55, 0x66 and 9 left by the handler.
    EXPECT_EQ(mode_kob, 0x1001u) << c.nom;
    EXPECT_EQ(copie_actes, 0x2002u) << c.nom;
    EXPECT_EQ(interact, 1u) << c.nom;
    // The scanned text was that command's parameter only.
    EXPECT_STREQ(param, "avant") << c.nom;
    const auto d = coquille_.dialogues();
    if (c.erreur) {
      ASSERT_EQ(d.size(), avant + 1) << c.nom;
      EXPECT_EQ(d.back().texte, "Erreur de saisie");
      EXPECT_EQ(d.back().titre, "Champs de données AMC non pris en compte"_w1252.c_str());
    } else {
      EXPECT_EQ(d.size(), avant) << c.nom;
    }
  }
  Messages_DefinirGestionnaire(gestionnaire_avant);
  Scanner_DefinirServices(services_avant);
  Scanner_DefinirEtatCommande({});
}

TEST(ScannerLecture, ReponsesLues) {
  struct Cas {
    std::string reponse;
    bool accepte, erreur;
    std::string texte;
  };
  // These rows carry no end marker. An "E" right after "OK/" marks an error even with no message
  // behind it, and acceptance needs the slash: "OK" alone is refused.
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
