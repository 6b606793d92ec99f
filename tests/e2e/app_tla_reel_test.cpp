// End to end: the headless application with the real kobosx loads a portable reader terminal.
// The terminal is the portable-terminal simulator (tools/terminalsim) behind the resource TLA1
// of our reader-access manager (platform/trelm) under the program's system root; the card layer
// asks the system's PC/SC framework first (the platform's, with no daemon to reach), then finds
// the resource through the manager. The commands come from the program's standard input or from a
// host program over the TCP command server, the dialogs are answered by the headless responder
// (THELVANE_DIALOGUES), and what the terminal received is read back from the simulator's
// journal, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "banc_terminal_essai.h"
#include "carte_cps_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using kob::essai_terminal::Octets;
using thelvane::test::CarteCPS;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

using kob::essai_terminal::hexa;

// A profile file as Python's own reader of such files sees it: "section.key=value" a line, in
// the file's order. A byte that Windows-1252 leaves undefined (the index's listing line holds
// 0x81) reads as a replacement character.
std::string lire_profil(const std::string& chemin) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
      "c.optionxform = str\n"
      "c.read_file(open(sys.argv[1], encoding='cp1252', errors='replace'))\n"
      "for s in c.sections():\n"
      "    for k, v in c.items(s):\n"
      "        print(s + '.' + k + '=' + v)\n";
  std::string sortie;
  if (thelvane::test::executer_commande("python3 -c " + thelvane::test::entre_apostrophes(script) + " " +
                                            thelvane::test::entre_apostrophes(chemin),
                                        &sortie) != 0)
    return "(unreadable) " + sortie;
  return sortie;
}

// What the identification of the rig terminal (scenario tla.txt) must leave: no check failed and
// the practitioner in use is one the terminal knows.
void verifier_identification_acceptee(const std::string& sortie) {
  for (const char* refus : {"inconnu dans le TLA", "FSE incorrecte", "r\xE9" "serv\xE9" "e par le TLA",
                            "Num\xE9ro de s\xE9rie non", "Fonctionnalit\xE9s de TLA incorrectes",
                            "non compatible du CdC"})
    EXPECT_EQ(sortie.find(refus), std::string::npos) << refus << "\n" << sortie;
}
Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }
Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A host program's connection to the program's TCP command server.
class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 60s) {}
};

// The responder's answers for the program started inside the scope.
class Reponses {
 public:
  explicit Reponses(const std::string& dialogues) {
    ::setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "20", 1);
  }
  ~Reponses() {
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
  }
  Reponses(const Reponses&) = delete;
  Reponses& operator=(const Reponses&) = delete;
};

// Which terminal rig a folder installs.
enum class Banc {
  // The terminal alone, resource TLA1, the patient-card reader of the profile: the loads.
  chargement,
  // The unloads, which read the terminal's CPS card with the holder code: the terminal is the
  // resources of one channel, its CPS card on coupler 1 of LECT1 (the profile's PS resource),
  // its patient-card coupler 2 as VIT0 (the profile's patient-card reader); the business scripts
  // are those of the unloads' scenarios (e2e/terminaux/KOBDB_DB.js).
  dechargement,
};

// The application folder: the bundle, "lib/<name>.framework" linked to the built frameworks,
// the installation's tables, korum.ini, and under the system root the reader-access manager
// with the rig's resources and the platform's PC/SC framework; the profile names the rig's
// readers and turns the TCP server on.
class DossierTerminal : public thelvane::test::DossierApplication {
 public:
  explicit DossierTerminal(Banc banc = Banc::chargement)
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib", "travail",
                                            "mgc", "MAJ", "Interf", "Simulateur"}),
        banc_(banc),
        port_(thelvane::test::port_libre()) {
    thelvane::test::installer_kobosx(*this, chemin("cinematique.txt"));
    if (banc == Banc::dechargement)
      ecrire_fichier(chemin("Tables/scripts.kob"), lire_fichier(SCRIPTS_METIER_TLA));

    const std::string racine = chemin("racine");
    thelvane::test::installer_module_pkcs11(racine);
    thelvane::test::creer_dossiers(racine + "/Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/" + nom + ".framework",
                                   racine + "/Library/Frameworks/" + nom + ".framework");
    thelvane::test::creer_dossiers(racine + "/Library/Preferences");
    ecrire_fichier(racine + "/Library/Preferences/trelm.ini",
                   banc == Banc::chargement
                       ? "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=TLA1\r\nNom=TLA1\r\nLAD=0\r\n"
                         "PAD=4\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n"
                       : "[TRELM]\r\nVersion=0401\r\n"
                         "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
                         "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    if (banc == Banc::dechargement) thelvane::test::installer_jeton_cps(*this);
    thelvane::test::creer_dossiers(racine + "/Library/Application Support/trelm");
    thelvane::test::creer_dossiers(racine + "/System/Library/Frameworks");
    fs::create_directory_symlink(PCSC_SHIM,
                                 racine + "/System/Library/Frameworks/PCSC.framework");

    ecrire_profil();
  }
  // The program's server could not listen on the port (another program took it between its
  // choice and the start): another free port for the next start.
  void changer_port() {
    port_ = thelvane::test::port_libre();
    ecrire_profil();
  }
  int port() const { return port_; }
  // Where the manager looks for the terminal: TLA1 for the loads, LECT1 (the PS resource, on
  // which the unloads hold their session) for the unloads.
  std::string socket_terminal() const {
    return chemin(std::string("racine/Library/Application Support/trelm/") +
                  (banc_ == Banc::chargement ? "TLA1" : "LECT1") + ".terminal");
  }
  // The unloads' terminal is one terminal behind both resources of its channel: the
  // identification, on the patient-card resource VIT0, reaches the same simulator.
  void relier_ressources_terminal() const {
    fs::create_symlink(socket_terminal(), chemin("racine/Library/Application Support/trelm/VIT0.terminal"));
  }
  // Where the manager looks for the CPS card of the unloads' terminal.
  std::string socket_carte_cps() const {
    return chemin("racine/Library/Application Support/trelm/LECT1.carte");
  }

 private:
  // The profile turns the TCP server on, on the folder's port.
  void ecrire_profil() const {
    profil("[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
           "Serveur_port=" + std::to_string(port_) + "\r\nServeur_delai=60\r\n"
           // The practitioner's card is read from its recorded case 3, its code typed at the
           // reader unless a host program gives it.
           "Cas_PS=3\r\nCode_au_lecteur=O\r\n"
           "[Terminal]\r\nAnalyse=O\r\n"
           "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFSE=" + chemin("FSE") +
           "\r\nSimulateur=" + chemin("Simulateur") +
           // The workstation's own FSE numbers end below the terminal's range (5 000 000).
           "\r\n[KORUM-Orbile]\r\n" +
           (banc_ == Banc::chargement ? "NomRessourceLecteur=TLA1\r\n"
                                     : "NomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n") +
           "Num\xE9ro_FSE_fin=4000000\r\n"
           "[PS]\r\nIdentifiant=12345678\r\nCode_sp\xE9" "cialit\xE9=24\r\n" +
           // The unloads' practitioner invoicing number: 9 characters, number and key.
           (banc_ == Banc::chargement ? "" : "Num\xE9ro_RP=12345678\r\nCl\xE9_RP=2\r\n"));
  }

  Banc banc_;
  int port_;
};

