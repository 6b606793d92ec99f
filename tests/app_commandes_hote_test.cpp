// End to end: the headless application with its TCP command server, driven by codes typed on its
// input and by a host's letters. The complementary insurer's care acceptance (57, letter J) and
// the forced extension of its rights (58, letter R) record what their dialogs were answered and
// leave the keys as they were when cancelled; the claim reports' settings (934) ask the claim's
// sender; sub-command G chooses the reader-access manager's channel and PAD from trelm.ini;
// command 40 writes the module information file from its template and the configuration read;
// command 111 in its parameter form reads a line of Tarifcv for the host. None of them answers
// "non disponible dans cette version"; the files are read back at the end as a host would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;

const std::string kFin = "\r\n.\r\n";
constexpr const char* kNonDisponible = "non disponible dans cette version";

// The key's line "<key>=<value>" of the profile text, empty when the key is absent.
std::string ligne(const std::string& profil, const std::string& section, const std::string& cle) {
  const std::size_t debut = profil.find("[" + section + "]");
  if (debut == std::string::npos) return {};
  const std::size_t fin = profil.find("\n[", debut);
  const std::string texte = profil.substr(debut, fin == std::string::npos ? std::string::npos
                                                                          : fin - debut);
  const std::size_t p = texte.find("\n" + cle + "=");
  if (p == std::string::npos) return {};
  const std::size_t e = texte.find_first_of("\r\n", p + 1);
  return texte.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
}

// The module information file's name for today: "KW<yy><ddd>A.mif".
std::string nom_fichier_module() {
  const std::time_t t = std::time(nullptr);
  std::tm jour{};
  localtime_r(&t, &jour);
  char nom[32];
  std::snprintf(nom, sizeof nom, "KW%02d%03dA.mif", jour.tm_year % 100, jour.tm_yday + 1);
  return nom;
}

