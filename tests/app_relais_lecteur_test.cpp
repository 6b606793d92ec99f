// End to end: a headless card-holding workstation whose practitioner card read (command 42)
// starts its reader relay (`Mode_APIKW` on) towards a cloud service played here by a loopback
// peer of the test: the peer answers the link test, takes the "READER://" greeting, sends the
// requests a remote workstation would send and reads the answers as that workstation would;
// then it closes, stays silent, or is gone. The card is read through the remote card-system
// API (a second loopback peer of the test answers it), so that no simulation case is left set
// and the workstation's calls reach its real kobosx; the CPS card stays present (its token
// behind the PKCS#11 stand-in) all along, so that only the service's behaviour ends the relay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "dates_nombres.h"
#include "echange_apikw.h"
#include "module_pkcs11_essai.h"
#include "nuage_pair_test.h"
#include "protocole_apikw.h"
#include "relais_apikw_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::relais::attendre;
using thelvane::test::relais::lire_reponse;
using thelvane::test::relais::Pair;
using thelvane::test::relais::Reponse;
using thelvane::test::relais::requete;
using thelvane::test::relais::ServeurApiDistante;

constexpr std::string_view kFin = "\r\n.\r\n";
constexpr const char* kQuestion = "Pas de r\xE9ponse - voulez-vous refaire une tentative ?";
constexpr const char* kAbandon = "Echec test distant : relais arr\xEAt\xE9";

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
  return n;
}

std::string lecture(const std::string& section, const std::string& cle, const std::string& fichier,
                    const std::string& repertoire) {
  return requete(kApiKWLireProfil, {section, cle, fichier, repertoire, "64"});
}
// A write's value carries its terminating zero.
std::string ecriture(const std::string& section, const std::string& cle, const std::string& valeur,
                     const std::string& fichier, const std::string& repertoire) {
  const std::vector<ChampApiKW> champs{ChampApiKW::texte(section), ChampApiKW::texte(cle),
                                       ChampApiKW::texte(fichier), ChampApiKW::texte(repertoire),
                                       ChampApiKW(valeur.c_str(), valeur.size() + 1)};
  return ApiKW_Requete(kApiKWEcrireProfil, champs, true);
}

// The practitioner's mailbox settings, passwords stored encoded (and the second part of a long
// one left plain by an earlier build).
const std::string kInternet =
    "[800012345678]\r\nSMTP_server=localhost\r\nPOP_Login=ps1\r\n"
    "POP_PasswordEnc=QUJDREVGR0hJSktMTU5PUFFSUw\r\nESMTP_PasswordEnc=UlNUVVZXWFlaYWJjZGVmZ2hp\r\n"
    "POP_Password_2=suitesecrete\r\n";