// The program on the folder, stopped when the object ends.
class Programme {
 public:
  // A program whose server could not listen on the folder's port is started again on another:
  // a host connection to that port would otherwise reach whichever program took it (another
  // test's), which serves its own commands and holds its one connection until the deadline.
  explicit Programme(DossierTerminal& dossier) : dossier_(dossier) {
    // pcsc-lite's client looks for no daemon at all: another test's pcscd is none of ours.
    ::setenv("PCSCLITE_CSOCK_NAME", dossier.chemin("sans_pcscd").c_str(), 1);
    for (int essai = 0; essai < 5; ++essai) {
      demarrage_ = thelvane::test::demarrer_application(dossier);
      if (!demarrage_.echec.empty() || sortie().find(kEcouteImpossible) == std::string::npos) break;
      arreter();
      dossier.changer_port();
    }
    ::unsetenv("PCSCLITE_CSOCK_NAME");
  }
  ~Programme() { arreter(); }
  Programme(const Programme&) = delete;
  Programme& operator=(const Programme&) = delete;

  const std::string& echec() const { return demarrage_.echec; }
  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  // Whether the program's output shows `texte` within a minute.
  bool attendre(const std::string& texte) const {
    return thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), texte);
  }
  // Runs a menu command from the standard input and waits for its end (one more end of that
  // command in the output than before).
  bool commande(int code) {
    const std::string fin = ">> KOB_Command fin : id=" + std::to_string(code) + ",";
    const std::size_t avant = compter(fin);
    const std::string ligne = std::to_string(code) + "\n";
    if (::write(demarrage_.entree, ligne.data(), ligne.size()) !=
        static_cast<ssize_t>(ligne.size()))
      return false;
    return kob::essai_terminal::attendre([&] { return compter(fin) > avant; },
                                         std::chrono::seconds(60));
  }

 private:
  // What the program prints when its TCP server cannot listen, before it says it runs.
  static constexpr const char* kEcouteImpossible = "Serveur TCP : ecoute impossible";

  void arreter() {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) ::close(demarrage_.entree);
    demarrage_ = {};
  }
  std::size_t compter(const std::string& texte) const {
    const std::string s = sortie();
    std::size_t n = 0;
    for (std::size_t p = s.find(texte); p != std::string::npos; p = s.find(texte, p + 1)) ++n;
    return n;
  }

  const DossierTerminal& dossier_;
  thelvane::test::Demarrage demarrage_;
};

class Simulateur : public kob::essai_terminal::Simulateur {
 public:
  Simulateur() : kob::essai_terminal::Simulateur(TERMINALSIM, TERMINAUX_SIMULES) {}
};

// A practitioner card of one situation (speciality 24, whose terminal loads are allowed): the
// holder, then the situation.
Octets carte_praticien() {
  auto champs = [](std::initializer_list<const char*> t) {
    std::vector<Octets> c;
    for (const char* x : t) c.push_back(texte(x));
    return c;
  };
  return kob::essai_terminal::groupe(1, champs({"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"})) +
         kob::essai_terminal::groupe(2, champs({"\x01", "0", "", "31", "4", "75123456700014", "0", "CABINET",
                                                "12345678", "2", "", "", "1", "24", "24", "01", "0", "0",
                                                "0", "1", "1"}));
}

class ApplicationTerminal : public ::testing::Test {
 protected:
  void demarrer_terminal(const char* scenario) {
    ASSERT_TRUE(simulateur_.demarrer(dossier_.socket_terminal(), scenario,
                                     dossier_.chemin("terminal.journal")))
        << "the simulator listens";
  }
  // The practitioner's card in the card management's recorded case 3.
  void poser_carte_praticien() {
    const Octets carte = carte_praticien();
    ecrire_fichier(dossier_.chemin("Simulateur/CPS003.sim"), std::string(carte.begin(), carte.end()));
  }
  // A host program has the card read (letter P) before the terminal commands, as they require.
  static void lire_carte(Hote& hote, const Programme& programme) {
    EXPECT_EQ(hote.demander("EXEC://PS1"), "OK/P12345678200012345678" + kFin) << programme.sortie();
  }

