// End to end: the services whose owners are built are installed by them at start-up, so that the
// start-up report names only those still missing; and the web history pages of a running
// application load the history tables of its working directories and are shown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The names of the start-up report's line "Services non installés : a, b, ...".
std::set<std::string> noms_rapport(const std::string& ligne) {
  std::set<std::string> noms;
  std::size_t debut = ligne.find(" : ");
  if (debut == std::string::npos) return noms;
  for (debut += 3; debut < ligne.size();) {
    const std::size_t fin = std::min(ligne.find(", ", debut), ligne.size());
    std::string nom = ligne.substr(debut, fin - debut);
    while (!nom.empty() && (nom.back() == '\r' || nom.back() == ' ')) nom.pop_back();
    noms.insert(nom);
    debut = fin + 2;
  }
  return noms;
}

TEST(ApplicationInstallations, the_start_up_report_names_no_service_whose_owner_installs_it) {
  const std::string rapport = thelvane::test::rapport_services_non_installes();
  // Empty once every service is installed.
  ASSERT_EQ(rapport.rfind("ECHEC", 0), std::string::npos) << rapport;
  const std::set<std::string> noms = noms_rapport(rapport);
  for (const char* installe : {
           // The card side's practitioner session, opened with the holder code kept.
           "CommandesCartes.Cps_OuvrirSessionCourante",
           // The hand edits' markers and the rules' re-read filter.
           "CommandesFacture.Carte_PossedeGroupe113",
           "CommandesFacture.Relecture_FiltrerSelonMode",
           // The lot formation's health-centre situation.
           "CommandesLots.EstSituationCentreSante",
           // The view controller's output, the window's text drawer and start-up values.
           "Commande.ecrire_sortie", "Dessin.dessiner_texte", "fenetre.lire_valeur_xml",
           // The tariff rules' act date bounds of the commitment request.
           "ServiceAMC.bornes_dates",
           // The web history pages' loaders and their CSV export.
           "PagesResultats.HistoriqueLots_Charger",
           "PagesResultats.HistoriqueLots_ChargerFactures",
           "PagesResultats.HistoriqueFactures_Charger",
           "PagesResultats.HistoriqueFactures_ChargerLignes",
           "PagesResultats.HistoriquePaiements_Charger", "PagesResultats.Tableau_ExporterCSV"})
    EXPECT_EQ(noms.count(installe), 0u) << installe << "\n" << rapport;
}

