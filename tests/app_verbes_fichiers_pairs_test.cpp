// End to end: the file verbs of the running application's two servers, driven by a hostile
// loopback peer. A SOAP text parameter split by a comment, a processing instruction, a CDATA
// section or a child element; a back-up folder that is a link to another folder under BACKUPFILE
// and READBACKUPLISTFILES, and a back-up across file systems; a WRITELISTFILES archive whose
// entries are named with pattern characters. What is stored is read back through READSTRING and
// on disk with python3, SOAP answers with xmllint, archives with python3's tarfile, and the
// folders are compared by sha256 before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

std::string sortie_de(const std::string& commande) {
  std::string sortie;
  executer_commande(commande, &sortie);
  return sortie;
}

std::string sha256(const std::string& chemin) {
  return sortie_de("sha256sum " + entre_apostrophes(chemin)).substr(0, 64);
}

// Every regular file below `dossier` (links not followed) by its relative path with its digest;
// a link listed with the place it names.
using Empreintes = std::map<std::string, std::string>;
Empreintes empreintes(const std::string& dossier) {
  Empreintes r;
  if (!fs::exists(fs::symlink_status(dossier))) return r;
  if (fs::is_symlink(fs::symlink_status(dossier))) return {{".", "-> " + fs::read_symlink(dossier).string()}};
  for (const auto& e : fs::recursive_directory_iterator(dossier)) {
    const std::string nom = fs::relative(e.path(), dossier).string();
    if (e.is_symlink()) r[nom] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) r[nom] = sha256(e.path());
  }
  return r;
}

// Both servers on, the working folders FSE, B2 (key Fichiers), the interface folder and `Loin`
// (a folder the test places); everything of the working folders as the practice set it.
class Application : public thelvane::test::ApplicationEnService {
 public:
  Application()
      : ApplicationEnService({"Tables", "FSE", "B2", "Interf"}), tcp_(thelvane::test::port_libre()) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(port()) + "\r\n"
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nFSE=" + chemin("FSE") + "\r\nLoin=" + chemin("Loin") + "\r\n");
  }
  // Started, both servers answering, and the start-up's own files (the dialog markers of the
  // interface folder) laid, so that the folders hold only what requests leave from now on.
  void demarrer_et_attendre() {
    demarrer();
    // A loaded machine may take a while to start the program: the first connection waits longer.
    thelvane::test::ClientBoucleLocale premier(tcp_, 90s, 30s);
    const std::string test = premier.demander("TEST://");
    ASSERT_EQ(test.rfind("OK/", 0), 0u) << test << contenu_sortie();
    for (int i = 0; i < 100 && !thelvane::test::existe(chemin("Interf/thelvanehide")); ++i)
      std::this_thread::sleep_for(100ms);
  }
  std::string contenu_sortie() const { return thelvane::test::contenu_ou_vide(chemin("sortie.txt")); }
  std::string demander_tcp(const std::string& requete) const {
    thelvane::test::ClientBoucleLocale hote(tcp_, 30s, 30s);
    return hote.demander(requete);
  }
  // The SOAP call of `operation` with its parameters written as they stand; the return
  // element's text as xmllint reads it from the answer's body ("<invalid>" when it cannot).
  std::string soap(const std::string& operation, const std::string& parametres) const {
    const std::string corps =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><NS1:" +
        operation + " xmlns:NS1=\"urn:Thelvane-IThelvane\">" + parametres + "</NS1:" + operation +
        "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    thelvane::test::ClientBoucleLocale client(port(), 30s, 30s);
    client.envoyer("POST /THELVANE.EXE/SOAP/ HTTP/1.1\r\nConnection: close\r\n"
                   "Content-Type: text/xml\r\nContent-Length: " + std::to_string(corps.size()) +
                   "\r\n\r\n" + corps);
    const std::string reponse = client.recevoir("</SOAP-ENV:Envelope>");
    const std::size_t debut = reponse.find("\r\n\r\n");
    if (debut == std::string::npos) return "<invalid>";
    const std::string fichier = chemin("reponse.xml");
    ecrire_fichier(fichier, reponse.substr(debut + 4));
    std::string texte;
    if (executer_commande("xmllint --xpath \"string(//*[local-name()='return'])\" " +
                              entre_apostrophes(fichier), &texte) != 0)
      return "<invalid>";
    if (!texte.empty() && texte.back() == '\n') texte.pop_back();
    return texte;
  }

 private:
  int tcp_;
};

