#include "serveur_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>

#include "application_test.h"
#include "archives.h"
#include "boucle.h"
#include "chemins.h"
#include "commande.h"
#include "definition_commande.h"
#include "dossier_application.h"
#include "messages_postes.h"
#include "profils.h"
#include "retour.h"
#include "sockets_tcp.h"
#include "support_test.h"
#include "tar_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// A connected client of the server: sends requests, reads answers up to their terminator.
class Client : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Client(int port) : ClientBoucleLocale(port, 0ms, 20s) {}
  // The answer up to its terminator (included); what came when the peer closed otherwise.
  std::string reponse() { return recevoir(kFin); }
  std::string demander(const std::string& requete) {
    envoyer(requete + kFin);
    return reponse();
  }
};

std::string g_profil;
int32_t g_masquee = -1;

// The command run by the interaction: answers with its code and parameter.
void executant(int64_t fenetre, int32_t code) {
  g_masquee = ExecutionMasquee;
  const std::string texte = "code " + std::to_string(code) + " param " + szParam_KOB;
  KOB_Retour(fenetre, '0', texte.c_str(), g_profil.c_str());
}

class ServeurTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Commande_ReinitialiserPourTests();
    Messages_ReinitialiserPourTests();
    for (const char* d : {"Interf", "B2", "Brut", "Recu"}) fs::create_directory(dossier_ / d);
    g_profil = dossier_ / "ThelvaneOSX.ini";
    ecrire_fichier(g_profil, "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") +
                                 "\r\nFichiers=" + chemin("B2") + "\r\nBrut=" + chemin("Brut") +
                                 "/\r\nRecu=" + chemin("Recu") + "\r\n");
    Messages_DefinirGestionnaire(executant);
    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    Tcp_ServirPourTests(ecoute, 400, 1 << 20);
    port_ = Tcp_PortEcoute();
    Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
    ASSERT_EQ(LaunchThread(), 1);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Tcp_FermerServeur();
    Messages_DefinirGestionnaire(nullptr);
    Messages_ReinitialiserPourTests();
    Commande_ReinitialiserPourTests();
    Interact_en_cours = 0;
  }
  std::string chemin(const std::string& nom) const { return dossier_ / nom; }

  DossierTemporaire dossier_;
  int port_ = 0;
};

TEST_F(ServeurTcp, answers_the_link_verbs_and_refuses_unknown_requests) {
  Client client(port_);
  const std::string test = client.demander("TEST://x");
  EXPECT_EQ(test.rfind("OK/R\xE9ponse serveur ThelvaneOSX 1.75.2 depuis ", 0), 0u) << test;
  EXPECT_NE(test.find(" ( ISO8601 "), std::string::npos);
  EXPECT_EQ(test.substr(test.size() - 7), " )" + kFin);
  struct Cas {
    const char* requete;
    const char* reponse;
  };
  for (const Cas& c : {Cas{"ECHO://abc", "OK/abc"},
                       Cas{"ECHO://", "OK/"},
                       Cas{"exec://", "KO/Commande non reconnue"},
                       Cas{"EXECX://", "KO/Commande non reconnue"},
                       Cas{"ECHO abc", "KO/Syntaxe de la commande incorrecte"},
                       Cas{"READFILE://Fichiers", "KO/Syntaxe de la commande incorrecte"},
                       Cas{"WRITESTRING://x.par/S", "KO/Syntaxe de la commande incorrecte"},
                       Cas{"EXEC://", "OK/"},
                       Cas{"EXEC://3", "KO/EInteraction non reconnue"}}) {
    EXPECT_EQ(client.demander(c.requete), c.reponse + kFin) << c.requete;
  }
}

TEST_F(ServeurTcp, exec_runs_the_command_of_the_letter_and_answers_its_result) {
  Client client(port_);
  // 'b' is upper-cased into the letter B, the parameter with it.
  const std::string reponse = client.demander("EXEC://bparam");
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
  EXPECT_NE(reponse.find("param PARAM"), std::string::npos) << reponse;
  EXPECT_EQ(g_masquee, 0);
  Interact_en_cours = 0;
  EXPECT_EQ(client.demander("EXECHIDE://C").rfind("OK/", 0), 0u);
  EXPECT_EQ(g_masquee, 1);  // while the hidden command ran
  client.demander("ECHO://");  // the request handler has returned
  EXPECT_EQ(ExecutionMasquee, 0);
  // An interactive command running refuses a plain one with the letter of the active mode.
  Interact_en_cours = 1;
  ModeCommandeActif = 0x8001;
  EXPECT_EQ(client.demander("EXECHIDE://Bx"), "KO/EInteraction en cours (B)" + kFin);
}

