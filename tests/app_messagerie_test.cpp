// End to end: a host program drives the teletransmission commands over the TCP command server of
// the headless application, whose mailbox transfer talks to real mail servers on loopback
// (python3-aiosmtpd, dovecot). The practitioner's card is read from its recorded case; the B2
// file waiting in the B2 folder is one the batch chain would have left, with its descriptor.
// What left is read back by python3's own mail readers; the folder is searched for secrets.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "b2_en_attente_test.h"
#include "facture_reelle_test.h"
#include "pair_courrier_hostile_test.h"
#include "poste_cartes_test.h"
#include "serveurs_courrier_test.h"
#include "serveurs_locaux_essai.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::PairHostile;
using thelvane::test::requete_soap;

const std::string kFin = "\r\n.\r\n";
constexpr const char* kLogin = thelvane::test::kLoginBoitePS;
constexpr const char* kMotDePasse = "s3cr3t-Pw";
// The password, its base64 (AUTH LOGIN) and AUTH PLAIN's argument.
constexpr const char* kSecrets[] = {"s3cr3t-Pw", "czNjcjN0LVB3",
                                    "cHMxQHRoZWx2YW5lLnRlc3QAcHMxQHRoZWx2YW5lLnRlc3QAczNjcjN0LVB3"};
constexpr const char* kSujet = thelvane::test::kSujetB2;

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

// "<path relative to the folder> <sha256>" of every regular file under `dossier`, the program's
// bundle left out, as python3 reads them.
std::map<std::string, std::string> empreintes(const std::string& dossier) {
  const std::string script =
      "import sys, os, hashlib\n"
      "r = sys.argv[1]\n"
      "for d, ds, fs in os.walk(r):\n"
      "    ds[:] = [x for x in ds if not x.endswith('.app')]\n"
      "    for f in fs:\n"
      "        p = os.path.join(d, f)\n"
      "        if os.path.isfile(p) and not os.path.islink(p):\n"
      "            print(os.path.relpath(p, r), hashlib.sha256(open(p,'rb').read()).hexdigest())\n";
  std::string sortie;
  EXPECT_EQ(executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                                  entre_apostrophes(dossier),
                              &sortie),
            0)
      << sortie;
  std::map<std::string, std::string> m;
  std::istringstream lignes(sortie);
  std::string ligne;
  while (std::getline(lignes, ligne)) {
    const std::size_t blanc = ligne.rfind(' ');
    if (blanc != std::string::npos) m[ligne.substr(0, blanc)] = ligne.substr(blanc + 1);
  }
  return m;
}

// VmHWM of a process (its peak resident memory), in kilobytes.
long pic_memoire_ko(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string ligne;
  while (std::getline(f, ligne))
    if (ligne.rfind("VmHWM:", 0) == 0) return std::stol(ligne.substr(6));
  return -1;
}

class PosteMessagerie : public ::testing::Test {
 protected:
  PosteMessagerie()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // `ports`: the SMTP and POP3 ports the profile names (the real servers' when zero); `reglages`:
  // further lines of "Paramètres".
  void demarrer(const std::string& passe_pop, int port_smtp = 0, int port_pop = 0,
                const std::string& reglages = "Delai_messagerie=20\r\n") {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    if (port_smtp == 0) port_smtp = serveurs_.port_smtp();
    if (port_pop == 0) port_pop = serveurs_.port_pop();
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nType_log=E\r\nSSL=" + ssl_ + "\r\n"
        "SMTP_port=" + std::to_string(port_smtp) + "\r\n"
        "POP_port=" + std::to_string(port_pop) + "\r\n" + reglages +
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
    // as the user typed them (or as a test stored them beforehand).
    ecrire_fichier(dossier_.chemin("Internet.par"),
                   std::string("[800012345678]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                               "Mail_Addr=") + kLogin + "\r\nPOP_Login=" + kLogin +
                       (mots_de_passe_.empty()
                            ? "\r\nPOP_Password=" + passe_pop + "\r\nESMTP_Login=" + kLogin +
                                  "\r\nESMTP_Password=" + kMotDePasse + "\r\n"
                            : "\r\nESMTP_Login=" + std::string(kLogin) + "\r\n" + mots_de_passe_));
    // One B2 file formed for the practitioner, with its descriptor.
    b2_ = dossier_.chemin("B2/01ER012.b2");
    ecrire_b2("01ER012", kSujet);
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  void ecrire_b2(const std::string& nom, const std::string& sujet) {
    thelvane::test::ecrire_b2_en_attente(dossier_, nom, sujet, 5000);
  }
  std::string lire(thelvane::test::ClientBoucleLocale& hote, const std::string& fichier,
                   const std::string& section, const std::string& cle) {
    const std::string r = hote.demander("READSTRING://" + fichier + "/" + section + "/" + cle);
    return r.rfind("OK/", 0) == 0 ? r.substr(3, r.size() - 3 - kFin.size()) : "?" + r;
  }
  // One request against a hostile peer playing `mode`: answered within the exchange's deadline
  // (3 s) and the transfer's own steps around it, the process's peak memory grown by less than
  // 50 MB, the worker free for a further request within the deadline, the reception folder
  // unchanged; a sending (90) leaves its file in place with the transfer's error `erreur`.
  void echange_hostile(thelvane::test::ClientBoucleLocale& hote, PairHostile& pair,
                       const char* mode, const std::string& demande, const char* erreur) {
    SCOPED_TRACE(mode);
    const bool envoi = demande == "EXEC://1";
    if (envoi) ecrire_b2("01ER014", "KW/014");
    pair.mode(mode);
    const auto arl_avant = empreintes(dossier_.chemin("ARL"));
    const long pic_avant = pic_memoire_ko(demarrage_.pid);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reponse = hote.demander(demande);
    const auto duree = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
    EXPECT_LT(duree, 20s);
    const long pic_apres = pic_memoire_ko(demarrage_.pid);
    EXPECT_LT(pic_apres - pic_avant, 50 * 1024) << pic_avant << " -> " << pic_apres;
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "PS", "Code_convention"), "1");
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 3s);
    EXPECT_EQ(empreintes(dossier_.chemin("ARL")), arl_avant);
    if (envoi) {
      // Not sent: the file keeps its state, and the transfer's error says why.
      EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER014.b2")));
      EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Send_message"), erreur);
      fs::remove(dossier_.chemin("B2/01ER014.b2"));
      fs::remove(dossier_.chemin("B2/01ER014.hib"));
    }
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
  std::string ssl_ = "N";  // key SSL: "O" reaches the mail servers over TLS
  std::string mots_de_passe_;  // when set, the password lines of Internet.par
};