  DossierTerminal dossier_;
  Simulateur simulateur_;
};

// Command 303 from a host program (letter B, parameter C) once the practitioner's card is read:
// the terminal is identified through kobosx, then the workstation's terminal invoices are loaded
// (none here), and the host program gets "B".
TEST_F(ApplicationTerminal, command_303_from_a_host_identifies_the_terminal_through_kobosx) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("tla.txt"));
  poser_carte_praticien();
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  lire_carte(hote, programme);
  EXPECT_EQ(hote.demander("EXEC://BC"), "OK/B" + kFin) << programme.sortie();

  const auto messages = simulateur_.messages();
  ASSERT_EQ(messages.size(), 1u) << simulateur_.journal() << programme.sortie();
  const std::string identification(messages[0].begin(), messages[0].end());
  EXPECT_EQ(identification.rfind("\x01\x04\x00\x00\x07\x01"s, 0), 0u);
  EXPECT_EQ(identification.substr(identification.size() - 8), "KW140200");
  EXPECT_NE(programme.sortie().find("Ident. TLA = 0"), std::string::npos) << programme.sortie();
  EXPECT_NE(programme.sortie().find("DLG Charger FacturesPdT (cas 0) = 0   (taille = 0)"),
            std::string::npos)
      << programme.sortie();
  verifier_identification_acceptee(programme.sortie());
}

// Command 301 from a host program (letter B, parameter I): the terminal's identification through
// kobosx is written into TLA.par (the terminal's versions, serial number and range, then each
// practitioner it knows with his counters), and the terminal's serial number reserves its range
// in the profile.
TEST_F(ApplicationTerminal, command_301_writes_the_terminals_identification_into_tla_par) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("tla.txt"));
  poser_carte_praticien();
  Reponses reponses("Identification TLA|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  lire_carte(hote, programme);
  EXPECT_EQ(hote.demander("EXEC://BI"), "OK/B" + kFin) << programme.sortie();
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=301")) << programme.sortie();

  EXPECT_EQ(lire_profil(dossier_.chemin("Interf/TLA.par")),
            "Identification.Version_terminal=0812\n"
            "Identification.Numero_serie=TLA0000042\n"
            "Identification.Plage_numero=5\n"
            "PS_1.Numero=12345678\nPS_1.Cle=2\nPS_1.Nb_beneficiaires=3\nPS_1.Nb_FSE_terminal=12\n"
            "PS_1.Nb_FSE_PdT=4\nPS_1.Nb_FSE_PdT_sec=2\nPS_1.Nb_FSE_PdT_sec_part=1\nPS_1.Nb_DRE_PdT=5\n"
            "PS_1.Nb_DRE_PdT_sec=1\nPS_1.Nb_DRE_PdT_sec_part=0\n"
            "PS_2.Numero=87654321\nPS_2.Cle=7\nPS_2.Nb_beneficiaires=0\nPS_2.Nb_FSE_terminal=0\n"
            "PS_2.Nb_FSE_PdT=0\nPS_2.Nb_FSE_PdT_sec=0\nPS_2.Nb_FSE_PdT_sec_part=0\nPS_2.Nb_DRE_PdT=0\n"
            "PS_2.Nb_DRE_PdT_sec=0\nPS_2.Nb_DRE_PdT_sec_part=0\n")
      << programme.sortie();
  const std::string profil = lire_profil(dossier_.chemin("ThelvaneOSX.ini"));
  EXPECT_NE(profil.find("\nTLA.005=TLA0000042\n"), std::string::npos) << profil;
  EXPECT_NE(profil.find("\nTLA.Versions=140\n"), std::string::npos) << profil;
  verifier_identification_acceptee(programme.sortie());
}

// A 128-byte B2 record of the kind "<type>A": letters only, varied by `graine`.
Octets enregistrement(char type, int graine) {
  Octets e(128);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>('a' + (i * 7 + graine) % 26);
  e[0] = static_cast<uint8_t>(type);
  e[35] = 'A';
  return e;
}
// A workstation FSE of records 2A, 3A, 4A and 5A.
Octets facture_b2(int graine) {
  Octets f;
  for (char type : {'2', '3', '4', '5'}) f = f + enregistrement(type, graine + type);
  return f;
}

