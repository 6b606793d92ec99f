/*
 * Checks the mail client at three levels: whole sessions against real SMTP and POP3 servers,
 * sessions against a scripted peer that gives the faults real servers do not, and the text
 * functions alone. A session test writes its settings to the profile, calls Courrier_Configurer,
 * then sends with Smtp_EnvoyerFichier or fetches with Pop_RecupererMessages, whose connection
 * stays open for deletions until Pop_Quitter. The client keeps its configuration and its
 * connection between calls, so tests configure it themselves and the fixture disconnects it at the
 * end. Results are judged by return code, by the files and mails left, by the trace window and by
 * the [Error] section of the profile.
 */
#include "client_courrier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "client_tls.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "courrier_essai_test.h"
#include "racine_lots_test.h"
#include "retour_dialogue.h"
#include "serveur_commun.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::courriers_lus;
using thelvane::test::PairScripte;
using thelvane::test::sha256;
using thelvane::test::texte_trace;
using thelvane::test::ServeursCourrier;
using thelvane::test::creer_dossiers;

// Gives each session test its own root, an open trace window and the certificates folder.
// ServeursCourrier or PairScripte objects are made by the tests themselves, which then write the
// ports they listen on.
struct ClientCourrier : thelvane::test::RacineLots {
  DossierTemporaire serveurs_dossier;
  void SetUp() override {
    RacineLots::SetUp();
    Fen_Ouvrir(Fen_Trace());
    // The mail roots: the test authority's, in the certificates folder.
    creer_dossiers(racine / "Certificats");
    std::filesystem::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/ac.pem",
                               racine / "Certificats/ac.pem");
    std::filesystem::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/inconnue.pem",
                               racine / "Certificats/inconnue.pem");
    // Rootcert_messagerie holds a bare file name below, which the client looks for in the folder
    // named here; without this entry the copied roots would not be the ones used.
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats",
                              (racine / "Certificats").c_str(), Chemin_ProfilPrincipal());
    parametre("Rootcert_messagerie", "ac.pem");
    // Shorter than the 60 s default, so that a stuck session fails quickly; tests that wait for
    // the deadline itself lower it to 1 or 2.
    parametre("Delai_messagerie", "10");
  }
  void TearDown() override {
    // A test stopped by an ASSERT between a fetch and Pop_Quitter leaves its connection open. It
    // is closed here, before the base fixture is torn down, so that the next test starts without
    // one.
    Courrier_Deconnecter();
    RacineLots::TearDown();
  }
  // The SSL key and the two ports change together: each server listens for TLS on a separate port,
  // and a TLS client on a clear port, or the reverse, would fail for a reason no test is about.
  void ports(const ServeursCourrier& s, bool tls) {
    parametre("SSL", tls ? "o" : "N");
    parametre("SMTP_port", std::to_string(tls ? s.port_smtps() : s.port_smtp()).c_str());
    parametre("POP_port", std::to_string(tls ? s.port_pops() : s.port_pop()).c_str());
  }
  // Writes a file of reproducible binary content and returns its full path. As 131 is odd, any 256
  // consecutive bytes hold every value once, line ends, NUL and dot included: the third byte is
  // already (2 * 131 + 7) % 256 = 13, a CR. A file sent as plain text would not come back equal.
  std::string b2(const std::string& nom, std::size_t taille) {
    std::string contenu;
    for (std::size_t i = 0; i < taille; ++i) contenu.push_back(static_cast<char>((i * 131 + 7) % 256));
    const std::string chemin = RacineLots::b2() + "/" + nom;
    ecrire_fichier(chemin, contenu);
    return chemin;
  }
};