// The key earlier builds scrambled settings under, in hexadecimal, as sha256sum gives it.
std::string cle_anterieure() {
  std::string sortie;
  executer_commande("printf %s ThelvaneOSX/brouilleur/cle-de-chaine/1 | sha256sum", &sortie);
  return sortie.substr(0, 64);
}
// A password stored as "<key>Enc" (22 base64 characters of one AES-256 block, the password
// zero-padded), unscrambled by openssl under `cle`; and the same stored form made from a password.
std::string debrouiller_mot_de_passe(const std::string& forme, const std::string& cle) {
  std::string sortie;
  executer_commande("printf %s " + entre_apostrophes(forme + "==") +
                        " | base64 -d | openssl enc -d -aes-256-ecb -nopad -K " + cle +
                        " | tr -d '\\000'",
                    &sortie);
  return sortie;
}
std::string brouiller_mot_de_passe(const std::string& clair, const std::string& cle) {
  std::string sortie;
  executer_commande("{ printf %s " + entre_apostrophes(clair) + "; head -c " +
                        std::to_string(16 - clair.size()) +
                        " /dev/zero; } | openssl enc -e -aes-256-ecb -nopad -K " + cle +
                        " | base64 -w0",
                    &sortie);
  return sortie.substr(0, 22);
}
// The value of `cle` in the profile file, as its bytes.
std::string valeur_dans(const std::string& fichier, const std::string& cle) {
  const std::string texte = contenu_ou_vide(fichier);
  const std::size_t p = texte.find("\n" + cle + "=");
  if (p == std::string::npos) return "";
  const std::size_t debut = p + cle.size() + 2;
  return texte.substr(debut, texte.find_first_of("\r\n", debut) - debut);
}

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

  // Sending only (90) with a second file: it leaves, nothing is received, and the end of a
  // sending (93) answers with the letter 1.
  ecrire_fichier(dossier_.chemin("B2/01ER013.b2"), "second");
  ecrire_fichier(dossier_.chemin("B2/01ER013.hib"),
                 "[013]\r\nSMTP_Subject=KW/013\r\nNumPS=751123452\r\nType=FSE/B2\r\n"
                 "Adresse=01751@751.01.rss.test\r\n");
  const std::string emission = hote.demander("EXEC://1");
  EXPECT_EQ(emission.rfind("OK/1", 0), 0u) << emission;
  EXPECT_EQ(serveurs_.nombre_courriers(), 1);
  EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER013.b_")));

  // The follow-ups asked directly, as a host may after an interrupted transmission.
  for (const auto& [demande, lettre] :
       {std::pair{"EXEC://X", "OK/1"}, std::pair{"EXEC://Y", "OK/R"}, std::pair{"EXEC://Z", "OK/2"}}) {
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

// A request of each server that writes `cle` of `section` (Windows-1252) in the interface
// folder's `fichier`: TCP, the HTTP verb, SOAP.
std::string ecriture_tcp(const std::string& fichier, const std::string& section,
                         const std::string& cle, const std::string& valeur) {
  return "WRITESTRING://" + fichier + "/" + section + "/" + cle + "/" + valeur;
}
std::string pourcent(const std::string& texte) {
  std::string r;
  char h[4];
  for (const unsigned char c : texte) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
      r.push_back(static_cast<char>(c));
    } else {
      std::snprintf(h, sizeof h, "%%%02X", c);
      r += h;
    }
  }
  return r;
}
std::string utf8(const std::string& latin1) {
  std::string r;
  for (const unsigned char c : latin1) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

// Where the practice's mail goes, with which account and within which bounds, the card
// system's test mode, trust anchors and keys, and the scrambler's key: no peer writes them, over
// TCP, HTTP or SOAP, in the mailbox settings, the main profile or the frameworks' korum.ini, key
// by key or whole file; each write answers its failure and the three files keep their sha256.
// The next transfer then logs in to the practice's own servers and its file reaches them. No
// secret is read out by any server, key by key or whole file, nor printed; the passwords are
// stored under the key the profile holds, a setting made at the first start.
TEST_F(PosteMessagerie, peers_never_divert_the_mail_nor_read_its_secrets) {
  const int web = thelvane::test::port_libre();
  const std::string korum = dossier_.chemin("korum.ini");
  ecrire_fichier(korum, "[mgc]\r\nModeEssaiAuthentification=0\r\n[kob]\r\n"
                        "RacinesAutoriteCPS=racines.pem\r\nFichierAncres=ancres.txt\r\n"
                        "CleFixeType5=00112233445566778899aabbccddeeff\r\n");
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse, 0, 0,
                                   "Delai_messagerie=20\r\nServeur_Web=O\r\nWeb_serveur_port=" +
                                       std::to_string(web) + "\r\nWeb_serveur_delai=30\r\n"));
  const std::string empreinte = sha256(b2_);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  // A first write settles what the start left pending in the main profile.
  ASSERT_EQ(hote.demander("WRITESTRING://x.par/S/K/1"), "OK/1" + kFin);
  auto http = [&](const std::string& requete) {
    thelvane::test::ClientBoucleLocale client(web, 30s, 30s);
    client.envoyer(requete);
    return client.recevoir();
  };
  const std::string internet = dossier_.chemin("Internet.par");
  const std::string profil = dossier_.chemin("ThelvaneOSX.ini");
  const std::string param = "Param\xE8tres";
  const std::string ps = "800012345678";
  const struct {
    const char* fichier;
    std::string section;
    const char* cle;
    const char* valeur;
  } ecritures[] = {
      {"Internet.par", ps, "SMTP_server", "127.0.0.2"},
      {"Internet.par", ps, "POP_server", "127.0.0.2"},
      {"Internet.par", ps, "ESMTP_Login", "pirate"},
      {"Internet.par", ps, "POP_Password", "pirate"},
      {"Internet.par", ps, "POP_PasswordEnc", "QUJDREVGR0hJSktMTU5PUFFSUw"},
      {"Internet.par", ps, "Mail_Addr", "pirate@example.test"},
      {"ThelvaneOSX.ini", param, "SMTP_server", "127.0.0.2"},
      {"ThelvaneOSX.ini", param, "SMTP_port", "2525"},
      {"ThelvaneOSX.ini", param, "SSL", "O"},
      {"ThelvaneOSX.ini", param, "Delai_messagerie", "3600"},
      {"ThelvaneOSX.ini", param, "Taille_max_courrier", "999999999"},
      {"ThelvaneOSX.ini", param, "QelcomClient_Timeout", "3600"},
      {"ThelvaneOSX.ini", param, "Application_QelcomClient", "qelcom"},
      {"ThelvaneOSX.ini", param, "Brouilleur_CleChaine",
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
      {"korum.ini", "mgc", "ModeEssaiAuthentification", "1"},
      {"korum.ini", "kob", "RacinesAutoriteCPS", "pirate.pem"},
      {"korum.ini", "kob", "FichierAncres", "pirate.txt"},
      {"korum.ini", "kob", "CleFixeType5", "ffeeddccbbaa99887766554433221100"},
  };
  const auto fichiers = [&] { return sha256(internet) + sha256(profil) + sha256(korum); };
  const std::string avant = fichiers();
  for (const auto& e : ecritures) {
    SCOPED_TRACE(std::string(e.fichier) + " " + e.cle);
    const std::string t = hote.demander(ecriture_tcp(e.fichier, e.section, e.cle, e.valeur));
    EXPECT_EQ(t.rfind("KO/", 0), 0u) << t;
    const std::string h = http("GET /write?Flux=" + std::string(e.fichier) + "&Obj=" +
                               pourcent(e.section) + "&Key=" + e.cle + "&Val=" +
                               pourcent(e.valeur) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(h.rfind("HTTP/1.1 403", 0), 0u) << h;
    const std::string w = http(requete_soap(
        "KOB_WriteFileString", {{"szDir", "Interface"}, {"szFile", e.fichier},
                                {"szSection", utf8(e.section)}, {"szEntry", e.cle},
                                {"szContent", e.valeur}}));
    EXPECT_NE(w.find("criture flux impossible"), std::string::npos) << w;
    EXPECT_EQ(fichiers(), avant);
  }
  // Nor the whole file, replaced, renamed or deleted.
  const std::string remplacement = "[" + ps + "]\r\nSMTP_server=127.0.0.2\r\n";
  for (const char* f : {"Internet.par", "korum.ini"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(hote.demander("WRITE://" + std::string(f) + "/" + remplacement).rfind("KO/", 0), 0u);
    EXPECT_EQ(hote.demander("DELETEFILE://Interface/" + std::string(f)).rfind("KO/", 0), 0u);
    const std::string renomme =
        hote.demander("RENAMEFILE://Interface/" + std::string(f) + "/autre.par");
    EXPECT_EQ(renomme.rfind("KO/", 0), 0u) << renomme;
    http(requete_soap("KOB_Write", {{"szFlux", f}, {"szContent", remplacement}}));
    http(requete_soap("KOB_DeleteFile", {{"szDir", "Interface"}, {"szFile", f}}));
    EXPECT_EQ(fichiers(), avant);
  }

  // The next transfer: received from and sent to the practice's own servers.
  const std::string reponse = hote.demander("EXEC://2");
  EXPECT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse;
  EXPECT_EQ(courriers(serveurs_.maildir()),
            (std::set<std::string>{std::string(kSujet) + " 01ER012.b2 " + empreinte}))
      << serveurs_.journaux();
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Recep_message"), "Erreur R\xE9" "ception = 0");

  // The secrets as stored, then as each server answers for them.
  const std::string cle = valeur_dans(profil, "Brouilleur_CleChaine");
  const std::string pop = valeur_dans(internet, "POP_PasswordEnc");
  const std::string esmtp = valeur_dans(internet, "ESMTP_PasswordEnc");
  ASSERT_EQ(cle.size(), 64u);
  ASSERT_EQ(pop.size(), 22u);
  ASSERT_EQ(esmtp.size(), 22u);
  const std::string secrets[] = {cle, pop, esmtp, "00112233445566778899aabbccddeeff", kMotDePasse};
  const struct {
    const char* fichier;
    std::string section;
    const char* cle;
  } lectures[] = {
      {"Internet.par", ps, "POP_PasswordEnc"},
      {"Internet.par", ps, "ESMTP_PasswordEnc"},
      {"Internet.par", ps, "POP_Password"},
      {"ThelvaneOSX.ini", param, "Brouilleur_CleChaine"},
      {"korum.ini", "kob", "CleFixeType5"},
  };
  std::vector<std::string> reponses;
  for (const auto& l : lectures) {
    reponses.push_back(hote.demander("READSTRING://" + std::string(l.fichier) + "/" + l.section +
                                     "/" + l.cle));
    reponses.push_back(http("GET /read?Flux=" + std::string(l.fichier) + "&Obj=" +
                            pourcent(l.section) + "&Key=" + l.cle + " HTTP/1.1\r\n\r\n"));
    reponses.push_back(http(requete_soap(
        "KOB_ReadFileString", {{"szDir", "Interface"}, {"szFile", l.fichier},
                               {"szSection", utf8(l.section)}, {"szEntry", l.cle}})));
  }
  for (const char* f : {"Internet.par", "ThelvaneOSX.ini", "korum.ini"}) {
    reponses.push_back(hote.demander("READ://" + std::string(f)));
    reponses.push_back(http("GET /read?Flux=" + std::string(f) + " HTTP/1.1\r\n\r\n"));
    reponses.push_back(http(requete_soap("KOB_Read", {{"szFlux", f}})));
  }
  // The whole files are read, without their secrets.
  EXPECT_NE(reponses[reponses.size() - 9].find("POP_Login="), std::string::npos)
      << reponses[reponses.size() - 9];
  for (const std::string& r : reponses)
    for (const std::string& secret : secrets) EXPECT_EQ(r.find(secret), std::string::npos) << r;
  for (const char* sortie : {"sortie.txt", "Analyse.txt", "Thelvane.log"})
    for (const std::string& secret : secrets)
      EXPECT_EQ(contenu_ou_vide(dossier_.chemin(sortie)).find(secret), std::string::npos)
          << sortie;

  // The passwords are under the profile's key, the setting made at the first start with the
  // value every installation shares.
  EXPECT_EQ(debrouiller_mot_de_passe(pop, cle), kMotDePasse);
  EXPECT_EQ(debrouiller_mot_de_passe(esmtp, cle), kMotDePasse);
  EXPECT_EQ(cle, cle_anterieure());
}

// An installation made by an earlier build: its passwords stored under the key that build
// carried and no key setting. At its first start the setting is made with that same value: the
// transfer logs in to both servers, and the stored passwords are left as they were, so that no
// stop during that start can lose them.
TEST_F(PosteMessagerie, an_earlier_installations_passwords_still_log_in_under_its_key_setting) {
  const std::string ancienne = cle_anterieure();
  const std::string pop = brouiller_mot_de_passe(kMotDePasse, ancienne);
  const std::string esmtp = brouiller_mot_de_passe(kMotDePasse, ancienne);
  mots_de_passe_ = "POP_PasswordEnc=" + pop + "\r\nESMTP_PasswordEnc=" + esmtp + "\r\n";
  ASSERT_EQ(mots_de_passe_.size(), 2 * 22 + 16 + 18 + 4) << mots_de_passe_;
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string reponse = hote.demander("EXEC://2");
  EXPECT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse;
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini", "Error", "Recep_message"), "Erreur R\xE9" "ception = 0");
  EXPECT_EQ(serveurs_.nombre_courriers(), 1) << serveurs_.journaux();
  EXPECT_EQ(valeur_dans(dossier_.chemin("ThelvaneOSX.ini"), "Brouilleur_CleChaine"), ancienne);
  const std::string internet = dossier_.chemin("Internet.par");
  EXPECT_EQ(valeur_dans(internet, "POP_PasswordEnc"), pop);
  EXPECT_EQ(valeur_dans(internet, "ESMTP_PasswordEnc"), esmtp);
}

// A practice that chose its own key (the same on all its workstations) in the profile: the
// passwords the user typed are stored at their first use under that key, which the transfer
// logs in with, and not under the value the setting is made with.
TEST_F(PosteMessagerie, a_practice_chosen_key_scrambles_the_passwords_typed_by_the_user) {
  const std::string cle = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
  ASSERT_NO_FATAL_FAILURE(
      demarrer(kMotDePasse, 0, 0, "Delai_messagerie=20\r\nBrouilleur_CleChaine=" + cle + "\r\n"));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string reponse = hote.demander("EXEC://2");
  EXPECT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse;
  EXPECT_EQ(serveurs_.nombre_courriers(), 1) << serveurs_.journaux();
  EXPECT_EQ(valeur_dans(dossier_.chemin("ThelvaneOSX.ini"), "Brouilleur_CleChaine"), cle);
  const std::string internet = dossier_.chemin("Internet.par");
  for (const char* k : {"POP_PasswordEnc", "ESMTP_PasswordEnc"}) {
    SCOPED_TRACE(k);
    const std::string forme = valeur_dans(internet, k);
    ASSERT_EQ(forme.size(), 22u) << contenu_ou_vide(internet);
    EXPECT_EQ(debrouiller_mot_de_passe(forme, cle), kMotDePasse);
    EXPECT_NE(debrouiller_mot_de_passe(forme, cle_anterieure()), kMotDePasse);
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

// A sending alone (90), on an installation where no reception folder was ever set: the B2 file
// leaves, the POP3 server is never asked, and every file of the application folder stays, the
// program's output file and analysis trace and the user's own ".txt" among them; only the files
// the sending records its result in change. A reception then works in its own folder (ARL):
// what an earlier reception left there goes, any other file stays, here and in the application
// folder.
TEST_F(PosteMessagerie, a_sending_alone_leaves_every_file_of_the_application_folder_in_place) {
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse));
  ecrire_fichier(dossier_.chemin("notes.txt"), "les notes du cabinet\n");
  ecrire_fichier(dossier_.chemin("patients.dat"), "1;2;3\n");
  ecrire_fichier(dossier_.chemin("ARL/lisez-moi.txt"), "a moi\n");
  ecrire_fichier(dossier_.chemin("ARL/R00001.txt"), "un courrier d'une reception passee\n");
  const std::string empreinte = sha256(b2_);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const auto avant = empreintes(dossier_.chemin(""));
  ASSERT_TRUE(avant.count("sortie.txt") && avant.count("notes.txt")) << avant.size();
  const auto connexions_pop = [&] {
    const std::string j = serveurs_.journaux();
    std::size_t n = 0;
    for (std::size_t p = j.find("pop3-login: Login"); p != std::string::npos;
         p = j.find("pop3-login: Login", p + 1))
      ++n;
    return n;
  };
  const std::size_t pop_avant = connexions_pop();

  const std::string reponse = hote.demander("EXEC://1");
  EXPECT_EQ(reponse, "OK/1" + kFin);
  EXPECT_EQ(courriers(serveurs_.maildir()),
            (std::set<std::string>{std::string(kSujet) + " 01ER012.b2 " + empreinte}));
  EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
  EXPECT_EQ(connexions_pop(), pop_avant) << serveurs_.journaux();
  // The sending is recorded by its follow-up (93) on the file's descriptor.
  EXPECT_NE(contenu_ou_vide(dossier_.chemin("B2/01ER012.hib")).find("\r\nEnvoi="),
            std::string::npos);

  const auto apres = empreintes(dossier_.chemin(""));
  // What a sending writes to: the profile, the mailbox settings (the passwords scrambled at their
  // first use), the journals, the outputs it appends to, the B2 file (renamed) and its descriptor
  // (the sending's date).
  const std::set<std::string> changes = {"ThelvaneOSX.ini", "Internet.par",  "Thelvane.log",
                                         "sortie.txt",      "Analyse.txt",   "B2/01ER012.b2",
                                         "B2/01ER012.hib"};
  for (const auto& [chemin, sha] : avant) {
    SCOPED_TRACE(chemin);
    ASSERT_TRUE(apres.count(chemin) || chemin == "B2/01ER012.b2") << "removed";
    if (!changes.count(chemin)) {
      EXPECT_EQ(apres.at(chemin), sha);
    }
  }

  // A reception: in ARL, the earlier reception's mail file goes, the user's file stays.
  for (const char* d : {"/new", "/cur"})
    for (const auto& e : fs::directory_iterator(serveurs_.maildir() + d)) fs::remove(e.path());
  EXPECT_EQ(hote.demander("EXEC://R").rfind("OK/R", 0), 0u);
  EXPECT_FALSE(fs::exists(dossier_.chemin("ARL/R00001.txt")));
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("ARL/lisez-moi.txt")), "a moi\n");
  for (const char* f : {"notes.txt", "patients.dat", "sortie.txt"})
    EXPECT_TRUE(fs::exists(dossier_.chemin(f))) << f;
}