TEST_F(ServeurTcp, string_verbs_write_and_read_profile_keys) {
  Client client(port_);
  EXPECT_EQ(client.demander("WRITESTRING://x.par/S/K/a/b"), "OK/a/b" + kFin);
  EXPECT_EQ(client.demander("READSTRING://x.par/S/K/suite"), "OK/a/b" + kFin);
  EXPECT_EQ(client.demander("READSTRING://x.par/S/absente"), "OK/" + kFin);
  EXPECT_EQ(client.demander("WRITEFILESTRING://Fichiers/y.par/S/K/"), "OK/" + kFin);
  EXPECT_EQ(client.demander("WRITEFILESTRING://Fichiers/y.par/S/V/12"), "OK/12" + kFin);
  EXPECT_EQ(client.demander("READFILESTRING://Fichiers/y.par/S/V"), "OK/12" + kFin);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(lire_fichier(chemin("B2/y.par")).find("V=12"), std::string::npos);
  EXPECT_NE(lire_fichier(chemin("Interf/x.par")).find("K=a/b"), std::string::npos);
}

TEST_F(ServeurTcp, string_verbs_never_return_a_scrambled_setting) {
  ecrire_fichier(chemin("Interf/z.par"), "[S]\nMotEnc2=brouille\nMot=clair\n");
  ecrire_fichier(chemin("B2/z.par"), "[S]\nMotEnc2=brouille\n");
  Client client(port_);
  EXPECT_EQ(client.demander("READSTRING://z.par/S/MotEnc2"), "OK/" + kFin);
  EXPECT_EQ(client.demander("READSTRING://z.par/S/Mot"), "OK/clair" + kFin);
  EXPECT_EQ(client.demander("READFILESTRING://Fichiers/z.par/S/MotEnc2"), "OK/" + kFin);
  // Whole profile files come without their scrambled lines.
  EXPECT_EQ(client.demander("READ://z.par/ignore"), "OK/[S]\nMot=clair\n" + kFin);
  EXPECT_EQ(client.demander("READFILE://Fichiers/z.par"), "OK/[S]\n" + kFin);
}

TEST_F(ServeurTcp, file_verbs_write_read_delete_rename_back_up_and_list) {
  Client client(port_);
  const std::string donnees("l1\r\nl2\0fin", 10);
  EXPECT_EQ(client.demander("WRITE://a.txt/" + donnees), "OK/" + chemin("Interf/a.txt") + kFin);
  EXPECT_EQ(lire_fichier(chemin("Interf/a.txt")), donnees);
  EXPECT_EQ(client.demander("READ://a.txt/ignore"), "OK/l1\r\nl2" + kFin);  // text: to the zero
  EXPECT_EQ(client.demander("WRITE://vide.txt/"), "OK/" + chemin("Interf/vide.txt") + kFin);
  EXPECT_EQ(fs::file_size(chemin("Interf/vide.txt")), 0u);

  EXPECT_EQ(client.demander("WRITEFILE://Fichiers/b.bin/" + donnees),
            "OK/" + chemin("B2/b.bin") + kFin);
  EXPECT_EQ(client.demander("READFILE://Fichiers/b.bin"), "OK/" + donnees + kFin);
  EXPECT_EQ(client.demander("DELETEFILE://Fichiers/b.bin"), "OK" + kFin);
  EXPECT_FALSE(fs::exists(chemin("B2/b.bin")));

  ecrire_fichier(chemin("Brut/c.fse"), "c");
  ecrire_fichier(chemin("Brut/d.fse"), "d");
  ecrire_fichier(chemin("Brut/d.fse~"), "copie");
  EXPECT_EQ(client.demander("RENAMEFILE://Brut/c.fse/e.fse"), "OK" + kFin);
  EXPECT_TRUE(fs::exists(chemin("Brut/e.fse")));
  EXPECT_EQ(client.demander("LISTFILE://Brut/*.fse"), "OK/d.fse\re.fse\r" + kFin);
  EXPECT_EQ(client.demander("LISTFILE://Brut/?.f*/x"), "OK/d.fse\re.fse\r" + kFin);
  EXPECT_EQ(client.demander("BACKUPFILE://Brut/e.fse"), "OK/" + chemin("Brut/e.fse") + kFin);
  EXPECT_EQ(lire_fichier(chemin("Brutbak/e.fse")), "c");
  EXPECT_FALSE(fs::exists(chemin("Brut/e.fse")));
}

