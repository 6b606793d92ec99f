// The mailbox transfer over the real mail servers on loopback (aiosmtpd, dovecot), and over a
// scripted peer for the faults they do not give on demand. The follow-up command that the
// transfer starts is recorded by the test's own posted-message handler.
#include "transfert_messagerie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chemins.h"
#include "client_courrier.h"
#include "commande.h"
#include "courrier_essai_test.h"
#include "envoi_b2.h"
#include "index_lots.h"
#include "messages_postes.h"
#include "panneaux.h"
#include "profils.h"
#include "racine_lots_test.h"
#include "reception_courrier.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

using thelvane::test::courriers_lus;
using thelvane::test::creer_dossiers;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::PairScripte;
using thelvane::test::ServeursCourrier;
using thelvane::test::sha256;
using thelvane::test::texte_trace;

constexpr const char* kLogin = "ps1@thelvane.test";
constexpr const char* kMotDePasse = "s3cr3t-Pw";
// The password's base64, and AUTH PLAIN's argument (login, zero, login, zero, password).
constexpr const char* kSecrets[] = {"s3cr3t-Pw", "czNjcjN0LVB3",
                                    "cHMxQHRoZWx2YW5lLnRlc3QAcHMxQHRoZWx2YW5lLnRlc3QAczNjcjN0LVB3"};

// The follow-up commands the transfer started, with their parameter.
std::vector<std::pair<int32_t, std::string>>& suites() {
  static std::vector<std::pair<int32_t, std::string>> s;
  return s;
}
void enregistrer_suite(int64_t, int32_t commande) { suites().emplace_back(commande, szParam_KOB); }

struct TransfertMessagerie : thelvane::test::RacineLots {
  ServicesReceptionCourrier reception_avant{};

  void SetUp() override {
    RacineLots::SetUp();
    Fen_Ouvrir(Fen_Trace());
    Panneaux_Reinitialiser();
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(enregistrer_suite);
    suites().clear();
    reception_avant = ReceptionCourrier_DefinirServices(
        {Pop_RecupererMessages, Pop_SupprimerMessage, Pop_Quitter});
    creer_dossiers(racine / "Certificats");
    creer_dossiers(racine / "ARL");
    std::filesystem::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/ac.pem",
                               racine / "Certificats/ac.pem");
    std::filesystem::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/inconnue.pem",
                               racine / "Certificats/inconnue.pem");
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats",
                              (racine / "Certificats").c_str(), p);
    WritePrivateProfileString(Ini_SectionRepertoires(), "ARL", (racine / "ARL").c_str(), p);
    parametre("Rootcert_messagerie", "ac.pem");
    parametre("Delai_messagerie", "10");
    parametre("SMTP_auth", "1");
  }
  void TearDown() override {
    Courrier_Deconnecter();
    ReceptionCourrier_DefinirServices(reception_avant);
    Messages_ReinitialiserPourTests();
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    RacineLots::TearDown();
  }

  void ports(int smtp, int pop, bool tls = false) {
    parametre("SSL", tls ? "o" : "N");
    parametre("SMTP_port", std::to_string(smtp).c_str());
    parametre("POP_port", std::to_string(pop).c_str());
  }
  // The practitioner's mailbox in Internet.par, passwords in clear as a user would type them.
  void boite(const std::string& section, const std::string& login_esmtp,
             const std::string& passe_esmtp, const std::string& passe_pop = kMotDePasse) {
    ecrire_fichier(racine / "Internet.par",
                   "[" + section + "]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                   "Mail_Addr=" + kLogin + "\r\nPOP_Login=" + kLogin + "\r\nPOP_Password=" +
                       passe_pop + "\r\nESMTP_Login=" + login_esmtp + "\r\nESMTP_Password=" +
                       passe_esmtp + "\r\n");
  }
  // One file to send, as the launch lists it.
  std::string un_fichier(const std::string& nom) {
    const std::string chemin = b2() + "/" + nom;
    ecrire_fichier(chemin, std::string(300, 'B'));
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionRepertoires(), "Emission", b2().c_str(), p);
    WritePrivateProfileString(Ini_SectionRepertoires(), "R\xE9" "ception", (racine / "ARL").c_str(),
                              p);
    WritePrivateProfileString("Transmission", "Emission", nom.c_str(), p);
    WritePrivateProfileString("Transmission", "Adresse", "01751@751.01.rss.test", p);
    WritePrivateProfileString("Transmission", "Type_fichier", "FSE/B2", p);
    WritePrivateProfileString("Transmission", "SMTP_Subject", "KW/TTER001", p);
    WritePrivateProfileString("Transmission", "Identifiant", "12.345678", p);
    WritePrivateProfileString("Transmission", "R\xE9" "ception", "File*", p);
    Ini_ViderSiModifie(p);
    return chemin;
  }
  std::string erreur(const char* nom) { return cle(Chemin_ProfilPrincipal(), "Error", nom); }
  std::string etat_affiche() { return Panneaux_Lire().etat_texte.data(); }
};