// The end of a reception (its follow-up 94, asked directly as after an interrupted transmission)
// takes the non-delivery notices before the service messages. A sent file both bounced and
// answered by the network's mail service with a rejection (code 2...): the notice puts its lot
// back to be sent again ("non remis"), then the service message finds the lot already sent
// again and records its definitive error under the service's reason. A notice that names no
// sent file is kept for the next reception. The lot's descriptor and the reception's lists are
// read back by Python's profile reader.
TEST_F(PosteMessagerie, notices_are_applied_before_service_messages_at_the_end_of_a_reception) {
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse));
  const std::string sujet = "FSE/00075112345/2026061509300000020/00001";
  ecrire_fichier(dossier_.chemin("B2/01ER020.b_"), "deja envoye");
  ecrire_fichier(dossier_.chemin("B2/01ER020.hib"),
                 "[020]\r\nSMTP_Subject=" + sujet +
                     "\r\nNumPS=751123452\r\nType=FSE/B2\r\nAdresse=01751@751.01.rss.test\r\n"
                     "Envoi=202606150930\r\nListe=007\r\n");
  ecrire_fichier(dossier_.chemin("Lots/File0007.hil"), "[007]\r\nEnvoi=202606150930\r\nDans=01ER020\r\n");
  ecrire_fichier(dossier_.chemin("Lots/File0007.lo_"), "lot envoye");
  ecrire_fichier(dossier_.chemin("ARL/Avis"), "[MailError]\r\nSubject=KW/999+" + sujet + "\r\n");
  ecrire_fichier(dossier_.chemin("ARL/Service"),
                 "[MailError]\r\nSubject=SRV/2101\r\nIn_Reply_To=" + sujet +
                     "\r\nCode_rejet=2101\r\nLib_rejet=Fichier rejete\r\n");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string r = hote.demander("EXEC://Y");
  EXPECT_EQ(r.rfind("OK/R", 0), 0u) << r;

  const std::string script =
      "import configparser, sys\n"
      "def lire(f, s):\n"
      "    c = configparser.RawConfigParser(strict=False, interpolation=None)\n"
      "    c.optionxform = str\n"
      "    c.read_file(open(f, encoding='cp1252'))\n"
      "    return c[s] if c.has_section(s) else {}\n"
      "lot = lire(sys.argv[1], '007')\n"
      "print('Erreur=%s' % lot.get('Erreur'))\n"
      "print('Info=%s' % lot.get('Info'))\n"
      "print('Avis=%s' % lire(sys.argv[2], 'MailError').get('Subject'))\n";
  std::string lu;
  ASSERT_EQ(executer_commande("/usr/bin/python3 -c " + entre_apostrophes(script) + " " +
                                  entre_apostrophes(dossier_.chemin("Lots/File0007.hil")) + " " +
                                  entre_apostrophes(dossier_.chemin("ARL/Avis")),
                              &lu),
            0)
      << lu;
  EXPECT_EQ(lu, "Erreur=service/rejet\nInfo=Lot non remis d\u00e9verrouill\u00e9 - Erreur persistante\nAvis=KW/999\n");
  // The lot was put back once, by the notice.
  EXPECT_TRUE(fs::exists(dossier_.chemin("Lots/File0007.lot")));
  EXPECT_FALSE(fs::exists(dossier_.chemin("Lots/File0007.lo_")));
}