// The card-holding workstation: the real kobosx (its call sequence traced), the CPS card's
// token present in reader LECT1, the card read through the remote card-system API, the relay to
// the cloud peer in relay mode; a working directory "Echanges" holding a settings file, and one,
// "Appli", that is the application folder itself (where the main profile and korum.ini lie).
class RelaisDuPosteLecteur : public ::testing::Test {
 protected:
  void demarrer(int delai_relais) {
    thelvane::test::installer_kobosx(dossier_, dossier_.chemin("cinematique.txt"));
    const std::string racine = dossier_.chemin("racine");
    thelvane::test::installer_module_pkcs11(racine);
    thelvane::test::installer_jeton_cps(dossier_);
    fs::create_symlink(thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/pelv_essai",
                       racine + "/usr/local/lib/libpelv.dylib");
    ecrire_fichier(dossier_.chemin("Echanges/Reglages.ini"),
                   "[Section]\r\nCle=valeur\r\nSecretEnc2=brouille\r\n");
    // The practitioner's mailbox settings, in the application folder.
    ecrire_fichier(dossier_.chemin("Internet.par"), kInternet);
    std::string appli = dossier_.chemin("");
    while (appli.size() > 1 && appli.back() == '/') appli.pop_back();
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nCode_au_lecteur=O\r\n"
        "Mode_APIKW=O\r\nApplication_QelcomClient=none\r\nQelcomClient_Timeout=" +
        std::to_string(delai_relais) +
        "\r\nQelcomClient_Period=1\r\nQelcomClient_Detect=O\r\nInstance_identificateur=POSTE9\r\n"
        "[RozArude]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(cloud_.port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nEchanges=" + dossier_.chemin("Echanges") + "\r\nAppli=" + appli + "\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nConnect_APIKW=O\r\nServeur_APIKW=O\r\nAdresse_serveur_APIKW=127.0.0.1:" +
        std::to_string(api_.port()) +
        "\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[PS]\r\nNum\xE9ro_s\xE9rie=SERIE42\r\nMotEnc2=brouille\r\n");
    // pcsc-lite's client looks for no daemon: another test's pcscd is none of ours.
    ::setenv("PCSCLITE_CSOCK_NAME", dossier_.chemin("sans_pcscd").c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "0", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ::unsetenv("PCSCLITE_CSOCK_NAME");
    ASSERT_EQ(demarrage_.echec, "");
    api_.lancer();
  }
  void TearDown() override {
    if (demarrage_.entree >= 0) ::close(demarrage_.entree);
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  // Command 42 typed: the card read through the remote API, then the relay's link test and
  // greeting on the cloud peer.
  void relier() {
    ASSERT_TRUE(taper("42"));
    ASSERT_TRUE(cloud_.accepter()) << sortie();
    ASSERT_EQ(cloud_.message(), "TEST://");
    char version[16] = {};
    VersionApplication(nullptr, version);
    cloud_.envoyer(thelvane::test::reponse_test_serveur("ThelvaneOSX", version, 0) +
                   std::string(kFin));
    EXPECT_TRUE(cloud_.message().starts_with("READER://POSTE9")) << sortie();
    EXPECT_EQ(api_.cartes_lues(), 1);
  }

  bool taper(const std::string& commande) const {
    const std::string ligne = commande + "\n";
    return ::write(demarrage_.entree, ligne.data(), ligne.size()) ==
           static_cast<ssize_t>(ligne.size());
  }
  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  std::string analyse() const { return contenu_ou_vide(dossier_.chemin("Analyse.txt")); }
  // How many times the command has ended so far.
  std::size_t fins(int commande) const {
    return occurrences(sortie(), ">> KOB_Command fin : id=" + std::to_string(commande) + ",");
  }
  // The relay has ended with its error, and the worker runs the next command.
  void fin_du_relais_puis_commande_suivante() {
    ASSERT_TRUE(attendre([&] { return fins(42) == 1; })) << sortie();
    EXPECT_NE(sortie().find(kAbandon), std::string::npos) << sortie();
    ASSERT_TRUE(taper("20"));
    EXPECT_TRUE(attendre([&] { return fins(20) == 1; })) << sortie();
  }

  thelvane::test::DossierApplication dossier_{
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "lib", "travail", "mgc", "Echanges"}};
  Pair cloud_;
  ServeurApiDistante api_{"75112345"};
  thelvane::test::Demarrage demarrage_;
};

