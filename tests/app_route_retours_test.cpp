// End to end, the main road's second half: a host program mails the B2 file of a batch (commands
// 90 to 95) through the real mail servers on loopback, receives the network's acknowledgement
// and payment statement by POP3, and the history lists the invoice as paid; and the two refused
// cases of that half: a rejected acknowledgement, and the application killed while the B2 file
// is in flight. The headless application runs with the built kobosx (the acknowledgements'
// translation) on the test norm; the practitioner's CPS card comes from its recorded case. The
// batch stands as the batch chain leaves it (tools/dossiers_factures), its acknowledgement is
// tools/arl's for the batch kobosx formatted, its statement tools/noemie's. Steps:
// route_retours_test.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "coupure_renommage_test.h"
#include "dossiers_factures_test.h"
#include "poste_cartes_test.h"
#include "route_retours_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

#ifndef LOT_FORMATE
#error "the test program defines LOT_FORMATE, the batch zone kobosx formatted for the returns"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace thelvane::test;
using namespace thelvane::test::route;

class RouteRetours : public ::testing::Test {
 protected:
  RouteRetours()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "Certificats",
                  "lib", "travail", "mgc", "PJ"}),
        port_(port_libre()) {
    lot_.zone = LOT_FORMATE;
  }

  // The workstation: the built kobosx, the CPS card's recorded case, the mail settings with the
  // SMTP server on `port_smtp`, the batch and its B2 file waiting to be sent.
  void installer(int port_smtp) {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    installer_kobosx(dossier_, dossier_.chemin("kobosx.trace"));
    installer_cartes_poste(dossier_);
    ecrire_cas_carte_ps(dossier_);
    profil(port_smtp);
    ecrire_boite_praticien(dossier_);
    construire_dossiers(source_lot_en_b2(lot_), dossier_.racine().chemin());
  }
  void profil(int port_smtp) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
        "Type_log=E\r\n" + parametres_messagerie(port_smtp, serveurs_.port_pop()) +
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nTables=" +
        dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") + "\r\nPJ=" +
        dossier_.chemin("PJ") + "\r\n" + repertoires_retours(dossier_) +
        "[PS]\r\nCode_convention=1\r\n[Fen\xEAtre]\r\nARL=N\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n");
  }
  void demarrer() {
    demarrage_ = demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  // The CPS card read from its recorded case, then the configuration read (40) under the
  // workstation's configuration case 0: the card system is the real one again, as the invoice
  // and batch commands (61 to 68, under the invoice case 0) leave it on the whole road. Returns
  // are never read while a recorded case is in force. (With no PC/SC reader here, the
  // configuration itself answers the card system's error F101: only the case matters.)
  void ouvrir_session(ClientBoucleLocale& hote) {
    ASSERT_EQ(lire_carte_ps(hote).rfind("OK/P", 0), 0u) << journaux();
    const std::string configuration = hote.demander("EXEC://O");
    ASSERT_EQ(configuration.rfind("OK/", 0), 0u) << configuration << journaux();
  }
  void TearDown() override {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
  }
  // The application stopped, key `cle` of its profile set, and started again.
  void redemarrer_avec(const std::vector<std::pair<std::string, std::string>>& cles) {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
    demarrage_.pid = -1;
    for (const auto& [cle, valeur] : cles)
      ASSERT_NO_FATAL_FAILURE(changer_parametre(chemin("ThelvaneOSX.ini"), cle, valeur));
    ASSERT_NO_FATAL_FAILURE(demarrer());
  }
  // A scanned attachment sent in a batch, as the attachment batches leave it: its scan taken
  // into the batch and its history with the batch, its grouping and its sending time; `cles`
  // adds keys (CRLF-ended lines).
  void poser_piece_envoyee(const std::string& n, const std::string& envoi,
                           const std::string& cles) {
    ecrire_fichier(chemin("PJ/P-" + n + ".pd_"), "%PDF-1.4 " + n);
    ecrire_fichier(chemin("PJ/P-" + n + ".his"),
                   "[" + n + "]\r\nIdentification=1.2.250.011230001." + n +
                       "\r\nRegroupFSE=7511234500001123\r\nDans=75112345-ENTSCANORDO-" + envoi +
                       "0000001\r\nEnvoi=" + envoi + "\r\n" + cles);
  }
  std::string cle_pj(const std::string& n, const char* cle) const {
    return cle_ini(chemin("PJ/P-" + n + ".his"), n, cle);
  }

  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }
  std::string b2(const std::string& ext) const { return chemin("B2/01ER012." + ext); }
  std::string hib() const { return b2("hib"); }
  std::string hil() const { return chemin("Lots/File0" + lot_.numero + ".hil"); }
  std::string hif() const { return chemin("FSE/File" + lot_.facture + ".hif"); }
  std::string facture(const std::string& ext) const {
    return chemin("FSE/File" + lot_.facture + "." + ext);
  }
  std::string lot(const std::string& ext) const {
    return chemin("Lots/File0" + lot_.numero + "." + ext);
  }
  // What the program wrote, for a failure's message.
  std::string journaux() const {
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- Analyse.txt\n" +
           contenu_ou_vide(chemin("Analyse.txt")) + "\n--- serveurs\n" + serveurs_.journaux();
  }

  // Step 5's mail: the host reads the CPS card and sends and receives (92); the mail that left
  // carries the B2 file's bytes, the file and its batch are marked sent. The mail is then taken
  // out of the loopback Maildir into "envoyes".
  void envoyer_lot() {
    const std::string empreinte = sha256(b2("b2"));
    ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
    const std::string reponse = teletransmettre(hote, '2');
    ASSERT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse << journaux();
    EXPECT_EQ(courriers(serveurs_.maildir()),
              (std::vector<std::string>{"FSE/00075112345/2026121409300000012/00001 01ER012.b2 " +
                                        empreinte}))
        << journaux();
    EXPECT_FALSE(fs::exists(b2("b2")));
    EXPECT_EQ(sha256(b2("b_")), empreinte);
    EXPECT_NE(cle_ini(hib(), "012", "Envoi"), "");
    EXPECT_NE(cle_ini(hil(), lot_.numero, "Envoi"), "");
    EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "");
    EXPECT_NE(cle_ini(hif(), lot_.facture, "EnvoiFSE"), "");
    retirer_courriers(serveurs_.maildir(), dossier_serveurs_ / "envoyes");
  }

  // Lays the centre's acknowledgement (`issue` as tools/arl takes it) in the mailbox.
  void deposer_arl(const std::string& issue) {
    std::string erreur;
    const std::string arl = ecrire_arl(lot_, issue, &erreur);
    ASSERT_FALSE(arl.empty()) << erreur;
    deposer_retour(serveurs_.maildir(), "KW/ARL/" + lot_.numero, "ARL", "ARL" + lot_.numero, arl);
  }

  DossierTemporaire dossier_serveurs_;
  ServeursCourrier serveurs_{dossier_serveurs_.chemin(), kBoite, kMotDePasseBoite};
  DossierApplication dossier_;
  int port_;
  LotFormate lot_;
  Demarrage demarrage_;
};