TEST_F(ServeurTcp, every_failure_answers_its_ko_text) {
  Client client(port_);
  ecrire_fichier(chemin("B2/grand.bin"), std::string(2 << 20, 'x'));
  ecrire_fichier(chemin("Brut/d.fse"), "d");
  fs::create_directory(chemin("Brut/sous"));
  WritePrivateProfileString("R\xE9pertoires", "Perdu", chemin("Perdu").c_str(), g_profil.c_str());
  const std::string ouverture = "KO/Ouverture de fichier impossible" + kFin;
  const std::string longue(1100, 'n');
  struct Cas {
    std::string requete;
    std::string reponse;
  };
  for (const Cas& c : {
           Cas{"READ://absent.txt", ouverture},
           Cas{"READFILE://Fichiers/absent.bin", ouverture},
           Cas{"DELETEFILE://Fichiers/absent.bin", ouverture},
           Cas{"RENAMEFILE://Brut/absent/autre", ouverture},
           Cas{"BACKUPFILE://Brut/absent", ouverture},
           Cas{"RENAMEFILE://Inconnu/a/b", ouverture},  // no such raw directory: never "/"
           // Names that would leave their directory, or do not fit a path, are refused.
           Cas{"WRITE://../evade.txt/x", ouverture},
           Cas{"WRITEFILE://../B2/x.txt/x", ouverture},
           Cas{"READFILE://Fichiers/..", ouverture},
           Cas{"READFILESTRING://Fichiers/../ThelvaneOSX.ini/S/K", ouverture},
           Cas{"WRITE://" + longue + "/x", ouverture},
           Cas{"RENAMEFILE://Brut/d.fse/../d.fse", ouverture},
           // A file longer than the request buffer allows is refused, not cut.
           Cas{"READFILE://Fichiers/grand.bin", "KO/Erreur technique interne au serveur" + kFin},
           // A missing key names no directory at all (never "/"): refused. A directory that
           // cannot be opened lists nothing; the archive cannot be made in one that is missing.
           Cas{"LISTFILE://Inconnu/*", "KO/Acc\xE8s au r\xE9pertoire impossible" + kFin},
           Cas{"LISTFILE://Perdu/*", "OK/" + kFin},
           Cas{"READLISTFILES://Absent/*", "KO/Acc\xE8s au r\xE9pertoire impossible" + kFin},
           Cas{"READLISTFILES://Perdu/*", "KO/Acc\xE8s au r\xE9pertoire impossible" + kFin},
           // The new name is a folder: the old name is still there after the rename.
           Cas{"RENAMEFILE://Brut/d.fse/sous", "KO/Echec du rename" + kFin},
           Cas{"LISTFILE://Brut/*.zzz/x", "OK/" + kFin},  // nothing matches: an empty list
       }) {
    EXPECT_EQ(client.demander(c.requete), c.reponse) << c.requete.substr(0, 60);
  }
  EXPECT_FALSE(fs::exists(fs::path(dossier_.chemin()).parent_path() / "evade.txt"));
  EXPECT_FALSE(fs::exists(chemin("x.txt")));
  // A directory in place of the file to rename; a write into a folder that cannot be written.
  fs::create_directory(chemin("B2/dossier"));
  EXPECT_EQ(client.demander("DELETEFILE://Fichiers/dossier"), ouverture);
  ecrire_fichier(chemin("Recu/reste.txt"), "r");
  fs::permissions(chemin("Recu"), fs::perms::owner_read | fs::perms::owner_exec);
  if (access(chemin("Recu").c_str(), W_OK) != 0) {  // (root writes anyway)
    EXPECT_EQ(client.demander("WRITEFILE://Recu/x.txt/x"), ouverture);
    EXPECT_EQ(client.demander("DELETEFILE://Recu/reste.txt"), "KO/Echec du remove" + kFin);
  }
  fs::permissions(chemin("Recu"), fs::perms::owner_all);
}