// A key of a profile file as python3's configparser reads it (the file in Windows-1252).
std::string cle_lue(const std::string& fichier, const std::string& section, const std::string& cle) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False, interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='cp1252')\n"
      "sys.stdout.write(c.get(sys.argv[2], sys.argv[3], fallback='<absent>'))\n";
  return sortie_de("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(fichier) +
                   " " + entre_apostrophes(section) + " " + entre_apostrophes(cle));
}

const std::string kRefusEcriture = "Erreur : \xC3\xA9" "criture flux impossible";

// A SOAP parameter is its whole text: comments and processing instructions dropped, the text
// around them joined, CDATA taken as text; a child element, or an end tag not the parameter's
// own, refuses the call and nothing of it is stored. Read back over TCP (READSTRING) and on disk (python3), for a key write and a file write.
TEST(VerbesFichiersPairs, a_soap_text_split_by_markup_is_stored_whole_or_refused) {
  Application application;
  ASSERT_NO_FATAL_FAILURE(application.demarrer_et_attendre());
  const std::string par = application.chemin("Interf/s.par");
  struct Cas {
    const char* quoi;
    std::string contenu;  // szContent as written in the request
    std::string valeur;   // the key stored; empty: the call refused
  };
  const Cas cas[] = {
      {"comment", "AAA<!-- x -->BBB", "AAABBB"},
      {"comment holding a closing bracket", "AAA<!-- a > b -->BBB", "AAABBB"},
      {"processing instruction", "AAA<?traite x?>BBB", "AAABBB"},
      {"CDATA", "AAA<![CDATA[<&>]]>BBB", "AAA<&>BBB"},
      {"child element", "AAA<b>x</b>BBB", ""},
      {"empty child element", "AAA<br/>BBB", ""},
      {"end tag of another element", "AAA</b>BBB", ""},
  };
  int n = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const std::string cle = "K" + std::to_string(++n);
    const std::string avant = thelvane::test::existe(par) ? sha256(par) : "";
    const std::string retour = application.soap(
        "KOB_WriteFileString", "<szDir>Interface</szDir><szFile>s.par</szFile>"
                               "<szSection>S</szSection><szEntry>" + cle + "</szEntry>"
                               "<szContent>" + c.contenu + "</szContent>");
    const std::string lu = application.demander_tcp("READSTRING://s.par/S/" + cle);
    if (c.valeur.empty()) {
      EXPECT_EQ(retour, kRefusEcriture);
      EXPECT_EQ(lu, "OK/" + kFin);
      EXPECT_EQ(thelvane::test::existe(par) ? sha256(par) : "", avant);
      EXPECT_EQ(cle_lue(par, "S", cle), "<absent>");
    } else {
      EXPECT_EQ(retour, "");
      EXPECT_EQ(lu, "OK/" + c.valeur + kFin);
      EXPECT_EQ(cle_lue(par, "S", cle), c.valeur);
    }
  }
  // A file write: the joined text on disk, or the file left as it was.
  ecrire_fichier(application.chemin("B2/t.txt"), "ancien");
  const auto ecrire = [&](const std::string& contenu) {
    return application.soap("KOB_WriteFile", "<szDir>Fichiers</szDir><szFile>t.txt</szFile>"
                                             "<szContent>" + contenu + "</szContent>");
  };
  EXPECT_EQ(ecrire("AAA<b>x</b>BBB"), kRefusEcriture);
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("B2/t.txt"))), "ancien");
  EXPECT_EQ(ecrire("AAA<!-- x -->BBB"), "");
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("B2/t.txt"))), "AAABBB");
}