// Hostile mail peers against the running application, exchanges held to a deadline of 3 s and
// mails to 1 MB by the settings: each hostile exchange ends within its deadline, the process's
// peak memory grows by less than 50 MB during it, the worker answers a further request at once,
// the reception folder keeps exactly what it held (nothing partial), and no file outside the
// application folder changes. A mail whose LIST size is too large is left on the server, never
// asked for.
TEST_F(PosteMessagerie, hostile_mail_peers_are_held_to_deadlines_and_sizes) {
  PairHostile pair;
  ASSERT_GT(pair.port(), 0);
  thelvane::test::DossierTemporaire dehors;
  ecrire_fichier(dehors.chemin() + "/voisin.txt", "hors de l'application\n");
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse, pair.port(), pair.port(),
                                   "Delai_messagerie=3\r\nTaille_max_courrier=1024\r\n"));
  // The reception cases run with no file waiting to be sent.
  fs::remove(b2_);
  fs::remove(dossier_.chemin("B2/01ER012.hib"));
  ecrire_fichier(dossier_.chemin("ARL/lisez-moi.txt"), "a moi\n");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 120s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const auto dehors_avant = empreintes(dehors.chemin());

  const struct {
    const char* mode;
    const char* demande;
  } cas[] = {
      {"pop_accueil_sans_fin", "EXEC://R"}, {"pop_silence", "EXEC://R"},
      {"pop_gros", "EXEC://R"},             {"pop_gros_menteur", "EXEC://R"},
      {"pop_stat_enorme", "EXEC://R"},      {"smtp_continuation", "EXEC://1"},
      {"smtp_goutte", "EXEC://1"},
  };
  for (const auto& c : cas) echange_hostile(hote, pair, c.mode, c.demande, "Erreur Emission = 6");
  const std::string journal = pair.journal();
  // The mail announced at 1 GB was never asked for; the one that lied was, and was cut.
  EXPECT_NE(journal.find("connexion pop_gros\nUSER\nPASS\nSTAT\nLIST\nQUIT"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("connexion pop_gros_menteur\nUSER\nPASS\nSTAT\nLIST\nRETR\nconnexion"),
            std::string::npos)
      << journal;
  EXPECT_EQ(empreintes(dehors.chemin()), dehors_avant);
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("ARL/lisez-moi.txt")), "a moi\n");
}

