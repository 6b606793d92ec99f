// End to end: the headless application's teletransmission journal. A host program runs commands
// through the TCP command server; the command frame's lines reach the dated (extended) journal
// when `Type_log` asks for it, and nothing is written when it does not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";
// The working date, so that the dated journal's name does not depend on the day of the run.
const char kJournalDate[] = "Thelvane_20490105.log";

class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(const char* type_log)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}) {
    dossier().profil(
        std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
        "Serveur_port=" + std::to_string(port()) + "\r\nServeur_delai=1\r\nType_log=" +
        type_log + "\r\nDate_du_jour=05/01/49\r\n[R\xE9pertoires]\r\nInterface=" +
        chemin("Interf") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    demarrer();
  }

  std::string fichier(const std::string& nom) const {
    return fs::exists(chemin(nom)) ? lire_fichier(chemin(nom)) : "";
  }
  // Waits (generously) until the file holds the text; its content then.
  std::string attendre(const std::string& nom, const std::string& texte) const {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      if (fichier(nom).find(texte) != std::string::npos) break;
    }
    return fichier(nom);
  }
};

class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 30s) {}
};

TEST(ApplicationJournal, at_level_D_a_command_leaves_its_frame_lines_in_the_dated_journal) {
  Application application("D");
  Hote hote(application.port());
  // Sub-command P of the letter C runs command 11 through the dispatcher's frame.
  ASSERT_EQ(hote.demander("EXEC://cpabc"), "OK/PABC" + kFin);
  const std::string date = application.attendre(kJournalDate, "* >> KOB_Command fin");
  EXPECT_EQ(date.rfind("Journal \xE9tendu de t\xE9l\xE9transmission:\n", 0), 0u) << date;
  EXPECT_NE(date.find(" # >> KOB_Command IDM_COMMANDES : id=11, "), std::string::npos) << date;
  EXPECT_NE(date.find(" - >> KOB_Retour : code=P"), std::string::npos) << date;
  EXPECT_NE(date.find(" * >> KOB_Command fin : id=11, "), std::string::npos) << date;
  // Level D feeds the dated journal only: the journal itself is for the batch road's entries.
  EXPECT_FALSE(fs::exists(application.chemin("Thelvane.log")));

  // A card read typed with its holder code: the code stays out of the journal.
  hote.demander("EXEC://W4321");
  const std::string apres = application.attendre(kJournalDate, "Param=****");
  EXPECT_NE(apres.find("Param=****"), std::string::npos) << apres;
  EXPECT_EQ(apres.find("4321"), std::string::npos) << apres;
}

TEST(ApplicationJournal, at_level_N_nothing_is_written) {
  Application application("N");
  Hote hote(application.port());
  ASSERT_EQ(hote.demander("EXEC://cpabc"), "OK/PABC" + kFin);
  // The next answer comes once the first command's frame has ended.
  ASSERT_EQ(hote.demander("ECHO://x"), "OK/x" + kFin);
  for (const auto& entree : fs::directory_iterator(application.dossier().racine().chemin()))
    EXPECT_NE(entree.path().extension(), ".log") << entree.path();
}

TEST(ApplicationJournal, start_up_names_once_the_services_still_on_their_fallback) {
  Application application("N");
  Hote hote(application.port());
  ASSERT_EQ(hote.demander("ECHO://x"), "OK/x" + kFin);
  const std::string analyse = application.fichier("Analyse.txt");
  // At most one line, naming what still runs on its fallback (none once every owner is built);
  // which members a family names is the installable services' own test.
  const std::size_t ligne = analyse.find("Services non install\xE9s : ");
  std::string noms;
  if (ligne != std::string::npos) {
    EXPECT_EQ(analyse.find("Services non install\xE9s : ", ligne + 1), std::string::npos)
        << analyse;
    noms = analyse.substr(ligne, analyse.find('\n', ligne) - ligne);
  }
  EXPECT_EQ(noms.find("ClotureFacture."), std::string::npos) << noms;
  EXPECT_EQ(noms.find("CommandesLots.Transmission_Demarrer"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("CommandesLots.Courriers_TraiterConventions"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("CommandesLots.Lot_PreparerSuivant"), std::string::npos) << noms;
  // A family installed in several steps keeps what each step put in.
  EXPECT_EQ(noms.find("CommandesLots.DlgWeb_HistoriqueFactures"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("CommandesLots.Resultat_EcrireOutput"), std::string::npos) << noms;
  // Installed at start-up: the journal, the bridge's message box and birth-date correction, the
  // TCP server's answers and the end of the invoice in progress.
  EXPECT_EQ(noms.find("Pont.corriger_date_naissance"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("journal"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("Commande.terminer_facture"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("Pont.boite_message"), std::string::npos) << noms;
  EXPECT_EQ(noms.find("Commande.serveur_tcp_actif"), std::string::npos) << noms;
}

}  // namespace