// A back-up folder that is a link to another folder: BACKUPFILE neither replaces the file of
// that name there nor plants the peer's file, READBACKUPLISTFILES sends nothing and moves
// nothing out; the link's target and the working folder keep their bytes. Once the back-up
// folder is a real folder, the same requests back up.
TEST(VerbesFichiersPairs, a_backup_folder_that_is_a_link_is_refused) {
  Application application;
  thelvane::test::DossierTemporaire dehors;
  ecrire_fichier(dehors / "victim.par", "[Victime]\r\nCle=originale\r\n");
  ecrire_fichier(dehors / "autre.par", "[Autre]\r\nCle=autre\r\n");
  fs::create_directory_symlink(dehors.chemin(), application.chemin("B2bak"));
  ASSERT_NO_FATAL_FAILURE(application.demarrer_et_attendre());
  const std::string planter = "WRITEFILE://Fichiers/victim.par/[Victime]\r\nCle=du pair\r\n";
  ASSERT_EQ(application.demander_tcp(planter).rfind("OK/", 0), 0u);
  ASSERT_EQ(application.demander_tcp("WRITEFILE://Fichiers/second.par/x").rfind("OK/", 0), 0u);
  const Empreintes cible = empreintes(dehors.chemin());
  const Empreintes b2 = empreintes(application.chemin("B2"));
  EXPECT_EQ(application.demander_tcp("BACKUPFILE://Fichiers/victim.par"),
            "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_EQ(application.demander_tcp("READBACKUPLISTFILES://Fichiers/*.par"),
            "KO/Acc\xE8s au r\xE9pertoire impossible" + kFin);
  EXPECT_EQ(empreintes(dehors.chemin()), cible);
  EXPECT_EQ(sha256(dehors / "victim.par"), cible.at("victim.par"));
  EXPECT_EQ(empreintes(application.chemin("B2")), b2);
  EXPECT_TRUE(fs::is_symlink(application.chemin("B2bak")));

  fs::remove(application.chemin("B2bak"));
  fs::create_directory(application.chemin("B2bak"));
  EXPECT_EQ(application.demander_tcp("BACKUPFILE://Fichiers/victim.par"),
            "OK/" + application.chemin("B2/victim.par") + kFin);
  EXPECT_EQ(sha256(application.chemin("B2bak/victim.par")), b2.at("victim.par"));
  EXPECT_FALSE(fs::exists(application.chemin("B2/victim.par")));
  EXPECT_EQ(empreintes(dehors.chemin()), cible);
}

// The names of a tar.gz's members as python3's tarfile reads it.
std::vector<std::string> membres(const std::string& archive) {
  const std::string script =
      "import sys, tarfile\n"
      "with tarfile.open(sys.argv[1]) as t:\n"
      "  for m in t.getmembers(): print(m.name)\n";
  const std::string sortie =
      sortie_de("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(archive));
  std::vector<std::string> noms;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = sortie.find('\n', debut)) != std::string::npos; debut = fin + 1)
    noms.push_back(sortie.substr(debut, fin - debut));
  return noms;
}

