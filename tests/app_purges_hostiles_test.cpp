// End to end: the purges, the clean-up and the compaction of the running application, attacked
// and killed from outside. A peer over TCP, or a file laid in a working folder, gives an index a
// name that holds pattern characters; a back-up folder or a scan is a link to somewhere else;
// the application is killed (a debugger's breakpoint between two of the compaction's writes)
// and run again. What the folders hold is compared by sha256 before and after, the dated
// archives are read back with python3's tarfile, and a host's compaction letters are answered.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// Every regular file below `dossier` (links not followed) by its relative path, with its digest;
// a link is listed with the place it names.
using Empreintes = std::map<std::string, std::string>;
Empreintes empreintes(const std::string& dossier) {
  Empreintes r;
  if (!fs::exists(fs::symlink_status(dossier))) return r;
  for (const auto& e : fs::recursive_directory_iterator(dossier)) {
    const std::string nom = fs::relative(e.path(), dossier).string();
    if (e.is_symlink()) r[nom] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) r[nom] = sha256(e.path());
  }
  return r;
}

// Without the history cache and its validity mark, which the purges keep up to date.
Empreintes sans_cache(Empreintes f) {
  f.erase("cache");
  f.erase("cacheval");
  return f;
}

// The members of the tar archives of a folder in each archive's order, "<archive> <member>
// <sha256>", read by python3's tarfile.
std::vector<std::string> membres_archives(const std::string& dossier) {
  const std::string script =
      "import sys, glob, tarfile, hashlib, os\n"
      "for a in sorted(glob.glob(os.path.join(sys.argv[1], '*.tar'))):\n"
      "  with tarfile.open(a) as t:\n"
      "    for m in t.getmembers():\n"
      "      print(os.path.basename(a), m.name, "
      "hashlib.sha256(t.extractfile(m).read()).hexdigest() if m.isfile() else m.type)\n";
  std::string sortie;
  executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(dossier) +
                        " 2>&1",
                    &sortie);
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    if (fin > debut) lignes.push_back(sortie.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

std::string aujourdhui() {
  std::string sortie;
  executer_commande("date +%Y%m%d", &sortie);
  return sortie.substr(0, 8);
}

// An index a peer could write: a finished entry of 1998 under the section "*", for every kind
// (invoice parts, lots and attachments).
const std::string kIndexHostile =
    "[*]\r\nRegroupFSE=1\r\nEnvoiFSE=199801010000\r\nErreurFSE=0\r\nEnvoi=199801010000\r\n"
    "Erreur=0\r\nDate=199801010000\r\n";

// A finished invoice of 1998 (long due) and an invoice of today, sent and answered (not due).
std::string cles_facture(const std::string& date) {
  return "RegroupFSE=1\r\nEnvoiFSE=" + date + "\r\nErreurFSE=0\r\nDate=" + date + "\r\n";
}

class PurgesHostiles : public ::testing::Test {
 protected:
  PurgesHostiles()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Impressions", "PJ",
                  "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void TearDown() override {
    arreter();
    // The back-up folder of the application folder (attachments kept there) lies beside it.
    std::error_code ignore;
    fs::remove_all(dossier_.racine().chemin() + "bak", ignore);
  }

  // The profile: the TCP server, the working folders (the attachments in the application folder
  // when `pj` is false), a retention of 30 days, and `autres` lines of [Paramètres].
  void profil(bool pj = true, const std::string& autres = "") {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n" +
        autres + "[R\xE9pertoires]\r\nSimulateur=" + chemin("Simulateur") + "\r\nFSE=" +
        chemin("FSE") + "\r\nLots=" + chemin("Lots") + "\r\nFichiers=" + chemin("B2") +
        "\r\nARL=" + chemin("ARL") + "\r\nInterface=" + chemin("Interf") + "\r\nImpressions=" +
        chemin("Impressions") + "\r\n" + (pj ? "PJ=" + chemin("PJ") + "\r\n" : "") +
        "[KORUM-Orbile]\r\nGarder_pendant=30\r\n[PS]\r\nIdentifiant=12345678\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
  }
  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }

  // An invoice's index and files in `dossier`.
  void facture(const std::string& dossier, const std::string& id, const std::string& cles) {
    const std::string radical = chemin(dossier) + "/File" + id;
    ecrire_fichier(radical + ".hif", "[" + id + "]\r\n" + cles);
    ecrire_fichier(radical + ".fse", "FSE " + id + std::string(700, 'f'));
    ecrire_fichier(radical + ".kob", "KOB " + id);
    ecrire_fichier(radical + ".kob.bak", "KOB ancien " + id);
  }
  // A lot's index and file in `dossier`.
  void lot(const std::string& dossier, const std::string& numero, const std::string& date) {
    const std::string radical = chemin(dossier) + "/File0" + numero;
    ecrire_fichier(radical + ".hil", "[" + numero + "]\r\nEnvoi=" + date + "\r\nErreur=0\r\nDate=" +
                                         date + "\r\n");
    ecrire_fichier(radical + ".lot", "LOT " + numero + std::string(900, 'l'));
  }

  void demarrer(const std::string& dialogues = "") {
    d_ = dialogues.empty() ? thelvane::test::demarrer_application(dossier_)
                           : thelvane::test::demarrer_avec_dialogues(dossier_, dialogues);
    ASSERT_GT(d_.pid, 0) << d_.echec;
    thelvane::test::ClientBoucleLocale attente(port_, 30s, 1s);
  }
  void arreter() {
    if (d_.pid > 0) thelvane::test::arreter_application(d_.pid);
    if (d_.entree >= 0) ::close(d_.entree);
    d_ = {};
  }
  // Types `code` on the input and waits for the command's end in the program's output.
  void taper(const std::string& code) {
    const std::size_t avant = contenu_ou_vide(sortie()).size();
    ecrire_ligne(code);
    ASSERT_TRUE(attendre_fin(code, avant)) << code << "\n" << contenu_ou_vide(sortie()).substr(avant);
  }
  void ecrire_ligne(const std::string& code) {
    const std::string texte = code + "\n";
    ASSERT_EQ(::write(d_.entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
  }
  bool fini(const std::string& code, std::size_t avant) const {
    return contenu_ou_vide(sortie()).find(">> KOB_Command fin : id=" + code, avant) !=
           std::string::npos;
  }
  bool attendre_fin(const std::string& code, std::size_t avant) const {
    for (int i = 0; i < 1200 && !fini(code, avant); ++i) std::this_thread::sleep_for(50ms);
    return fini(code, avant);
  }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    return hote.demander(requete);
  }
  std::string sortie() const { return chemin("sortie.txt"); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage d_;
};

// The file verbs take a peer's names literally: a name holding "*", "?", "[" or "]" is refused
// by every verb, nothing is written, read, renamed or deleted through it.
TEST_F(PurgesHostiles, the_file_verbs_refuse_names_that_hold_pattern_characters) {
  profil(false);
  facture("FSE", "000000001", cles_facture(aujourdhui() + "0000"));
  // A literal file of that name already there (laid by hand): no verb reaches it either.
  ecrire_fichier(chemin("FSE/File*.hif"), kIndexHostile);
  ASSERT_NO_FATAL_FAILURE(demarrer());
  const Empreintes fse = empreintes(chemin("FSE"));
  const Empreintes interface = empreintes(chemin("Interf"));
  for (const std::string& requete :
       {"WRITEFILE://Fond/*.his/" + kIndexHostile, "WRITEFILE://FSE/File*.hif/" + kIndexHostile,
        std::string("WRITEFILE://FSE/File00000000?.hif/x"), std::string("WRITEFILE://FSE/[F]ile.hif/x"),
        std::string("WRITEFILE://FSE/File].hif/x"), std::string("WRITE://*.par/x"),
        std::string("WRITEFILESTRING://FSE/File*.hif/*/Date/199801010000"),
        std::string("WRITESTRING://*.par/S/K/v"), std::string("READFILE://FSE/File*.hif"),
        std::string("READFILESTRING://FSE/File*.hif/*/Date"), std::string("DELETEFILE://FSE/File*.hif"),
        std::string("RENAMEFILE://FSE/File000000001.hif/File*.hif"),
        std::string("RENAMEFILE://FSE/File*.hif/File000000002.hif"),
        std::string("BACKUPFILE://FSE/File*.hif")}) {
    SCOPED_TRACE(requete.substr(0, 60));
    const std::string reponse = demander(requete);
    EXPECT_EQ(reponse.rfind("KO/", 0), 0u) << reponse;
  }
  EXPECT_EQ(empreintes(chemin("FSE")), fse);
  EXPECT_EQ(empreintes(chemin("Interf")), interface);
  EXPECT_FALSE(fs::exists(chemin("*.his")));
  EXPECT_TRUE(empreintes(chemin("FSEbak")).empty());
  // A literal name still goes through.
  EXPECT_EQ(demander("WRITEFILE://FSE/note.txt/x").rfind("OK/", 0), 0u);
}

// An index whose name holds "*" already in a working folder (written before the servers refused
// it, or laid by hand) is purged by its exact name: the attachments' purge (608, no card) with the
// attachments in the application folder, the invoices' purge (103) and the clean-up of the
// back-up folder (108) move or delete that index alone. Every other file of the folders is as it
// was: the application's bundle, profile and folders, the unsent invoices, the back-up invoices
// not yet due.
TEST_F(PurgesHostiles, an_index_named_with_a_pattern_is_purged_alone) {
  const std::string jour = aujourdhui() + "0000";
  struct Cas {
    const char* nom;
    const char* index;        // the hostile index, relative to the application folder
    const char* commande;     // typed on the input
    const char* sauvegarde;   // where the index may go; empty: deleted
  };
  for (const Cas& c : {Cas{"attachments in the application folder", "*.his", "608", "../"},
                       Cas{"invoices", "FSE/File*.hif", "103", "FSEbak/"},
                       Cas{"back-up invoices", "FSEbak/File*.hif", "108", ""}}) {
    SCOPED_TRACE(c.nom);
    fs::remove_all(chemin("FSE"));
    fs::remove_all(chemin("FSEbak"));
    fs::create_directories(chemin("FSEbak"));
    fs::create_directories(chemin("FSE"));
    profil(false);
    // Unsent invoices, an invoice sent today, back-up invoices not yet due.
    facture("FSE", "000000001", "RegroupFSE=1\r\nDate=199801010000\r\n");
    facture("FSE", "000000002", cles_facture(jour));
    facture("FSEbak", "000000003", cles_facture(jour));
    facture("FSEbak", "000000004", cles_facture(jour));
    ecrire_fichier(chemin(c.index), kIndexHostile);
    ASSERT_NO_FATAL_FAILURE(demarrer());
    std::map<std::string, Empreintes> avant;
    for (const char* d : {"FSE", "FSEbak", "Lots", "B2", "ARL", "Interf", "Tables",
                          "ThelvaneOSX.app", "Simulateur"})
      avant[d] = sans_cache(empreintes(chemin(d)));
    ASSERT_NO_FATAL_FAILURE(taper(c.commande));
    arreter();

    const fs::path index(c.index);
    const std::string nom = index.filename().string();
    const std::string dossier_index = index.parent_path().string();
    const std::string sauvegarde = c.sauvegarde;
    const std::string bak = sauvegarde == "../" ? dossier_.racine().chemin() + "bak"
                                                : chemin(sauvegarde.substr(0, 6));
    // The index alone left its folder, for the back-up folder (with its bytes) or for good.
    EXPECT_FALSE(fs::exists(chemin(c.index)));
    if (!dossier_index.empty()) avant[dossier_index].erase(nom);
    if (!sauvegarde.empty()) {
      EXPECT_EQ(contenu_ou_vide(bak + "/" + nom), kIndexHostile);
      if (sauvegarde == "FSEbak/") avant["FSEbak"][nom] = sha256(bak + "/" + nom);
    }
    for (const auto& [d, empreinte] : avant) {
      SCOPED_TRACE(d);
      EXPECT_EQ(sans_cache(empreintes(chemin(d))), empreinte);
    }
    EXPECT_NE(contenu_ou_vide(chemin("ThelvaneOSX.ini")).find("Serveur_TCP=O"), std::string::npos);
    if (sauvegarde == "../") {
      EXPECT_EQ(sans_cache(empreintes(bak)), (Empreintes{{nom, sha256(bak + "/" + nom)}}));
      fs::remove_all(bak);
    }
  }
}

// A back-up folder that is a link to another folder is refused, not followed: the clean-up (108)
// deletes nothing there and the purge (103) moves nothing there; the invoices stay in their
// working folder. A scan that is a link to another file is not printed by the paper circuit
// (609) into the prints folder, where every peer can read it; the scan beside it is.
TEST_F(PurgesHostiles, links_in_place_of_a_backup_folder_or_a_scan_are_not_followed) {
  thelvane::test::DossierTemporaire dehors;
  const std::string vieux = "199801010000";
  const auto poser_dehors = [&] {
    fs::remove_all(dehors.chemin());
    fs::create_directories(dehors.chemin());
    for (const char* id : {"000000011", "000000012"}) {
      ecrire_fichier(dehors / (std::string("File") + id + ".hif"),
                     "[" + std::string(id) + "]\r\n" + cles_facture(vieux));
      ecrire_fichier(dehors / (std::string("File") + id + ".fse"), "dehors");
    }
    ecrire_fichier(dehors / "secret.pdf", "%PDF-1.4 secret\n%%EOF\n");
  };
  profil();
  facture("FSE", "000000001", cles_facture(vieux));
  poser_dehors();
  fs::create_directory_symlink(dehors.chemin(), chemin("FSEbak"));
  for (const char* commande : {"108", "103"}) {
    SCOPED_TRACE(commande);
    const Empreintes ailleurs = empreintes(dehors.chemin());
    const Empreintes fse = sans_cache(empreintes(chemin("FSE")));
    ASSERT_NO_FATAL_FAILURE(demarrer());
    ASSERT_NO_FATAL_FAILURE(taper(commande));
    arreter();
    EXPECT_EQ(empreintes(dehors.chemin()), ailleurs);
    EXPECT_EQ(sans_cache(empreintes(chemin("FSE"))), fse);
    EXPECT_TRUE(fs::is_symlink(chemin("FSEbak")));
  }

  // The paper circuit, once the host has read the CPS card and the question is answered "Oui".
  thelvane::test::ecrire_cas_carte_ps(dossier_);
  const std::string regroup = "7511234500001123";
  fs::create_symlink(dehors / "secret.pdf", chemin("PJ/P-000000031.pdf"));
  ecrire_fichier(chemin("PJ/P-000000031.his"),
                 "[000000031]\r\nRegroupFSE=" + regroup + "\r\nDate=20241202093000\r\n");
  ecrire_fichier(chemin("PJ/P-000000032.pdf"), "%PDF-1.4 scan 32\n%%EOF\n");
  ecrire_fichier(chemin("PJ/P-000000032.his"),
                 "[000000032]\r\nRegroupFSE=" + regroup + "\r\nDate=20241202093000\r\n");
  ASSERT_NO_FATAL_FAILURE(demarrer());
  const std::string p = demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  ASSERT_NO_FATAL_FAILURE(taper("609"));
  arreter();
  EXPECT_EQ(empreintes(chemin("Impressions")),
            (Empreintes{{"P-000000032.pdf", sha256(chemin("PJ/P-000000032.pdf"))}}))
      << contenu_ou_vide(sortie());
  EXPECT_TRUE(fs::is_symlink(chemin("PJ/P-000000031.pdf")));
}

// A host's compaction letters (HC for the invoices, IC for the lots) are answered without the
// compaction's question, which nobody would answer: the archives are made and the host gets the
// history's letter. From the menu, the same compaction still asks.
TEST_F(PurgesHostiles, a_hosts_compaction_is_answered_without_a_question) {
  profil();
  fs::create_directories(chemin("FSEbak"));
  fs::create_directories(chemin("Lotsbak"));
  facture("FSEbak", "000000001", cles_facture("199801010000"));
  lot("Lotsbak", "001", "199801010000");
  // An unanswered question would wait for this long, then be refused.
  ASSERT_NO_FATAL_FAILURE(demarrer("Personne|Echap\n"));
  for (const auto& [lettres, reponse, dossier, archive] :
       {std::tuple{"HC", "OK/H", "FSEbak", "Fact19980101.tar"},
        std::tuple{"IC", "OK/I", "Lotsbak", "Lot19980101.tar"}}) {
    SCOPED_TRACE(lettres);
    const std::string r = demander(std::string("EXEC://") + lettres);
    EXPECT_EQ(r.rfind(reponse, 0), 0u) << r;
    EXPECT_TRUE(fs::exists(chemin(std::string(dossier) + "/" + archive)))
        << contenu_ou_vide(sortie());
  }
  const std::string s = contenu_ou_vide(sortie());
  EXPECT_EQ(s.find("Rassembler et inclure"), std::string::npos) << s;
  EXPECT_EQ(s.find("Confirmer l'action"), std::string::npos) << s;
  ASSERT_NO_FATAL_FAILURE(taper("9108"));
  EXPECT_NE(contenu_ou_vide(sortie()).find("Rassembler et inclure"), std::string::npos);
}

// A debugger attached to the running application: it stops the worker at the compaction's
// writes (each entry appended to an archive, each file deleted) and, at the stop numbered
// `arret`, kills the application (SIGKILL). Answers whether it killed, false when the command ran
// to its end first.
class Debogueur {
 public:
  Debogueur(pid_t pid, int arret, const std::string& dossier) : journal_(dossier + "/gdb.txt") {
    const std::string script = dossier + "/gdb.cmd";
    std::string texte = "set pagination off\nset confirm off\nset $reste = " +
                        std::to_string(arret) + "\n";
    int n = 1;
    for (const char* point : {"thelvane::runtime::tar_ajouter_contenu", "unlinkat"}) {
      texte += std::string("break ") + point + "\ncommands " + std::to_string(n++) +
               "\nsilent\nif $reste == 0\necho TUE\\n\nkill\nquit\nend\nset $reste = $reste - 1\n"
               "continue\nend\n";
    }
    texte += "echo PRET\\n\ncontinue\ndetach\nquit\n";
    ecrire_fichier(script, texte);
    // A journal left by an earlier debugger must not be taken for this one's.
    ::unlink(journal_.c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string cible = std::to_string(pid);
      const int sortie = ::open(journal_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(sortie, 1);
      ::dup2(sortie, 2);
      ::execlp("gdb", "gdb", "-q", "-nx", "-batch", "-p", cible.c_str(), "-x", script.c_str(),
               nullptr);
      ::_exit(127);
    }
  }
  ~Debogueur() { terminer(); }
  // Whether the debugger has put its breakpoints in and let the program run.
  bool pret() const {
    for (int i = 0; i < 1200; ++i) {
      if (contenu_ou_vide(journal_).find("PRET") != std::string::npos) return true;
      int statut = 0;
      if (::waitpid(pid_, &statut, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool a_tue() const { return contenu_ou_vide(journal_).find("TUE") != std::string::npos; }
  // Ends the debugger: interrupted while the program runs, it detaches and leaves it running.
  void terminer() {
    if (pid_ <= 0) return;
    int statut = 0;
    if (::waitpid(pid_, &statut, WNOHANG) == 0) {
      ::kill(pid_, SIGINT);
      for (int i = 0; i < 600 && ::waitpid(pid_, &statut, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    }
    pid_ = -1;
  }
  std::string journal() const { return contenu_ou_vide(journal_); }
  bool termine() const {
    int statut = 0;
    return ::waitpid(pid_, &statut, WNOHANG) == pid_;
  }

 private:
  std::string journal_;
  pid_t pid_ = -1;
};

// The compaction killed at each of its writes in turn (9108 on the back-up invoices, 8108 on the
// back-up lots), then run again from the menu: the archives hold each file once, in the order
// of a run never killed, and the back-up folders hold what that run leaves.
TEST_F(PurgesHostiles, a_compaction_killed_at_any_write_and_run_again_gives_the_unkilled_files) {
  std::string gdb_present;
  if (executer_commande("command -v gdb 2>&1", &gdb_present) != 0 || gdb_present.empty())
    GTEST_SKIP() << "gdb is needed to stop the application between two writes";
  profil(true, "Compactage=O\r\n");
  for (const auto& [code, bak] : {std::pair{"9108", "FSEbak"}, std::pair{"8108", "Lotsbak"}}) {
    SCOPED_TRACE(code);
    const std::string dossier = chemin(bak);
    const auto poser = [&] {
      fs::remove_all(dossier);
      fs::create_directories(dossier);
      if (std::string(bak) == "FSEbak") {
        facture(bak, "000000001", cles_facture("199801010000"));
        facture(bak, "000000002", cles_facture("199802020000"));
        facture(bak, "000000003", cles_facture("199801010000"));
      } else {
        lot(bak, "001", "199801010000");
        lot(bak, "002", "199802020000");
      }
    };
    // The run never killed.
    poser();
    ASSERT_NO_FATAL_FAILURE(demarrer());
    ASSERT_NO_FATAL_FAILURE(taper(code));
    arreter();
    const std::vector<std::string> membres = membres_archives(dossier);
    ASSERT_FALSE(membres.empty());
    const auto noms = [](const std::string& d) {
      std::vector<std::string> n;
      for (const auto& e : fs::directory_iterator(d)) n.push_back(e.path().filename().string());
      std::sort(n.begin(), n.end());
      std::erase_if(n, [](const std::string& x) { return x == "cache" || x == "cacheval"; });
      return n;
    };
    const std::vector<std::string> restants = noms(dossier);

    int tues = 0;
    for (int arret = 0; arret < 200; ++arret) {
      SCOPED_TRACE("stop " + std::to_string(arret));
      poser();
      ASSERT_NO_FATAL_FAILURE(demarrer());
      bool tue = false;
      {
        Debogueur gdb(d_.pid, arret, dossier_.racine().chemin());
        ASSERT_TRUE(gdb.pret()) << gdb.journal();
        const std::size_t avant = contenu_ou_vide(sortie()).size();
        ASSERT_NO_FATAL_FAILURE(ecrire_ligne(code));
        for (int i = 0; i < 2400 && !fini(code, avant) && !gdb.termine(); ++i)
          std::this_thread::sleep_for(50ms);
        tue = gdb.a_tue() || (gdb.termine() && gdb.journal().find("TUE") != std::string::npos);
        if (!tue) {
          ASSERT_TRUE(fini(code, avant)) << gdb.journal();
          // The command has ended: the program, still under the debugger, is no longer needed.
          ::kill(d_.pid, SIGKILL);
          ::waitpid(d_.pid, nullptr, 0);
          ::close(d_.entree);
          d_ = {};
        }
        gdb.terminer();
      }
      if (!tue) {
        // Every write had its stop: the last run was not killed.
        EXPECT_EQ(membres_archives(dossier), membres);
        break;
      }
      int statut = 0;
      ::waitpid(d_.pid, &statut, 0);
      EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL) << statut;
      ::close(d_.entree);
      d_ = {};
      ++tues;
      // Run again, as the user would.
      ASSERT_NO_FATAL_FAILURE(demarrer());
      ASSERT_NO_FATAL_FAILURE(taper(code));
      arreter();
      EXPECT_EQ(membres_archives(dossier), membres);
      EXPECT_EQ(noms(dossier), restants);
      if (HasFailure()) break;
    }
    // A stop at every append and every deletion: more than the files archived.
    EXPECT_GT(tues, static_cast<int>(membres.size()));
  }
}

}  // namespace