// Command 92 end to end below the dispatcher: the launch lists two B2 files, the transfer
// receives first (an empty mailbox goes on), then sends each file as one mail, renames it
// ".b_", lists it in Envois, disconnects and starts 95 without error; the sending report then
// records the sending on descriptors, lots and invoices. Nothing secret is left anywhere.
TEST_F(TransfertMessagerie, a_send_and_receive_mails_each_file_then_hands_over_to_the_follow_up) {
  construire(
      "ps 12345678\ndate 202401150930\n"
      "facture 000000011\nfacture 000000012\nfacture 000000061 FSE DRE\n"
      "lot 007\n  factures 000000011 000000012\n"
      "lot ABC\n  factures 000000061\n"
      "b2 01ER012\n  lots 007\n"
      "b2 01ER013\n  lots ABC\n");
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("PS", "Identifiant", "12345678", p);
  WritePrivateProfileString("PS", "ADELI", "12/345678", p);
  WritePrivateProfileString("COM", "Domaine", "rss.test", p);
  Ini_ViderSiModifie(p);
  // The DRE file's recipient from its scheme and fund, as for the FSE file.
  thelvane::fse::index_ecrire("013", "R\xE9gime", "01", b2() + "/01ER013.hib");
  thelvane::fse::index_ecrire("013", "Organisme_destinataire", "751", b2() + "/01ER013.hib");
  DossierTemporaire d;
  ServeursCourrier s(d.chemin(), kLogin, kMotDePasse);
  ASSERT_TRUE(s.pret()) << s.journaux();
  ports(s.port_smtp(), s.port_pop());
  boite("12.345678", kLogin, kMotDePasse);
  const std::string f1 = b2() + "/01ER012.b2", f2 = b2() + "/01ER013.b2";
  const std::string sujet1 = cle(b2() + "/01ER012.hib", "012", "SMTP_Subject");
  const std::string sujet2 = cle(b2() + "/01ER013.hib", "013", "SMTP_Subject");
  const std::set<std::string> attendus = {sujet1 + " 01ER012.b2 " + sha256(f1),
                                          sujet2 + " 01ER013.b2 " + sha256(f2)};

  ASSERT_EQ(Teletrans_Lancer(0, '2', p), 0) << s.journaux();

  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{95, ""}}));
  EXPECT_EQ(courriers_lus(s.maildir()), attendus);
  for (const char* nom : {"01ER012", "01ER013"}) {
    EXPECT_TRUE(existe(b2() + "/" + nom + ".b_")) << nom;
    EXPECT_FALSE(existe(b2() + "/" + nom + ".b2")) << nom;
  }
  EXPECT_EQ(cle(p, "Transmission", "Envois"), "01ER012.b2+01ER013.b2");
  EXPECT_EQ(erreur("Recep_message"), "Erreur R\xE9" "ception = 0");
  EXPECT_EQ(erreur("Send_message"), "");
  EXPECT_EQ(etat_affiche(), "Fin: transfert r\xE9ussi.");

  // The steps in their order: settings, server, reception, then message and emission of each
  // file, then the disconnection.
  const std::string trace = texte_trace();
  std::size_t position = 0;
  for (const char* etape : {"Connexion RSS OK", "Connexion Serveur OK", "USER ", "STAT",
                            "Erreur R\xE9" "ception = 0", "Message OK", "MAIL FROM", "Emission OK",
                            "Message OK", "Emission OK", "D\xE9" "connexion OK"}) {
    const std::size_t trouve = trace.find(etape, position);
    ASSERT_NE(trouve, std::string::npos) << etape << "\n" << trace;
    position = trouve + 1;
  }
  const std::string journal = lire_fichier(racine / "Thelvane.log");
  EXPECT_EQ(journal.rfind("Historique:\n", 0), 0u) << journal;
  for (const std::string& ligne :
       {std::string("Connexion RSS\n"),
        "01ER012.b2 envoy\x8E --> 01751@751.01.rss.test - " + sujet1 + "\n",
        "01ER013.b2 envoy\x8E --> 01751@751.01.rss.test - " + sujet2 + "\n",
        std::string("D\xE9" "connexion RSS\n")})
    EXPECT_NE(journal.find(ligne), std::string::npos) << ligne << journal;

  // The passwords were moved to their scrambled keys; no secret in any file of the folder nor in
  // the trace.
  const std::string internet = lire_fichier(racine / "Internet.par");
  EXPECT_EQ(internet.find("POP_Password="), std::string::npos) << internet;
  EXPECT_NE(internet.find("POP_PasswordEnc="), std::string::npos) << internet;
  EXPECT_NE(internet.find("ESMTP_PasswordEnc="), std::string::npos) << internet;
  Ini_ViderSiModifie(p);
  for (const auto& e : std::filesystem::recursive_directory_iterator(racine.chemin())) {
    if (!e.is_regular_file()) continue;
    const std::string contenu = lire_fichier(e.path().string());
    for (const char* secret : kSecrets)
      EXPECT_EQ(contenu.find(secret), std::string::npos) << secret << " in " << e.path();
  }
  for (const char* secret : kSecrets) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;

  // What the follow-up does next with the sent list: the sending recorded everywhere.
  ASSERT_EQ(Teletrans_CompteRenduEnvoi(), 0);
  EXPECT_EQ(cle(b2() + "/01ER012.hib", "012", "Envoi").size(), 12u);
  EXPECT_EQ(cle(hil("007"), "007", "Envoi").size(), 12u);
  EXPECT_EQ(cle(hif("000000011"), "000000011", "EnvoiFSE").size(), 12u);
  EXPECT_EQ(cle(hif("000000061"), "000000061", "EnvoiDRE").size(), 12u);
  EXPECT_EQ(cle(p, "Transmission", "Envois"), "");
}