// Command 303 with a terminal invoice of the practitioner on the workstation: after the
// identification, kobosx ciphers it through the terminal and loads it, and its image (the
// ciphered invoice) is kept beside it.
TEST_F(ApplicationTerminal, command_303_loads_the_practitioners_terminal_invoices) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("tla_charge_factures.txt"));
  poser_carte_praticien();
  const Octets fse = facture_b2(1);
  ecrire_fichier(dossier_.chemin("FSE/File000000001.fse"), std::string(fse.begin(), fse.end()));
  ecrire_fichier(dossier_.chemin("FSE/File000000001.hif"),
                 "[000000001]\r\nType=T\r\nNumPS=12345678\r\nRegroupFSE=R1\r\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  lire_carte(hote, programme);
  EXPECT_EQ(hote.demander("EXEC://BC"), "OK/B" + kFin) << programme.sortie();

  const auto messages = simulateur_.messages();
  ASSERT_EQ(messages.size(), 5u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(messages[3], hexa("01 04 00 00 08 01") + texte("123456782") + texte("00019201"));
  EXPECT_NE(programme.sortie().find("Charger FacturesPdT = 0"), std::string::npos)
      << programme.sortie();
  // The image of the invoice as the terminal holds it: ciphered, of the invoice's size.
  const std::string image = contenu_ou_vide(dossier_.chemin("FSE/File000000001.fse.img"));
  EXPECT_EQ(image.size(), fse.size());
  EXPECT_NE(image, std::string(fse.begin(), fse.end()));
  // The invoice's index says which terminal holds it: the serial number of its identification.
  EXPECT_NE(lire_profil(dossier_.chemin("FSE/File000000001.hif")).find("\n000000001.TLA=TLA0000042\n"),
            std::string::npos)
      << lire_profil(dossier_.chemin("FSE/File000000001.hif"));
  verifier_identification_acceptee(programme.sortie());
}

// A terminal without numbering range refuses its identification (0xF052): command 301 from a host
// program (letter B, parameter I) reports it, then the range typed in its dialog is loaded into
// that terminal.
TEST_F(ApplicationTerminal, an_identification_refused_for_want_of_range_loads_the_range_typed) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("tla_sans_plage.txt"));
  poser_carte_praticien();
  Reponses reponses("Paramétrer la plage de n° du TLA en cours|340=42|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  lire_carte(hote, programme);
  // The host program gets the refusal as it is reported; the range dialog follows on the
  // worker.
  EXPECT_EQ(hote.demander("EXEC://BI"), "OK/EErreur KORUM-Orbile n\xB0 F052" + kFin);
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=301")) << programme.sortie();

  const auto messages = simulateur_.messages();
  ASSERT_EQ(messages.size(), 3u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(messages[1], hexa("01 04 00 00 0B 01") + texte("00000009"));
  EXPECT_EQ(messages[2], hexa("01 04 00 00 0B 02 01 00 00 A0 05 80 03") + texte("042"));
  EXPECT_NE(programme.sortie().find("ChargerDonneesTLA = 0"), std::string::npos)
      << programme.sortie();
}

// Command 310: the range typed in its dialog (a value above 999 refused, the dialog shown again)
// is loaded as the terminal's data: the request announces the 9-byte record, one block carries
// it with the last-block mark.
TEST_F(ApplicationTerminal, command_310_loads_the_range_typed_in_its_dialog) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_donnees.txt"));
  const std::string titre = "Paramétrer la plage de n° du TLA en cours";
  Reponses reponses(titre + "|340=1000|OK\n" + titre + "|340=7|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  ASSERT_TRUE(programme.commande(310)) << programme.sortie();

  const std::vector<Octets> attendus = {
      hexa("01 04 00 00 0B 01") + texte("00000009"),
      hexa("01 04 00 00 0B 02 01 00 00 A0 05 80 03") + texte("007")};
  EXPECT_EQ(simulateur_.messages(), attendus) << simulateur_.journal() << programme.sortie();
  EXPECT_NE(programme.sortie().find("ChargerDonneesTLA = 0"), std::string::npos)
      << programme.sortie();
}

// Command 310's dialog cancelled sends nothing; a load the terminal refuses is reported with
// kobosx's status: a block answered 00 00 (0xF000), then one refused with reason 7 (0xF007).
TEST_F(ApplicationTerminal, command_310_cancelled_sends_nothing_and_a_refused_load_is_reported) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_donnees_refus.txt"));
  const std::string titre = "Paramétrer la plage de n° du TLA en cours";
  Reponses reponses(titre + "|Annuler\n" + titre + "|340=12|OK\n" + titre + "|340=12|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  ASSERT_TRUE(programme.commande(310)) << programme.sortie();
  EXPECT_TRUE(simulateur_.messages().empty()) << simulateur_.journal();

  const Octets bloc = hexa("01 04 00 00 0B 02 01 00 00 A0 05 80 03") + texte("012");
  for (const char* statut : {"F000", "F007"}) {
    SCOPED_TRACE(statut);
    ASSERT_TRUE(programme.commande(310)) << programme.sortie();
    const auto messages = simulateur_.messages();
    ASSERT_FALSE(messages.empty()) << programme.sortie();
    EXPECT_EQ(messages.back(), bloc) << simulateur_.journal();
    EXPECT_NE(programme.sortie().find(std::string("ChargerDonneesTLA = ") + statut),
              std::string::npos)
        << programme.sortie();
    EXPECT_NE(programme.sortie().find(std::string("Erreur KORUM-Orbile n\xB0 ") + statut),
              std::string::npos)
        << programme.sortie();
  }
  EXPECT_EQ(simulateur_.messages().size(), 4u) << simulateur_.journal();
}

// Command 309 from a host program (letter O, option L): the software file chosen in its dialog
// from the updates folder is loaded; the terminal refuses the version the file's name gives, the
// version typed then is sent instead, and the image goes in blocks of 4088 bytes with their
// position marks. The host program gets its letter and parameter back.
TEST_F(ApplicationTerminal, command_309_loads_the_chosen_software_forcing_a_refused_version) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_logiciel_poste.txt"));
  Octets image(5000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
  ecrire_fichier(dossier_.chemin("MAJ/TLA0112.img"), std::string(image.begin(), image.end()));
  Reponses reponses(
      "Sélectionnez le logiciel TLA|500=TLA0112.img|OK\n"
      "Numéro de version lecteur à spécifier|700=140|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(hote.demander("EXEC://OL3"), "OK/OL3" + kFin) << programme.sortie();

  const Octets code = hexa("01 FF FF");
  const std::vector<Octets> attendus = {
      hexa("FF 01 03 01") + code + texte("0112") + texte("00005000"),
      hexa("FF 01 03 01") + code + texte("0140") + texte("00005000"),
      hexa("FF 01 03 02") + code + hexa("01") + Octets(image.begin(), image.begin() + 4088),
      hexa("FF 01 03 02") + code + hexa("10") + Octets(image.begin() + 4088, image.end())};
  EXPECT_EQ(simulateur_.messages(), attendus) << simulateur_.journal() << programme.sortie();
  EXPECT_NE(programme.sortie().find("Charger Appli TLA = 0"), std::string::npos)
      << programme.sortie();
}

// The terminal refuses the version again and the user declines to type one: the load ends with
// kobosx's status, reported, and nothing but the request reached the terminal.
TEST_F(ApplicationTerminal, command_309_refused_for_its_version_without_a_version_typed_is_reported) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_logiciel_version_refusee.txt"));
  ecrire_fichier(dossier_.chemin("MAJ/TLA0112.img"), "IMAGE");
  Reponses reponses(
      "Sélectionnez le logiciel TLA|500=TLA0112.img|OK\n"
      "Numéro de version lecteur à spécifier|Annuler\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(hote.demander("EXEC://OL3"), "OK/EErreur KORUM-Orbile n\xB0 F093" + kFin)
      << programme.sortie();
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=309")) << programme.sortie();
  const std::vector<Octets> attendus = {hexa("FF 01 03 01 01 FF FF") + texte("0112") +
                                        texte("00000005")};
  EXPECT_EQ(simulateur_.messages(), attendus) << simulateur_.journal();
  EXPECT_NE(programme.sortie().find("Charger Appli TLA = F093"), std::string::npos)
      << programme.sortie();
}

// A software file that is not there, or a folder in its place: the host gets the load's error,
// and the terminal is sent nothing, not even the load request.
TEST_F(ApplicationTerminal, command_309_with_a_missing_or_unreadable_file_answers_its_error_and_sends_nothing) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_logiciel_poste.txt"));
  std::filesystem::create_directories(dossier_.chemin("MAJ/TLA0113.img"));
  Reponses reponses(
      "Sélectionnez le logiciel TLA|500=TLA0112.img|OK\n"
      "Sélectionnez le logiciel TLA|500=TLA0113.img|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  for (int essai = 0; essai < 2; ++essai) {
    SCOPED_TRACE(essai);
    EXPECT_EQ(hote.demander("EXEC://OL3"), "OK/EErreur de chargement TLA" + kFin)
        << programme.sortie();
  }
  EXPECT_TRUE(simulateur_.messages().empty()) << simulateur_.journal();
  EXPECT_EQ(programme.sortie().find("Charger Appli TLA"), std::string::npos) << programme.sortie();
  EXPECT_EQ(programme.sortie().find("TLA charg"), std::string::npos) << programme.sortie();
}

// The software's choice cancelled, or answered with a name that is not a bare file name of the
// updates folder (a path out of it, a path into a folder of it): the host gets the load's error
// each time, never waits for ever, and the terminal is sent nothing.
TEST_F(ApplicationTerminal, command_309_with_its_choice_cancelled_or_not_a_bare_name_answers_its_error) {
  ASSERT_NO_FATAL_FAILURE(demarrer_terminal("charge_logiciel_poste.txt"));
  ecrire_fichier(dossier_.chemin("TLA0112.img"), "IMAGE");
  std::filesystem::create_directories(dossier_.chemin("MAJ/sous"));
  ecrire_fichier(dossier_.chemin("MAJ/sous/TLA0112.img"), "IMAGE");
  Reponses reponses(
      "Sélectionnez le logiciel TLA|Annuler\n"
      "Sélectionnez le logiciel TLA|500=../TLA0112.img|OK\n"
      "Sélectionnez le logiciel TLA|500=sous/TLA0112.img|OK\n");
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  for (const char* essai : {"cancelled", "../TLA0112.img", "sous/TLA0112.img"}) {
    SCOPED_TRACE(essai);
    EXPECT_EQ(hote.demander("EXEC://OL3"), "OK/EErreur de chargement TLA" + kFin)
        << programme.sortie();
  }
  EXPECT_TRUE(simulateur_.messages().empty()) << simulateur_.journal();
  EXPECT_EQ(programme.sortie().find("Charger Appli TLA"), std::string::npos) << programme.sortie();
}

// ---------------------------------------------------------------------------------------------
// The unloads (command 304): the CPS card re-read through kobosx with the code the host program
// gives, the terminal identified, then the beneficiaries, the workstation invoices and the FSE
// made on the terminal unloaded through kobosx, each kind erased from the terminal once it is on
// the workstation's disk.

// The code the host program gives and the token's: it reaches the card and the terminal, and no
// file of the workstation.
constexpr const char* kCodePorteur = "1234";
// A code the card refuses.
constexpr const char* kMauvaisCode = "4321";

// Where a written file shows a holder code: the four digits standing alone (the practitioner's
// and the structure's numbers hold them inside longer runs of digits), the request's code field
// in hexadecimal (the code's bytes, then its padding blank: the invoicing number after it starts
// with the same digits), or its dump unmasked.
std::string fuite_du_code(const std::string& contenu, const std::string& code) {
  auto chiffre = [&](std::size_t i) { return contenu[i] >= '0' && contenu[i] <= '9'; };
  for (std::size_t p = contenu.find(code); p != std::string::npos; p = contenu.find(code, p + 1))
    if ((p == 0 || !chiffre(p - 1)) && (p + code.size() >= contenu.size() || !chiffre(p + code.size())))
      return code;
  std::string hexa_espaces, hexa_serre;
  for (char c : code + " ") {
    char h[4];
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
    hexa_espaces += (hexa_espaces.empty() ? "" : " ") + std::string(h);
    hexa_serre += h;
  }
  for (const std::string& motif : {hexa_espaces, hexa_serre, "[51] = 0x" + hexa_serre.substr(0, 2)})
    if (contenu.find(motif) != std::string::npos) return motif;
  return "";
}

class ApplicationDechargement : public ::testing::Test {
 protected:
  // The terminal with a scenario of e2e/terminaux, and the CPS card in its coupler.
  void demarrer_banc(const char* scenario) {
    ASSERT_TRUE(simulateur_.demarrer(dossier_.socket_terminal(), scenario, dossier_.chemin("terminal.journal")))
        << "the simulator listens";
    dossier_.relier_ressources_terminal();
    ASSERT_TRUE(carte_.inserer(dossier_.socket_carte_cps(), dossier_.chemin("cps.modele"),
                               dossier_.chemin("carte.journal")))
        << "the card simulator listens";
    const Octets carte = carte_praticien();
    ecrire_fichier(dossier_.chemin("Simulateur/CPS003.sim"), std::string(carte.begin(), carte.end()));
  }
  // A host program has the card read, then asks for the unload with a holder code (letter B,
  // parameter D and the code): the answer to that request.
  static std::string decharger(Hote& hote, const Programme& programme, const char* code) {
    EXPECT_EQ(hote.demander("EXEC://PS1"), "OK/P12345678200012345678" + kFin) << programme.sortie();
    return hote.demander(std::string("EXEC://BD") + code);
  }
  // The terminal's messages of one kind of request (byte 4), in order.
  std::vector<Octets> messages_de(uint8_t sorte) const {
    std::vector<Octets> r;
    for (const Octets& m : simulateur_.messages())
      if (m.size() > 5 && m[0] == 0x01 && m[1] == 0x04 && m[2] == 0x00 && m[3] == 0x00 && m[4] == sorte)
        r.push_back(m);
    return r;
  }
  // Every file the workstation wrote (the program's output, traces, journal, analysis, profiles,
  // interface files) that shows a holder code the host gave; the simulators' journals and card
  // model, the token and the installed bundle and tables are not the workstation's.
  std::vector<std::string> fichiers_avec_le_code() const {
    std::vector<std::string> r;
    const fs::path base = dossier_.chemin("");
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
      const std::string nom = it->path().filename().string();
      if (it->is_directory() && !it->is_symlink()) {
        if (it.depth() == 0 && (nom == "racine" || nom == "jeton" || nom == "Tables" || nom == "lib" ||
                                nom == "ThelvaneOSX.app"))
          it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || nom == "terminal.journal" || nom == "carte.journal" || nom == "cps.modele")
        continue;
      const std::string contenu = lire_fichier(it->path().string());
      for (const char* code : {kCodePorteur, kMauvaisCode})
        if (const std::string motif = fuite_du_code(contenu, code); !motif.empty())
          r.push_back(it->path().string() + " (" + motif + ")");
    }
    return r;
  }

  DossierTerminal dossier_{Banc::dechargement};
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_E2E};
  CarteCPS carte_;
};