// Two B2 files leave as two mails, in clear and over TLS, with AUTH LOGIN and AUTH PLAIN: the
// SMTP server stores them, python3 finds their subjects and their attachments' bytes; POP3
// brings them back into files that decode to the same bytes, and DELE empties the mailbox.
TEST_F(ClientCourrier, files_travel_through_the_real_servers_and_come_back) {
  // The two rows cover both values of `tls` and of `auth`, not their four combinations.
  struct Cas {
    const char* nom;
    bool tls;
    const char* auth;
  };
  const Cas cas[] = {{"clear, AUTH LOGIN", false, "1"}, {"TLS, AUTH PLAIN", true, "0"}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // New servers for each case, so that the mails counted and compared are this case's alone. The
    // folder is declared first and therefore destroyed last, after the servers that store into it.
    DossierTemporaire d;
    ServeursCourrier s(d.chemin(), "ps1@thelvane.test", "s3cr3t-Pw");
    ASSERT_TRUE(s.pret()) << s.journaux();
    ports(s, c.tls);
    parametre("SMTP_auth", c.auth);
    // Starts the trace afresh: otherwise the "PASS ****" looked for below could come from the
    // previous case.
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    // The host is a name and not an address because, over TLS, the server's certificate is checked
    // against exactly this text.
    ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost",
                                  "ps1@thelvane.test", "s3cr3t-Pw", "ps1@thelvane.test",
                                  "s3cr3t-Pw"),
              0);
    // One file of a few lines and one of 100,000 bytes, large enough to earn the sending exchange
    // at least 12 seconds beyond `Delai_messagerie`, at one per 8 KB.
    const std::string f1 = b2("TTER001.b2", 46), f2 = b2("TTER002.b2", 100000);
    EXPECT_EQ(Smtp_EnvoyerFichier("199@199.01.rss.test", "KW/199/01/TTER001", f1.c_str(),
                                  "Application/EDI-consent", "FSE/B2"),
              0)
        << s.journaux();
    EXPECT_EQ(Smtp_EnvoyerFichier("199@199.01.rss.test", "KW/199/01/TTER002", f2.c_str(),
                                  "Application/EDI-consent", "FSE/B2"),
              0);
    // Each entry is "subject file-name hash". A set ignores the order in which the server stored
    // the mails, but would also hide a mail stored twice; the count of 2 checked after the fetch
    // covers that.
    const std::set<std::string> attendu = {"KW/199/01/TTER001 TTER001.b2 " + sha256(f1),
                                           "KW/199/01/TTER002 TTER002.b2 " + sha256(f2)};
    EXPECT_EQ(courriers_lus(s.maildir()), attendu);

    // The final slash matters: the client puts the prefix straight after this text to build its
    // file names.
    const std::string recus = d / "recus/";
    creer_dossiers(recus);
    // Starts at -1, a count no mailbox gives, so that an output left unwritten shows.
    int32_t nombre = -1;
    EXPECT_EQ(Pop_RecupererMessages(recus.c_str(), "File", 0, &nombre), 0);
    EXPECT_EQ(nombre, 2);
    EXPECT_EQ(courriers_lus("", recus + "File*.txt"), attendu);
    // Both deletions use the connection the fetch left open. In POP3, DELE only marks a mail and
    // QUIT carries the removal out, so the mailbox is counted after Pop_Quitter and not before.
    EXPECT_EQ(Pop_SupprimerMessage(0, 1), 0);
    EXPECT_EQ(Pop_SupprimerMessage(0, 2), 0);
    EXPECT_EQ(Pop_Quitter(), 0);
    EXPECT_EQ(s.nombre_courriers(), 0);

    // No password nor its base64 in the trace; the commands around them are there.
    const std::string trace = texte_trace();
    EXPECT_NE(trace.find("PASS ****"), std::string::npos);
    EXPECT_NE(trace.find("EHLO THELVANE.TEST"), std::string::npos);
    for (const char* secret : {"s3cr3t-Pw", "czNjcjN0LVB3", "cHQiRNVpSUu7KP6cRvTwf7HL"}) {
      EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    }
    // The profile is searched too because a refused command is copied into its [Error] section.
    EXPECT_EQ(lire_fichier(Chemin_ProfilPrincipal()).find("czNjcjN0LVB3"), std::string::npos);
  }
}