// Each failure ends the transfer through its error step: the follow-up gets "E", the error key
// and the status line tell what failed, and a file not accepted keeps its ".b2".
TEST_F(TransfertMessagerie, a_failing_step_ends_the_transfer_and_keeps_what_was_not_sent) {
  DossierTemporaire d;
  ServeursCourrier s(d.chemin(), kLogin, kMotDePasse);
  ASSERT_TRUE(s.pret()) << s.journaux();
  using E = PairScripte::Etape;
  const std::vector<E> smtp_550 = {{"", {"220 essai\r\n"}},
                                   {"EHLO", {"250-essai\r\n250-AUTH LOGIN", " PLAIN\r\n250 OK\r\n"}},
                                   {"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
                                   {"\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
                                   {"\r\n", {"235 ok\r\n"}},
                                   {"MAIL FROM", {"250 ok\r\n"}},
                                   {"RCPT TO", {"550 5.1.1 inconnu\r\n"}}};
  const std::vector<E> pop_pass_refuse = {{"", {"+OK pop\r\n"}},
                                          {"USER ", {"+OK\r\n"}},
                                          {"PASS", {"-ERR auth\r\n"}},
                                          {"QUIT", {"+OK\r\n"}}};
  const std::vector<E> smtp_muet = {{"", {"220 essai\r\n"}}};
  // A POP peer that answers at once, so that the short time-out of the silent SMTP server does
  // not depend on the load of the real servers.
  const std::vector<E> pop_vide = {{"", {"+OK pop\r\n"}},
                                   {"USER ", {"+OK\r\n"}},
                                   {"PASS", {"+OK\r\n"}},
                                   {"STAT", {"+OK 0 0\r\n"}}};
  struct Cas {
    const char* nom;
    const std::vector<E>* pair_smtp;
    const std::vector<E>* pair_pop;
    bool tls;
    const char* racines;
    const char* passe_esmtp;
    const char* mail_addr;
    const char* cle;
    std::string valeur;
    std::string etat;
  };
  const std::string emission = "Erreur Emission = ";
  const std::string reception = "Erreur R\xE9" "ception = ";
  const Cas cas[] = {
      {"550 on RCPT", &smtp_550, nullptr, false, "ac.pem", kMotDePasse, kLogin, "Send_message",
       emission + "8", "Erreur g\xE9n\xE9rale en \xE9mission: fin !"},
      {"a wrong ESMTP password", nullptr, nullptr, false, "ac.pem", "mauvais", kLogin,
       "Send_message", emission + "8", "Erreur g\xE9n\xE9rale en \xE9mission: fin !"},
      {"a silent SMTP server", &smtp_muet, &pop_vide, false, "ac.pem", kMotDePasse, kLogin,
       "Send_message", emission + "6", "Erreur g\xE9n\xE9rale en \xE9mission: fin !"},
      {"-ERR after PASS", nullptr, &pop_pass_refuse, false, "ac.pem", kMotDePasse, kLogin,
       "Recep_message", reception + "10", "Erreur de mot de passe en r\xE9" "ception: fin !"},
      {"an untrusted authority", nullptr, nullptr, true, "inconnue.pem", kMotDePasse, kLogin,
       "Recep_message", reception + "7", "Erreur g\xE9n\xE9rale en r\xE9" "ception: fin !"},
      {"no sender address", nullptr, nullptr, false, "ac.pem", kMotDePasse, "",
       "Connect_message", "Erreur Connexion RSS = 2", "Echec de la connexion RKW !"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    suites().clear();
    Panneaux_Reinitialiser();
    const std::string fichier = un_fichier("TTER001.b2");
    std::unique_ptr<PairScripte> smtp, pop;
    if (c.pair_smtp != nullptr) smtp = std::make_unique<PairScripte>(*c.pair_smtp);
    if (c.pair_pop != nullptr) pop = std::make_unique<PairScripte>(*c.pair_pop);
    ports(smtp ? smtp->port() : (c.tls ? s.port_smtps() : s.port_smtp()),
          pop ? pop->port() : (c.tls ? s.port_pops() : s.port_pop()), c.tls);
    parametre("Rootcert_messagerie", c.racines);
    parametre("Delai_messagerie", smtp && c.pair_smtp == &smtp_muet ? "1" : "10");
    boite("12.345678", kLogin, c.passe_esmtp);
    if (c.mail_addr[0] == '\0') {
      const std::string internet = racine / "Internet.par";
      WritePrivateProfileString("12.345678", "Mail_Addr", nullptr, internet.c_str());
      Ini_ViderSiModifie(internet.c_str());
    }

    EXPECT_EQ(Messagerie_Initialiser(0, 0), 1);

    EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{95, "E"}}));
    EXPECT_EQ(erreur(c.cle), c.valeur);
    EXPECT_EQ(etat_affiche(), c.etat);
    EXPECT_EQ(Panneaux_Lire().etat_sorte, 2);
    EXPECT_TRUE(existe(fichier));
    EXPECT_FALSE(existe(b2() + "/TTER001.b_"));
    EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Transmission", "Envois"), "");
    if (c.pair_smtp == &smtp_550) {
      EXPECT_EQ(erreur("Reponse_SMTP"), "550 5.1.1 inconnu");
    }
  }
  EXPECT_EQ(s.nombre_courriers(), 0);
}