class CommandesHote : public ::testing::Test {
 protected:
  CommandesHote()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    // Mode G reads the CPS card and the configuration from their recorded cases; a missing
    // configuration case answers the reader's error F101 (Erreur_lecteur), not the default 400
    // that the configuration read accepts.
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_Config=1\r\n"
        "Erreur_lecteur=61697\r\n"
        "Code_au_lecteur=O\r\n[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nTables=" +
        dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\n[PS]\r\nNom=MARTIN\r\nPr\xE9nom=L\xE9" "a\r\nIdentifiant=75112345\r\n"
        "Code_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
        "[Standard]\r\nNomPS=ANCIEN\r\nTelephonePS=0102030405\r\nAMC=O\r\n"
        "[AMC]\r\nDate2=15/01/2027\r\n[KORUM-Orbile]\r\nNum\xE9ro_agr\xE9ment=AGR123456789\r\n"
        "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    // The reader-access manager: two channels, channel 1 with two PADs; PAD 2 holds the CPS
    // card's logical reader twice (the last one counts) and the patient card's.
    std::filesystem::create_directories(dossier_.chemin("racine/Library/Preferences"));
    ecrire_fichier(dossier_.chemin("racine/Library/Preferences/trelm.ini"),
                   "[CONFIG]\r\nNbCanaux=2\r\n[CANAL1]\r\nNbPAD=2\r\n"
                   "[CANAL1.PAD2.LAD_1]\r\nLAD=1\r\nNomLAD=ANCIEN_PS\r\n"
                   "[CANAL1.PAD2.LAD_2]\r\nLAD=0\r\nNomLAD=LECTEUR_VITALE\r\n"
                   "[CANAL1.PAD2.LAD_3]\r\nLAD=1\r\nNomLAD=LECTEUR_CPS\r\n");
    // The recorded configuration: the components' versions (groups 60, 62, 63) and identity
    // (group 61).
    thelvane::test::Octets conf;
    thelvane::test::groupe(conf, 60, {"0140", "0251", "0362"});
    thelvane::test::groupe(conf, 61, {"KORUM-ORBILE", "Module de facturation", "MF", "OS", "",
                                      "Linux", "0203"});
    thelvane::test::groupe(conf, 62, {"0400", "", "0411"});
    thelvane::test::groupe(conf, 63, {"0500", "0501", "0502", "0503"});
    ecrire_fichier(dossier_.chemin("Simulateur/Conf001.sim"),
                   std::string(reinterpret_cast<const char*>(conf.data()), conf.size()));
    ecrire_fichier(dossier_.chemin("Tables/miftempl.tab"),
                   "AGR=%A\r\nO=%O\r\nPS=%F|\r\nS=%S G=%G P=%P B=%B C=%C\r\nH=%H K=%K V=%V\r\n"
                   "M=%M T=%T L=%L\r\n");
    thelvane::test::ecrire_table(dossier_, "Tarifcv",
                                 "K1,01-02,01/01/20,31/12/30,1000,100,200,01/01/20,31/12/30,2000,"
                                 "300,400\r\nK2,Tout,01/01/20,31/12/30,700,70,80\r\n");
    demarrage_ = thelvane::test::demarrer_avec_dialogues(
        dossier_,
        "Prise en charge AMC|500=PEC-0001|OK\n"
        "Prise en charge AMC|Echap\n"
        "Prolongation de droits AMC (par forçage)|900=20271231|OK\n"
        "Prolongation de droits AMC (par forçage)|Echap\n"
        "Rapport de réclamation|502=|503=cabinet@exemple.fr|504=Feuille rejetée|600=1|601=0|OK\n"
        "Rapport de réclamation|Echap\n");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) close(demarrage_.entree);
  }

  // Types a code on the program's input and waits for the command's end in its output.
  void taper(const std::string& code) {
    const std::string texte = code + "\n";
    ASSERT_EQ(write(demarrage_.entree, texte.data(), texte.size()),
              static_cast<ssize_t>(texte.size()));
    ASSERT_TRUE(thelvane::test::attendre_texte(sortie(), ">> KOB_Command fin : id=" + code + ","))
        << contenu_ou_vide(sortie());
  }
  // Asks the program to quit and gives back its profile as it left it.
  std::string quitter() {
    const std::string texte = "quitter\n";
    EXPECT_EQ(write(demarrage_.entree, texte.data(), texte.size()),
              static_cast<ssize_t>(texte.size()));
    EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 0) << contenu_ou_vide(sortie());
    demarrage_.pid = -1;
    return contenu_ou_vide(dossier_.chemin("ThelvaneOSX.ini"));
  }
  std::string sortie() const { return dossier_.chemin("sortie.txt"); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// 57 and 58 from the menu's codes and from the host's letters J and R; 934 from its code.
TEST_F(CommandesHote, amc_care_acceptance_rights_extension_and_claim_sender_record_their_keys) {
  taper("934");
  taper("934");
  taper("57");
  taper("58");
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    // The cancelled dialogs: the letters still answer with themselves.
    EXPECT_EQ(hote.demander("EXEC://CJ"), "OK/J" + kFin);
    EXPECT_EQ(hote.demander("EXEC://CR"), "OK/R" + kFin);
  }
  const std::string profil = quitter();
  // The confirmed reference and end date; the cancelled runs changed neither.
  EXPECT_EQ(ligne(profil, "AMC", "PEC"), "PEC=PEC-0001") << profil;
  EXPECT_EQ(ligne(profil, "AMC", "Date2"), "Date2=31/12/2027") << profil;
  // The claim's sender starts from the practitioner's name; an emptied field deletes its key.
  EXPECT_EQ(ligne(profil, "Standard", "NomPS"), "NomPS=MARTIN") << profil;
  EXPECT_EQ(ligne(profil, "Standard", "PrenomPS"), "PrenomPS=L\xE9" "a") << profil;
  EXPECT_EQ(ligne(profil, "Standard", "TelephonePS"), "") << profil;
  EXPECT_EQ(ligne(profil, "Standard", "EmailPS"), "EmailPS=cabinet@exemple.fr") << profil;
  EXPECT_EQ(ligne(profil, "Standard", "ObjetReclamation"), "ObjetReclamation=Feuille rejet\xE9" "e")
      << profil;
  EXPECT_EQ(ligne(profil, "Standard", "AMO"), "AMO=O") << profil;
  EXPECT_EQ(ligne(profil, "Standard", "AMC"), "AMC=N") << profil;
  const std::string journal = contenu_ou_vide(sortie());
  for (const char* id : {"id=57,", "id=58,", "id=934,"})
    EXPECT_NE(journal.find(std::string(">> KOB_Command fin : ") + id), std::string::npos) << id;
  EXPECT_EQ(journal.find(kNonDisponible), std::string::npos) << journal;
}