// What the server or the client refuses ends the session with its code, and no mail is stored.
TEST_F(ClientCourrier, refusals_end_the_session_with_their_code) {
  // Both servers know the same account; `autre` differs by the certificate and key it presents.
  DossierTemporaire d, d_autre;
  ServeursCourrier s(d.chemin(), "ps1", "bon");
  ServeursCourrier autre(d_autre.chemin(), "ps1", "bon",
                         thelvane::test::dossier_fixtures() + "/autorite_tls/autre.pem",
                         thelvane::test::dossier_fixtures() + "/autorite_tls/autre.key");
  ASSERT_TRUE(s.pret()) << s.journaux();
  ASSERT_TRUE(autre.pret()) << autre.journaux();
  const std::string f = b2("TTER003.b2", 300);
  struct Cas {
    const char* nom;
    const ServeursCourrier* serveur;
    bool tls;
    const char* racines;
    const char* mot_de_passe;
    const char* destinataire;
    std::string chemin;
    int32_t code;
  };
  // Each row has one reason to fail. Code 8 is the server's refusal of the credentials. Code 7
  // stands for two different things: a TLS handshake that fails on the chain or on the name, and a
  // file that cannot be read. Code 2 comes from the client's own check of the recipient, whose
  // line end would otherwise add a second RCPT command to the dialogue.
  const Cas cas[] = {
      {"wrong ESMTP password", &s, false, "ac.pem", "mauvais", "a@b.test", f, 8},
      {"untrusted authority", &s, true, "inconnue.pem", "bon", "a@b.test", f, 7},
      {"certificate of another host", &autre, true, "ac.pem", "bon", "a@b.test", f, 7},
      {"recipient with a line end", &s, false, "ac.pem", "bon", "a@b.test\r\nRCPT TO:<x@y>", f, 2},
      {"unreadable file", &s, false, "ac.pem", "bon", "a@b.test", f + ".absent", 7},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ports(*c.serveur, c.tls);
    parametre("Rootcert_messagerie", c.racines);
    // The POP password stays right in every row; only the ESMTP one varies, and configuring again
    // replaces the previous values.
    ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost", "ps1", "bon",
                                  "ps1", c.mot_de_passe),
              0);
    EXPECT_EQ(Smtp_EnvoyerFichier(c.destinataire, "KW//", c.chemin.c_str(),
                                  "Application/EDI-consent", "FSE/B2"),
              c.code);
  }
  EXPECT_EQ(s.nombre_courriers(), 0);
  EXPECT_EQ(autre.nombre_courriers(), 0);
  // Read after all the cases, yet it holds the first one's reply: that is the only case in which
  // the server refuses a command, and the later failures leave the entry as it was.
  EXPECT_EQ(thelvane::test::RacineLots::cle(Chemin_ProfilPrincipal(), "Error", "Reponse_SMTP")
                .substr(0, 3),
            "535");
  EXPECT_EQ(lire_fichier(Chemin_ProfilPrincipal()).find("bWF1dmFpcw"), std::string::npos);

  // Without ESMTP login the greeting is HELO and nothing is authenticated.
  ports(s, false);
  // Without a new trace, the AUTH lines of the cases above would make the check for their absence
  // fail.
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(Fen_Trace());
  // Empty ESMTP texts are accepted, unlike the sender, the servers, the POP login and the POP
  // password, which must be filled.
  ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost", "ps1", "bon",
                                "", ""),
            0);
  EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                "FSE/B2"),
            0);
  const std::string trace = texte_trace();
  EXPECT_NE(trace.find("HELO THELVANE.TEST"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("AUTH"), std::string::npos);
  EXPECT_EQ(s.nombre_courriers(), 1);

  // POP: a wrong password is code 10.
  ASSERT_EQ(Courrier_Configurer(0, "localhost", "ps1@thelvane.test", "localhost", "ps1",
                                "mauvais", "", ""),
            0);
  int32_t nombre = -1;
  // The refusal comes before STAT is sent, so the count is written as 0. Dividing by "" leaves the
  // folder with its final slash.
  EXPECT_EQ(Pop_RecupererMessages((d / "").c_str(), "File", 0, &nombre), 10);
  EXPECT_EQ(nombre, 0);
}

