// End to end: the headless application with the real kobosx on an installation of the test
// norm; a host program asks for the configuration report (interaction letter "O", command 40)
// over the TCP command server. The report is read back from Output.par of the interface folder,
// where the result window appends what it shows, and the versions from [Configuration] of the
// main profile by a Windows-1252 profile reader in python3. A practice's reader terminal is the
// portable-terminal simulator (tools/terminalsim) behind a resource of our reader-access manager
// (platform/trelm); what it was asked is read back from its journal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "banc_terminal_essai.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The keys of section "Configuration" as a Windows-1252 profile reader sees them, "key=value"
// a line.
constexpr const char* kLecteurProfil = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding='cp1252')
for k in ('KOB', 'TRELM', 'VRM'):
    if c.has_option('Configuration', k):
        print(k + '=' + c.get('Configuration', k))
)";

// The card equipment of the installation.
enum class Equipement {
  // No reader-access manager.
  aucun,
  // The standard installation of a practice: the reader-access manager with its two card readers
  // (the CPS card's LECT1, the patient card's VIT0, both of reader product 0), no reader terminal.
  lecteurs,
  // The same and a reader terminal TLA1 (reader product 4), the profile's patient-card reader,
  // whose configuration, state and date the simulator answers (scenario configuration.txt).
  terminal,
};

class ApplicationConfiguration : public thelvane::test::ApplicationEnService {
 public:
  explicit ApplicationConfiguration(Equipement equipement = Equipement::aucun)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "lib", "travail", "mgc",
                              "Interf"}) {
    const bool terminal = equipement == Equipement::terminal;
    if (equipement != Equipement::aucun) {
      const std::string racine = chemin("racine");
      thelvane::test::creer_dossiers(racine + "/Library/Frameworks");
      for (const char* nom : {"trelmclosx", "trelminosx"})
        fs::create_directory_symlink(
            thelvane::test::dossier_sortie() + "/trelm/" + nom + ".framework",
            racine + "/Library/Frameworks/" + nom + ".framework");
      thelvane::test::creer_dossiers(racine + "/Library/Preferences");
      thelvane::test::creer_dossiers(racine + "/Library/Application Support/trelm");
      ecrire_fichier(racine + "/Library/Preferences/trelm.ini",
                     "[TRELM]\r\nVersion=0401\r\n"
                     "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\n"
                     "Coupleur=1\r\nCanal=1\r\nType=1\r\n"
                     "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\n"
                     "Coupleur=2\r\nCanal=1\r\nType=1\r\n" +
                         std::string(terminal ? "[Ressource3]\r\nAlias=TLA1\r\nNom=TLA1\r\nLAD=0\r\nPAD=4\r\n"
                                                "Coupleur=2\r\nCanal=2\r\nType=1\r\n"
                                              : ""));
    }
    if (terminal) {
      EXPECT_TRUE(simulateur_.demarrer(chemin("racine/Library/Application Support/trelm/TLA1.terminal"),
                                       "configuration.txt", chemin("terminal.journal")))
          << "the simulator listens";
    }
    thelvane::test::installer_kobosx(dossier());
    thelvane::test::installer_module_pkcs11(chemin("racine"));
    // The system's PC/SC framework (the platform's), with no daemon to reach: no reader.
    thelvane::test::creer_dossiers(chemin("racine/System/Library/Frameworks"));
    fs::create_directory_symlink(PCSC_SHIM,
                                 chemin("racine/System/Library/Frameworks/PCSC.framework"));
    dossier().profil("[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                     "Serveur_port=" + std::to_string(port()) +
                     "\r\n[R\xE9pertoires]\r\nInterface=" + chemin("Interf") +
                     "\r\n[Terminal]\r\nAnalyse=O\r\n" +
                     (terminal ? "[KORUM-Orbile]\r\nNomRessourceLecteur=TLA1\r\n" : ""));
    // pcsc-lite's client looks for no daemon at all: another test's pcscd is none of ours.
    ::setenv("PCSCLITE_CSOCK_NAME", chemin("sans_pcscd").c_str(), 1);
    demarrer();
    ::unsetenv("PCSCLITE_CSOCK_NAME");
  }
  // How many requests of reader function `fonction` the terminal received.
  int demandes(uint8_t fonction) const {
    int n = 0;
    for (const auto& m : simulateur_.messages()) n += m.size() >= 4 && m[3] == fonction ? 1 : 0;
    return n;
  }
  std::string journaux() const {
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- Analyse.txt\n" +
           contenu_ou_vide(chemin("Analyse.txt"));
  }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale hote(port(), 60s, 60s);
    return hote.demander(requete);
  }
  // The lines of the configuration report in Output.par (its title line left out).
  std::vector<std::string> rapport() const {
    const std::string output = contenu_ou_vide(chemin("Interf/Output.par"));
    const std::string titre = "* Configuration KOB et lecteur :\n";
    std::vector<std::string> lignes;
    std::size_t p = output.find(titre);
    if (p == std::string::npos) return lignes;
    p += titre.size();
    while (p < output.size() && output.compare(p, 2, "* ") != 0) {
      const std::size_t fin = output.find('\n', p);
      lignes.push_back(output.substr(p, fin == std::string::npos ? std::string::npos : fin - p));
      if (fin == std::string::npos) break;
      p = fin + 1;
    }
    return lignes;
  }
  std::string configuration() const {
    std::string sortie;
    executer_commande("python3 -c " + entre_apostrophes(kLecteurProfil) + " " +
                          entre_apostrophes(chemin("ThelvaneOSX.ini")),
                      &sortie);
    return sortie;
  }

 private:
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
};