// A sending alone (mode 'e') asks no mailbox: with the POP3 port closed it still sends, hands over
// to the end of a sending (93) without error, and no file of the reception folder or the
// application folder goes. A reception with no reception folder set works in the ARL folder:
// what an earlier reception left there goes; the same names in the application folder stay.
TEST_F(TransfertMessagerie, a_sending_alone_receives_nothing_and_a_reception_keeps_to_its_folder) {
  DossierTemporaire d;
  ServeursCourrier s(d.chemin(), kLogin, kMotDePasse);
  ASSERT_TRUE(s.pret()) << s.journaux();
  const int ferme = thelvane::test::port_libre();
  ports(s.port_smtp(), ferme);
  boite("12.345678", kLogin, kMotDePasse);
  creer_dossiers(racine / "ARL");
  for (const std::string f : {"R00001.txt", "File0001.txt", "notes.txt"}) {
    ecrire_fichier(racine / f, "a l'utilisateur");
    ecrire_fichier(racine / "ARL" + "/" + f, "laisse par une reception");
  }
  const std::string fichier = un_fichier("TTER001.b2");
  EXPECT_EQ(Messagerie_Initialiser(0, 'e'), 1);
  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{93, ""}}));
  EXPECT_EQ(s.nombre_courriers(), 1);
  EXPECT_TRUE(existe(b2() + "/TTER001.b_"));
  EXPECT_EQ(erreur("Recep_message"), "");
  for (const std::string f : {"R00001.txt", "File0001.txt", "notes.txt"}) {
    EXPECT_TRUE(existe(racine / f)) << f;
    EXPECT_TRUE(existe(racine / "ARL" + "/" + f)) << f;
  }

  // A reception alone, no reception folder named: the ARL folder. The mailbox emptied first of
  // the mail just sent, so that nothing new is filed there.
  for (const char* dir : {"/new", "/cur"})
    for (const auto& e : std::filesystem::directory_iterator(s.maildir() + dir))
      std::filesystem::remove(e.path());
  suites().clear();
  ports(s.port_smtp(), s.port_pop());
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString(Ini_SectionRepertoires(), "R\xE9" "ception", nullptr, p);
  WritePrivateProfileString("Transmission", "Emission", nullptr, p);
  Ini_ViderSiModifie(p);
  EXPECT_EQ(Messagerie_Initialiser(0, 'r'), 1);
  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{94, ""}}));
  EXPECT_FALSE(existe(racine / "ARL/R00001.txt"));
  EXPECT_FALSE(existe(racine / "ARL/File0001.txt"));
  EXPECT_TRUE(existe(racine / "ARL/notes.txt"));
  for (const std::string f : {"R00001.txt", "File0001.txt", "notes.txt"})
    EXPECT_TRUE(existe(racine / f)) << f;
}

