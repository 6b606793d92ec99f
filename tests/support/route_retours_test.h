#pragma once
// Test support: the main road's second half, as steps a host program drives and a whole road
// can call in turn. A batch and its B2 file stand where the batch chain leaves them; the host
// mails the file (commands 90 to 95) through the real mail servers on loopback (python3-aiosmtpd
// and dovecot, serveurs_courrier_test.h); the network's answers, an acknowledgement written by
// tools/arl for the formatted batch and a NOEMIE payment statement written by tools/noemie, are
// laid in the practitioner's mailbox as the receiving centre mails them; the host receives by
// POP3, the application takes them in (the acknowledgement at the reception's end, the
// statement by command 70), and the invoice history lists the invoice as paid.
//
// Returns are never taken while a recorded card case is in force: the steps expect the card
// system's case 0, the one the invoice and batch commands (61 to 68) leave.
//
// Every outcome is read by an outside reader: the mails by python3's `mailbox`, the index files
// by python3's `configparser`, the history listing's cache by tools/dossiers_factures'
// lire_brouille.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace thelvane::test::route {

inline const std::string kFinRequete = "\r\n.\r\n";
// The practitioner's mailbox: its login and password on both servers.
inline constexpr const char* kBoite = "ps1@thelvane.test";
inline constexpr const char* kMotDePasseBoite = "s3cr3t-Pw";

// The [Paramètres] keys of the mail road (CRLF-ended lines): the servers' ports, plain SMTP with
// AUTH, and the returns' treatment: a rejected batch's good invoices put back without asking,
// the acknowledged markers moved to their acquitted names.
inline std::string parametres_messagerie(int port_smtp, int port_pop) {
  return "SSL=N\r\nSMTP_auth=1\r\nDelai_messagerie=20\r\nSMTP_port=" + std::to_string(port_smtp) +
         "\r\nPOP_port=" + std::to_string(port_pop) +
         "\r\nRecyclage=O\r\nMarque_acquitte=O\r\n";
}

// The [Répertoires] keys of the batch road's folders under the application folder.
inline std::string repertoires_retours(const DossierApplication& d) {
  return "Lots=" + d.chemin("Lots") + "\r\nFichiers=" + d.chemin("B2") + "\r\nARL=" +
         d.chemin("ARL") + "\r\nCertificats=" + d.chemin("Certificats") + "\r\n";
}

// The returns' workstation profile: the built kobosx, the TCP command server on `port`, the CPS
// card's recorded case, the mail road's settings, the returns' folders; `parametres_en_plus`
// adds lines to [Param�tres] (CRLF-ended).
inline std::string profil_poste_retours(const DossierApplication& d, int port, int port_smtp,
                                        int port_pop, const std::string& parametres_en_plus = "") {
  return "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
         "Serveur_port=" + std::to_string(port) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
         "Type_log=E\r\n" + parametres_en_plus + parametres_messagerie(port_smtp, port_pop) +
         "[R\xE9pertoires]\r\nInterface=" + d.chemin("Interf") + "\r\nSimulateur=" +
         d.chemin("Simulateur") + "\r\nTables=" + d.chemin("Tables") + "\r\nFSE=" +
         d.chemin("FSE") + "\r\nPJ=" + d.chemin("PJ") + "\r\n" + repertoires_retours(d) +
         "[PS]\r\nCode_convention=1\r\n[Fen\xEAtre]\r\nARL=N\r\n[Terminal]\r\nAnalyse=O\r\n"
         "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n";
}

// The practitioner's mailbox settings under his national number (the CPS card's), the
// passwords as the user typed them (the application scrambles them at its first read).
inline void ecrire_boite_praticien(const DossierApplication& d,
                                   const std::string& numero_national = "800012345678") {
  ecrire_fichier(d.chemin("Internet.par"),
                 "[" + numero_national + "]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                 "Mail_Addr=" + kBoite + "\r\nPOP_Login=" + kBoite + "\r\nPOP_Password=" +
                     kMotDePasseBoite + "\r\nESMTP_Login=" + kBoite +
                     "\r\nESMTP_Password=" + kMotDePasseBoite + "\r\n");
}

// The formatted batch the returns answer: kobosx's batch zone of the returns' cases (one invoice,
// 987654321 of 14/12/2026, professional 0123456789), and what its index file carries for the
// acknowledgement to match it (emitter, destination, date).
struct LotFormate {
  std::string zone;  // the batch zone file tools/arl reads
  std::string numero = "012";
  std::string facture = "987654321";
  std::string num_emet = "00000123456789";
  std::string num_dest = "CPAM0100000001";
  std::string date = "202612140000";
};

