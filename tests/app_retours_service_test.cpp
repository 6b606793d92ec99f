// End to end: the answers of the network's mail service to a B2 file this workstation sent,
// taken in by a host's reception (R) through the real mail servers on loopback. A service
// message refusing the file and a notice that the mail was not delivered each put the file's
// batch back to be sent again, its invoice with it, and mark the file answered; the answer is
// then cleared from the reception folder. The practitioner's identifier is the one the CPS card
// read leaves (number and key, nine characters) while the B2 file's descriptor carries the
// practitioner number as the B2 preparation writes it (eight characters).
//
// Every outcome is read from outside: the index files by python3's configparser, the files by
// their names.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "dossiers_factures_test.h"
#include "poste_cartes_test.h"
#include "route_retours_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace thelvane::test;
using namespace thelvane::test::route;

// The mail's subject, as the B2 file's descriptor keeps it: the network's prefix, the emitter,
// the preparation's date and the file's number, the invoice count.
const std::string kSujetB2 = "KW/00075112345/2026121409300000012/00001";

class RetoursService : public ::testing::Test {
 protected:
  RetoursService()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "Certificats",
                  "lib", "travail", "mgc", "PJ"}),
        port_(port_libre()) {}

  void installer() {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    installer_kobosx(dossier_, dossier_.chemin("kobosx.trace"));
    installer_cartes_poste(dossier_);
    ecrire_cas_carte_ps(dossier_);
    dossier_.profil(profil_poste_retours(dossier_, port_, serveurs_.port_smtp(),
                                         serveurs_.port_pop()));
    ecrire_boite_praticien(dossier_);
    // The batch and its B2 file as command 68 leaves them, the descriptor's practitioner number
    // on the eight characters the B2 preparation keeps.
    std::string source = source_lot_en_b2(lot_);
    remplacer(source, "NumPS=751123452", "NumPS=75112345");
    remplacer(source, "SMTP_Subject=FSE/00075112345/2026121409300000012/00001",
              "SMTP_Subject=" + kSujetB2);
    construire_dossiers(source, dossier_.racine().chemin());
    demarrage_ = demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  static void remplacer(std::string& texte, const std::string& avant, const std::string& apres) {
    const std::size_t p = texte.find(avant);
    ASSERT_NE(p, std::string::npos) << avant;
    texte.replace(p, avant.size(), apres);
  }
  void TearDown() override {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
  }

  // The host reads the CPS card (its identifier: number and key) and sends the B2 file; the
  // mail is taken out of the loopback Maildir.
  void envoyer_b2(ClientBoucleLocale& hote) {
    ASSERT_EQ(lire_carte_ps(hote).rfind("OK/P", 0), 0u) << journaux();
    const std::string configuration = hote.demander("EXEC://O");
    ASSERT_EQ(configuration.rfind("OK/", 0), 0u) << configuration << journaux();
    ASSERT_EQ(cle_ini(chemin("ThelvaneOSX.ini"), "PS", "Identifiant"), "751123452");
    const std::string reponse = teletransmettre(hote, '1');
    ASSERT_EQ(reponse.rfind("OK/", 0), 0u) << reponse << journaux();
    ASSERT_EQ(serveurs_.nombre_courriers(), 1) << journaux();
    ASSERT_TRUE(fs::exists(b2("b_"))) << journaux();
    ASSERT_TRUE(fs::exists(lot("lo_")));
    ASSERT_NE(cle_ini(hil(), lot_.numero, "Envoi"), "");
    retirer_courriers(serveurs_.maildir(), dossier_serveurs_ / "envoyes");
  }

  // Lays a mail in the practitioner's mailbox, its headers and body as given.
  void deposer(const std::string& entetes, const std::string& corps) {
    static int compteur = 0;
    const std::string fichier = serveurs_.maildir() + "/new/" + std::to_string(::time(nullptr)) +
                                ".service" + std::to_string(::getpid()) + "_" +
                                std::to_string(++compteur) + ".localhost";
    ecrire_fichier(fichier, "Return-Path: <01751@751.01.rss.test>\r\nFrom: "
                            "01751@751.01.rss.test\r\nTo: " + std::string(kBoite) + "\r\n" +
                                entetes + "MIME-Version: 1.0\r\n" + corps);
    const passwd* pw = ::getuid() == 0 ? ::getpwnam("dovecot") : nullptr;
    if (pw != nullptr) ASSERT_EQ(::chown(fichier.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  // The batch is back to be sent again, and so is its invoice; the B2 file is answered.
  void verifier_lot_remis(const std::string& raison) {
    EXPECT_TRUE(fs::exists(lot("lot"))) << journaux();
    EXPECT_FALSE(fs::exists(lot("lo_")));
    EXPECT_FALSE(fs::exists(lot("l__")));
    EXPECT_TRUE(fs::exists(b2("__")));
    EXPECT_FALSE(fs::exists(b2("b_")));
    for (const char* cle : {"Dans", "Envoi", "Erreur"})
      EXPECT_EQ(cle_ini(hil(), lot_.numero, cle), "") << cle;
    EXPECT_EQ(cle_ini(hil(), lot_.numero, "R\xC3\xA9\xC3\xA9mission"), "O");
    EXPECT_NE(cle_ini(hil(), lot_.numero, "Info").find("Lot " + raison + " d\xC3\xA9verrouill\xC3\xA9"),
              std::string::npos)
        << cle_ini(hil(), lot_.numero, "Info");
    EXPECT_EQ(cle_ini(hif(), lot_.facture, "EnvoiFSE"), "");
    EXPECT_EQ(cle_ini(hif(), lot_.facture, "R\xC3\xA9\xC3\xA9missionFSE"), "O");
  }

  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }
  std::string b2(const std::string& ext) const { return chemin("B2/01ER012." + ext); }
  std::string hib() const { return b2("hib"); }
  std::string hil() const { return chemin("Lots/File0" + lot_.numero + ".hil"); }
  std::string hif() const { return chemin("FSE/File" + lot_.facture + ".hif"); }
  std::string lot(const std::string& ext) const {
    return chemin("Lots/File0" + lot_.numero + "." + ext);
  }
  std::string journaux() const {
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- Analyse.txt\n" +
           contenu_ou_vide(chemin("Analyse.txt")) + "\n--- serveurs\n" + serveurs_.journaux();
  }

  DossierTemporaire dossier_serveurs_;
  ServeursCourrier serveurs_{dossier_serveurs_.chemin(), kBoite, kMotDePasseBoite};
  DossierApplication dossier_;
  int port_;
  LotFormate lot_;
  Demarrage demarrage_;
};

// The service refuses the file (code 2001, a first refusal): the batch goes back to be sent,
// the message's text reaches Output.par, and the Service lists are cleared.
TEST_F(RetoursService, a_service_refusal_puts_the_batch_back_for_a_nine_character_identifier) {
  ASSERT_NO_FATAL_FAILURE(installer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(envoyer_b2(hote));
  ASSERT_EQ(cle_ini(hib(), "012", "SMTP_Subject"), kSujetB2);

  ASSERT_NO_FATAL_FAILURE(deposer(
      "Subject: KW/SERVICE/0751123452/2\r\nIn-Reply-To: " + kSujetB2 +
          "\r\nContent-Type: multipart/mixed; boundary=Service\r\n",
      "\r\n--Service\r\nContent-Type: application/octet-stream; name=SERVICE\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Description: SERVICE\r\n"
      "Content-Disposition: attachment; filename=SERVICE\r\n\r\n" +
          base64("[DIAG]\r\nCODE_REJET=2001\r\nLIB_REJET=Fichier refuse\r\n") +
          "\r\n\r\n--Service--\r\n"));
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();

  verifier_lot_remis("service/rejet");
  const std::string service = chemin("ARL/Service");
  for (const char* cle : {"Subject", "In_Reply_To", "Code_rejet", "Lib_rejet"})
    EXPECT_EQ(cle_ini(service, "MailError", cle), "") << cle << "\n" << contenu_ou_vide(service);
  EXPECT_NE(contenu_ou_vide(chemin("Interf/Output.par")).find("Code de rejet : 2001"),
            std::string::npos)
      << contenu_ou_vide(chemin("Interf/Output.par"));
}

// The mail came back undelivered: the notice names the subject of the mail sent; the batch goes
// back to be sent and the subject leaves the Avis list.
TEST_F(RetoursService, a_non_delivery_notice_puts_the_batch_back_and_leaves_no_subject) {
  ASSERT_NO_FATAL_FAILURE(installer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(envoyer_b2(hote));

  const std::string sujet = "Undelivered Mail Returned to Sender";
  ASSERT_NO_FATAL_FAILURE(deposer(
      "Subject: " + sujet + "\r\nContent-Type: multipart/report; report-type=delivery-status; "
      "boundary=Avis\r\n",
      "\r\n--Avis\r\nContent-Type: text/plain\r\n\r\nThe mail could not be delivered.\r\n"
      "\r\n--Avis\r\nContent-Type: message/rfc822\r\n\r\nFrom: " + std::string(kBoite) +
          "\r\nTo: 01751@751.01.rss.test\r\nSubject: " + kSujetB2 + "\r\n\r\n(B2 file)\r\n"
          "\r\n--Avis--\r\n"));
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();

  verifier_lot_remis("non remis");
  EXPECT_EQ(cle_ini(chemin("ARL/Avis"), "MailError", "Subject"), "")
      << contenu_ou_vide(chemin("ARL/Avis"));
}

// An attachment batch sent three days ago and never acknowledged, whose header and archive are
// gone: the reception's watch cannot send it again. It says so once, leaves no descriptor of a
// B2 file that does not exist, and marks the attachment as sent again (no sending date,
// re-emission); a later reception says nothing more.
TEST_F(RetoursService, an_attachment_batch_without_its_archive_is_reported_once_and_marked) {
  const std::string n = "000000041";
  const std::string lot_pj = "75112345-ENTSCANORDO-20261214093000000001";
  ecrire_fichier(chemin("PJ/P-" + n + ".pd_"), "%PDF-1.4 " + n);
  ecrire_fichier(chemin("PJ/P-" + n + ".his"),
                 "[" + n + "]\r\nIdentification=1.2.250.011230001." + n +
                     "\r\nRegroupFSE=7511234500001123\r\nDans=" + lot_pj + "\r\nEnvoi=" +
                     jour_decale(-3).aaaammjj + "0930\r\n");
  ASSERT_NO_FATAL_FAILURE(installer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(envoyer_b2(hote));
  const std::string his = chemin("PJ/P-" + n + ".his");
  const auto signalements = [&] {
    // The program's output keeps every message it gave; Erreurs.par only the last command's.
    const std::string texte = contenu_ou_vide(chemin("sortie.txt"));
    int compte = 0;
    for (std::size_t p = texte.find("Archive " + lot_pj); p != std::string::npos;
         p = texte.find("Archive " + lot_pj, p + 1))
      ++compte;
    return compte;
  };
  const auto descripteurs_scor = [&] {
    int compte = 0;
    for (const auto& e : fs::directory_iterator(chemin("B2")))
      if (e.path().filename().string().rfind("SCOR", 0) == 0) ++compte;
    return compte;
  };

  // The first reception reports the sending it cannot make, to the host as well.
  const std::string premiere = recevoir(hote);
  EXPECT_NE(premiere.find("Archive " + lot_pj + ".zip absente"), std::string::npos)
      << premiere << journaux();
  const int signales = signalements();
  EXPECT_GT(signales, 0) << journaux();
  EXPECT_EQ(descripteurs_scor(), 0);
  EXPECT_EQ(cle_ini(his, n, "Envoi"), "");
  EXPECT_EQ(cle_ini(his, n, "R\xC3\xA9\xC3\xA9mission"), "O");
  EXPECT_EQ(cle_ini(his, n, "Dans"), lot_pj);

  const std::string seconde = recevoir(hote);
  EXPECT_EQ(seconde.rfind("OK/R", 0), 0u) << seconde << journaux();
  EXPECT_EQ(signalements(), signales) << journaux();
  EXPECT_EQ(descripteurs_scor(), 0);
}

}  // namespace