// Steps 5 to 7: the B2 file leaves by mail; the positive acknowledgement and the statement that
// pays the invoice come back by POP3 and are taken in: the batch acknowledged (its markers and its
// B2 file's acquitted), the invoice acknowledged then paid; the history lists it paid.
TEST_F(RouteRetours, the_batch_is_mailed_acknowledged_and_paid_and_the_history_lists_it_paid) {
  ASSERT_NO_FATAL_FAILURE(installer(serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(envoyer_lot());

  ASSERT_NO_FATAL_FAILURE(deposer_arl("accepte"));
  std::string erreur;
  const std::string releve = ecrire_releve_paiement(lot_.facture, "00003700", &erreur);
  ASSERT_FALSE(releve.empty()) << erreur;
  deposer_retour(serveurs_.maildir(), "KW/RSP/" + lot_.numero, "RSP", "RSP" + lot_.numero, releve);
  ASSERT_EQ(serveurs_.nombre_courriers(), 2);

  ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
  EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "both mails handled and deleted";
  // The acknowledgement taken and applied at the reception's end.
  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "0") << journaux();
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "ErreurFSE"), "0");
  EXPECT_TRUE(fs::exists(lot("l__")));
  EXPECT_TRUE(fs::exists(b2("__")));
  EXPECT_TRUE(fs::exists(facture("f__")));

  // The statement, by the host's command 70.
  EXPECT_EQ(vider_noemie(hote), "OK/N" + kFinRequete) << journaux();
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "Retour"), "O") << journaux();
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "RetourFSE"), "O");

  // The history line: the invoice's key, its state colour (acknowledged and paid definitively,
  // secured mode) and the mark of a part the fund pays to the practitioner, its batch, and its
  // information ending on what remains to be paid: nothing.
  const std::string ligne = ligne_historique(hote, dossier_, lot_.facture);
  ASSERT_FALSE(ligne.empty()) << journaux();
  EXPECT_EQ(ligne.substr(0, 14), lot_.facture + "  \xFF\xA6\xB0") << entre_apostrophes(ligne);
  EXPECT_NE(ligne.find("\xFF\x8E" + lot_.numero), std::string::npos) << entre_apostrophes(ligne);
  const std::string reste = "* Reste : 0.00E 0.00E 0.00E";
  EXPECT_EQ(ligne.substr(ligne.size() - std::min(ligne.size(), reste.size())), reste)
      << entre_apostrophes(ligne);
}

