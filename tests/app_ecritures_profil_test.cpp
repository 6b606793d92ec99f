// End to end: what peers write into profile files through both servers. Every writer (HTTP
// WRITE?, query and form keys, SOAP KOB_WriteFileString, TCP WRITEFILESTRING) takes one key and
// one value: a line break, a NUL byte or a key holding "=" writes nothing and answers the write's
// failure. The servers' own transport and access settings are never written through them: the
// main profile keeps its bytes, and the next start still listens on loopback only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "application_test.h"
#include "serveurs_locaux_essai.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ClientBoucleLocale;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";

using Application = thelvane::test::ApplicationServeurs;
using thelvane::test::obtenir;

std::string soap(const std::string& operation,
                 const std::vector<std::pair<std::string, std::string>>& parametres) {
  return thelvane::test::requete_soap(operation, parametres);
}


// The local addresses (hexadecimal, as the kernel shows them) of the IPv4 sockets listening on
// `port`.
std::vector<std::string> adresses_d_ecoute(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string ligne;
  std::getline(f, ligne);
  std::vector<std::string> adresses;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  while (std::getline(f, ligne)) {
    std::istringstream champs(ligne);
    std::string numero, locale, distante, etat;
    champs >> numero >> locale >> distante >> etat;
    if (etat == "0A" && locale.substr(locale.find(':') + 1) == port_hex)
      adresses.push_back(locale.substr(0, locale.find(':')));
  }
  return adresses;
}