// The server takes the mail with its answer to the data: the file is sent then, whatever the
// session's end gives (a server silent on QUIT, or refusing it), and the caller hears of it
// before that end, once.
int acceptations = 0;
TEST_F(ClientCourrier, a_mail_the_server_took_is_sent_whatever_the_end_of_the_session) {
  const std::string f = b2("TTER005.b2", 50);
  parametre("SSL", "N");
  // The case whose QUIT gets no answer waits this deadline out, so it is kept to one second.
  parametre("Delai_messagerie", "1");
  ASSERT_EQ(Courrier_Configurer(0, "127.0.0.1", "ps1@thelvane.test", "127.0.0.1", "ps1", "pw",
                                "", ""),
            0);
  using E = PairScripte::Etape;
  // A step is the text awaited from the client, then the pieces of the peer's reply; the empty
  // first text lets the peer speak first. HELO is expected, not EHLO, because no ESMTP login is
  // configured. The last step is the one that decides: its awaited text is the end of the mail's
  // data.
  const std::vector<E> jusqu_aux_donnees = {{"", {"220 essai\r\n"}},
                                            {"HELO", {"250 essai\r\n"}},
                                            {"MAIL FROM", {"250 ok\r\n"}},
                                            {"RCPT TO", {"250 ok\r\n"}},
                                            {"DATA\r\n", {"354 go\r\n"}},
                                            {"\r\n.\r\n", {"250 accepted\r\n"}}};
  const auto avec = [&](std::vector<E> fin) {
    std::vector<E> script = jusqu_aux_donnees;
    script.insert(script.end(), fin.begin(), fin.end());
    return script;
  };
  std::vector<E> refusees = jusqu_aux_donnees;
  // Replaces the answer to the data, leaving everything before it the same.
  refusees.back() = {"\r\n.\r\n", {"552 trop gros\r\n"}};
  // In the first row the script stops after the data, so QUIT stays unanswered. A 421 would be a
  // refusal (code 8) for an earlier command, but here the mail is already taken and the result
  // stays 0.
  const struct {
    const char* cas;
    std::vector<E> script;
    int code, acceptations;
  } cas[] = {
      {"QUIT unanswered", jusqu_aux_donnees, 0, 1},
      {"QUIT answered 421", avec({{"QUIT\r\n", {"421 closing\r\n"}}}), 0, 1},
      {"QUIT answered 221", avec({{"QUIT\r\n", {"221 bye\r\n"}}}), 0, 1},
      // Refused data: not sent, and no word of it.
      {"data refused", refusees, 8, 0},
  };
  // The client takes a plain function pointer, so the lambda cannot capture anything and counts in
  // a variable at file level.
  Smtp_DefinirSurAcceptation([] { ++acceptations; });
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    PairScripte pair(c.script);
    // Written after Courrier_Configurer and still obeyed: the port is read from the profile when a
    // session opens, not kept at configuration.
    parametre("SMTP_port", std::to_string(pair.port()).c_str());
    acceptations = 0;
    EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                  "FSE/B2"),
              c.code);
    EXPECT_EQ(acceptations, c.acceptations);
  }
  // The client keeps the function beyond this test; left in place, it would be called by the sends
  // of later ones.
  Smtp_DefinirSurAcceptation(nullptr);
}