// Refused: the centre rejects the whole batch. The batch ends in error, its markers acquitted,
// and its invoice goes back to be batched again (its part waiting, marked for re-emission,
// no longer in the batch, its files unchanged).
TEST_F(RouteRetours, a_rejected_acknowledgement_puts_the_batch_in_error_and_its_invoice_back) {
  ASSERT_NO_FATAL_FAILURE(installer(serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(envoyer_lot());
  const std::string partie = sha256(facture("fs_")), lot_envoye = sha256(lot("lo_"));

  ASSERT_NO_FATAL_FAILURE(deposer_arl("lot:2001"));
  ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();

  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "2001") << journaux();
  EXPECT_NE(cle_ini(hil(), lot_.numero, "Info").find("LOT REJETE"), std::string::npos);
  EXPECT_EQ(sha256(lot("l__")), lot_envoye);
  EXPECT_TRUE(fs::exists(b2("__")));
  // The invoice: waiting to be batched again, its part's bytes as they were.
  EXPECT_FALSE(fs::exists(facture("fs_")));
  EXPECT_EQ(sha256(facture("fse")), partie);
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "R\xC3\xA9\xC3\xA9missionFSE"), "O");
  for (const char* cle : {"DansFSE", "EnvoiFSE", "ErreurFSE"})
    EXPECT_EQ(cle_ini(hif(), lot_.facture, cle), "") << cle;
  EXPECT_NE(cle_ini(hif(), lot_.facture, "Info").find("d\xC3\xA9verrouill\xC3\xA9" "e"),
            std::string::npos)
      << cle_ini(hif(), lot_.facture, "Info");
}