// The batch and its B2 file as command 68 leaves them (the source of tools/dossiers_factures):
// the invoice taken by the batch (.fs_), the batch in the B2 file (.lo_), the B2 file formed and
// waiting to be sent (.b2) with its descriptor naming the practitioner, the centre's address and
// the mail's subject.
inline std::string source_lot_en_b2(const LotFormate& l, const std::string& nom_b2 = "01ER012") {
  return "ps 75112345\n"
         "date 202612140930\n"
         "facture " + l.facture + "\n"
         // Priced as the invoice closing writes it: its statutory part (C and K15, 37.00) paid
         // to the practitioner by the fund.
         "  section Tarification\n  Total_AMO=37.00\n  Total_AMC=0.00\n  Total_assure=0.00\n"
         "  section Remboursement\n  Tiers_payant_partie_obligatoire=O\n"
         "lot " + l.numero + "\n  factures " + l.facture + "\n  NumEmet=" + l.num_emet +
         "\n  NumDest=" + l.num_dest + "\n  Date=" + l.date + "\n"
         "b2 " + nom_b2 + "\n  lots " + l.numero + "\n  NumPS=751123452\n"
         "  Adresse=01751@751.01.rss.test\n"
         "  SMTP_Subject=FSE/00075112345/2026121409300000012/00001\n";
}