// Command 304 from a host program (letter B, parameter D and the holder code) on a terminal with
// nothing to unload: the CPS card is re-read through kobosx with the code given, the terminal
// identified, and the host program gets "B" once the sequence is over; a wrong code stops the
// unload at the card's re-read. Neither code reaches a file of the workstation.
TEST_F(ApplicationDechargement, command_304_from_a_host_rereads_the_card_with_its_code_then_identifies_the_terminal) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_vide.txt"));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kMauvaisCode), "OK/EErreur de relecture carte CPS" + kFin)
      << programme.sortie();
  EXPECT_TRUE(simulateur_.messages().empty()) << simulateur_.journal();
  EXPECT_EQ(hote.demander(std::string("EXEC://BD") + kCodePorteur), "OK/B" + kFin) << programme.sortie();
  EXPECT_EQ(messages_de(0x07).size(), 1u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(simulateur_.messages().size(), 1u) << simulateur_.journal();
  EXPECT_NE(programme.sortie().find("(Re)Lire Carte PS = 0"), std::string::npos) << programme.sortie();
  EXPECT_NE(programme.sortie().find("Ident. TLA = 0"), std::string::npos) << programme.sortie();
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{});
}

// Command 304 whose beneficiaries the terminal refuses in both modes: kobosx's 0xF022 is reported
// to the host program, nothing is erased, and the unloads after it still never show the code the
// host gave.
TEST_F(ApplicationDechargement, command_304_reports_beneficiaries_refused_and_erases_nothing) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_beneficiaires_refuses.txt"));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kCodePorteur), "OK/EErreur KORUM-Orbile n\xB0 F022" + kFin)
      << programme.sortie();
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=304")) << programme.sortie();

  const auto patients = messages_de(0x0C), logiques = messages_de(0x0A);
  ASSERT_EQ(patients.size(), 1u) << simulateur_.journal();
  ASSERT_EQ(logiques.size(), 1u) << simulateur_.journal();
  EXPECT_EQ(std::string(logiques[0].begin() + 51, logiques[0].begin() + 63), "1234        ")
      << "the code the host gave, in both requests";
  EXPECT_TRUE(messages_de(0x06).empty()) << "nothing erased\n" << simulateur_.journal();
  EXPECT_NE(programme.sortie().find("Decharger Beneficiaires = F022"), std::string::npos) << programme.sortie();
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{}) << programme.sortie();
}