// The report's component blocks (a blank line, the identifier, the label, the version), from
// line `debut` to the end: "<identifier>=<version>" of each, in order.
std::vector<std::string> composants(const std::vector<std::string>& l, std::size_t debut = 4) {
  std::vector<std::string> v;
  const std::string id = "Identifiant du composant KORUM-Orbile : ";
  const std::string libelle = "Libell\xE9 descriptif : ";
  const std::string version = "Version du composant : ";
  for (std::size_t i = debut; i < l.size(); i += 4) {
    EXPECT_EQ(l[i], " ") << i;
    if (i + 3 >= l.size() || l[i + 1].rfind(id, 0) != 0 || l[i + 2].rfind(libelle, 0) != 0 ||
        l[i + 3].rfind(version, 0) != 0) {
      ADD_FAILURE() << "a component block cut or out of order at line " << i;
      break;
    }
    v.push_back(l[i + 1].substr(id.size()) + "=" + l[i + 3].substr(version.size()));
  }
  return v;
}

// The header group of the test norm's business script gives the three versions: the tables'
// version of the installation, no reader-access manager, no reader of the manager (so no reader
// lines and no date asked); then one block per component fleet tracking lists, as the norm's
// script writes them in the group the report reads. The report and the regulatory tables' one
// (empty: no table) are the only blocks of Output.par, whatever an earlier command left there.
TEST(ApplicationConfigurationE2E, the_host_reads_the_configuration_report_in_output_par) {
  ApplicationConfiguration app;
  ecrire_fichier(app.chemin("Interf/Output.par"), "* Ancien :\nreste\n");
  EXPECT_EQ(app.demander("EXEC://O"), "OK/O" + kFin) << app.journaux();
  const std::string output = contenu_ou_vide(app.chemin("Interf/Output.par"));
  const std::string tete = lire_fichier(thelvane::test::dossier_sources() +
                                        "/fixtures/rapport_configuration/kobosx_norme.txt");
  EXPECT_EQ(output.substr(0, tete.size()), tete) << app.journaux();
  const auto blocs = composants(app.rapport());
  EXPECT_NE(std::find(blocs.begin(), blocs.end(), "29=0812"), blocs.end()) << output;
  EXPECT_NE(std::find(blocs.begin(), blocs.end(), "96=kobjsosx 1.0 (Duktape 2.7.0)"), blocs.end())
      << output;
  EXPECT_EQ(output.substr(output.size() - std::min<std::size_t>(output.size(), 40)).find(
                "* Configuration tables r\xE9glementaires :\n"),
            0u)
      << output;
  EXPECT_EQ(contenu_ou_vide(app.chemin("Analyse.txt")).find("LireDateLecteur"), std::string::npos);
  EXPECT_EQ(app.configuration(), "KOB=0812\nTRELM=0000\nVRM=0000\n")
      << contenu_ou_vide(app.chemin("ThelvaneOSX.ini"));
  // The report and the supplier's completion are in place from the start, beside the services
  // installed before them.
  const std::string analyse = contenu_ou_vide(app.chemin("Analyse.txt"));
  for (const char* service : {"Configuration.decoder_configuration",
                              "Configuration.rapport_tables_reglementaires",
                              "Praticiens.CompleterSituationFournisseur",
                              "Praticiens.EnregistrerDossierPS"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

// The standard installation of a practice: two card readers behind the reader-access manager,
// no reader terminal. Command 40 still reports: the versions, the manager's among them, and the
// components; the card readers, which hold no configuration to read, are only listed: no reader,
// so no reader's date asked, and no terminal's library nor manager lines.
TEST(ApplicationConfigurationE2E, a_practice_without_a_reader_terminal_gets_its_configuration_report) {
  ApplicationConfiguration app(Equipement::lecteurs);
  EXPECT_EQ(app.demander("EXEC://O"), "OK/O" + kFin) << app.journaux();
  const std::vector<std::string> l = app.rapport();
  ASSERT_GE(l.size(), 4u) << app.journaux();
  EXPECT_EQ(l[0], "Version des KOB : 0812");
  EXPECT_EQ(l[1].rfind("Version du Trelm : ", 0), 0u) << l[1];
  EXPECT_EQ(l[2].rfind("Version du VRM : ", 0), 0u) << l[2];
  EXPECT_EQ(l[3], " ");
  const auto blocs = composants(l);
  EXPECT_NE(std::find(blocs.begin(), blocs.end(), "29=0812"), blocs.end());
  const std::string analyse = contenu_ou_vide(app.chemin("Analyse.txt"));
  EXPECT_EQ(analyse.find("Lire Config = FFFF"), std::string::npos) << analyse;
  EXPECT_EQ(contenu_ou_vide(app.chemin("sortie.txt")).find("n\xB0 FFFF"), std::string::npos);
  EXPECT_EQ(analyse.find("LireDateLecteur"), std::string::npos);
}

// A practice with a reader terminal behind the manager beside its card readers: its configuration
// read through the manager gives the report's reader (maker, model, serial number) and software,
// the reader's date asked of the profile's patient-card reader, the terminal's library and
// external tables and its manager's versions, then the components. The terminal was asked its
// configuration, its state and its date once each.
TEST(ApplicationConfigurationE2E, a_practice_with_a_reader_terminal_gets_the_reader_its_date_and_tables) {
  ApplicationConfiguration app(Equipement::terminal);
  EXPECT_EQ(app.demander("EXEC://O"), "OK/O" + kFin) << app.journaux();
  const std::vector<std::string> l = app.rapport();
  ASSERT_GE(l.size(), 14u) << app.journaux();
  EXPECT_EQ(l[0], "Version des KOB : 0812");
  EXPECT_EQ(l[1].rfind("Version du Trelm : ", 0), 0u) << l[1];
  EXPECT_EQ(l[2].rfind("Version du VRM : ", 0), 0u) << l[2];
  EXPECT_EQ(std::vector<std::string>(l.begin() + 3, l.begin() + 14),
            (std::vector<std::string>{" ", "Lecteur : LECTEUR SIMULE TERMINAL DE TEST (42)",
                                      "Logiciel lecteur : LOGICIEL SIMULE 0300", "Date lecteur : 15/12/2026", " ",
                                      "Version dll KOB : 0140", "Tables externes : TABLES.KOB (version : 0800)",
                                      "Version du Trelm : 0401", "Version du Trelm serveur : 0402",
                                      "Version du Trelm client : 0403", "Version du Trelm information : 0404"}))
      << app.journaux();
  const auto blocs = composants(l, 14);
  EXPECT_NE(std::find(blocs.begin(), blocs.end(), "29=0812"), blocs.end());
  EXPECT_EQ(app.demandes(0x0D), 1);
  EXPECT_EQ(app.demandes(0x2B), 1);
  EXPECT_EQ(app.demandes(0x12), 1);
}

// The health centre's dialog (command 125) from the menu, answered by the headless responder:
// [Centre] of CS.par in the application folder, read back by python3; the supplier's (9126)
// refused without a practitioner card.
TEST(ApplicationConfigurationE2E, the_centre_description_is_recorded_and_the_supplier_needs_a_card) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n[Terminal]\r\n"
                 "Analyse=O\r\n");
  ::setenv("THELVANE_DIALOGUES",
           "Définir les paramètres Centre de Santé|500=Centre du Parc|501=1A|502=|503=T2|OK\n", 1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "2", 1);
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  for (const char* commande : {"125", "9126"}) {
    const std::string ligne = std::string(commande) + "\n";
    ASSERT_EQ(::write(d.entree, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    ASSERT_TRUE(thelvane::test::attendre_texte(
        sortie, std::string(">> KOB_Command fin : id=") + commande))
        << contenu_ou_vide(sortie);
  }
  const std::string quitter = "quitter\n";
  ASSERT_EQ(::write(d.entree, quitter.data(), quitter.size()),
            static_cast<ssize_t>(quitter.size()));
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  ::close(d.entree);

  constexpr const char* kCentre = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1], encoding='cp1252')
for k, v in c.items('Centre'):
    print(k + '=' + v)
)";
  std::string centre;
  executer_commande("python3 -c " + entre_apostrophes(kCentre) + " " +
                        entre_apostrophes(dossier.chemin("CS.par")),
                    &centre);
  EXPECT_EQ(centre, "Nom=Centre du Parc\nCategorie=1A\nStatut_juridique=\nMode_fixation_tarifs=T2\n");
  EXPECT_NE(contenu_ou_vide(sortie).find("Carte CPS non lue"), std::string::npos);
  EXPECT_FALSE(fs::exists(dossier.chemin("FR.par")));
}

}  // namespace