// What the relay serves of the profile files: any key of a working directory's file, read and
// written, and the reader's own profile read as "Thelvane.ini" of "Base"; never a secret out
// (passwords in any form, scrambled settings, the scrambler's key), nor printed, nor, written, a
// setting that names a folder, a file or a program, where the practice's data goes, with which
// account and within which bounds, nor anything of the frameworks' korum.ini (a write refused
// answers 1 and writes nothing: the mailbox settings and korum.ini keep their bytes). Then
// signing and securing requests whose zone holds no invoice part reach kobosx, whose error comes
// back. Then the service closes and is gone: the relay gives up after its delay, with its error,
// asking nothing, and the next command runs.
TEST_F(RelaisDuPosteLecteur, serves_working_directory_keys_by_the_servers_rule_then_gives_up_a_closed_service) {
  ASSERT_NO_FATAL_FAILURE(demarrer(5));
  ASSERT_NO_FATAL_FAILURE(relier());

  struct Lecture {
    const char* section;
    const char* cle;
    const char* fichier;
    const char* repertoire;
    int32_t longueur;  // 0: nothing read out
    const char* valeur;
  };
  const Lecture lectures[] = {
      {"PS", "Num\xE9ro_s\xE9rie", "Thelvane.ini", "Base", 7, "SERIE42"},
      {"Section", "Cle", "Reglages.ini", "Echanges", 6, "valeur"},
      // A transport setting is read out as any other key...
      {"Param\xE8tres", "QelcomClient_Host", "Thelvane.ini", "Base", 9, "127.0.0.1"},
      // ... but a secret never, whichever file holds it and whatever its suffix.
      {"PS", "MotEnc2", "Thelvane.ini", "Base", 0, ""},
      {"Section", "SecretEnc2", "Reglages.ini", "Echanges", 0, ""},
      {"800012345678", "POP_PasswordEnc", "Internet.par", "Appli", 0, ""},
      {"800012345678", "ESMTP_PasswordEnc", "Internet.par", "Appli", 0, ""},
      {"800012345678", "POP_Password_2", "Internet.par", "Appli", 0, ""},
      {"Param\xE8tres", "Brouilleur_CleChaine", "Thelvane.ini", "Base", 0, ""},
      {"Param\xE8tres", "Brouilleur_CleChaine", "ThelvaneOSX.ini", "Appli", 0, ""},
      {"800012345678", "POP_Login", "Internet.par", "Appli", 3, "ps1"},
      // Names that would leave the working directory.
      {"Section", "Cle", "../Echanges/Reglages.ini", "Echanges", 0, ""},
      {"Section", "Cle", "Reglages.ini", "Inconnu", 0, ""},
  };
  for (const Lecture& l : lectures) {
    SCOPED_TRACE(std::string(l.section) + "/" + l.cle + " " + l.fichier);
    const Reponse r = lire_reponse(cloud_.demander(lecture(l.section, l.cle, l.fichier, l.repertoire)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fonction, kApiKWLireProfil);
    EXPECT_EQ(r.resultat, l.longueur);
    EXPECT_EQ(r.valeur, l.longueur != 0 ? std::string(l.valeur) + '\0' : "");
  }

  struct Ecriture {
    const char* section;
    const char* cle;
    const char* valeur;
    const char* fichier;
    const char* repertoire;
    int32_t resultat;
  };
  const Ecriture ecritures[] = {
      {"Section", "Nouvelle", "v1", "Reglages.ini", "Echanges", 0},
      // A stored secret is the practice's, as where and within which bounds its data goes.
      {"Section", "SecretEnc2", "autre", "Reglages.ini", "Echanges", 1},
      {"800012345678", "SMTP_server", "127.0.0.2", "Internet.par", "Appli", 1},
      {"800012345678", "POP_PasswordEnc", "QUJD", "Internet.par", "Appli", 1},
      {"Param\xE8tres", "QelcomClient_Timeout", "3600", "ThelvaneOSX.ini", "Appli", 1},
      {"Param\xE8tres", "Application_QelcomClient", "qelcom", "ThelvaneOSX.ini", "Appli", 1},
      {"Param\xE8tres", "Delai_messagerie", "3600", "ThelvaneOSX.ini", "Appli", 1},
      {"Param\xE8tres", "Brouilleur_CleChaine", "00", "ThelvaneOSX.ini", "Appli", 1},
      {"mgc", "ModeEssaiAuthentification", "1", "korum.ini", "Appli", 1},
      {"kob", "RacinesAutoriteCPS", "pirate.pem", "korum.ini", "Appli", 1},
      {"kob", "CleFixeType5", "00", "korum.ini", "Appli", 1},
      {"Standard", "Essai", "oui", "ThelvaneOSX.ini", "Appli", 0},
      // The routing of the card-system calls is no transport of the servers: the calls below go
      // to this workstation's own kobosx from now on.
      {"KORUM-Orbile", "Connect_APIKW", "N", "ThelvaneOSX.ini", "Appli", 0},
      // A folder, a program, the frameworks' folder, the servers' transport, a second line.
      {"R\xE9pertoires", "FSE", "/", "ThelvaneOSX.ini", "Appli", 1},
      {"Param\xE8tres", "Application_t\xE9l\xE9transmission", "/bin/sh", "ThelvaneOSX.ini", "Appli",
       1},
      {"commun", "RepertoireTravail", "/", "korum.ini", "Appli", 1},
      {"Param\xE8tres", "Serveur_port", "1", "ThelvaneOSX.ini", "Appli", 1},
      {"Param\xE8tres", "QelcomClient_Host", "192.0.2.1", "ThelvaneOSX.ini", "Appli", 1},
      {"Section", "Ligne", "v\r\n[Param\xE8tres]\r\nServeur_TCP=O", "Reglages.ini", "Echanges", 1},
      {"Section", "Cle", "v", "../dehors.ini", "Echanges", 1},
  };
  const std::string korum_avant = contenu_ou_vide(dossier_.chemin("korum.ini"));
  const std::string internet_avant = contenu_ou_vide(dossier_.chemin("Internet.par"));
  for (const Ecriture& e : ecritures) {
    SCOPED_TRACE(std::string(e.section) + "/" + e.cle + " " + e.fichier);
    const Reponse r = lire_reponse(
        cloud_.demander(ecriture(e.section, e.cle, e.valeur, e.fichier, e.repertoire)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fonction, kApiKWEcrireProfil);
    EXPECT_EQ(r.resultat, e.resultat);
  }
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("Internet.par")), internet_avant);
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("korum.ini")), korum_avant);
  // No secret reached the program's output: neither the passwords as given nor as the first
  // start carried them over to the installation's key, nor that key.
  const auto valeur = [](const std::string& texte, const std::string& cle) {
    const std::size_t i = texte.find(cle + "=");
    if (i == std::string::npos) return std::string();
    const std::size_t debut = i + cle.size() + 1;
    return texte.substr(debut, texte.find_first_of("\r\n", debut) - debut);
  };
  const std::string profil_lu = contenu_ou_vide(dossier_.chemin("ThelvaneOSX.ini"));
  const std::string secrets[] = {
      "QUJDREVGR0hJSktMTU5PUFFSUw", "UlNUVVZXWFlaYWJjZGVmZ2hp", "suitesecrete", "brouille",
      valeur(internet_avant, "POP_PasswordEnc"), valeur(internet_avant, "ESMTP_PasswordEnc"),
      valeur(profil_lu, "Brouilleur_CleChaine")};
  EXPECT_EQ(secrets[6].size(), 64u) << profil_lu;
  for (const std::string& secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(sortie().find(secret), std::string::npos) << secret;
  }
  // The writes allowed are read back as a peer would read them.
  EXPECT_EQ(lire_reponse(cloud_.demander(lecture("Section", "Nouvelle", "Reglages.ini", "Echanges")))
                .valeur,
            std::string("v1") + '\0');
  EXPECT_EQ(lire_reponse(cloud_.demander(lecture("Standard", "Essai", "Thelvane.ini", "Base"))).valeur,
            std::string("oui") + '\0');
  EXPECT_EQ(lire_reponse(cloud_.demander(lecture("Section", "SecretEnc2", "Reglages.ini", "Echanges")))
                .resultat,
            0);

  // Signing (33) and securing (4) a zone without an invoice part: kobosx is called with it and
  // its error comes back, with no output.
  const std::string zone = "pas une facture";
  const std::string taille = ApiKW_Decimal(zone.size());
  for (const std::string& q :
       {requete(kApiKWSignerFactureCPS, {"1234", "1", taille, zone}),
        requete(kApiKWSecuriserFacture, {"1234", "1", "000000042", taille, zone})}) {
    const Reponse r = lire_reponse(cloud_.demander(q));
    SCOPED_TRACE(r.fonction);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.resultat, 0);
    EXPECT_EQ(r.valeur, "");
  }
  const std::string cinematique = contenu_ou_vide(dossier_.chemin("cinematique.txt"));
  EXPECT_NE(cinematique.find("\tDEBUT\tKOB_SignerFactureCPS\n"), std::string::npos) << cinematique;
  EXPECT_NE(cinematique.find("\tDEBUT\tKOB_SecuriserFacture\n"), std::string::npos) << cinematique;

  // The service closes and is gone.
  cloud_.partir();
  ASSERT_NO_FATAL_FAILURE(fin_du_relais_puis_commande_suivante());
  EXPECT_EQ(occurrences(sortie(), kQuestion), 0u);

  // On disk once the program has ended: the refused keys are not in its files.
  ASSERT_TRUE(taper("quitter"));
  EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 0);
  demarrage_.pid = -1;
  const std::string profil = contenu_ou_vide(dossier_.chemin("ThelvaneOSX.ini"));
  EXPECT_NE(profil.find("Essai=oui"), std::string::npos) << profil;
  for (const char* absent : {"/bin/sh", "Serveur_port=1", "192.0.2.1", "FSE=/\r", "=3600",
                             "Application_QelcomClient=qelcom", "Brouilleur_CleChaine=00\r"})
    EXPECT_EQ(profil.find(absent), std::string::npos) << absent;
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("korum.ini")).find("RepertoireTravail=/\r"),
            std::string::npos);
  const std::string reglages = contenu_ou_vide(dossier_.chemin("Echanges/Reglages.ini"));
  EXPECT_NE(reglages.find("Nouvelle=v1"), std::string::npos) << reglages;
  EXPECT_EQ(reglages.find("Serveur_TCP"), std::string::npos) << reglages;
  EXPECT_FALSE(fs::exists(dossier_.chemin("dehors.ini")));
}