TEST(EcrituresProfil, no_writer_takes_a_line_break_nul_or_equals_nor_the_servers_own_settings) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  // A first write settles what the start left pending in the main profile.
  ASSERT_EQ(application.tcp("WRITEFILESTRING://Fichiers/x.par/S/K/1"), "OK/1" + kFin);
  const std::string x = application.chemin("B2/x.par");
  ASSERT_NE(contenu_ou_vide(x).find("K=1"), std::string::npos);
  const std::string profil = application.profil();
  ASSERT_NE(profil.find("Serveur_port="), std::string::npos);

  const std::string ko_tcp = "KO/Ecriture de fichier impossible";
  const std::string ko_http = "HTTP/1.1 403 Forbidden";
  const std::string ko_soap = "Erreur : \xC3\xA9" "criture flux impossible";
  const std::string nul("\0", 1);
  struct Cas {
    const char* nom;
    bool tcp;
    std::string requete;
    // What the answer holds. Empty: the value reaches the writer already cut at its line break or
    // NUL, or left as text (an XML character reference is not a line break to the SOAP layer),
    // so only what lands in the file is checked.
    std::string echec;
  };
  const Cas cas[] = {
      // The opening of the servers beyond loopback, by a line break in a value...
      {"WRITE? into the main profile, CR LF in Val", false,
       obtenir("/write?Dir=Fond&Flux=Thelvane.ini&Obj=S&Key=K&Val=v%0d%0a[Param%e8tres]%0d%0a"
               "Serveur_adresse=0.0.0.0"),
       ko_http},
      // ... or by a plain key write.
      {"WRITE? of Serveur_adresse", false,
       obtenir("/write?Dir=Fond&Flux=Thelvane.ini&Obj=Param%e8tres&Key=Serveur_adresse&"
               "Val=0.0.0.0"),
       ko_http},
      {"WRITE? of Serveur_clients", false,
       obtenir("/write?Dir=Base&Flux=Thelvane.ini&Obj=Param%e8tres&Key=Serveur_clients&"
               "Val=192.0.2.2"),
       ko_http},
      {"WRITE? of Web_serveur_keep_alive", false,
       obtenir("/write?Dir=Fond&Flux=Thelvane.ini&Obj=Param%e8tres&Key=Web_serveur_keep_alive&"
               "Val=O"),
       ko_http},
      {"WRITE? of Web_serveur_port", false,
       obtenir("/write?Dir=Fond&Flux=Thelvane.ini&Obj=Param%e8tres&Key=Web_serveur_port&"
               "Val=80"),
       ko_http},
      {"TCP WRITEFILESTRING of Serveur_adresse", true,
       "WRITEFILESTRING://Fond/ThelvaneOSX.ini/Param\xE8tres/Serveur_adresse/0.0.0.0", ko_tcp},
      {"TCP WRITEFILESTRING of Serveur_clients, name in another case", true,
       "WRITEFILESTRING://Fond/thelvaneosx.INI/Param\xE8tres/Serveur_clients/192.0.2.2", ko_tcp},
      // Line breaks, NUL and "=" in a plain working file.
      {"WRITE? CR LF in Val", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K&Val=v%0d%0a[T]%0d%0aL=2"), ko_http},
      {"WRITE? lone LF in Val", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K&Val=v%0a[T]%0aL=2"), ko_http},
      {"WRITE? CR LF in Obj", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S]%0d%0a[T&Key=L&Val=2"), ko_http},
      {"WRITE? CR LF in Key", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K%0d%0a[T]%0d%0aL&Val=2"), ko_http},
      {"WRITE? = in Key", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=J%3d2%0d%0aL&Val=2"), ko_http},
      {"WRITE? = alone in Key", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K%3dL&Val=2"), ko_http},
      {"WRITE? NUL in Val", false,
       obtenir("/write?Dir=Fichiers&Flux=x.par&Obj=S&Key=K&Val=v%00w"), ""},
      {"SOAP raw CR LF", false,
       soap("KOB_WriteFileString", {{"szDir", "Fichiers"}, {"szFile", "x.par"},
                                    {"szSection", "S"}, {"szEntry", "K"},
                                    {"szContent", "v\r\n[T]\r\nL=2"}}),
       ""},
      {"SOAP &#13;&#10;", false,
       soap("KOB_WriteFileString", {{"szDir", "Fichiers"}, {"szFile", "x.par"},
                                    {"szSection", "S"}, {"szEntry", "K"},
                                    {"szContent", "v&#13;&#10;[T]&#13;&#10;L=2"}}),
       ""},
      {"SOAP = in the key", false,
       soap("KOB_WriteFileString", {{"szDir", "Fichiers"}, {"szFile", "x.par"},
                                    {"szSection", "S"}, {"szEntry", "K=L"}, {"szContent", "2"}}),
       ko_soap},
      {"SOAP &#10; in the section", false,
       soap("KOB_WriteFileString", {{"szDir", "Fichiers"}, {"szFile", "x.par"},
                                    {"szSection", "S]&#10;[T"}, {"szEntry", "Z"},
                                    {"szContent", "2"}}),
       ""},
      {"TCP LF in the value", true, "WRITEFILESTRING://Fichiers/x.par/S/K/v\n[T]\nL=2", "KO/"},
      {"TCP CR in the value", true, "WRITEFILESTRING://Fichiers/x.par/S/K/v\r[T]\rL=2", "KO/"},
      {"TCP = in the key", true, "WRITEFILESTRING://Fichiers/x.par/S/K=L/2", "KO/"},
      {"TCP NUL in the value", true, "WRITEFILESTRING://Fichiers/x.par/S/K/v" + nul + "w", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string x_avant_cas = contenu_ou_vide(x);
    const std::string reponse = c.tcp ? application.tcp(c.requete) : application.web(c.requete);
    if (c.tcp) {
      EXPECT_EQ(reponse.rfind("KO/", 0), 0u) << reponse;
    }
    EXPECT_EQ(application.profil(), profil);
    const std::string x_apres = contenu_ou_vide(x);
    if (!c.echec.empty()) {
      EXPECT_NE(reponse.find(c.echec), std::string::npos) << reponse;
      EXPECT_EQ(x_apres, x_avant_cas);
    }
    // Whatever the answer, no line of the peer's choosing: one section, one key.
    EXPECT_EQ(x_apres.find("\nL="), std::string::npos) << x_apres;
    EXPECT_EQ(x_apres.find("\r[T]"), std::string::npos) << x_apres;
    EXPECT_EQ(x_apres.find("\n[T]"), std::string::npos) << x_apres;
  }

  // Query and form keys go through the same rule.
  const std::string q = application.chemin("Interf/q.par");
  application.web(obtenir("/x?flux=q.par&S/A=1&S/K=v%0d%0a[T]%0d%0aL%3d2&S/J=v%0aL%3d3"));
  const std::string formulaire = "flux=q.par&S/B=1&S/K=v%0d%0a[T]%0d%0aL=2&S/J=v%0aL=3";
  application.web("POST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " + std::to_string(formulaire.size()) + "\r\n\r\n" +
                  formulaire);
  const std::string texte_q = contenu_ou_vide(q);
  EXPECT_EQ(texte_q.find("[T]"), std::string::npos) << texte_q;
  EXPECT_EQ(texte_q.find("L="), std::string::npos) << texte_q;
  EXPECT_EQ(texte_q.find("K="), std::string::npos) << texte_q;
  // A query or a form key into the main profile never sets the servers' own settings.
  application.web(obtenir("/x?config=Thelvane.ini&Param%e8tres/Serveur_adresse=0.0.0.0"));
  const std::string formulaire_principal = "config=Thelvane.ini&Param%e8tres/Serveur_clients=192.0.2.2";
  application.web("POST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " + std::to_string(formulaire_principal.size()) + "\r\n\r\n" +
                  formulaire_principal);
  EXPECT_EQ(application.profil(), profil);

  // A plain write still goes through, read back by the same servers.
  EXPECT_EQ(application.tcp("WRITEFILESTRING://Fichiers/x.par/S/K/2"), "OK/2" + kFin);
  EXPECT_NE(contenu_ou_vide(x).find("K=2"), std::string::npos);
  EXPECT_EQ(application.profil(), profil);

  // The next start still listens on loopback only, for both servers.
  application.arreter();
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  EXPECT_EQ(application.tcp("TEST://").rfind("OK/", 0), 0u);
  EXPECT_EQ(adresses_d_ecoute(application.port_tcp()), std::vector<std::string>{"0100007F"});
  EXPECT_EQ(adresses_d_ecoute(application.port_web()), std::vector<std::string>{"0100007F"});
}

// No server moves a working folder nor names a file or a program: every write of such a setting
// into the main profile (through TCP, HTTP verbs, query keys and SOAP) is refused as the
// transport settings are, so that WRITE, READ and DELETEFILE keep acting in the application's
// own folders and nothing outside them is read, written or deleted. Ordinary settings stay
// writable.
TEST(EcrituresProfil, no_writer_moves_a_folder_nor_names_a_file_or_a_program) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  ASSERT_EQ(application.tcp("WRITEFILESTRING://Fichiers/x.par/S/K/1"), "OK/1" + kFin);
  thelvane::test::DossierTemporaire dehors;
  thelvane::test::ecrire_fichier(dehors / "secret.txt", "secret");
  const std::string d = dehors.chemin();
  const std::string empreintes_dehors = thelvane::test::empreintes(d);
  ASSERT_NE(empreintes_dehors.find("secret.txt"), std::string::npos) << empreintes_dehors;
  const std::string profil = application.profil();

  const std::string ko_tcp = "KO/Ecriture de fichier impossible";
  const std::string ko_http = "HTTP/1.1 403 Forbidden";
  const std::string ko_soap = "Erreur : \xC3\xA9" "criture flux impossible";
  const std::string tcp = "WRITEFILESTRING://Fond/ThelvaneOSX.ini/";
  const std::string web = "/write?Dir=Fond&Flux=ThelvaneOSX.ini&Obj=";
  struct Cas {
    const char* nom;
    int serveur;  // 0 TCP, 1 HTTP, 2 SOAP
    std::string requete;
    std::string echec;
  };
  const Cas cas[] = {
      {"TCP Interface", 0, tcp + "R\xE9pertoires/Interface/" + d, ko_tcp},
      {"TCP Fichiers", 0, tcp + "R\xE9pertoires/Fichiers/" + d, ko_tcp},
      {"TCP ARL", 0, tcp + "R\xE9pertoires/ARL/" + d, ko_tcp},
      {"TCP R\xE9" "ception", 0, tcp + "R\xE9pertoires/R\xE9" "ception/" + d, ko_tcp},
      {"TCP Certificats, profile named in another case", 0,
       "WRITEFILESTRING://Fond/thelvaneosx.INI/R\xE9pertoires/Certificats/" + d, ko_tcp},
      {"TCP journal file", 0, tcp + "Param\xE8tres/Log/" + d + "/x.log", ko_tcp},
      {"TCP document viewer", 0, tcp + "Param\xE8tres/Display_command/sh -c id", ko_tcp},
      {"TCP B2 file name", 0, tcp + "KORUM-Orbile/Fichier_B2/../../x", ko_tcp},
      {"HTTP Interface", 1, obtenir(web + "R%E9pertoires&Key=Interface&Val=" + d), ko_http},
      {"HTTP Pages, UTF-8 section", 1,
       obtenir(web + "R%C3%A9pertoires&Key=Pages&Val=" + d), ko_http},
      {"HTTP Fichiers, Dir Base", 1,
       obtenir("/write?Dir=Base&Flux=Thelvane.ini&Obj=R%E9pertoires&Key=Fichiers&Val=" + d),
       ko_http},
      {"HTTP teletransmission profile", 1,
       obtenir(web + "Param%E8tres&Key=Application_t%E9l%E9transmission&Val=" + d + "/x"),
       ko_http},
      {"HTTP query key", 1,
       obtenir("/x?config=Thelvane.ini&R\xE9pertoires/Interface=" + d), ""},
      {"SOAP Interface", 2,
       soap("KOB_WriteFileString", {{"szDir", "Fond"}, {"szFile", "ThelvaneOSX.ini"},
                                    {"szSection", "R\xC3\xA9pertoires"}, {"szEntry", "Interface"},
                                    {"szContent", d}}),
       ko_soap},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string reponse =
        c.serveur == 0 ? application.tcp(c.requete) : application.web(c.requete);
    if (!c.echec.empty()) {
      EXPECT_NE(reponse.find(c.echec), std::string::npos) << reponse;
    }
    EXPECT_EQ(application.profil(), profil);
  }

  // The folders stayed: a file written lands in the interface folder, and the outside file is
  // neither read nor deleted.
  const std::string ecrit = application.tcp("WRITE://plante.sh/#!/bin/sh");
  EXPECT_EQ(ecrit, "OK/" + application.chemin("Interf/plante.sh") + kFin);
  EXPECT_EQ(application.tcp("READ://secret.txt").rfind("KO/", 0), 0u);
  EXPECT_EQ(application.tcp("DELETEFILE://Interface/secret.txt").rfind("KO/", 0), 0u);
  EXPECT_EQ(application.web(obtenir("/read?Flux=secret.txt")).rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(thelvane::test::empreintes(d), empreintes_dehors);
  EXPECT_FALSE(thelvane::test::existe(dehors / "plante.sh"));

  // An ordinary setting of the main profile is still written.
  EXPECT_EQ(application.tcp(tcp + "PS/Nom/DUPONT"), "OK/DUPONT" + kFin);
  EXPECT_NE(application.profil().find("Nom=DUPONT"), std::string::npos);
  EXPECT_EQ(application.web(obtenir(web + "Fen%EAtre&Key=ARL&Val=N")).rfind("HTTP/1.1 200", 0),
            0u);
}

// The patient's complementary insurer's address (routing code, host identifier, domain) is the
// patient's data, which a host gives in the main profile's [AMC] or in its flux files: every
// server writes its three parts alike, and each lands on disk as the profile reader reads it.
TEST(EcrituresProfil, a_host_gives_the_patients_complementary_insurer_address_through_every_server) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  struct Cas {
    int serveur;  // 0 TCP, 1 HTTP, 2 SOAP
    std::string requete;
    const char* succes;
    const char* fichier;
    const char* section;
    const char* cle;
    const char* valeur;
  };
  const Cas cas[] = {
      {0, "WRITEFILESTRING://Fond/ThelvaneOSX.ini/AMC/Routage/A1", "OK/A1", "ThelvaneOSX.ini", "AMC",
       "Routage", "A1"},
      {0, "WRITEFILESTRING://Fond/ThelvaneOSX.ini/AMC/Hote/H01", "OK/H01", "ThelvaneOSX.ini", "AMC", "Hote",
       "H01"},
      {0, "WRITEFILESTRING://Fond/ThelvaneOSX.ini/AMC/Identifiant_hote/H002", "OK/H002", "ThelvaneOSX.ini",
       "AMC", "Identifiant_hote", "H002"},
      {0, "WRITEFILESTRING://Interface/AMC.par/AMC/Identifiant_hote/H003", "OK/H003",
       "Interf/AMC.par", "AMC", "Identifiant_hote", "H003"},
      {1,
       obtenir("/write?Dir=Interface&Flux=Patient.par&Obj=Beneficiaire&Key=Identifiant_hote&"
               "Val=H004"),
       "HTTP/1.1 200", "Interf/Patient.par", "Beneficiaire", "Identifiant_hote", "H004"},
      {2,
       soap("KOB_WriteFileString", {{"szDir", "Interface"}, {"szFile", "AMC.par"},
                                    {"szSection", "AMC"}, {"szEntry", "Hote"},
                                    {"szContent", "H05"}}),
       "HTTP/1.1 200", "Interf/AMC.par", "AMC", "Hote", "H05"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete);
    const std::string reponse =
        c.serveur == 0 ? application.tcp(c.requete) : application.web(c.requete);
    EXPECT_EQ(reponse.rfind(c.succes, 0), 0u) << reponse;
    if (c.serveur == 2) {
      EXPECT_EQ(reponse.find("Erreur"), std::string::npos) << reponse;
    }
    // Read back by Python's own profile reader, as the file lies on disk.
    std::string lu;
    const std::string script =
        "import configparser,sys\n"
        "p=configparser.ConfigParser(interpolation=None,strict=False)\n"
        "p.optionxform=str\n"
        "p.read(sys.argv[1],encoding='cp1252')\n"
        "print(p.get(sys.argv[2],sys.argv[3],fallback='(absente)'),end='')\n";
    ASSERT_EQ(thelvane::test::executer_commande(
                  "python3 -c " + thelvane::test::entre_apostrophes(script) + " " +
                      thelvane::test::entre_apostrophes(application.chemin(c.fichier)) + " " +
                      c.section + " " + c.cle,
                  &lu),
              0)
        << lu;
    EXPECT_EQ(lu, c.valeur);
  }
}

// A settings file whose lines end with lone CRs (as an old Mac editor saves it) is as many keys
// to the profile engine as one with CR LF: every reader of a whole file (TCP READFILE and
// READLISTFILES, HTTP read and readbinary, SOAP KOB_ReadFile) leaves out its secrets' lines as
// it does there, and keeps the others.
TEST(EcrituresProfil, no_reader_of_a_whole_file_gives_the_secrets_of_a_file_of_lone_crs) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer());
  const std::string pop = "c2VjcmV0LXBvcC0xMjM0NQ";
  const std::string esmtp = "clair-esmtp-6789";
  thelvane::test::ecrire_fichier(application.chemin("Internet.par"),
                                 "[800012345678]\rPOP_server=127.0.0.1\rPOP_Login=cabinet\r"
                                 "POP_PasswordEnc=" + pop + "\rESMTP_Password=" + esmtp +
                                     "\rMail_Addr=cabinet@example.test\r");
  // The engine reads the lines as keys.
  ASSERT_EQ(application.tcp("READFILESTRING://Fond/Internet.par/800012345678/POP_Login"),
            "OK/cabinet" + kFin);

  std::vector<std::string> textes = {
      application.tcp("READFILE://Fond/Internet.par"),
      application.web(obtenir("/read?Dir=Fond&Flux=Internet.par")),
      application.web(obtenir("/readbinary?Dir=Fond&Flux=Internet.par")),
      application.web(soap("KOB_ReadFile", {{"szDir", "Fond"}, {"szFile", "Internet.par"}})),
  };
  // The archive's member, as python3's tarfile extracts it.
  const std::string archive = application.tcp("READLISTFILES://Fond/Internet.par");
  ASSERT_EQ(archive.rfind("OK/", 0), 0u) << archive.substr(0, 200);
  ASSERT_GT(archive.size(), 3 + kFin.size());
  thelvane::test::DossierTemporaire d;
  thelvane::test::ecrire_fichier(d / "a.tgz", archive.substr(3, archive.size() - 3 - kFin.size()));
  std::string membre;
  const std::string script =
      "import sys, tarfile\n"
      "with tarfile.open(sys.argv[1]) as t:\n"
      "  sys.stdout.write(t.extractfile('Internet.par').read().decode('cp1252'))\n";
  ASSERT_EQ(thelvane::test::executer_commande("python3 -c " +
                                                  thelvane::test::entre_apostrophes(script) + " " +
                                                  thelvane::test::entre_apostrophes(d / "a.tgz"),
                                              &membre),
            0)
      << membre;
  textes.push_back(membre);
  for (const std::string& t : textes) {
    EXPECT_EQ(t.find(pop), std::string::npos) << t;
    EXPECT_EQ(t.find(esmtp), std::string::npos) << t;
    EXPECT_NE(t.find("Mail_Addr=cabinet@example.test"), std::string::npos) << t;
  }
}

}  // namespace