// Refused: the application killed (SIGKILL) while the SMTP server holds the B2 file's mail, its
// data given but never acknowledged. The file is formed and not sent: after the restart, the
// host's send mails it once, whole; a further send finds nothing to send. The batch, its
// invoice's files and the B2 file's bytes are those of before.
TEST_F(RouteRetours, a_kill_while_the_mail_is_in_flight_leaves_the_batch_sent_once_after_restart) {
  ServeurSmtpRetenu retenu(dossier_serveurs_.chemin());
  ASSERT_GT(retenu.port(), 0);
  ASSERT_NO_FATAL_FAILURE(installer(retenu.port()));
  std::map<std::string, std::string> avant;
  for (const std::string& f : {lot("lo_"), facture("fs_")})
    avant[f] = lire_fichier(f);
  const std::string empreinte = sha256(b2("b2"));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  {
    ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
    hote.envoyer("EXEC://1" + kFinRequete);
    ASSERT_TRUE(retenu.donnees_recues(60s)) << journaux();
    tuer(demarrage_);
  }
  retenu.arreter();
  // Caught in flight: nothing sent, nothing marked.
  EXPECT_EQ(serveurs_.nombre_courriers(), 0);
  EXPECT_TRUE(fs::exists(b2("b2")));
  EXPECT_FALSE(fs::exists(b2("b_")));
  EXPECT_EQ(cle_ini(hib(), "012", "Envoi"), "");

  // Restarted on the real SMTP server.
  ASSERT_NO_FATAL_FAILURE(
      changer_port_smtp(chemin("ThelvaneOSX.ini"), retenu.port(), serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
  const std::string emission = teletransmettre(hote, '1');
  EXPECT_EQ(emission.rfind("OK/", 0), 0u) << emission << journaux();
  EXPECT_EQ(courriers(serveurs_.maildir()),
            (std::vector<std::string>{"FSE/00075112345/2026121409300000012/00001 01ER012.b2 " +
                                      empreinte}))
      << journaux();
  EXPECT_EQ(sha256(b2("b_")), empreinte);
  EXPECT_NE(cle_ini(hib(), "012", "Envoi"), "");
  EXPECT_NE(cle_ini(hil(), lot_.numero, "Envoi"), "");
  // Never twice: a further send has nothing to send.
  const std::string encore = teletransmettre(hote, '1');
  EXPECT_EQ(serveurs_.nombre_courriers(), 1) << encore;
  // Nothing lost: the batch and the invoice's part as they were; only the sending keys added.
  EXPECT_EQ(lire_fichier(lot("lo_")), avant[lot("lo_")]);
  EXPECT_EQ(lire_fichier(facture("fs_")), avant[facture("fs_")]);
  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Liste"), lot_.facture);
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "DansFSE"), lot_.numero);
}