// The invoice, lot and B2 folders of every state of the batch road (fixtures/dossiers_factures/
// etats) under a running application with its TCP server and the history page templates; the
// pages are answered by Escape, which ends each browse after its list.
class PagesHistorique : public ::testing::Test {
 protected:
  PagesHistorique() {
    fs::copy(fs::path(thelvane::test::dossier_fixtures()) / "dossiers_factures" / "etats",
             application_.dossier().racine().chemin(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path modeles = fs::path(thelvane::test::dossier_sources()) / "fixtures/web/pages";
    for (const char* nom : {"ThelvaneHX.htm", "ThelvaneIX.htm"})
      fs::copy_file(modeles / nom, chemin(std::string("Pages/") + nom));
    application_.dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\n[R\xE9pertoires]\r\nInterface=" +
        chemin("Interf") + "\r\nPages=" + chemin("Pages") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    ::setenv("THELVANE_DIALOGUES", "ThelvaneHX.htm|Echap\nThelvaneIX.htm|Echap\n", 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    application_.demarrer();
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
  }

  std::string chemin(const std::string& nom) const { return application_.chemin(nom); }
  int port() const { return application_.port(); }

  // The first cell of each row of Export_debug.csv as python's csv reader reads it (';').
  std::string premieres_cellules() const {
    std::string sortie;
    const int statut = executer_commande(
        "python3 -c 'import csv,sys\n"
        "for r in csv.reader(open(sys.argv[1], encoding=\"cp1252\", newline=\"\"), "
        "delimiter=\";\"): print(r[0])' " +
            entre_apostrophes(chemin("Interf/Export_debug.csv")) + " 2>&1",
        &sortie);
    return statut == 0 ? sortie : "python3 " + std::to_string(statut) + ": " + sortie;
  }
  std::string analyse() const { return thelvane::test::contenu_ou_vide(chemin("Analyse.txt")); }

  thelvane::test::ApplicationEnService application_{
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"}};
};

TEST_F(PagesHistorique, the_invoice_history_page_loads_and_exports_the_invoices_of_the_folder) {
  thelvane::test::ClientBoucleLocale hote(port(), 30s, 30s);
  // The page's end is awaited in the trace (the host is answered once the page has closed).
  hote.envoyer("EXEC://H" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(chemin("Analyse.txt"), "Command=")) << analyse();
  // The page was built and shown over the loaded table, which was exported beside it first:
  // one row per invoice index of FSE, in name order.
  EXPECT_NE(analyse().find("Dialogue montre : ThelvaneHX.htm"), std::string::npos) << analyse();
  EXPECT_EQ(analyse().find("Service PagesResultats"), std::string::npos) << analyse();
  const std::string factures = "000000001\n000000002\n000000003\n000000004\n000000005\n"
                               "000000011\n000000012\n000000021\n000000031\n000000032\n"
                               "000000033\n000000041\n000000051\n000000052\n000000061\n"
                               "000000071\n000000072\n";
  EXPECT_EQ(premieres_cellules(), factures);
  // The page shows one row per invoice, each a link to its detail.
  const std::string page = thelvane::test::contenu_ou_vide(chemin("Interf/Dialog.html"));
  for (const char* lien : {"thelvanehide?HY000000001\"", "thelvanehide?HY000000072\""})
    EXPECT_NE(page.find(lien), std::string::npos) << lien << "\n" << page;
}

// A history letter from the host posts the command that does the work; the host is answered
// with the history's letter once that command has run, here once the listing is rebuilt.
TEST_F(PagesHistorique, a_history_letter_answers_the_host_once_its_listing_is_rebuilt) {
  thelvane::test::ClientBoucleLocale hote(port(), 30s, 30s);
  struct Cas {
    const char* requete;
    const char* dossier;
    const char* reponse;
  };
  for (const Cas& c : {Cas{"EXEC://HR", "FSE", "OK/H"}, Cas{"EXEC://IR", "Lots", "OK/I"},
                       Cas{"EXEC://HR", "FSE", "OK/H"}}) {
    SCOPED_TRACE(c.requete);
    const std::string cache = chemin(std::string(c.dossier) + "/cache");
    fs::remove(cache);
    const std::string reponse = hote.demander(c.requete);
    EXPECT_EQ(reponse.substr(0, 4), c.reponse) << reponse << "\n" << analyse();
    EXPECT_TRUE(fs::exists(cache)) << "answered before the listing was rebuilt";
  }
}

// The value of `cle` in a profile file, as its bytes (empty when absent).
std::string valeur_profil(const std::string& fichier, const std::string& cle) {
  const std::string texte = thelvane::test::contenu_ou_vide(fichier);
  const std::size_t p = texte.find("\n" + cle + "=");
  if (p == std::string::npos) return "";
  const std::size_t debut = p + cle.size() + 2;
  return texte.substr(debut, texte.find_first_of("\r\n", debut) - debut);
}

// Two installations made with no scrambler key of their own share an invoice folder: the
// patient's name one of them scrambles into an invoice index ("InfoEnc2", one piece: marker,
// random byte, text zero-padded, AES-256 under the key its profile holds, base64 without its
// padding, made here by openssl) reads in the other's history export. Each installation's key
// setting, made at its first start, has the same value.
TEST_F(PagesHistorique, an_invoice_scrambled_by_another_installation_reads_in_this_ones_history) {
  thelvane::test::ApplicationEnService autre{{"Interf"}};
  autre.dossier().profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                         "Serveur_TCP=O\r\nServeur_port=" + std::to_string(autre.port()) +
                         "\r\n[R\xE9pertoires]\r\nInterface=" + autre.chemin("Interf") +
                         "\r\nFSE=" + chemin("FSE") + "\r\n");
  autre.demarrer();
  // Both have started: the setting is in their profiles.
  for (const std::string& profil : {autre.chemin("ThelvaneOSX.ini"), chemin("ThelvaneOSX.ini")})
    ASSERT_TRUE(thelvane::test::attendre_texte(profil, "Brouilleur_CleChaine=")) << profil;
  const std::string cle_autre =
      valeur_profil(autre.chemin("ThelvaneOSX.ini"), "Brouilleur_CleChaine");
  const std::string cle = valeur_profil(chemin("ThelvaneOSX.ini"), "Brouilleur_CleChaine");
  ASSERT_EQ(cle_autre.size(), 64u);
  EXPECT_EQ(cle, cle_autre);

  std::string forme;
  ASSERT_EQ(executer_commande("{ printf '\\001x%s' 'DUPONT JEAN'; head -c 3 /dev/zero; } | "
                              "openssl enc -e -aes-256-ecb -nopad -K " + cle_autre +
                                  " | base64 -w0",
                              &forme),
            0)
      << forme;
  ASSERT_GE(forme.size(), 22u) << forme;
  const std::string index = chemin("FSE/File000000001.hif");
  std::string texte = lire_fichier(index);
  const std::size_t info = texte.find("Info=Patient 000000001");
  ASSERT_NE(info, std::string::npos) << texte;
  texte.replace(info, std::string("Info=Patient 000000001").size(),
                "InfoEnc2=" + forme.substr(0, 22));
  thelvane::test::ecrire_fichier(index, texte);
  fs::remove(chemin("FSE/cache"));

  thelvane::test::ClientBoucleLocale hote(port(), 30s, 30s);
  hote.envoyer("EXEC://H" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(chemin("Analyse.txt"), "Command=")) << analyse();
  std::string sortie;
  ASSERT_EQ(executer_commande(
                "python3 -c 'import csv,sys\n"
                "for r in csv.reader(open(sys.argv[1], encoding=\"cp1252\", newline=\"\"), "
                "delimiter=\";\"):\n    if r[0] == \"000000001\": print(r[2])' " +
                    entre_apostrophes(chemin("Interf/Export_debug.csv")) + " 2>&1",
                &sortie),
            0)
      << sortie;
  EXPECT_EQ(sortie, "DUPONT JEAN\n");
}

TEST_F(PagesHistorique, the_batch_history_page_is_shown_over_the_lots_of_the_folder) {
  thelvane::test::ClientBoucleLocale hote(port(), 30s, 30s);
  // The page's end is awaited in the trace (the host is answered once the page has closed).
  hote.envoyer("EXEC://I" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(chemin("Analyse.txt"), "Command=")) << analyse();
  EXPECT_NE(analyse().find("Dialogue montre : ThelvaneIX.htm"), std::string::npos) << analyse();
  EXPECT_EQ(analyse().find("Service PagesResultats"), std::string::npos) << analyse();
  const std::string page = thelvane::test::contenu_ou_vide(chemin("Interf/Dialog.html"));
  for (const char* lien : {"thelvanehide?IY007\"", "thelvanehide?IY011\""})
    EXPECT_NE(page.find(lien), std::string::npos) << lien << "\n" << page;
}

}  // namespace