// Faults that real servers do not give on demand.
TEST_F(ClientCourrier, a_scripted_peer_s_faults_give_their_codes) {
  const std::string f = b2("TTER004.b2", 50);
  parametre("SSL", "N");
  parametre("Delai_messagerie", "1");
  ASSERT_EQ(Courrier_Configurer(0, "127.0.0.1", "ps1@thelvane.test", "127.0.0.1", "ps1", "pw",
                                "ps1", "pw"),
            0);
  using E = PairScripte::Etape;
  // The session up to MAIL FROM, shared by two blocks. The EHLO reply is cut inside a continuation
  // line, so a client that judged the first piece alone would miss its final "250 " line. The two
  // steps awaiting only a line end are the login and the password, sent encoded.
  const std::vector<E> debut_smtp = {
      {"", {"220 essai\r\n"}},
      {"EHLO", {"250-essai\r\n250-AUTH LOGIN", " PLAIN\r\n250 OK\r\n"}},
      {"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
      {"\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
      {"\r\n", {"235 ok\r\n"}},
      {"MAIL FROM", {"250 ok\r\n"}}};
  {
    SCOPED_TRACE("EHLO in two segments, then 550 on RCPT");
    std::vector<E> script = debut_smtp;
    script.push_back({"RCPT TO", {"550 5.1.1 inconnu\r\n"}});
    PairScripte pair(script);
    parametre("SMTP_port", std::to_string(pair.port()).c_str());
    EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                  "FSE/B2"),
              8);
    // The refused command is stored without its line end, beside the reply that refused it.
    EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Error", "Message_SMTP"), "RCPT TO:<a@b.test>");
    EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Error", "Reponse_SMTP"), "550 5.1.1 inconnu");
  }
  {
    SCOPED_TRACE("the whole dialogue with replies split across segments");
    std::vector<E> script = debut_smtp;
    // The cut falls inside the code itself: "25" alone says nothing yet, and the client has to
    // wait for the line's end before deciding.
    script.push_back({"RCPT TO", {"25", "0 ok\r\n"}});
    script.push_back({"DATA\r\n", {"354 go\r\n"}});
    script.push_back({"\r\n.\r\n", {"250 accepted\r\n"}});
    script.push_back({"QUIT\r\n", {"221 bye\r\n"}});
    PairScripte pair(script);
    parametre("SMTP_port", std::to_string(pair.port()).c_str());
    EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                  "FSE/B2"),
              0);
  }
  {
    SCOPED_TRACE("silence after the greeting");
    // The script ends with the greeting, so the first command gets no answer and the one-second
    // deadline gives code 6. The 12 seconds allowed below are loose for slow machines, yet far
    // from the 60 s default.
    PairScripte pair(std::vector<PairScripte::Etape>{{"", {"220 essai\r\n"}}});
    parametre("SMTP_port", std::to_string(pair.port()).c_str());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                  "FSE/B2"),
              6);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
  }
  {
    SCOPED_TRACE("-ERR after PASS");
    // The same -ERR after USER would give 9; the code depends on the command being answered.
    PairScripte pair({{"", {"+OK pop\r\n"}},
                      {"USER ps1\r\n", {"+OK\r\n"}},
                      {"PASS", {"-ERR auth\r\n"}}});
    parametre("POP_port", std::to_string(pair.port()).c_str());
    int32_t n = -1;
    EXPECT_EQ(Pop_RecupererMessages((racine / "").c_str(), "File", 0, &n), 10);
    EXPECT_EQ(n, 0);
    // The result is not checked, as the script has no answer to a QUIT; the call only makes sure
    // no connection outlives the peer.
    Pop_Quitter();
  }
  {
    SCOPED_TRACE("a terminator split across two receptions, a status split from its body");
    // Mail 1 has its terminator "\r\n.\r\n" cut after the first line end, mail 3 after the dot.
    // Mail 2 is empty: its ".\r\n" follows the status line directly, with no body line before it,
    // and the status line itself comes in two pieces. The LIST answer of mail 3 is cut before its
    // size.
    PairScripte pair({{"", {"+OK pop\r\n"}},
                      {"USER", {"+OK\r\n"}},
                      {"PASS", {"+OK\r\n"}},
                      {"STAT", {"+OK 3 120\r\n"}},
                      {"LIST 1\r\n", {"+OK 1 12\r\n"}},
                      {"RETR 1\r\n", {"+OK 9\r\nLigne\r\n..x\r\n", ".\r\n"}},
                      {"LIST 2\r\n", {"+OK 2 0\r\n"}},
                      {"RETR 2\r\n", {"+OK", " 0\r\n", ".\r\n"}},
                      {"LIST 3\r\n", {"+OK 3 ", "3\r\n"}},
                      {"RETR 3\r\n", {"+OK 3\r\nA\r\n.", "\r\n"}},
                      {"QUIT", {"+OK\r\n"}}});
    parametre("POP_port", std::to_string(pair.port()).c_str());
    int32_t n = -1;
    EXPECT_EQ(Pop_RecupererMessages((racine / "").c_str(), "File", 0, &n), 0);
    EXPECT_EQ(n, 3);
    // The line end before the terminator belongs to the mail and is kept, while the final ".\r\n"
    // is not. The doubled dot of "..x" is stored as received.
    EXPECT_EQ(lire_fichier(racine / "File00001.txt"), "Ligne\r\n..x\r\n");
    EXPECT_EQ(lire_fichier(racine / "File00002.txt"), "");
    EXPECT_EQ(lire_fichier(racine / "File00003.txt"), "A\r\n");
    EXPECT_EQ(Pop_Quitter(), 0);
  }
}