// Refused: the application killed once the server took the B2 file's mail, before the transfer
// ended and its follow-up recorded the sending. The file counts as sent from the server's
// answer on: after the restart nothing is sent again, and the host's next send-and-receive
// records the sending on the file's descriptor, its batch and its invoice.
TEST_F(RouteRetours, a_kill_once_the_mail_is_taken_sends_nothing_again_and_records_the_sending) {
  ServeurSmtpRetenu retenu(dossier_serveurs_.chemin(), true);
  ASSERT_GT(retenu.port(), 0);
  ASSERT_NO_FATAL_FAILURE(installer(retenu.port()));
  const std::string partie = lire_fichier(facture("fs_")), lot_forme = lire_fichier(lot("lo_"));
  const std::string empreinte = sha256(b2("b2"));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  {
    ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
    hote.envoyer("EXEC://1" + kFinRequete);
    ASSERT_TRUE(retenu.donnees_recues(60s)) << journaux();
    // The server's answer read and acted on before the kill: the file's new name.
    for (int i = 0; i < 100 && !fs::exists(b2("b_")); ++i) std::this_thread::sleep_for(50ms);
    tuer(demarrage_);
  }
  retenu.arreter();
  // The mail the server took: the B2 file's bytes.
  const std::string pris = dossier_serveurs_ / "pris";
  for (const char* d : {"/new", "/cur", "/tmp"}) fs::create_directories(pris + d);
  ecrire_fichier(pris + "/new/1.pris.localhost", retenu.courrier());
  EXPECT_EQ(courriers(pris),
            (std::vector<std::string>{"FSE/00075112345/2026121409300000012/00001 01ER012.b2 " +
                                      empreinte}));
  EXPECT_FALSE(fs::exists(b2("b2")));
  EXPECT_EQ(sha256(b2("b_")), empreinte);
  EXPECT_EQ(cle_ini(hib(), "012", "Envoi"), "");

  ASSERT_NO_FATAL_FAILURE(
      changer_port_smtp(chemin("ThelvaneOSX.ini"), retenu.port(), serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
  const std::string transfert = teletransmettre(hote, '2');
  EXPECT_EQ(transfert.rfind("OK/", 0), 0u) << transfert << journaux();
  EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "never sent twice";
  EXPECT_NE(cle_ini(hib(), "012", "Envoi"), "") << journaux();
  EXPECT_NE(cle_ini(hil(), lot_.numero, "Envoi"), "");
  EXPECT_NE(cle_ini(hif(), lot_.facture, "EnvoiFSE"), "");
  EXPECT_EQ(lire_fichier(lot("lo_")), lot_forme);
  EXPECT_EQ(lire_fichier(facture("fs_")), partie);
}

// The watch over what stays unanswered, run by the reception itself: the reception records its
// own date (the batches' "Lots/Recept" and the attachments' copy; no test writes them), and a
// batch sent with no acknowledgement is released once that date is 48 hours past its sending:
// with `Recyclage` at "N" it is closed "sans ARL", itself and its invoice, its marker moved to
// its acquitted name. The attachments sent in the same days are followed up by the same
// reception: one already sent again goes to the paper circuit "sans ARL", a paper one counts as
// accepted.
TEST_F(RouteRetours, a_batch_left_without_acknowledgement_is_closed_sans_arl_by_a_later_reception) {
  // The watch looks at the batches of the practitioner in the reader (75112345) only.
  lot_.num_emet = "00000751123452";
  ASSERT_NO_FATAL_FAILURE(installer(serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(envoyer_lot());  // sent and received (92): no acknowledgement yet
  const std::string envoi = cle_ini(hil(), lot_.numero, "Envoi");
  ASSERT_EQ(envoi.size(), 12u);
  // The reception of the send-and-receive recorded its date: today's, not yet 48 hours past.
  const std::string recept = chemin("Lots/Recept");
  ASSERT_TRUE(fs::exists(recept)) << journaux();
  EXPECT_EQ(cle_ini(recept, "Derni\xC3\xA8re_r\xC3\xA9" "ception", "Date").substr(0, 8),
            jour_decale(0).aaaammjj);
  EXPECT_EQ(cle_ini(chemin("PJ/Recept"), "Derni\xC3\xA8re_r\xC3\xA9" "ception", "Date"),
            cle_ini(recept, "Derni\xC3\xA8re_r\xC3\xA9" "ception", "Date"));
  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "");
  EXPECT_TRUE(fs::exists(lot("lo_")));

  poser_piece_envoyee("000000031", envoi, "R\xE9\xE9mission=O\r\n");
  poser_piece_envoyee("000000032", envoi, "PJExterne=000000032\r\n");

  // Three days on, the batch still unanswered: the next reception closes it.
  const JourDecale plus_tard = jour_decale(3);
  ASSERT_NO_FATAL_FAILURE(
      redemarrer_avec({{"Date_du_jour", plus_tard.jj_mm_aa}, {"Recyclage", "N"}}));
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
  EXPECT_EQ(cle_ini(recept, "Derni\xC3\xA8re_r\xC3\xA9" "ception", "Date"),
            plus_tard.aaaammjj + "0000");
  EXPECT_EQ(cle_ini(chemin("PJ/Recept"), "Derni\xC3\xA8re_r\xC3\xA9" "ception", "Date"),
            plus_tard.aaaammjj + "0000");

  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "sans ARL") << journaux();
  EXPECT_NE(cle_ini(hil(), lot_.numero, "Info").find("Lot sans ARL"), std::string::npos)
      << cle_ini(hil(), lot_.numero, "Info");
  EXPECT_EQ(cle_ini(hif(), lot_.facture, "ErreurFSE"), "sans ARL");
  EXPECT_FALSE(fs::exists(lot("lo_")));
  EXPECT_TRUE(fs::exists(lot("l__")));

  EXPECT_EQ(cle_pj("000000031", "Mention"), "Circuit papier");
  EXPECT_EQ(cle_pj("000000031", "Erreur"), "sans ARL");
  EXPECT_EQ(cle_pj("000000032", "Erreur"), "A");
}

// A reception whose transfer failed (no POP3 server where the profile says) unlocks nothing,
// whatever the delay: the batch, its marker and its invoice stay as they were.
TEST_F(RouteRetours, a_reception_whose_transfer_failed_unlocks_nothing) {
  lot_.num_emet = "00000751123452";
  ASSERT_NO_FATAL_FAILURE(installer(serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(envoyer_lot());
  std::map<std::string, std::string> avant;
  for (const std::string& f : {hil(), lot("lo_"), hif(), facture("fs_")}) avant[f] = sha256(f);

  ASSERT_NO_FATAL_FAILURE(redemarrer_avec({{"Date_du_jour", jour_decale(3).jj_mm_aa},
                                           {"Recyclage", "N"},
                                           {"POP_port", std::to_string(port_libre())}}));
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(ouvrir_session(hote));
  const std::string reception = recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), std::string::npos) << reception << journaux();
  for (const auto& [f, empreinte] : avant) EXPECT_EQ(sha256(f), empreinte) << f;
  EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "");
}

// What a reception leaves in the batch, invoice, B2 and return folders: the names of their files
// (the program's temporaries and the reception's copy of the fetched mail aside; a return file
// by its extension, the reception numbering the files it lays) and every line of the batch, invoice and B2 index files but the scrambled
// information lines (a new random start at each write) and the reference of the acknowledgement
// applied (a digest of its file's name).
std::map<std::string, std::string> etat_reception(const DossierApplication& d) {
  std::map<std::string, std::string> etat;
  for (const char* dossier : {"Lots", "FSE", "B2", "ARL"}) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(d.chemin(dossier))) {
      const std::string nom = e.path().filename().string();
      if (nom.find(".thv~") != std::string::npos) continue;
      const std::string ext = e.path().extension().string();
      // The fetched mail's copy "R<nnnnn>.txt" waits for the next reception to remove it.
      if (std::string(dossier) == "ARL" && nom.rfind("R", 0) == 0 && ext == ".txt") continue;
      noms.push_back(std::string(dossier) == "ARL" && nom.rfind("File", 0) == 0 ? "File*" + ext : nom);
      if (ext != ".hil" && ext != ".hif" && ext != ".hib") continue;
      const std::string texte = lire_fichier(e.path().string());
      std::string lignes;
      for (std::size_t debut = 0; debut < texte.size();) {
        std::size_t fin = texte.find("\r\n", debut);
        if (fin == std::string::npos) fin = texte.size();
        const std::string ligne = texte.substr(debut, fin - debut);
        if (ligne.rfind("InfoEnc", 0) != 0 && ligne.rfind("ARL_Reference=", 0) != 0)
          lignes += ligne + "\n";
        debut = fin + 2;
      }
      etat[std::string(dossier) + "/" + nom] = lignes;
    }
    std::sort(noms.begin(), noms.end());
    for (const std::string& n : noms) etat[std::string(dossier) + "/"] += n + "\n";
  }
  return etat;
}