// "Néant" as ESMTP login and password: the mail leaves without authentication; a file named
// DEMO... leaves and keeps its name.
TEST_F(TransfertMessagerie, neant_sends_without_authentication_and_a_demo_file_keeps_its_name) {
  DossierTemporaire d;
  ServeursCourrier s(d.chemin(), kLogin, kMotDePasse);
  ASSERT_TRUE(s.pret()) << s.journaux();
  ports(s.port_smtp(), s.port_pop());
  boite("12.345678", "N\xE9" "ant", "N\xE9" "ant");
  const std::string fichier = un_fichier("DEMO001.b2");
  EXPECT_EQ(Messagerie_Initialiser(0, 0), 1);
  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{95, ""}}));
  EXPECT_EQ(s.nombre_courriers(), 1);
  EXPECT_TRUE(existe(fichier));
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Transmission", "Envois"), "DEMO001.b2");
  const std::string trace = texte_trace();
  EXPECT_NE(trace.find("HELO THELVANE.TEST"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("AUTH"), std::string::npos);
}

// The sent list has a room of 2 047 characters: a file whose name would not fit is not sent and
// keeps its ".b2"; no name is cut. A file item that is not a bare name counts as no file.
TEST_F(TransfertMessagerie, a_list_beyond_its_room_leaves_the_rest_for_later) {
  DossierTemporaire d;
  ServeursCourrier s(d.chemin(), kLogin, kMotDePasse);
  ASSERT_TRUE(s.pret()) << s.journaux();
  ports(s.port_smtp(), s.port_pop());
  boite("12.345678", kLogin, kMotDePasse);
  un_fichier("TTER001.b2");
  ecrire_fichier(b2() + "/TTER002.b2", "second");
  const char* p = Chemin_ProfilPrincipal();
  std::string anciens;
  while (anciens.size() < 2030) anciens += (anciens.empty() ? "" : "+") + std::string("XXER999.b2");
  anciens.resize(2030);
  WritePrivateProfileString("Transmission", "Envois", anciens.c_str(), p);
  WritePrivateProfileString("Transmission", "Emission", "TTER001.b2+TTER002.b2", p);
  WritePrivateProfileString("Transmission", "Adresse", "a@b.test+a@b.test", p);
  WritePrivateProfileString("Transmission", "Type_fichier", "FSE/B2+FSE/B2", p);
  WritePrivateProfileString("Transmission", "SMTP_Subject", "KW/1+KW/2", p);
  Ini_ViderSiModifie(p);
  EXPECT_EQ(Messagerie_Initialiser(0, 0), 1);
  EXPECT_EQ(s.nombre_courriers(), 1);
  EXPECT_TRUE(existe(b2() + "/TTER001.b_"));
  EXPECT_TRUE(existe(b2() + "/TTER002.b2"));
  const std::string envois = cle(p, "Transmission", "Envois");
  EXPECT_EQ(envois, anciens + "+TTER001.b2");
  EXPECT_LE(envois.size(), 2047u);

  // A path in place of a name: nothing leaves, the transfer ends on "file missing".
  suites().clear();
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(Fen_Trace());
  WritePrivateProfileString("Transmission", "Envois", nullptr, p);
  WritePrivateProfileString("Transmission", "Emission", "../B2/TTER002.b2", p);
  Ini_ViderSiModifie(p);
  EXPECT_EQ(Messagerie_Initialiser(0, 0), 1);
  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{95, "E"}}));
  EXPECT_EQ(etat_affiche(), "Fichier absent en \xE9mission: fin !");
  EXPECT_EQ(texte_trace().find("MAIL FROM"), std::string::npos);
  EXPECT_TRUE(existe(b2() + "/TTER002.b2"));
}

