// End to end: a host program drives the teletransmission commands over the TCP command server of
// the headless application, whose mailbox transfer talks to real mail servers on loopback
// (python3-aiosmtpd, dovecot). The practitioner's card is read from its recorded case; the B2
// file waiting in the B2 folder is one the batch chain would have left, with its descriptor.
// What left is read back by python3's own mail readers; the folder is searched for secrets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";
constexpr const char* kLogin = "ps1@thelvane.test";
constexpr const char* kMotDePasse = "s3cr3t-Pw";
// The password, its base64 (AUTH LOGIN) and AUTH PLAIN's argument.
constexpr const char* kSecrets[] = {"s3cr3t-Pw", "czNjcjN0LVB3",
                                    "cHMxQHRoZWx2YW5lLnRlc3QAcHMxQHRoZWx2YW5lLnRlc3QAczNjcjN0LVB3"};
constexpr const char* kSujet = "FSE/00075112345/2026061509300000012/00001";

// "<subject> <file name> <sha256 of the decoded attachment>" of each mail of the Maildir.
std::set<std::string> courriers(const std::string& maildir) {
  const std::string script =
      "import sys, mailbox, hashlib\n"
      "for m in mailbox.Maildir(sys.argv[1], create=False):\n"
      "    print(m['Subject'], m.get_filename(), "
      "hashlib.sha256(m.get_payload(decode=True)).hexdigest())\n";
  std::string sortie;
  EXPECT_EQ(executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                                  entre_apostrophes(maildir),
                              &sortie),
            0)
      << sortie;
  std::set<std::string> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    const std::size_t fin = sortie.find('\n', debut);
    lignes.insert(sortie.substr(debut, fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

class PosteMessagerie : public ::testing::Test {
 protected:
  PosteMessagerie()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void demarrer(const std::string& passe_pop) {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nType_log=E\r\nSSL=N\r\n"
        "SMTP_port=" + std::to_string(serveurs_.port_smtp()) + "\r\n"
        "POP_port=" + std::to_string(serveurs_.port_pop()) + "\r\nDelai_messagerie=20\r\n"
        "SMTP_auth=1\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\nLots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") +
        "\r\nARL=" + dossier_.chemin("ARL") + "\r\nCertificats=" + dossier_.chemin("Certificats") +
        "\r\n[PS]\r\nCode_convention=1\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n");
    // The practitioner's mailbox under his national number (the card's ADELI), its passwords
    // as the user typed them.
    ecrire_fichier(dossier_.chemin("Internet.par"),
                   std::string("[800012345678]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                               "Mail_Addr=") + kLogin + "\r\nPOP_Login=" + kLogin +
                       "\r\nPOP_Password=" + passe_pop + "\r\nESMTP_Login=" + kLogin +
                       "\r\nESMTP_Password=" + kMotDePasse + "\r\n");
    // One B2 file formed for the practitioner, with its descriptor.
    b2_ = dossier_.chemin("B2/01ER012.b2");
    std::string contenu;
    for (int i = 0; i < 5000; ++i) contenu.push_back(static_cast<char>((i * 131 + 7) % 256));
    ecrire_fichier(b2_, contenu);
    ecrire_fichier(dossier_.chemin("B2/01ER012.hib"),
                   std::string("[012]\r\nSMTP_Subject=") + kSujet +
                       "\r\nNumPS=751123452\r\nType=FSE/B2\r\nAdresse=01751@751.01.rss.test\r\n"
                       "Liste=\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  std::string lire(thelvane::test::ClientBoucleLocale& hote, const std::string& fichier,
                   const std::string& section, const std::string& cle) {
    const std::string r = hote.demander("READSTRING://" + fichier + "/" + section + "/" + cle);
    return r.rfind("OK/", 0) == 0 ? r.substr(3, r.size() - 3 - kFin.size()) : "?" + r;
  }
  std::string sha256(const std::string& chemin) {
    std::string sortie;
    executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
    return sortie.substr(0, 64);
  }

  thelvane::test::DossierTemporaire dossier_serveurs_;
  thelvane::test::ServeursCourrier serveurs_{dossier_serveurs_.chemin(), kLogin, kMotDePasse};
  thelvane::test::DossierApplication dossier_;
  int port_;
  std::string b2_;
  thelvane::test::Demarrage demarrage_;
};

// 92 from a host: the mailbox is received (empty), the B2 file leaves as one mail whose
// attachment has the file's bytes, the file becomes ".b_", the follow-up 95 answers the host.
// Then 91 receives alone, 90 sends a second file, and the follow-ups 93 to 95 answer when asked
// directly. No password
// nor its base64 is left in any file of the application folder, and the scrambled passwords
// are never read back by the host.
TEST_F(PosteMessagerie, a_host_sends_and_receives_through_the_real_mail_servers) {
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse));
  const std::string empreinte = sha256(b2_);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);

  const std::string reponse = hote.demander("EXEC://2");
  EXPECT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse;
  EXPECT_EQ(courriers(serveurs_.maildir()),
            (std::set<std::string>{std::string(kSujet) + " 01ER012.b2 " + empreinte}))
      << serveurs_.journaux();
  EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
  EXPECT_FALSE(fs::exists(b2_));
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Recep_message"), "Erreur R\xE9" "ception = 0");
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Send_message"), "");
  // The follow-up 95 records the sending on the file's descriptor.
  const std::string descripteur = contenu_ou_vide(dossier_.chemin("B2/01ER012.hib"));
  EXPECT_NE(descripteur.find("\r\nEnvoi="), std::string::npos) << descripteur;
  const std::string journal = contenu_ou_vide(dossier_.chemin("Thelvane.log"));
  for (const char* ligne : {"Connexion RSS\n", "01ER012.b2 envoy\x8E --> 01751@751.01.rss.test - ",
                            "D\xE9" "connexion RSS\n", "Retour t\xE9l\xE9transmission"})
    EXPECT_NE(journal.find(ligne), std::string::npos) << ligne << "\n" << journal;

  // Reception only, the mailbox emptied first: nothing to send, nothing received, no error.
  for (const char* d : {"/new", "/cur"})
    for (const auto& e : fs::directory_iterator(serveurs_.maildir() + d)) fs::remove(e.path());
  const std::string reception = hote.demander("EXEC://R");
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception;

  // Sending only (90) with a second file: it leaves, then the follow-up of a transfer that had
  // files to send answers (95).
  ecrire_fichier(dossier_.chemin("B2/01ER013.b2"), "second");
  ecrire_fichier(dossier_.chemin("B2/01ER013.hib"),
                 "[013]\r\nSMTP_Subject=KW/013\r\nNumPS=751123452\r\nType=FSE/B2\r\n"
                 "Adresse=01751@751.01.rss.test\r\n");
  const std::string emission = hote.demander("EXEC://1");
  EXPECT_EQ(emission.rfind("OK/2", 0), 0u) << emission;
  EXPECT_EQ(serveurs_.nombre_courriers(), 1);
  EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER013.b_")));

  // The follow-ups asked directly, as a host may after an interrupted transmission.
  for (const auto& [demande, lettre] :
       {std::pair{"EXEC://X", "OK/E"}, std::pair{"EXEC://Y", "OK/R"}, std::pair{"EXEC://Z", "OK/2"}}) {
    const std::string r = hote.demander(demande);
    EXPECT_EQ(r.rfind(lettre, 0), 0u) << demande << " " << r;
  }

  // Secrets: kept scrambled, never answered, never written in clear.
  EXPECT_EQ(lire(hote, "Internet.par", "800012345678", "POP_Password"), "");
  const std::string chiffre = lire(hote, "Internet.par", "800012345678", "POP_PasswordEnc");
  EXPECT_TRUE(chiffre.empty() || chiffre[0] == '?') << chiffre;
  EXPECT_NE(contenu_ou_vide(dossier_.chemin("Internet.par")).find("POP_PasswordEnc="),
            std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(dossier_.racine().chemin())) {
    if (!e.is_regular_file() || e.path().string().find(".app/") != std::string::npos) continue;
    const std::string contenu = contenu_ou_vide(e.path().string());
    for (const char* secret : kSecrets)
      EXPECT_EQ(contenu.find(secret), std::string::npos) << secret << " in " << e.path();
  }
}

// A POP password the server refuses: the transfer ends at the reception, before anything is
// sent; the file keeps ".b2" and the follow-up stops on the transmission's error.
TEST_F(PosteMessagerie, a_refused_pop_password_sends_nothing) {
  ASSERT_NO_FATAL_FAILURE(demarrer("mauvais"));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string reponse = hote.demander("EXEC://2");
  EXPECT_EQ(reponse.rfind("OK/E", 0), 0u) << reponse;
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Recep_message"),
            "Erreur R\xE9" "ception = 10");
  EXPECT_TRUE(fs::exists(b2_));
  EXPECT_FALSE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
  EXPECT_EQ(serveurs_.nombre_courriers(), 0);
}

}  // namespace