// The application killed at each step of a reception that brings the batch's acknowledgement
// (at the k-th file it renames into place, for every k until the reception ends untouched),
// then started again and the acknowledgements translated and the reception asked again: the
// batch's Erreur, its invoice's ErreurFSE and every index and file name are those of a
// reception without a kill.
TEST_F(RouteRetours, a_kill_at_any_step_of_a_reception_then_a_new_one_gives_the_files_of_a_run_without_it) {
  ASSERT_NO_FATAL_FAILURE(installer(serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(envoyer_lot());
  arreter_application(demarrage_.pid);
  demarrage_.pid = -1;
  ASSERT_NO_FATAL_FAILURE(deposer_arl("accepte"));

  // The folders, the profile and the mailbox as they stand before the reception, laid again
  // before each run.
  const fs::path sauvegarde = fs::path(dossier_serveurs_.chemin()) / "avant_reception";
  const std::vector<std::string> dossiers = {"FSE", "Lots", "B2", "ARL", "Interf"};
  fs::create_directories(sauvegarde);
  for (const std::string& d : dossiers)
    fs::copy(chemin(d), sauvegarde / d, fs::copy_options::recursive);
  fs::copy_file(chemin("ThelvaneOSX.ini"), sauvegarde / "ThelvaneOSX.ini");
  fs::copy(serveurs_.maildir() + "/new", sauvegarde / "new", fs::copy_options::recursive);
  const auto remettre = [&] {
    for (const std::string& d : dossiers) {
      fs::remove_all(chemin(d));
      fs::copy(sauvegarde / d, chemin(d), fs::copy_options::recursive);
    }
    fs::copy_file(sauvegarde / "ThelvaneOSX.ini", chemin("ThelvaneOSX.ini"),
                  fs::copy_options::overwrite_existing);
    for (const char* sous : {"/new", "/cur"})
      for (const auto& e : fs::directory_iterator(serveurs_.maildir() + sous))
        fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(sauvegarde / "new"))
      fs::copy_file(e.path(), serveurs_.maildir() + "/new/" + e.path().filename().string());
  };
  const auto session = [&] {
    ClientBoucleLocale hote(port_, 30s, 60s);
    ouvrir_session(hote);
  };
  const auto recevoir_seul = [&] {
    ClientBoucleLocale hote(port_, 30s, 120s);
    return recevoir(hote);
  };

  remettre();
  pid_t pid = lancer_application(dossier_);
  ASSERT_NO_FATAL_FAILURE(session());
  ASSERT_EQ(recevoir_seul().rfind("OK/R", 0), 0u) << journaux();
  arreter_application(pid);
  const auto attendu = etat_reception(dossier_);
  ASSERT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "0") << journaux();
  ASSERT_EQ(cle_ini(hif(), lot_.facture, "ErreurFSE"), "0");

  int coupures = 0;
  for (int k = 1; k < 400; ++k) {
    SCOPED_TRACE("kill at rename " + std::to_string(k));
    remettre();
    const coupure::Issue issue = coupure::executer_coupe(dossier_, port_, "EXEC://R", k, session);
    if (!issue.tue) {
      EXPECT_EQ(issue.reponse.rfind("OK/R", 0), 0u) << issue.reponse;
      EXPECT_EQ(etat_reception(dossier_), attendu);
      break;
    }
    ++coupures;
    // The host starts again as the workstation asks it: an acknowledgement still waiting blocks
    // the teletransmission ("Il reste des ARL non traités"), so it is translated first (T),
    // then the reception is run again (R).
    pid = lancer_application(dossier_);
    ASSERT_NO_FATAL_FAILURE(session());
    {
      ClientBoucleLocale hote(port_, 30s, 120s);
      EXPECT_EQ(hote.demander("EXEC://T"), "OK/T" + kFinRequete) << journaux();
    }
    const std::string reponse = recevoir_seul();
    EXPECT_EQ(reponse.rfind("OK/R", 0), 0u) << reponse;
    arreter_application(pid);
    EXPECT_EQ(cle_ini(hil(), lot_.numero, "Erreur"), "0") << journaux();
    EXPECT_EQ(cle_ini(hif(), lot_.facture, "ErreurFSE"), "0");
    EXPECT_EQ(etat_reception(dossier_), attendu);
    if (HasFailure()) break;
  }
  EXPECT_GT(coupures, 2);
}

}  // namespace