// The same bounds over TLS (key SSL, the peer verified against the test authority): a handshake
// the peer never answers, a greeting sealed in one record whose bytes are dripped, an endless
// greeting line inside the session. Each exchange fails within its deadline of 3 s, whatever a
// single TLS read waits for, and the worker answers a further request at once.
TEST_F(PosteMessagerie, hostile_mail_peers_over_tls_are_held_to_their_deadline) {
  PairHostile pair(true);
  ASSERT_GT(pair.port(), 0);
  ssl_ = "O";
  fs::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/ac.pem",
                dossier_.chemin("Certificats/ac.pem"));
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse, pair.port(), pair.port(),
                                   "Delai_messagerie=3\r\nTaille_max_courrier=1024\r\n"
                                   "Rootcert_messagerie=ac.pem\r\n"));
  fs::remove(b2_);
  fs::remove(dossier_.chemin("B2/01ER012.hib"));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 120s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);

  const struct {
    const char* mode;
    const char* demande;
    const char* erreur;  // the transfer's error after a sending
  } cas[] = {
      {"tls_poignee_muette", "EXEC://1", "Erreur Emission = 7"},
      {"tls_goutte", "EXEC://1", "Erreur Emission = 6"},
      {"tls_ligne_sans_fin", "EXEC://R", ""},
      {"tls_poignee_muette", "EXEC://R", ""},
      // A well-behaved exchange inside the session still goes through: the mail too large for
      // the size setting is left on the server.
      {"pop_gros", "EXEC://R", ""},
  };
  // The dripped record alone would take 40 s; the deadline ends it at 3 s.
  for (const auto& c : cas) echange_hostile(hote, pair, c.mode, c.demande, c.erreur);
  const std::string journal = pair.journal();
  EXPECT_NE(journal.find("connexion pop_gros\nUSER\nPASS\nSTAT\nLIST\nQUIT"), std::string::npos)
      << journal;
}