// Command 304 from a host program (letter B, parameter D and the holder code): the CPS card is
// re-read with the code, the terminal identified, its three beneficiaries unloaded in physical
// mode into PatTLA.par, then erased ("BEN"); the host program gets "B". The code reaches the card
// and the terminal's requests, never a file of the workstation.
TEST_F(ApplicationDechargement, command_304_from_a_host_unloads_the_beneficiaries_then_erases_them) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_beneficiaires.txt"));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kCodePorteur), "OK/B" + kFin) << programme.sortie();

  ASSERT_EQ(messages_de(0x07).size(), 1u) << simulateur_.journal() << programme.sortie();
  const auto patients = messages_de(0x0C);
  ASSERT_EQ(patients.size(), 4u) << simulateur_.journal() << programme.sortie();
  ASSERT_EQ(patients[0].size(), 72u);
  EXPECT_EQ(patients[0][7], 0x01);
  EXPECT_EQ(std::string(patients[0].begin() + 51, patients[0].begin() + 63), "1234        ")
      << "the code the host gave";
  EXPECT_EQ(std::string(patients[0].begin() + 63, patients[0].end()), "123456782")
      << "the practitioner's invoicing number: number and key";
  const auto effacements = messages_de(0x06);
  ASSERT_EQ(effacements.size(), 1u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(std::string(effacements[0].begin() + 63, effacements[0].end()), "123456782BEN");
  EXPECT_NE(programme.sortie().find("Decharger Beneficiaires = 0"), std::string::npos) << programme.sortie();
  EXPECT_NE(programme.sortie().find("Effacer Beneficiaires = 0"), std::string::npos) << programme.sortie();

  // Python's reader gives the names in UTF-8.
  EXPECT_EQ(lire_profil(dossier_.chemin("Interf/PatTLA.par")),
            "160017512345678_196001011.Nom=DUPONT\n160017512345678_196001011.Pr\xC3\xA9nom=JEAN\n"
            "160017512345678_196502022.Nom=DUPONT\n160017512345678_196502022.Pr\xC3\xA9nom=MARIE\n"
            "285101309876543_198510131.Nom=MARTIN\n285101309876543_198510131.Pr\xC3\xA9nom=LUCIE\n")
      << programme.sortie();
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{});
  EXPECT_EQ(fuite_du_code(simulateur_.journal(), kCodePorteur), "31 32 33 34 20")
      << "the search finds the code where it has to be: in the terminal's requests";
}