// A hostile peer is held to bounds: a reply line past 512 bytes, an SMTP reply of endless
// continuation lines, a greeting dripped slower than the exchange's deadline, a mail larger than
// its size setting (left on the server when its LIST size tells it, cut when the RETR brings
// more), a RETR refused after a huge STAT count. Each ends with its code, the connection closed,
// and no mail file is left for a mail not whole.
TEST_F(ClientCourrier, a_hostile_peer_is_held_to_the_bounds_of_lines_deadlines_and_sizes) {
  using E = PairScripte::Etape;
  ASSERT_EQ(Courrier_Configurer(0, "127.0.0.1", "ps1@thelvane.test", "127.0.0.1", "ps1", "pw",
                                "", ""),
            0);
  const std::string f = b2("01ER001.b2", 10);
  parametre("Delai_messagerie", "2");
  parametre("Taille_max_courrier", "1");  // 1 KB
  // The login steps common to the POP cases; `avec` adds what follows them.
  const std::vector<E> pop = {{"", {"+OK pop\r\n"}}, {"USER", {"+OK\r\n"}}, {"PASS", {"+OK\r\n"}}};
  const auto avec = [](std::vector<E> debut, std::vector<E> fin) {
    debut.insert(debut.end(), fin.begin(), fin.end());
    return debut;
  };
  const std::string ligne_longue(600, 'x');
  std::string continuation;
  // Each line is 506 bytes with its line end, within the 512 allowed, so only the bound on the
  // whole reply can stop it: 200 lines make 101,200 bytes, and 64 KB is passed at the 130th. All
  // begin with "220-", so the reply never ends by itself.
  for (int i = 0; i < 200; ++i) continuation += "220-" + std::string(500, 'c') + "\r\n";
  // At 100 ms a byte the greeting takes about 3.2 s against a deadline of 2. A deadline restarted
  // at each reception would never expire here.
  std::vector<std::string> goutte;
  // 32 bytes, one every 100 ms: each wait is short, the whole greeting longer than the deadline.
  for (char c : "220 " + std::string(26, 'g') + "\r\n") goutte.push_back(std::string(1, c));
  // `nombre` is checked for the POP rows only, failed ones included. The count of 99999999999 is
  // brought down to 32767, and the refused first RETR ends the fetch instead of 32767 requests
  // following. In the LIST size row, 8000 bytes exceed the 1 KB setting: the script has no RETR 1,
  // and mail 2 keeps its mailbox number in its file name. In the last row LIST announces 10 bytes
  // but 3000 come, so the fetch fails with 6 and no file stays.
  const struct {
    const char* cas;
    bool smtp;
    std::vector<E> script;
    int code, nombre;
    std::vector<std::string> fichiers;  // the mail files left
  } cas[] = {
      {"an SMTP greeting line past 512 bytes", true, {{"", {"220 " + ligne_longue}}}, 6, 0, {}},
      {"endless continuation lines", true, {{"", {continuation}}}, 6, 0, {}},
      {"a dripped greeting", true, {{"", goutte}}, 6, 0, {}},
      {"a POP greeting without line end", false, {{"", {"+OK " + ligne_longue}}}, 6, 0, {}},
      {"a huge count, then a refused RETR", false,
       avec(pop, {{"STAT", {"+OK 99999999999 1\r\n"}},
                  {"LIST 1\r\n", {"+OK 1 10\r\n"}},
                  {"RETR 1\r\n", {"-ERR non\r\n"}}}),
       8, 32767, {}},
      {"a mail larger than its setting, by its LIST size", false,
       avec(pop, {{"STAT", {"+OK 2 9000\r\n"}},
                  {"LIST 1\r\n", {"+OK 1 8000\r\n"}},
                  {"LIST 2\r\n", {"+OK 2 5\r\n"}},
                  {"RETR 2\r\n", {"+OK\r\nabc\r\n.\r\n"}}}),
       0, 2, {"File00002.txt"}},
      {"a RETR that brings more than its LIST size said", false,
       avec(pop, {{"STAT", {"+OK 1 10\r\n"}},
                  {"LIST 1\r\n", {"+OK 1 10\r\n"}},
                  {"RETR 1\r\n", {"+OK\r\n" + std::string(3000, 'm') + "\r\n.\r\n"}}}),
       6, 1, {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    std::error_code ec;
    // The cases share one root: the File00002.txt of one would count as a leftover of the next.
    for (const auto& e : std::filesystem::directory_iterator(racine.chemin(), ec))
      if (e.path().filename().string().rfind("File0", 0) == 0) std::filesystem::remove(e.path());
    PairScripte pair(c.script);
    const auto t0 = std::chrono::steady_clock::now();
    if (c.smtp) {
      parametre("SMTP_port", std::to_string(pair.port()).c_str());
      EXPECT_EQ(Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent",
                                    "FSE/B2"),
                c.code);
    } else {
      parametre("POP_port", std::to_string(pair.port()).c_str());
      int32_t n = -1;
      EXPECT_EQ(Pop_RecupererMessages((racine / "").c_str(), "File", 0, &n), c.code);
      EXPECT_EQ(n, c.nombre);
      Pop_Quitter();
    }
    // Well above the 2 s deadline but far below the 60 s default, so a client that ignored the
    // setting would be caught.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    std::vector<std::string> restes;
    // The "File0" prefix also matches the temporary names ("File00001.txt.XXXXXX"), so a partial
    // mail left behind is seen as well.
    for (const auto& e : std::filesystem::directory_iterator(racine.chemin(), ec))
      if (e.path().filename().string().rfind("File0", 0) == 0)
        restes.push_back(e.path().filename().string());
    // Folder order is unspecified, which does not matter while a case expects one file at most; a
    // case with several would need sorting.
    EXPECT_EQ(restes, c.fichiers);
  }
}

// The end of the application's run asked a second into an exchange whose server stalls (a
// greeting cut before its line end, then silence; an SMTP and a POP3 session), the deadline at
// 60 s: the exchange fails at once with its reception code, the connection closed, and nothing
// is fetched or sent. No exchange starts while the run is ending.
TEST_F(ClientCourrier, the_end_of_the_run_ends_a_stalled_exchange) {
  using E = PairScripte::Etape;
  ASSERT_EQ(Courrier_Configurer(0, "127.0.0.1", "ps1@thelvane.test", "127.0.0.1", "ps1", "pw",
                                "", ""),
            0);
  const std::string f = b2("01ER001.b2", 10);
  // Long enough that the deadline cannot be what ends the exchange within the 10 s allowed below.
  parametre("Delai_messagerie", "60");
  for (const bool smtp : {true, false}) {
    SCOPED_TRACE(smtp ? "SMTP" : "POP3");
    // The greeting has no line end, so the client is waiting inside a reply when the end of the
    // run is asked.
    PairScripte pair({E{"", {smtp ? "220 sans fin" : "+OK sans fin"}}});
    parametre("SMTP_port", std::to_string(pair.port()).c_str());
    parametre("POP_port", std::to_string(pair.port()).c_str());
    // The request has to come from another thread, this one being blocked in the client's call.
    std::thread fin([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      RetourDialogue_Fermer(true);
    });
    const auto t0 = std::chrono::steady_clock::now();
    int32_t n = -1;
    const int32_t code =
        smtp ? Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(), "Application/EDI-consent", "FSE/B2")
             : Pop_RecupererMessages((racine / "").c_str(), "File", 0, &n);
    const auto duree = std::chrono::steady_clock::now() - t0;
    // Joined before the second send, which ensures that the request is in force when that send
    // begins.
    fin.join();
    // While the run ends, not even a new session's greeting is waited for.
    const int32_t apres = Smtp_EnvoyerFichier("a@b.test", "KW//", f.c_str(),
                                              "Application/EDI-consent", "FSE/B2");
    // The request holds until it is withdrawn: left set, it would make the POP3 turn and the later
    // tests' exchanges fail at once.
    RetourDialogue_Fermer(false);
    // The client has closed: the peer reads the end of the stream and stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(code, kCourrierReception);
    EXPECT_EQ(apres, kCourrierReception);
    EXPECT_LT(duree, std::chrono::seconds(10));
    // Neither session got past the greeting, so the peer must have received no command of a mail
    // or of a login.
    EXPECT_EQ(pair.recu().find("MAIL FROM"), std::string::npos) << pair.recu();
    EXPECT_EQ(pair.recu().find("USER"), std::string::npos) << pair.recu();
  }
}