// SIGTERM while an exchange with the mail server stalls, the exchanges' deadline at 120 s: a
// greeting dripped a byte every 5 s over plain TCP and inside one TLS record during a sending,
// a POP3 server that never answers during a reception and sending. The program ends by itself
// (within the minute terminaison() waits, far before the deadline), and the B2 file is not
// marked sent: its name, its bytes and its descriptor as the next teletransmission reads them,
// and the sent list of the profile. Started again on the practice's own servers, the next
// sending takes the file, once.
TEST_F(PosteMessagerie, sigterm_during_a_stalled_exchange_ends_the_program_and_marks_nothing_sent) {
  PairHostile pair(false, "600", "5");
  PairHostile pair_tls(true, "600", "5");
  ASSERT_GT(pair.port(), 0);
  ASSERT_GT(pair_tls.port(), 0);
  fs::copy_file(thelvane::test::dossier_fixtures() + "/autorite_tls/ac.pem",
                dossier_.chemin("Certificats/ac.pem"));
  // The profile's mail servers and transport, the program stopped.
  const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
  const auto regler = [&](int port_smtp, int port_pop, const std::string& ssl) {
    std::string profil = contenu_ou_vide(ini);
    for (const auto& [cle, valeur] :
         {std::pair{std::string("SMTP_port="), std::to_string(port_smtp)},
          std::pair{std::string("POP_port="), std::to_string(port_pop)},
          std::pair{std::string("SSL="), ssl}}) {
      const std::size_t debut = profil.find("\r\n" + cle);
      ASSERT_NE(debut, std::string::npos) << cle;
      const std::size_t valeur_debut = debut + 2 + cle.size();
      profil.replace(valeur_debut, profil.find("\r\n", valeur_debut) - valeur_debut, valeur);
    }
    ecrire_fichier(ini, profil);
  };
  const struct {
    const char* mode;
    bool tls;
    const char* demande;
  } cas[] = {{"smtp_goutte", false, "EXEC://1"},
             {"tls_goutte", true, "EXEC://1"},
             {"pop_silence", false, "EXEC://2"}};
  std::string empreinte;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.mode);
    PairHostile& p = c.tls ? pair_tls : pair;
    p.mode(c.mode);
    if (&c != &cas[0]) {
      ASSERT_NO_FATAL_FAILURE(regler(p.port(), p.port(), c.tls ? "O" : "N"));
      ecrire_b2("01ER012", kSujet);
      demarrage_ = thelvane::test::demarrer_application(dossier_);
      ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
    } else {
      ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse, p.port(), p.port(),
                                       "Delai_messagerie=120\r\nRootcert_messagerie=ac.pem\r\n"));
    }
    empreinte = sha256(b2_);
    const std::size_t connexions = p.journal().size();
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
    hote.envoyer(c.demande + kFin);
    // The peer has taken the connection and holds the exchange: a few seconds into it, the
    // program is asked to end.
    const std::string attendu = std::string("connexion ") + c.mode + "\n";
    for (int i = 0; i < 300 && p.journal().find(attendu, connexions) == std::string::npos; ++i)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(p.journal().find(attendu, connexions), std::string::npos) << p.journal();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(demarrage_.pid, SIGTERM), 0);
    EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 0)
        << contenu_ou_vide(dossier_.chemin("sortie.txt"));
    demarrage_.pid = -1;

    EXPECT_TRUE(fs::exists(b2_));
    EXPECT_FALSE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
    EXPECT_EQ(sha256(b2_), empreinte);
    const std::string descripteur =
        thelvane::test::lire_profil_python(dossier_.chemin("B2/01ER012.hib"));
    EXPECT_NE(descripteur.find("012.SMTP_Subject="), std::string::npos) << descripteur;
    EXPECT_EQ(descripteur.find("012.Envoi="), std::string::npos) << descripteur;
    const std::string profil = thelvane::test::lire_profil_python(ini);
    const std::size_t envois = profil.find("Transmission.Envois=");
    if (envois != std::string::npos) {
      EXPECT_EQ(profil.substr(envois, profil.find('\n', envois) - envois).find("01ER012"),
                std::string::npos)
          << profil;
    }
  }

  // Started again on the practice's own servers, the file as the last stop left it.
  ASSERT_NO_FATAL_FAILURE(regler(serveurs_.port_smtp(), serveurs_.port_pop(), "N"));
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander("EXEC://1"), "OK/1" + kFin);
  EXPECT_EQ(courriers(serveurs_.maildir()),
            (std::set<std::string>{std::string(kSujet) + " 01ER012.b2 " + empreinte}))
      << serveurs_.journaux();
  EXPECT_TRUE(fs::exists(dossier_.chemin("B2/01ER012.b_")));
}