// The terminal refuses to erase the beneficiaries once they are on the workstation's disk: the
// beneficiaries stay saved, the erase is not reported done, and the unload sequence goes on to
// its end.
TEST_F(ApplicationDechargement, command_304_keeps_the_saved_beneficiaries_when_the_terminal_refuses_to_erase) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_effacement_refuse.txt"));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kCodePorteur), "OK/B" + kFin) << programme.sortie();
  EXPECT_EQ(messages_de(0x06).size(), 1u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(programme.sortie().find("Effacer Beneficiaires ="), std::string::npos) << programme.sortie();
  EXPECT_NE(lire_profil(dossier_.chemin("Interf/PatTLA.par")).find("285101309876543_198510131.Nom=MARTIN\n"),
            std::string::npos);
  EXPECT_NE(programme.sortie().find(">> KOB_Command fin : id=308"), std::string::npos) << programme.sortie();
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{}) << programme.sortie();
}

// Command 304 with a workstation FSE the terminal holds secured: its image goes to the terminal
// with its grouping value and id, the secured invoice comes back through the real kobosx and
// replaces the workstation's (its index: KORUM, the grouping value kept, the terminal's mark
// gone, the SHA-256 of the new bytes), the image is deleted, then the terminal is asked to erase
// its workstation invoices ("PDT").
TEST_F(ApplicationDechargement, command_304_brings_back_the_secured_workstation_invoice_then_erases_it) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_factures_pdt.txt"));
  const Octets fse = facture_b2(1);
  ecrire_fichier(dossier_.chemin("FSE/File000000001.fse"), std::string(fse.begin(), fse.end()));
  ecrire_fichier(dossier_.chemin("FSE/File000000001.hif"),
                 "[000000001]\r\nType=T\r\nNumPS=12345678\r\nRegroupFSE=R1\r\nTLA=TLA0000042\r\n");
  ecrire_fichier(dossier_.chemin("FSE/File000000001.fse.img"), std::string(512, 'I'));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kCodePorteur), "OK/B" + kFin) << programme.sortie();

  const auto demandes = messages_de(0x09);
  ASSERT_FALSE(demandes.empty()) << simulateur_.journal() << programme.sortie();
  ASSERT_EQ(demandes[0].size(), 72u);
  EXPECT_EQ(std::string(demandes[0].begin() + 51, demandes[0].end()), "1234        123456782");
  EXPECT_NE(programme.sortie().find("Decharger FacturesPdT = 0"), std::string::npos) << programme.sortie();
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("FSE/File000000001.fse")), "SECURISEE-0001");
  const std::string index = lire_profil(dossier_.chemin("FSE/File000000001.hif"));
  for (const char* cle : {"000000001.Type=KORUM\n", "000000001.RegroupFSE=R1\n",
                          // sha256sum of the 14 bytes "SECURISEE-0001"
                          "000000001.SHA256FSE=95936f7c02ef170d4ba56efcda5cc7b71ed137443b2993bef63ca47f14f8639e\n"})
    EXPECT_NE(index.find(cle), std::string::npos) << cle << index;
  EXPECT_EQ(index.find(".TLA="), std::string::npos) << index;
  // The invoice and its index name the patient: for their owner only, as the workstation's own.
  for (const char* f : {"FSE/File000000001.fse", "FSE/File000000001.hif"}) {
    struct stat e {};
    ASSERT_EQ(::stat(dossier_.chemin(f).c_str(), &e), 0) << f;
    EXPECT_EQ(e.st_mode & 0777, 0600u) << f;
  }
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/File000000001.fse.img")));
  const auto effacements = messages_de(0x06);
  ASSERT_EQ(effacements.size(), 1u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(std::string(effacements[0].begin() + 63, effacements[0].end()), "123456782PDT");
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{}) << programme.sortie();
}