TEST(ReponsesCourrier, a_one_mail_list_answer_gives_its_size) {
  EXPECT_EQ(Pop_TailleListe("+OK 1 1073741824\r\n"), 1073741824u);
  EXPECT_EQ(Pop_TailleListe("+OK  2  15\r\n"), 15u);
  // The last text is above the 64-bit maximum, about 1.8e19: it must read as unreadable and not
  // wrap to a small size that would pass the limit.
  for (const char* illisible : {"+OK\r\n", "+OK 1\r\n", "+OK 1 x\r\n", "+OK 1 99999999999999999999\r\n"})
    EXPECT_EQ(Pop_TailleListe(illisible), UINT64_MAX) << illisible;
}

TEST(ReponsesCourrier, an_smtp_reply_ends_with_its_final_line) {
  struct Cas {
    const char* texte;
    std::size_t longueur;
  };
  // Two lines of 7 bytes make 14. A final line without its line feed gives 0, as does a
  // continuation alone, while a bare "250" counts as final. With two replies in the text, only the
  // first is measured (7). A line feed without CR also ends a line, hence 12.
  const Cas cas[] = {
      {"250 OK\r\n", 8},        {"250-a\r\n250 b\r\n", 14}, {"250-a\r\n250 b", 0},
      {"250-a\r\n", 0},         {"250\r\n", 5},            {"", 0},
      {"220 x\r\n250 y\r\n", 7}, {"250-a\n250 b\n", 12},
  };
  for (const Cas& c : cas) EXPECT_EQ(Smtp_LongueurReponse(c.texte), c.longueur) << c.texte;
}