// "G" followed by the channel and the PAD on two digits each.
TEST_F(CommandesHote, sub_command_G_records_the_readers_of_the_channel_and_pad) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    EXPECT_EQ(hote.demander("EXEC://CG0102"), "OK/G0102" + kFin);
    const std::string refus = "OK/EValeur(s) d'option incorrecte(s)" + kFin;
    for (const char* requete : {"EXEC://CG0301", "EXEC://CG0103", "EXEC://CG12", "EXEC://CG0000"})
      EXPECT_EQ(hote.demander(requete), refus) << requete;
  }
  const std::string profil = quitter();
  EXPECT_EQ(ligne(profil, "KORUM-Orbile", "NomRessourcePS"), "NomRessourcePS=LECTEUR_CPS")
      << profil;
  EXPECT_EQ(ligne(profil, "KORUM-Orbile", "NomRessourceLecteur"),
            "NomRessourceLecteur=LECTEUR_VITALE")
      << profil;
  EXPECT_EQ(ligne(profil, "KORUM-Orbile", "NumCanal"), "NumCanal=1") << profil;
  EXPECT_EQ(contenu_ou_vide(sortie()).find(kNonDisponible), std::string::npos);
}

// Command 40 from the host's letter O, its reports dropped ("H").
TEST_F(CommandesHote, configuration_read_writes_the_module_information_file) {
  const std::string mif = dossier_.chemin("Interf/" + nom_fichier_module());
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://OH").rfind("OK/", 0), 0u);
  EXPECT_EQ(contenu_ou_vide(mif),
            "AGR=AGR123456789\r\nO=2\r\nPS=75112345            |\r\n"
            "S=01.40 G=02.51 P=03.62 B=04.00 C=04.11\r\nH=05.00 K=05.03 V=02.03\r\n"
            "M=KORUM-ORBILE T=Module de facturation L=Linux\r\n");
  // Without its template the file is still made, empty.
  std::filesystem::remove(dossier_.chemin("Tables/miftempl.tab"));
  std::filesystem::remove(mif);
  ASSERT_EQ(hote.demander("EXEC://OH").rfind("OK/", 0), 0u);
  EXPECT_TRUE(thelvane::test::existe(mif));
  EXPECT_EQ(contenu_ou_vide(mif), "");
  // A configuration that could not be read writes none.
  std::filesystem::remove(dossier_.chemin("Simulateur/Conf001.sim"));
  std::filesystem::remove(mif);
  EXPECT_EQ(hote.demander("EXEC://OH").rfind("OK/E", 0), 0u);
  EXPECT_FALSE(thelvane::test::existe(mif));
}

// Command 111 from the host's letter M: the CPS card read first (the command's guard).
TEST_F(CommandesHote, tariff_selection_of_a_host_reads_the_tarifcv_line) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander("EXEC://MK1_01_2"),
            "OK/MK1_01-02_2_01/01/20_31/12/30_2000_300_400" + kFin);
  EXPECT_EQ(hote.demander("EXEC://MK2_05_1"), "OK/MK2_TOUT_1_01/01/20_31/12/30_700_70_80" + kFin);
  EXPECT_EQ(hote.demander("EXEC://MK9_01_1"), "OK/EValeurs de tarifs incorrectes" + kFin);
  EXPECT_EQ(contenu_ou_vide(sortie()).find(kNonDisponible), std::string::npos);
}

}  // namespace