// The packed files of a READLISTFILES answer, extracted into `dossier`.
std::vector<std::string> deballer(const std::string& reponse, const fs::path& dossier) {
  fs::create_directories(dossier);
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u);
  const std::string octets = reponse.substr(3, reponse.size() - 3 - kFin.size());
  std::vector<std::string> noms;
  if (octets.empty()) return noms;
  EXPECT_EQ(ArchiveTgz_Extraire(dossier.c_str(), "tmp", octets.data(),
                                static_cast<int64_t>(octets.size())),
            1);
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// Links, hard links and pipes in a working folder: every reading verb answers its failure at
// once (the pipe never holds the worker: ECHO is answered right after), and no write reaches
// the file outside.
TEST_F(ServeurTcp, links_hard_links_and_pipes_are_refused_and_never_hold_the_worker) {
  Client client(port_);
  DossierTemporaire dehors;
  const std::string secret = dehors / "secret.ini";
  ecrire_fichier(secret, "[S]\r\nK=SECRET\r\n");
  fs::create_symlink(secret, chemin("B2/lien.ini"));
  fs::create_hard_link(secret, chemin("B2/dur.ini"));
  fs::create_symlink(secret, chemin("Interf/lien.ini"));
  ASSERT_EQ(mkfifo(chemin("B2/tube.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(chemin("Interf/tube.txt").c_str(), 0644), 0);
  const std::string ouverture = "KO/Ouverture de fichier impossible" + kFin;
  for (const std::string requete :
       {"READFILE://Fichiers/lien.ini", "READFILE://Fichiers/dur.ini",
        "READFILE://Fichiers/tube.txt", "READ://tube.txt", "READ://lien.ini",
        "WRITEFILE://Fichiers/lien.ini/PWNED", "WRITEFILE://Fichiers/dur.ini/PWNED",
        "WRITEFILE://Fichiers/tube.txt/PWNED", "WRITE://lien.ini/PWNED",
        "READFILESTRING://Fichiers/dur.ini/S/K", "WRITEFILESTRING://Fichiers/dur.ini/S/K/PWNED",
        "READFILESTRING://Fichiers/tube.txt/S/K", "READSTRING://tube.txt/S/K"}) {
    EXPECT_EQ(client.demander(requete), ouverture) << requete;
    EXPECT_EQ(client.demander("ECHO://la"), "OK/la" + kFin) << requete;
  }
  // A listing packs none of them.
  for (const std::string motif : {"*", "tube.txt", "dur.ini"}) {
    const std::string reponse = client.demander("READLISTFILES://Fichiers/" + motif);
    EXPECT_EQ(reponse.find("SECRET"), std::string::npos);
    EXPECT_EQ(deballer(reponse, dossier_ / ("l" + std::to_string(motif.size()))),
              std::vector<std::string>{});
  }
  EXPECT_EQ(client.demander("ECHO://la"), "OK/la" + kFin);
  EXPECT_EQ(lire_fichier(secret), "[S]\r\nK=SECRET\r\n");
  EXPECT_TRUE(fs::is_symlink(chemin("B2/lien.ini")));
}

// A second thread swaps a working file for a link to a file outside, as fast as it can, while
// the peer reads and writes it: the outside file is never read nor written.
TEST_F(ServeurTcp, a_link_swapped_in_a_loop_never_reaches_the_outside_file) {
  Client client(port_);
  DossierTemporaire dehors;
  const std::string secret = dehors / "secret.ini";
  ecrire_fichier(secret, "SECRET");
  std::atomic<bool> fin{false};
  std::thread echangeur([&] {
    std::error_code e;
    while (!fin) {
      ecrire_fichier(chemin("B2/plain.tmp"), "DEDANS");
      fs::rename(chemin("B2/plain.tmp"), chemin("B2/p.ini"), e);
      fs::create_symlink(secret, chemin("B2/lien.tmp"), e);
      fs::rename(chemin("B2/lien.tmp"), chemin("B2/p.ini"), e);
      std::this_thread::yield();
    }
  });
  int lus = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string lu = client.demander("READFILE://Fichiers/p.ini");
    ASSERT_EQ(lu.find("SECRET"), std::string::npos) << "read " << i;
    if (lu.rfind("OK/DEDANS", 0) == 0) ++lus;
    client.demander("WRITEFILE://Fichiers/p.ini/PWNED");
    ASSERT_EQ(lire_fichier(secret), "SECRET") << "write " << i;
  }
  fin = true;
  echangeur.join();
  EXPECT_GT(lus, 0);
}

// A backup of the application folder would move the files the running application holds open
// to a folder outside it: the listing is answered, the single-file backup refused, nothing
// moves and nothing is made beside the application folder.
TEST_F(ServeurTcp, backups_of_the_application_folder_are_refused_and_move_nothing) {
  Client client(port_);
  ecrire_fichier(chemin("Analyse.txt"), "trace");
  ecrire_fichier(chemin("sortie.txt"), "sortie");
  const fs::path parent = fs::path(dossier_.chemin()).parent_path();
  std::vector<fs::path> avant;
  for (const auto& e : fs::directory_iterator(parent)) avant.push_back(e.path());
  // Packed as a listing packs them, and left where they are.
  const auto emballes = deballer(client.demander("READBACKUPLISTFILES://Fond/*.txt"),
                                 fs::path(dossier_.chemin()) / "B2" / "paquet");
  EXPECT_NE(std::find(emballes.begin(), emballes.end(), "sortie.txt"), emballes.end());
  client.demander("ECHO://");
  EXPECT_EQ(client.demander("BACKUPFILE://Fond/sortie.txt"),
            "KO/Ouverture de fichier impossible" + kFin);
  client.demander("ECHO://");
  EXPECT_EQ(lire_fichier(chemin("Analyse.txt")).rfind("trace", 0), 0u);  // the live trace
  EXPECT_EQ(lire_fichier(chemin("sortie.txt")), "sortie");
  EXPECT_TRUE(fs::exists(g_profil));
  // Other programs make their own folders beside it meanwhile: only names grown from the
  // application folder's own name would be a backup of it.
  const std::string nom = fs::path(dossier_.chemin()).filename().string();
  for (const auto& e : fs::directory_iterator(parent))
    if (e.path().filename().string().rfind(nom, 0) == 0) {
      EXPECT_TRUE(std::find(avant.begin(), avant.end(), e.path()) != avant.end()) << e.path();
    }
  EXPECT_FALSE(fs::exists(fs::path(dossier_.chemin() + "bak")));
}

TEST_F(ServeurTcp, list_files_round_trip_through_tar_gz_with_companions) {
  Client client(port_);
  // An archive made of three files, sent to the working directory of Recu.
  DossierTemporaire source;
  ecrire_fichier(source / "a.fse", "A");
  ecrire_fichier(source / "a.dre", "a-dre");
  ecrire_fichier(source / "b.fse", "B");
  ASSERT_EQ(ArchiveTgz_Ouvrir(source.chemin().c_str()), 1);
  for (const char* nom : {"a.fse", "a.dre", "b.fse"}) ASSERT_EQ(ArchiveTgz_AjouterFichier(nom), 1);
  const int64_t taille = ArchiveTgz_Compresser();
  ASSERT_GT(taille, 0);
  std::string archive(static_cast<std::size_t>(taille), '\0');
  ASSERT_EQ(ArchiveTgz_Lire(archive.data(), taille), 1);
  EXPECT_EQ(client.demander("WRITELISTFILES://Recu/" + archive),
            "OK/" + chemin("Recu") + "/*" + kFin);
  EXPECT_EQ(lire_fichier(chemin("Recu/a.dre")), "a-dre");

  using V = std::vector<std::string>;
  EXPECT_EQ(deballer(client.demander("READLISTFILES://Recu/*.fse"), dossier_ / "t1"),
            (V{"a.fse", "b.fse"}));
  // Each .fse only with its .dre; then every .fse with the .dre that exist.
  EXPECT_EQ(deballer(client.demander("READLISTFILES://Recu/*.fse/dre"), dossier_ / "t2"),
            (V{"a.dre", "a.fse"}));
  EXPECT_EQ(deballer(client.demander("READLISTFILES://Recu/*.fse//dre"), dossier_ / "t3"),
            (V{"a.dre", "a.fse", "b.fse"}));
  EXPECT_EQ(deballer(client.demander("READLISTFILES://Recu/*.zzz"), dossier_ / "t4"), V{});
  EXPECT_FALSE(fs::exists(chemin("Recu/targz.tmp")));

  // With the backup, only the files packed move, once the answer went out.
  EXPECT_EQ(deballer(client.demander("READBACKUPLISTFILES://Recu/*.fse/dre"), dossier_ / "t5"),
            (V{"a.dre", "a.fse"}));
  client.demander("ECHO://");  // the files move after the answer: once the next one is served
  EXPECT_TRUE(fs::exists(chemin("Recubak/a.fse")));
  EXPECT_TRUE(fs::exists(chemin("Recubak/a.dre")));
  EXPECT_TRUE(fs::exists(chemin("Recu/b.fse")));
  EXPECT_FALSE(fs::exists(chemin("Recubak/b.fse")));
}

TEST_F(ServeurTcp, refuses_hostile_archives_whole) {
  Client client(port_);
  using thelvane::test::entete_tar;
  using thelvane::test::entree_tar;
  const std::string fin_tar(2 * kTailleBlocTar, '\0');
  const std::string refus = "KO/Ecriture de fichier impossible" + kFin;
  for (const std::string& archive :
       {entree_tar("bon.txt", "x") + entree_tar("../evade.txt", "x") + fin_tar,
        entree_tar("/tmp/absolu.txt", "x") + fin_tar,
        entete_tar("lien", 0, '2', "/etc/passwd") + fin_tar,
        std::string("\x1f\x8b pas du gzip")}) {
    EXPECT_EQ(client.demander("WRITELISTFILES://Recu/" + archive), refus);
  }
  EXPECT_FALSE(fs::exists(chemin("Recu/bon.txt")));
  EXPECT_FALSE(fs::exists(chemin("evade.txt")));
  EXPECT_FALSE(fs::exists(chemin("Recu/lien")));
}

// A folder on another file system than the working folders (/dev/shm when it is one).
class DossierAutreSysteme {
 public:
  explicit DossierAutreSysteme(const std::string& voisin) {
    struct stat a {}, b {};
    std::string modele = "/dev/shm/thelvane-XXXXXX";
    if (::stat("/dev/shm", &a) != 0 || ::stat(voisin.c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        mkdtemp(modele.data()) == nullptr)
      return;
    chemin_ = modele;
  }
  ~DossierAutreSysteme() {
    std::error_code ec;
    if (!chemin_.empty()) fs::remove_all(chemin_, ec);
  }
  const std::string& chemin() const { return chemin_; }

 private:
  std::string chemin_;
};

TEST_F(ServeurTcp, a_backup_across_file_systems_removes_the_source_only_after_a_whole_copy) {
  DossierAutreSysteme ailleurs(dossier_.chemin());
  if (ailleurs.chemin().empty()) GTEST_SKIP() << "no second file system";
  // The folder Brut the practice set lies on the other file system (reached through a link of
  // its own), its backup directory Brutbak beside the link: the rename cannot move. The backup
  // directory itself is never a link.
  fs::remove(chemin("Brut"));
  fs::create_directory_symlink(ailleurs.chemin(), chemin("Brut"));
  ecrire_fichier(chemin("Brut/bon.fse"), "bon");
  ecrire_fichier(chemin("Brut/garde.fse"), "garde");
  fs::create_directories(chemin("Brutbak/garde.fse"));  // the copy cannot take its place
  Client client(port_);
  EXPECT_EQ(client.demander("BACKUPFILE://Brut/bon.fse"), "OK/" + chemin("Brut/bon.fse") + kFin);
  EXPECT_EQ(lire_fichier(chemin("Brutbak/bon.fse")), "bon");
  EXPECT_FALSE(fs::exists(ailleurs.chemin() + "/bon.fse"));
  EXPECT_EQ(client.demander("BACKUPFILE://Brut/garde.fse"),
            "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_EQ(lire_fichier(chemin("Brut/garde.fse")), "garde");
}

TEST_F(ServeurTcp, writelistfiles_answers_the_write_failure_when_an_entry_is_not_written) {
  Client client(port_);
  const std::string fin_tar(2 * kTailleBlocTar, '\0');
  // The folder of the second entry does not exist in the working directory.
  const std::string archive = thelvane::test::entree_tar("bon.txt", "x") +
                              thelvane::test::entree_tar("manque/a.txt", "y") + fin_tar;
  EXPECT_EQ(client.demander("WRITELISTFILES://Recu/" + archive),
            "KO/Ecriture de fichier impossible" + kFin);
  EXPECT_EQ(lire_fichier(chemin("Recu/bon.txt")), "x");
  EXPECT_FALSE(fs::exists(chemin("Recu/manque")));
}

TEST_F(ServeurTcp, drops_a_peer_that_never_ends_its_request_and_serves_the_next) {
  Client lent(port_);
  lent.envoyer("ECHO://jamais fini");
  // The request stalls past its deadline: the client is dropped...
  EXPECT_EQ(lent.reponse(), "");
  EXPECT_TRUE(lent.ferme());
  // ...and so is one that overflows the size cap; the worker is free for the next client.
  Client gros(port_);
  gros.envoyer_tant_que_possible("ECHO://" + std::string((1 << 20) + 10, 'x'));
  EXPECT_EQ(gros.reponse(), "");
  EXPECT_TRUE(gros.ferme());
  Client suivant(port_);
  EXPECT_EQ(suivant.demander("ECHO://ok"), "OK/ok" + kFin);
}

// A client whose source address is chosen (any 127.x.y.z address is the loopback).
int connecter_depuis(const char* source, const char* adresse, int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, adresse, &a.sin_addr);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

std::string demander_sur(int s, const std::string& requete) {
  const std::string octets = requete + kFin;
  EXPECT_EQ(send(s, octets.data(), octets.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(octets.size()));
  std::string texte;
  char morceau[256];
  while (texte.size() < 5 || texte.compare(texte.size() - 5, 5, kFin) != 0) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = recv(s, morceau, sizeof morceau, 0);
    if (n <= 0) break;
    texte.append(morceau, static_cast<std::size_t>(n));
  }
  return texte;
}

TEST_F(ServeurTcp, another_bind_address_admits_only_the_listed_peers) {
  ArreterBoucle();
  Tcp_FermerServeur();
  WritePrivateProfileString("Param\xE8tres", "Serveur_TCP", "O", g_profil.c_str());
  WritePrivateProfileString("Param\xE8tres", "Serveur_port", "0", g_profil.c_str());
  WritePrivateProfileString("Param\xE8tres", "Serveur_adresse", "127.0.0.2", g_profil.c_str());
  WritePrivateProfileString("Param\xE8tres", "Serveur_clients", "127.0.0.9; 127.0.0.3",
                            g_profil.c_str());
  ASSERT_GE(Tcp_OuvrirServeur(g_profil.c_str()), 0);
  const int port = Tcp_PortEcoute();
  ASSERT_EQ(LaunchThread(), 1);
  const int admis = connecter_depuis("127.0.0.3", "127.0.0.2", port);
  EXPECT_EQ(demander_sur(admis, "ECHO://admis"), "OK/admis" + kFin);
  close(admis);
  const int refuse = connecter_depuis("127.0.0.4", "127.0.0.2", port);
  EXPECT_EQ(demander_sur(refuse, "ECHO://refuse"), "");
  close(refuse);
}

TEST(MessageTermine, cuts_the_terminator_of_a_whole_message_only) {
  char texte[] = "ECHO://a\r\n.\r\n";
  int32_t longueur = 13;
  EXPECT_EQ(MessageTermine(texte, &longueur), 1);
  EXPECT_EQ(longueur, 8);
  EXPECT_STREQ(texte, "ECHO://a");
  char court[] = ".\r\n";
  longueur = 3;
  EXPECT_EQ(MessageTermine(court, &longueur), 0);
  EXPECT_EQ(longueur, 3);
  char partiel[] = "ECHO://a\r\n.\r";
  longueur = 12;
  EXPECT_EQ(MessageTermine(partiel, &longueur), 0);
}

// Where the first request of the bytes received ends: at a terminator that ends them, or at one
// followed by the head of another request; a terminator followed by anything else is data. The
// bytes searched as they come, from where the last search stopped, give at each step the end a
// search of them all gives.
TEST(FinRequete, a_request_ends_at_its_terminator_the_next_request_after_it) {
  struct Cas {
    const char* nom;
    std::string recu;
    int32_t fin;  // 0: none whole yet
  };
  const Cas cas[] = {
      {"one request", "ECHO://a\r\n.\r\n", 13},
      {"not ended", "ECHO://a\r\n.\r", 0},
      {"two requests", "WRITE://p.par/x\r\n.\r\nWRITE://q.par/y\r\n.\r\n", 20},
      {"the next one begun", "ECHO://a\r\n.\r\nEC", 0},
      {"the next one's head whole", "ECHO://a\r\n.\r\nECHO:/", 0},
      {"a terminator in a file's bytes", "WRITE://p/a\r\n.\r\nb c\r\n.\r\n", 24},
      {"a terminator then digits", "WRITE://p/a\r\n.\r\n12://x\r\n.\r\n", 27},
      {"a terminator then a word without its separator", "WRITE://p/a\r\n.\r\nabc/d", 0},
      // No verb: the text of a file, where a line "." may come before a line of a link.
      {"a lower-case verb after it", "ECHO://a\r\n.\r\necho://b\r\n.\r\n", 26},
      {"a link after it", "WRITE://p/a\r\n.\r\nhttps://x\r\n.\r\n", 30},
      {"a name that is no verb after it", "WRITE://p/a\r\n.\r\nFTP://x\r\n.\r\n", 28},
      {"the reader peer after it", "ECHO://a\r\n.\r\nREADER://b\r\n.\r\n", 13},
      {"a verb's start after it", "ECHO://a\r\n.\r\nREADBACK", 0},
      {"a terminator then 33 letters", "W://\r\n.\r\n" + std::string(33, 'A') + "://\r\n.\r\n",
       static_cast<int32_t>(9 + 33 + 3 + 5)},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    int32_t examine = 0;
    EXPECT_EQ(Tcp_FinRequete(c.recu.data(), static_cast<int32_t>(c.recu.size()), &examine), c.fin);
    examine = 0;
    for (std::size_t n = 1; n <= c.recu.size(); ++n) {
      int32_t depuis_zero = 0;
      const int32_t attendue =
          Tcp_FinRequete(c.recu.data(), static_cast<int32_t>(n), &depuis_zero);
      ASSERT_EQ(Tcp_FinRequete(c.recu.data(), static_cast<int32_t>(n), &examine), attendue) << n;
      if (attendue != 0) break;
    }
  }
}

// The verbs that carry a file may fill the server's size cap; the others hold a name, a key or a
// parameter, and are bounded far below it.
TEST(FinRequete, only_the_verbs_that_carry_a_file_may_fill_the_size_cap) {
  const uint64_t cap = 256u << 20;
  for (const char* debut : {"WRITE://", "WRITEFILE://", "WRITELISTFILES://"})
    EXPECT_EQ(Tcp_TailleMaxRequete(debut, static_cast<int32_t>(std::strlen(debut)), cap), cap)
        << debut;
  for (const char* debut : {"ECHO://", "EXEC://", "READ://", "WRITESTRING://", "APIKW://"})
    EXPECT_EQ(Tcp_TailleMaxRequete(debut, static_cast<int32_t>(std::strlen(debut)), cap),
              kTcpTailleRequeteCourte)
        << debut;
  const std::string sans_verbe(40, 'x');
  EXPECT_EQ(Tcp_TailleMaxRequete(sans_verbe.data(), 40, cap), kTcpTailleRequeteCourte);
  EXPECT_EQ(Tcp_TailleMaxRequete("WRI", 3, cap), cap);  // not known yet
}

}  // namespace