// Only the secret part is replaced: the command word and the line end stay, and a login is shown
// as it is.
TEST(ReponsesCourrier, traces_hide_the_passwords) {
  EXPECT_EQ(Courrier_CommandeTracee("PASS secret\r\n"), "PASS ****\r\n");
  EXPECT_EQ(Courrier_CommandeTracee("AUTH PLAIN AGEAYg==\r\n"), "AUTH PLAIN ****\r\n");
  EXPECT_EQ(Courrier_CommandeTracee("USER ps1\r\n"), "USER ps1\r\n");
}

}  // namespace

namespace {

// The mailbox passwords stored encoded ("<key>Enc") are kept from peers as the scrambled
// settings are: a key read answers nothing, a whole profile file comes without their lines.
TEST(ReponsesCourrier, encoded_mailbox_passwords_never_reach_a_peer) {
  using thelvane::serveur::cle_brouillee;
  // "TokenEnc2" shows that "Enc" need not end the name, while "Encodage" shows that beginning with
  // it is not enough. "POP_Password", the name without the suffix, is held back too.
  for (const char* cle : {"POP_PasswordEnc", "ESMTP_PasswordEnc", "TokenEnc2", "POP_Password"})
    EXPECT_TRUE(cle_brouillee(cle)) << cle;
  for (const char* cle : {"Encodage", "SMTP_port"})
    EXPECT_FALSE(cle_brouillee(cle)) << cle;
  // The whole line goes, even with a space before the equals sign, and the neighbouring lines keep
  // their order. The section name holds a byte that is not valid UTF-8 and must come through
  // unchanged.
  EXPECT_EQ(thelvane::serveur::sans_cles_brouillees(
                "[Param\xE8tres]\r\nPOP_PasswordEnc=QUJD\r\nPOP_Login=ps1\r\nESMTP_PasswordEnc =x\r\n"),
            "[Param\xE8tres]\r\nPOP_Login=ps1\r\n");
}

}  // namespace