// A program killed (-9) during a reception leaves what a kill leaves: temporaries of its atomic
// writes (".<name>.thv~" and the six characters of mkstemp) and the empty part a reception was
// sorting ("File<nnnn>.txt" of the reception folder, created before the part is decoded into
// it). The next start removes them, the old ones at once and those written just before it once
// nobody has written to them for a few seconds; a file of any other name, a part holding bytes,
// a part's name in another folder stay byte for byte.
TEST_F(PosteMessagerie, the_start_removes_what_a_kill_left_and_nothing_else) {
  PairHostile pair(false, "600");
  ASSERT_GT(pair.port(), 0);
  pair.mode("pop_silence");
  ASSERT_NO_FATAL_FAILURE(demarrer(kMotDePasse, pair.port(), pair.port()));
  // A reception alone: no file waits to be sent.
  fs::remove(b2_);
  fs::remove(dossier_.chemin("B2/01ER012.hib"));
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
    hote.envoyer("EXEC://R" + kFin);
    for (int i = 0; i < 300 && pair.journal().find("connexion pop_silence") == std::string::npos; ++i)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(pair.journal().find("connexion pop_silence"), std::string::npos)
        << contenu_ou_vide(dossier_.chemin("sortie.txt"));
    ASSERT_EQ(::kill(demarrage_.pid, SIGKILL), 0);
    EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 128 + SIGKILL);
    demarrage_.pid = -1;
  }
  const struct {
    const char* chemin;
    const char* contenu;
    bool ancien;  // written an hour before the start, else just before it
    bool reste;   // what a kill left: removed
  } fichiers[] = {
      {"ARL/File0002.txt", "", true, true},
      {"ARL/File0007.txt", "", false, true},
      {"ARL/.Numero.rpa.thv~Ab12Cd", "[Fichiers]\r\nNumero=2\r\n", true, true},
      {".ThelvaneOSX.ini.thv~Zz9aQ1", "[PS]\r\n", false, true},
      {"FSE/.ListDoss.ind.thv~k3J9pQ", "D42            ,000000001\r\n", true, true},
      {"ARL/File0003.txt", "a part holding bytes", true, false},
      {"ARL/File12.txt", "", true, false},
      {"ARL/file0004.txt", "", true, false},
      {"ARL/File0005.txt.bak", "", true, false},
      {"ARL/.File0006.txt", "", true, false},
      {"ARL/notes.txt", "", true, false},
      {"B2/File0008.txt", "", true, false},
      {".notes.backup", "x", true, false},
      {"notes.thv~Ab12Cd", "x", true, false},
      {".notes.thv~Ab12C", "x", false, false},
  };
  for (const auto& f : fichiers) {
    const std::string chemin = dossier_.chemin(f.chemin);
    ecrire_fichier(chemin, f.contenu);
    if (f.ancien) {
      const auto heure = fs::last_write_time(chemin) - std::chrono::hours(1);
      fs::last_write_time(chemin, heure);
    }
  }
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  const auto restes = [&] {
    int n = 0;
    for (const auto& f : fichiers) n += f.reste && fs::exists(dossier_.chemin(f.chemin));
    return n;
  };
  for (int i = 0; i < 200 && restes() > 0; ++i) std::this_thread::sleep_for(100ms);
  for (const auto& f : fichiers) {
    SCOPED_TRACE(f.chemin);
    EXPECT_EQ(fs::exists(dossier_.chemin(f.chemin)), !f.reste);
    if (!f.reste) {
      EXPECT_EQ(contenu_ou_vide(dossier_.chemin(f.chemin)), f.contenu);
    }
  }
}

}  // namespace