// Command 304 on a terminal holding an FSE made on it: kobosx gives it back as group 72 (the
// invoice followed by the invoice configuration article, the complement, number, practitioner,
// scheme, fund and centre), the workstation writes it under its number with the practitioner in
// its index, has kobosx translate it (group 73) and completes the index with the translation's
// date and grouping value, then erases the terminal's FSE.
TEST_F(ApplicationDechargement, command_304_brings_back_an_fse_made_on_the_terminal_then_erases_it) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc("dechargement_fse_terminal.txt"));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  decharger(hote, programme, kCodePorteur);
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=304")) << programme.sortie();

  const auto fse = messages_de(0x04);
  ASSERT_FALSE(fse.empty()) << simulateur_.journal();
  EXPECT_NE(programme.sortie().find("Decharger FSETLA = 0"), std::string::npos) << programme.sortie();
  // The organisation of the FSE's scheme, fund and centre may be unknown to the workstation's
  // table: the invoice is then kept aside as ".fs_" with the same content.
  std::string facture = contenu_ou_vide(dossier_.chemin("FSE/File000000042.fse"));
  if (facture.empty()) facture = contenu_ou_vide(dossier_.chemin("FSE/File000000042.fs_"));
  // The invoice's four records, then the invoice configuration article: whole B2 records (the
  // practitioner's billing number at 1, the registration number and the act at 11).
  ASSERT_GT(facture.size(), 4u * 128) << programme.sortie();
  EXPECT_EQ(facture.substr(0, 24), "212345678  1234567890123");
  EXPECT_EQ(facture.substr(128, 34), "100000004220261215TLA0000042-R0001");
  EXPECT_EQ(facture.substr(256, 24), "412345678  C    00002500");
  EXPECT_EQ(facture[384], '5');
  EXPECT_EQ(facture.size() % 128, 0u);
  EXPECT_NE(programme.sortie().find("Traduire FSE = 0"), std::string::npos) << programme.sortie();
  const std::string index = lire_profil(dossier_.chemin("FSE/File000000042.hif"));
  for (const char* cle : {"000000042.NumPS=12345678\n", "000000042.Date=20261215\n",
                          "000000042.RegroupFSE=TLA0000042-R0001\n"})
    EXPECT_NE(index.find(cle), std::string::npos) << cle << index;
  for (const char* f : {"FSE/File000000042.hif", "FSE/File000000042.fse", "FSE/File000000042.fs_"}) {
    struct stat e {};
    if (::stat(dossier_.chemin(f).c_str(), &e) != 0) continue;  // kept aside or not
    EXPECT_EQ(e.st_mode & 0777, 0600u) << f;
  }
  const auto effacements = messages_de(0x06);
  ASSERT_EQ(effacements.size(), 1u) << simulateur_.journal() << programme.sortie();
  EXPECT_EQ(std::string(effacements[0].begin() + 63, effacements[0].end()), "123456782TLA");
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{}) << programme.sortie();
}

// Command 304 on a terminal that counts FSE made on it but does not give them back: kobosx's
// answer is reported (a refusal, 0xF022, to the host program too), and the terminal's FSE are
// never erased while none of them is on the workstation's disk.
struct FseNonRendues {
  const char* scenario;
  const char* trace;    // kobosx's status as traced
  const char* reponse;  // the host program's answer
};

class ApplicationDechargementFse : public ApplicationDechargement,
                                   public ::testing::WithParamInterface<FseNonRendues> {};

TEST_P(ApplicationDechargementFse, command_304_never_erases_terminal_fse_that_did_not_come_back) {
  ASSERT_NO_FATAL_FAILURE(demarrer_banc(GetParam().scenario));
  Programme programme(dossier_);
  ASSERT_TRUE(programme.echec().empty()) << programme.echec();
  Hote hote(dossier_.port());
  EXPECT_EQ(decharger(hote, programme, kCodePorteur), GetParam().reponse + kFin)
      << programme.sortie();
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=304")) << programme.sortie();

  const auto fse = messages_de(0x04);
  ASSERT_FALSE(fse.empty()) << simulateur_.journal();
  ASSERT_EQ(fse[0].size(), 72u);
  EXPECT_EQ(std::string(fse[0].begin() + 51, fse[0].end()), "1234        123456782");
  EXPECT_NE(programme.sortie().find(GetParam().trace), std::string::npos) << programme.sortie();
  EXPECT_TRUE(messages_de(0x06).empty()) << "nothing erased\n" << simulateur_.journal();
  EXPECT_EQ(fichiers_avec_le_code(), std::vector<std::string>{}) << programme.sortie();
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ApplicationDechargementFse,
    ::testing::Values(FseNonRendues{"dechargement_fse_refusees.txt", "Decharger FSETLA = F022",
                                    "OK/EErreur KORUM-Orbile n\xB0 F022"},
                      FseNonRendues{"dechargement_fse_aucune.txt", "Decharger FSETLA = 0  (taille = 0)", "OK/B"}),
    [](const ::testing::TestParamInfo<FseNonRendues>& i) {
      return i.index == 0 ? std::string("refusees") : std::string("aucune");
    });

}  // namespace