// The working folder lies on another file system than its back-up folder (the folder the
// practice set is a link to /dev/shm, the back-up folder beside the link): BACKUPFILE and
// READBACKUPLISTFILES copy each file whole into the back-up folder, then remove it.
TEST(VerbesFichiersPairs, a_backup_across_file_systems_moves_the_files) {
  Application application;
  struct stat a {}, b {};
  std::string ailleurs = "/dev/shm/thelvane-XXXXXX";
  if (::stat("/dev/shm", &a) != 0 || ::stat(application.chemin("B2").c_str(), &b) != 0 ||
      a.st_dev == b.st_dev || mkdtemp(ailleurs.data()) == nullptr)
    GTEST_SKIP() << "no second file system";
  struct Nettoyage {
    std::string dossier;
    ~Nettoyage() {
      std::error_code ignore;
      fs::remove_all(dossier, ignore);
    }
  } nettoyage{ailleurs};
  fs::create_directory_symlink(ailleurs, application.chemin("Loin"));
  ecrire_fichier(ailleurs + "/un.fse", "premier");
  ecrire_fichier(ailleurs + "/deux.fse", "second");
  ecrire_fichier(ailleurs + "/trois.fse", "troisieme");
  const std::string digest_un = sha256(ailleurs + "/un.fse");
  ASSERT_NO_FATAL_FAILURE(application.demarrer_et_attendre());
  EXPECT_EQ(application.demander_tcp("BACKUPFILE://Loin/un.fse"),
            "OK/" + application.chemin("Loin/un.fse") + kFin);
  EXPECT_EQ(sha256(application.chemin("Loinbak/un.fse")), digest_un);
  EXPECT_FALSE(fs::exists(ailleurs + "/un.fse"));

  const std::string reponse = application.demander_tcp("READBACKUPLISTFILES://Loin/*.fse");
  ASSERT_EQ(reponse.rfind("OK/", 0), 0u) << reponse.substr(0, 80);
  const std::string archive = application.chemin("recu.tar.gz");
  ecrire_fichier(archive, reponse.substr(3, reponse.size() - 3 - kFin.size()));
  std::vector<std::string> noms = membres(archive);
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"deux.fse", "trois.fse"}));
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("Loinbak/deux.fse"))), "second");
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("Loinbak/trois.fse"))),
            "troisieme");
  EXPECT_TRUE(fs::is_empty(ailleurs));
}

// A WRITELISTFILES archive (built by python3's tarfile) one of whose entries is named with a
// pattern character, in its file or its folder name, is refused whole as a ".." entry is:
// nothing of it is laid, every folder keeps its bytes. The same archive without it is laid.
TEST(VerbesFichiersPairs, writelistfiles_refuses_an_archive_with_a_pattern_in_an_entry_name) {
  Application application;
  fs::create_directory(application.chemin("FSE/d"));
  ecrire_fichier(application.chemin("FSE/File000000001.hif"), "[000000001]\r\nDate=1\r\n");
  ASSERT_NO_FATAL_FAILURE(application.demarrer_et_attendre());
  // The archive of the named members, each holding its own name, as tar.gz bytes.
  const auto archive = [&](const std::vector<std::string>& noms) {
    const std::string script =
        "import io, sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.USTAR_FORMAT) as t:\n"
        "  for n in sys.argv[2:]:\n"
        "    d = n.encode()\n"
        "    i = tarfile.TarInfo(n); i.size = len(d)\n"
        "    t.addfile(i, io.BytesIO(d))\n";
    const std::string fichier = application.chemin("envoi.tar.gz");
    std::string commande = "python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(fichier);
    for (const std::string& n : noms) commande += " " + entre_apostrophes(n);
    std::string messages;
    EXPECT_EQ(executer_commande(commande, &messages), 0) << messages;
    return thelvane::test::lire_fichier(fichier);
  };
  const std::vector<std::string> dossiers = {"FSE", "B2", "Interf", "Tables", "ThelvaneOSX.app"};
  std::map<std::string, Empreintes> avant;
  for (const std::string& d : dossiers) avant[d] = empreintes(application.chemin(d));
  for (const char* hostile :
       {"File*.hif", "[ab].par", "File00000000?.hif", "b].par", "d/File[1].hif"}) {
    SCOPED_TRACE(hostile);
    const std::string octets = archive({"bon.hif", hostile});
    EXPECT_EQ(application.demander_tcp("WRITELISTFILES://FSE/" + octets),
              "KO/Ecriture de fichier impossible" + kFin);
    for (const std::string& d : dossiers) EXPECT_EQ(empreintes(application.chemin(d)), avant[d]) << d;
  }
  const std::string octets = archive({"bon.hif", "d/File2.hif"});
  EXPECT_EQ(application.demander_tcp("WRITELISTFILES://FSE/" + octets),
            "OK/" + application.chemin("FSE") + "/*" + kFin);
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("FSE/bon.hif"))), "bon.hif");
  EXPECT_EQ(sortie_de("cat " + entre_apostrophes(application.chemin("FSE/d/File2.hif"))),
            "d/File2.hif");
}

}  // namespace