// While posted commands wait, the transfer does not start and leaves them alone.
TEST_F(TransfertMessagerie, waiting_commands_keep_the_transfer_from_starting) {
  ASSERT_EQ(PosterMessage(0, 67, 2), 1);
  EXPECT_EQ(Messagerie_Initialiser(0, 0), 0);
  EXPECT_EQ(Messages_NombreEnAttente(), 1u);
  TraiterMessagesPostes();
  EXPECT_EQ(suites(), (std::vector<std::pair<int32_t, std::string>>{{67, ""}}));
}

// The name a reception gives the part it is sorting, exactly: "File", four digits, ".txt".
TEST(NomsReception, a_part_being_sorted_has_one_exact_name) {
  const struct {
    const char* nom;
    bool partie;
  } cas[] = {{"File0001.txt", true},  {"File9999.txt", true},   {"File001.txt", false},
             {"File00001.txt", false}, {"file0001.txt", false}, {"File0001.TXT", false},
             {"File0001.txt.bak", false}, {".File0001.txt", false}, {"File00a1.txt", false},
             {"File0001.arl", false}, {"R00001.txt", false},   {"", false}};
  for (const auto& c : cas) EXPECT_EQ(Messagerie_NomPartieEnTri(c.nom), c.partie) << c.nom;
}

}  // namespace