// A service that takes the connection and the link test but never answers it: after the
// test's wait the question is asked while the relay's delay runs, and no longer; the relay then
// ends with its error and the next command runs.
TEST_F(RelaisDuPosteLecteur, a_service_that_never_answers_the_link_test_is_given_up_after_the_delay) {
  ASSERT_NO_FATAL_FAILURE(demarrer(45));
  ASSERT_TRUE(taper("42"));
  ASSERT_TRUE(cloud_.accepter()) << sortie();
  ASSERT_EQ(cloud_.message(), "TEST://");
  // Silent from now on: the wait of the link test (30 seconds), the question while the delay
  // of 45 seconds runs, one more wait, then the end.
  ASSERT_NO_FATAL_FAILURE(fin_du_relais_puis_commande_suivante());
  EXPECT_EQ(occurrences(sortie(), kQuestion), 1u) << sortie();
}

// SIGTERM while the relay tries again, for an hour, to reach a service that is gone: the program
// ends by itself, without a single question.
TEST_F(RelaisDuPosteLecteur, sigterm_ends_the_program_while_the_relay_tries_to_reach_a_gone_service) {
  ASSERT_NO_FATAL_FAILURE(demarrer(3600));
  ASSERT_NO_FATAL_FAILURE(relier());
  cloud_.partir();
  // The relay tries again each second: a few refused connections seen in the analysis trace.
  ASSERT_TRUE(attendre([&] { return occurrences(analyse(), "KO connect:") >= 3; })) << analyse();
  ASSERT_EQ(::kill(demarrage_.pid, SIGTERM), 0);
  EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 0) << sortie();
  demarrage_.pid = -1;
  EXPECT_NE(sortie().find("Fin\n"), std::string::npos) << sortie();
  EXPECT_EQ(occurrences(sortie(), kQuestion), 0u);
}

}  // namespace