// "<subject> <attachment's file name> <sha256 of the decoded attachment>" of each mail of a
// Maildir, as python3's mailbox reads them.
inline std::vector<std::string> courriers(const std::string& maildir) {
  const std::string script =
      "import sys, mailbox, hashlib\n"
      "for m in mailbox.Maildir(sys.argv[1], create=False):\n"
      "    for p in m.walk():\n"
      "        if p.get_filename():\n"
      "            print(m['Subject'], p.get_filename(), "
      "hashlib.sha256(p.get_payload(decode=True)).hexdigest())\n";
  std::string sortie;
  if (executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                            entre_apostrophes(maildir) + " 2>&1",
                        &sortie) != 0)
    return {"python3: " + sortie};
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    const std::size_t fin = sortie.find('\n', debut);
    lignes.push_back(sortie.substr(debut, fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

// Moves the mails of the Maildir into `archive` (the mails the practice sent land in the same
// Maildir on this loopback server; the practice's own mailbox never holds them).
inline void retirer_courriers(const std::string& maildir, const std::string& archive) {
  namespace fs = std::filesystem;
  fs::create_directories(archive);
  for (const char* d : {"/new", "/cur"})
    for (const auto& e : fs::directory_iterator(maildir + d))
      fs::rename(e.path(), archive + "/" + e.path().filename().string());
}

inline std::string base64(const std::string& octets) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sortie;
  std::size_t i = 0;
  for (; i + 2 < octets.size(); i += 3) {
    const unsigned v = (static_cast<uint8_t>(octets[i]) << 16) |
                       (static_cast<uint8_t>(octets[i + 1]) << 8) | static_cast<uint8_t>(octets[i + 2]);
    for (int k = 18; k >= 0; k -= 6) sortie.push_back(kAlphabet[(v >> k) & 63]);
  }
  if (i < octets.size()) {
    unsigned v = static_cast<uint8_t>(octets[i]) << 16;
    if (i + 1 < octets.size()) v |= static_cast<uint8_t>(octets[i + 1]) << 8;
    sortie.push_back(kAlphabet[(v >> 18) & 63]);
    sortie.push_back(kAlphabet[(v >> 12) & 63]);
    sortie.push_back(i + 1 < octets.size() ? kAlphabet[(v >> 6) & 63] : '=');
    sortie.push_back('=');
  }
  return sortie;
}

// Lays in the Maildir the mail a receiving centre sends: a network subject, one attachment
// described by `description` ("ARL…" for an acknowledgement, "RSP…" for a payment statement),
// base64 in lines of 76. The file belongs to the user the POP3 server reads the mails as.
inline void deposer_retour(const std::string& maildir, const std::string& sujet,
                           const std::string& description, const std::string& nom,
                           const std::string& contenu) {
  std::string corps = base64(contenu), lignes;
  for (std::size_t i = 0; i < corps.size(); i += 76) lignes += corps.substr(i, 76) + "\r\n";
  const std::string mail =
      "Return-Path: <01751@751.01.rss.test>\r\nFrom: 01751@751.01.rss.test\r\nTo: " +
      std::string(kBoite) + "\r\nSubject: " + sujet +
      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=RetourCentre\r\n\r\n"
      "--RetourCentre\r\nContent-Type: application/octet-stream; name=" + nom +
      "\r\nContent-Transfer-Encoding: base64\r\nContent-Description: " + description +
      "\r\nContent-Disposition: attachment; filename=" + nom + "\r\n\r\n" + lignes +
      "\r\n--RetourCentre--\r\n";
  static int compteur = 0;
  const std::string fichier = maildir + "/new/" + std::to_string(::time(nullptr)) + ".retour" +
                              std::to_string(::getpid()) + "_" + std::to_string(++compteur) +
                              ".localhost";
  ecrire_fichier(fichier, mail);
  const passwd* pw = ::getuid() == 0 ? ::getpwnam("dovecot") : nullptr;
  if (pw != nullptr && ::chown(fichier.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    std::filesystem::remove(fichier);  // a mail the server cannot read is no mail laid
}

// tools/arl's acknowledgement of the formatted batch, `issue` as its --issue ("accepte",
// "lot:CODE", "facture:CODE[:RANK]"); empty with the tool's message in `erreur` on failure.
inline std::string ecrire_arl(const LotFormate& l, const std::string& issue, std::string* erreur) {
  const DossierTemporaire d;
  const std::string sortie = d / "retour.arl";
  std::string messages;
  const int statut = executer_commande(
      dossier_sortie() + "/bin/arl " + entre_apostrophes(dossier_sources() + "/fixtures/norme") +
          " " + entre_apostrophes(l.zone) + " " + entre_apostrophes(sortie) + " --lot " +
          l.numero + " --issue " + entre_apostrophes(issue) + " 2>&1",
      &messages);
  if (statut != 0) {
    *erreur = messages;
    return {};
  }
  return lire_fichier(sortie);
}

// tools/noemie's statement of a statutory fund that paid the invoice `facture` (`montant` in
// cents, state "P") on 15/12/26.
inline std::string ecrire_releve_paiement(const std::string& facture, const std::string& montant,
                                          std::string* erreur) {
  const DossierTemporaire d;
  const std::string source = d / "source.txt", sortie = d / "releve.rsp";
  ecrire_fichier(source,
                 "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
                 "r 070 01 6=151226\n"
                 "r 100 02 6=" + facture + "\n"
                 "r 198 02 14=P 15=" + montant + "\n"
                 "r 990 01\n"
                 "fin 85=000" + montant + "\n");
  std::string messages;
  if (executer_commande("python3 " + dossier_sources() + "/tools/noemie/releve_noemie.py " +
                            entre_apostrophes(source) + " " + entre_apostrophes(sortie) + " 2>&1",
                        &messages) != 0) {
    *erreur = messages;
    return {};
  }
  return lire_fichier(sortie);
}

// A key of a profile file (index files, Windows-1252, CR LF) as python3's configparser reads
// it; `section` and `cle` in UTF-8, the value printed in UTF-8 ("" when absent).
inline std::string cle_ini(const std::string& fichier, const std::string& section,
                           const std::string& cle) {
  const std::string script =
      "import sys, configparser\n"
      "p = configparser.ConfigParser(strict=False, interpolation=None)\n"
      "p.optionxform = str\n"
      "p.read_string(open(sys.argv[1], 'rb').read().decode('cp1252', 'replace'))\n"
      "sys.stdout.write(p.get(sys.argv[2], sys.argv[3], fallback=''))\n";
  std::string sortie;
  if (executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                            entre_apostrophes(fichier) + " " + entre_apostrophes(section) + " " +
                            entre_apostrophes(cle) + " 2>&1",
                        &sortie) != 0)
    return "python3: " + sortie;
  return sortie;
}

inline std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// The files of a folder by name, each with its bytes' digest (an absent folder has none).
inline std::map<std::string, std::string> empreintes(const std::string& dossier) {
  std::map<std::string, std::string> r;
  if (!std::filesystem::exists(dossier)) return r;
  for (const auto& e : std::filesystem::directory_iterator(dossier))
    if (e.is_regular_file()) r[e.path().filename().string()] = sha256(e.path().string());
  return r;
}

// "<name> <digest>" a line, for a failure's message.
inline std::string lister(const std::map<std::string, std::string>& fichiers) {
  std::string s;
  for (const auto& [nom, empreinte] : fichiers) s += nom + " " + empreinte + "\n";
  return s;
}

// The application killed outright (SIGKILL), as a power cut or a crash ends it: no handler
// runs, nothing is flushed or closed by the program itself.
inline void tuer(Demarrage& d) {
  if (d.pid <= 0) return;
  ::kill(d.pid, SIGKILL);
  int etat = 0;
  ::waitpid(d.pid, &etat, 0);
  d.pid = -1;
  if (d.entree >= 0) ::close(d.entree);
  d.entree = -1;
}

// The profile `ini` as the application left it, its SMTP port moved from `avant` to `apres`.
inline void changer_port_smtp(const std::string& ini, int avant, int apres) {
  std::string texte = lire_fichier(ini);
  const std::string cle = "SMTP_port=" + std::to_string(avant) + "\r\n";
  const std::size_t p = texte.find(cle);
  ASSERT_NE(p, std::string::npos) << cle;
  texte.replace(p, cle.size(), "SMTP_port=" + std::to_string(apres) + "\r\n");
  ecrire_fichier(ini, texte);
}

// The profile `ini` as the application left it, key `cle` of [Paramètres] set to `valeur` (the
// line replaced when the key is there, else added at the head of the section).
inline void changer_parametre(const std::string& ini, const std::string& cle,
                              const std::string& valeur) {
  std::string texte = lire_fichier(ini);
  const std::string ligne = cle + "=" + valeur + "\r\n";
  const std::size_t p = texte.find("\n" + cle + "=");
  if (p != std::string::npos) {
    const std::size_t fin = texte.find("\r\n", p + 1);
    ASSERT_NE(fin, std::string::npos) << cle;
    texte.replace(p + 1, fin + 2 - (p + 1), ligne);
  } else {
    const std::string section = "[Param\xE8tres]\r\n";
    const std::size_t s = texte.find(section);
    ASSERT_NE(s, std::string::npos);
    texte.insert(s + section.size(), ligne);
  }
  ecrire_fichier(ini, texte);
}

// The local day `jours` days from today, as key `Date_du_jour` takes it (JJ/MM/AA) and as a
// recorded date begins (AAAAMMJJ).
struct JourDecale {
  std::string jj_mm_aa, aaaammjj;
};
inline JourDecale jour_decale(int jours) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(jours) * 86400;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char court[16], long_[16];
  std::strftime(court, sizeof court, "%d/%m/%y", &tm);
  std::strftime(long_, sizeof long_, "%Y%m%d", &tm);
  return {court, long_};
}

// The practitioner's CPS card read with its code, as a host starts a session.
inline std::string lire_carte_ps(ClientBoucleLocale& hote) { return hote.demander("EXEC://P1234"); }

// Step 5's mail part: sending (90, letter 1) or sending and receiving (92, letter 2), the
// transfer's follow-up answering the host.
inline std::string teletransmettre(ClientBoucleLocale& hote, char lettre = '2') {
  return hote.demander(std::string("EXEC://") + lettre);
}

// Step 6: the reception alone (91): the mails taken by POP3, sorted into the returns folder, the
// acknowledgements translated and applied before the follow-up answers.
inline std::string recevoir(ClientBoucleLocale& hote) { return hote.demander("EXEC://R"); }

// Step 6: the payment statements waiting in the returns folder decoded, one per run of command
// 70; the last run answers "N".
inline std::string vider_noemie(ClientBoucleLocale& hote) { return hote.demander("EXEC://N"); }

// Step 7: the invoice history's listing rebuilt by a host (letter R of the invoice history:
// command 102) and its line for `facture` read back from the listing's cache file of the
// invoice folder, unscrambled by lire_brouille (the line without its end; empty when absent).
inline std::string ligne_historique(ClientBoucleLocale& hote, const DossierApplication& d,
                                    const std::string& facture) {
  namespace fs = std::filesystem;
  const std::string cache = d.chemin("FSE/cache");
  std::error_code ec;
  fs::remove(cache, ec);
  hote.envoyer("EXEC://HR" + kFinRequete);
  for (int i = 0; i < 300 && !fs::exists(cache); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string texte;
  if (executer_commande(dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(cache),
                        &texte) != 0)
    return "lire_brouille: " + texte;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    const std::size_t fin = texte.find('\n', debut);
    const std::string ligne = texte.substr(debut, fin - debut);
    if (ligne.rfind(facture + "  ", 0) == 0) return ligne;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return {};
}

// An SMTP server that holds the connection once a mail's data has come: it answers the dialogue
// up to the end of the data and writes "donnees" to its marker file; then, by default, it never
// answers the end of the data (it never took the mail: the B2 file is caught in flight, given
// and not sent); `accepter`: it takes the mail (answers 250, keeps its bytes beside the marker,
// "<marker>.courrier") and holds the next command (the B2 file sent, the transfer not ended).
class ServeurSmtpRetenu {
 public:
  explicit ServeurSmtpRetenu(const std::string& dossier, bool accepter = false)
      : marque_(dossier + "/smtp_retenu.marque") {
    const std::string script = dossier + "/smtp_retenu.py", ports = dossier + "/smtp_retenu.port";
    ecrire_fichier(script,
                   "import socket, sys, time, os\n"
                   "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                   "s.bind(('127.0.0.1', 0)); s.listen(4)\n"
                   "open(sys.argv[1] + '.tmp', 'w').write(str(s.getsockname()[1]))\n"
                   "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
                   "while True:\n"
                   "    c, _ = s.accept(); f = c.makefile('rb')\n"
                   "    c.sendall(b'220 localhost\\r\\n')\n"
                   "    donnees, courrier, pris = False, b'', False\n"
                   "    for ligne in f:\n"
                   "        if pris:\n"
                   "            while True: time.sleep(60)\n"
                   "        if donnees:\n"
                   "            if ligne in (b'.\\r\\n', b'.\\n'):\n"
                   "                open(sys.argv[2], 'w').write('donnees')\n"
                   "                if sys.argv[3] != 'accepter':\n"
                   "                    while True: time.sleep(60)\n"
                   "                open(sys.argv[2] + '.courrier', 'wb').write(courrier)\n"
                   "                c.sendall(b'250 OK\\r\\n'); donnees, pris = False, True\n"
                   "            else:\n"
                   "                courrier += ligne\n"
                   "            continue\n"
                   "        m = ligne[:4].upper()\n"
                   "        if m in (b'EHLO', b'HELO'):\n"
                   "            c.sendall(b'250-localhost\\r\\n250 AUTH LOGIN PLAIN\\r\\n')\n"
                   "        elif m == b'AUTH':\n"
                   "            mots = ligne.split()\n"
                   "            if mots[1].upper() == b'LOGIN':\n"
                   "                if len(mots) < 3:\n"
                   "                    c.sendall(b'334 VXNlcm5hbWU6\\r\\n'); f.readline()\n"
                   "                c.sendall(b'334 UGFzc3dvcmQ6\\r\\n'); f.readline()\n"
                   "            elif len(mots) < 3:\n"
                   "                c.sendall(b'334 \\r\\n'); f.readline()\n"
                   "            c.sendall(b'235 OK\\r\\n')\n"
                   "        elif m == b'DATA':\n"
                   "            c.sendall(b'354 go\\r\\n'); donnees = True\n"
                   "        elif m == b'QUIT':\n"
                   "            c.sendall(b'221 bye\\r\\n'); break\n"
                   "        else:\n"
                   "            c.sendall(b'250 OK\\r\\n')\n"
                   "    c.close()\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), ports.c_str(), marque_.c_str(),
              accepter ? "accepter" : "retenir", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      std::ifstream f(ports);
      if (!(f >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ServeurSmtpRetenu() { arreter(); }
  ServeurSmtpRetenu(const ServeurSmtpRetenu&) = delete;
  ServeurSmtpRetenu& operator=(const ServeurSmtpRetenu&) = delete;

  int port() const { return port_; }
  // The bytes of the mail it took (empty when it took none).
  std::string courrier() const { return lire_fichier_si_existe(marque_ + ".courrier"); }
  // Whether the whole data of a mail arrived within `delai`.
  bool donnees_recues(std::chrono::seconds delai) const {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < limite) {
      if (std::filesystem::exists(marque_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(marque_);
  }
  void arreter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int etat = 0;
    ::waitpid(pid_, &etat, 0);
    pid_ = -1;
  }

 private:
  static std::string lire_fichier_si_existe(const std::string& chemin) {
    return std::filesystem::exists(chemin) ? lire_fichier(chemin) : std::string();
  }
  std::string marque_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace thelvane::test::route
