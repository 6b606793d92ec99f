// End to end: the headless application with both local servers on, tried from outside the
// process: idle and slow clients, links planted in the working folders, requests aimed at the
// application's own files, kills in the middle of profile writes, a full disk and a file-size
// limit.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "serveurs_locaux_essai.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::ClientBoucleLocale;
using thelvane::test::lire_fichier;

// Each test writes a profile into a temporary folder, starts the application on it, talks to it
// over loopback sockets, then checks both the answers and the files left on disk. The profile has
// to be complete before the launch, since it gives the process its ports and folders. Tests that
// need one run use the Application class; those that kill, relaunch or limit the process drive
// DossierApplication and its pid themselves. The helpers in between supply slow clients, folder
// listings and unpacked archives. kFin ends the TCP answers compared here and is added by hand to
// the requests sent with envoyer.
const std::string kFin = "\r\n.\r\n";

// Only the "Fichiers" folder is a parameter, so that a test can move it to another disk while
// "Interface" stays on Interf. One delay serves both servers. MotEnc2 holds a marker word that the
// main profile test looks for in the answers.
std::string profil_deux_serveurs(const thelvane::test::DossierApplication& dossier, int web,
                                 int tcp, const std::string& fichiers, int delai_s = 30) {
  // Accented letters are written as single bytes. A hex escape takes in every hex digit that
  // follows, so a literal must be split when the next letter is between a and f; "t" and "p" need
  // no split.
  return "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
         "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(web) + "\r\n"
         "Web_serveur_delai=" + std::to_string(delai_s) + "\r\nServeur_TCP=O\r\nServeur_port=" +
         std::to_string(tcp) + "\r\nServeur_delai=" + std::to_string(delai_s) +
         "\r\nMotEnc2=brouille\r\n"
         "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") + "\r\nFichiers=" +
         fichiers + "\r\nPages=" + dossier.chemin("Pages") + "\r\n";
}

// Both servers on, long request deadlines (only the loop's fairness can make these tests pass).
class Application : public thelvane::test::ApplicationEnService {
 public:
  // No process runs yet after construction: a test can still plant files and links before it calls
  // demarrer().
  explicit Application(int delai_s = 30)
      : ApplicationEnService({"Interf", "B2", "Pages", "dehors"}),
        tcp_(thelvane::test::port_libre()) {
    // Done in the body because the text needs port() from the base and tcp_, which both exist only
    // by now.
    dossier().profil(profil_deux_serveurs(dossier(), port(), tcp_, chemin("B2"), delai_s));
  }
  int tcp() const { return tcp_; }
  // One connection per call, closed on return. The request is passed without kFin, unlike those
  // given to envoyer.
  std::string demander_tcp(const std::string& requete,
                           std::chrono::milliseconds delai = 30s) const {
    ClientBoucleLocale hote(tcp_, 30s, delai);
    return hote.demander(requete);
  }
  std::string demander_web(const std::string& requete,
                           std::chrono::milliseconds delai = 30s) const {
    ClientBoucleLocale client(port(), 30s, delai);
    client.envoyer(requete);
    return client.recevoir();
  }

 private:
  int tcp_;
};

// A client connected without waiting (the listen queue may be full for a moment).
int connecter_sans_attendre(int port) {
  // The caller owns the descriptor and closes it. SOCK_CLOEXEC keeps it out of the programs this
  // process executes, which would otherwise hold the connection open after that close.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a non-blocking socket connect usually returns -1 while the handshake is still going on, so
  // its result settles nothing here; callers poll for POLLOUT instead.
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s;
}

// A client that sends the bytes of a request one a second and never ends it.
class ClientLent {
 public:
  ClientLent(int port, std::string octets) {
    // The socket is set before the thread starts, since the thread reads socket_ without a lock.
    socket_ = connecter_sans_attendre(port);
    fil_ = std::thread([this, octets] {
      for (std::size_t i = 0; !arret_ && i < octets.size(); ++i) {
        pollfd p{socket_, POLLOUT, 0};
        poll(&p, 1, 1000);
        // Without MSG_NOSIGNAL, a server that had closed the connection would end the whole test
        // program with SIGPIPE.
        send(socket_, &octets[i], 1, MSG_NOSIGNAL);
        envoyes_ = i + 1;
        // The one-second pause is cut into ten steps, so that the destructor waits for about a
        // tenth of a second of it and not for the whole.
        for (int n = 0; n < 10 && !arret_; ++n) std::this_thread::sleep_for(100ms);
      }
    });
  }
  // Waits until the client has sent `n` bytes of its request (it is then in its middle).
  void attendre_octets(std::size_t n) const {
    // The wait gives up after 30 seconds and returns without reporting it.
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         envoyes_ < n && std::chrono::steady_clock::now() < fin;)
      std::this_thread::sleep_for(10ms);
  }
  ~ClientLent() {
    // Flag, join, then close: closing first would leave the thread sending on a descriptor number
    // that could already belong to another file.
    arret_ = true;
    fil_.join();
    close(socket_);
  }

 private:
  int socket_ = -1;
  std::atomic<bool> arret_{false};
  std::atomic<std::size_t> envoyes_{0};
  std::thread fil_;
};

TEST(FautesExterieures, idle_and_slow_clients_never_hold_a_request_of_either_server) {
  // The 1,000 idle sockets come close to a usual soft limit of 1,024 descriptors. The limit is
  // raised before the launch because a child process inherits it; where the hard limit is under
  // 4,096 it stays as it was.
  rlimit limite{};
  getrlimit(RLIMIT_NOFILE, &limite);
  if (limite.rlim_cur < 4096 && limite.rlim_max >= 4096) {
    limite.rlim_cur = 4096;
    setrlimit(RLIMIT_NOFILE, &limite);
  }
  // Request deadlines of an hour: a server held by a slow client until its deadline would not
  // answer the others within their half-minute wait.
  Application application(3600);
  application.demarrer();
  // rfind with position 0 looks only at the start of the text, so a result of 0 means "begins
  // with". The exchange shows that the server answers before the idle connections arrive.
  ASSERT_EQ(application.demander_tcp("ECHO://pret").rfind("OK/pret", 0), 0u);
  // 1,000 connections that never send a byte, half on each server.
  std::vector<int> inactifs;
  for (int i = 0; i < 500; ++i) {
    inactifs.push_back(connecter_sans_attendre(application.tcp()));
    inactifs.push_back(connecter_sans_attendre(application.port()));
  }
  // Writable means that the handshake is over. Each wait ends as soon as its own socket is ready,
  // so 30 seconds is a ceiling and not the usual cost.
  for (int s : inactifs) {
    pollfd p{s, POLLOUT, 0};
    poll(&p, 1, 30000);
  }
  // A finished handshake may still sit in the kernel's listen queue; the pause gives the
  // application time to accept these connections.
  std::this_thread::sleep_for(500ms);
  struct Cas {
    const char* nom;
    bool tcp;
    std::string requete;
    std::string debut;
  };
  // Only the beginning of each answer is compared, as the text after it is not fixed here. The TCP
  // requests end with kFin, the web one with its empty line.
  const Cas cas[] = {
      {"TEST", true, "TEST://" + kFin, "OK/R\xE9ponse serveur ThelvaneOSX "},
      {"EXEC", true, "EXEC://" + kFin, "OK/"},
      {"GET", false, "GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A byte-a-second client on each server, in the middle of its request.
    ClientLent lent_tcp(application.tcp(), "ECHO://jamais fini");
    // The request stops inside its Host header and has no empty line, so the server cannot take it
    // as complete.
    ClientLent lent_web(application.port(), "GET /jamais HTTP/1.1\r\nHost: loc");
    // Two bytes, not one: the second leaves about a second after the first, so the server has met
    // a request that started and then paused.
    lent_tcp.attendre_octets(2);
    lent_web.attendre_octets(2);
    ClientBoucleLocale client(c.tcp ? application.tcp() : application.port(), 5s, 30s);
    client.envoyer(c.requete);
    // Each protocol has its own last bytes to wait for: kFin on TCP, the closing html tag on the
    // web.
    const std::string reponse = c.tcp ? client.recevoir(kFin) : client.recevoir("</html>");
    EXPECT_EQ(reponse.substr(0, c.debut.size()), c.debut) << reponse;
  }
  // Dropping all the idle connections at once must not upset the servers either, hence one more
  // request to each.
  for (int s : inactifs) close(s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(application.demander_tcp("ECHO://encore"), "OK/encore" + kFin);
  EXPECT_EQ(application.demander_web("GET /x HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
}

// Lists a folder's names.
std::set<std::string> noms(const std::string& dossier) {
  // A sorted set makes the comparison independent of the order in which the folder is read. Links
  // are listed under their own names, not their targets'.
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dossier)) n.insert(e.path().filename().string());
  return n;
}

// Runs `tar -tzf` over gzip bytes (by an argument vector) and answers the names.
std::string noms_archive(const std::string& chemin_tgz, bool contenu) {
  int tube[2];
  // Without a pipe the answer is empty, the same as when tar fails, since its exit status is not
  // looked at.
  if (pipe(tube) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tube[1], 1);
    close(tube[0]);
    const char* const arguments[] = {"tar", contenu ? "-xzOf" : "-tzf", chemin_tgz.c_str(),
                                     nullptr};
    // No shell is involved, so the path needs no quoting. With `contenu` tar writes the files'
    // contents to the pipe, otherwise their names.
    execvp("tar", const_cast<char* const*>(arguments));
    // _exit leaves at once: a plain exit would flush the buffers and run the exit handlers copied
    // from the test program.
    _exit(127);
  }
  // The parent has to give up its writing end, or the read loop would never see the end of the
  // pipe.
  close(tube[1]);
  std::string sortie;
  char bloc[4096];
  for (ssize_t n; (n = read(tube[0], bloc, sizeof bloc)) > 0;)
    sortie.append(bloc, static_cast<std::size_t>(n));
  close(tube[0]);
  // Waiting comes after reading: tar would block on a full pipe while its parent waited for it to
  // end.
  waitpid(pid, nullptr, 0);
  return sortie;
}

// The archive of a READLISTFILES answer: its names, or its whole text.
std::string archive_de(const std::string& reponse, bool contenu) {
  // An answer that cannot hold an archive comes back whole behind a "?", so that a failed check
  // prints it.
  if (reponse.rfind("OK/", 0) != 0 || reponse.size() < 3 + kFin.size()) return "?" + reponse;
  const thelvane::test::DossierTemporaire ailleurs;
  const std::string tgz = ailleurs / "reponse.tgz";
  // The 3 bytes of "OK/" and the 5 of kFin are cut off: an answer of 108 bytes gives an archive of
  // 100. The temporary folder lasts until tar has read the file.
  thelvane::test::ecrire_fichier(tgz, reponse.substr(3, reponse.size() - 3 - kFin.size()));
  return noms_archive(tgz, contenu);
}

TEST(FautesExterieures, links_planted_in_the_folders_never_lead_a_verb_out_of_them) {
  Application application;
  const std::string dehors = application.chemin("dehors");
  thelvane::test::ecrire_fichier(dehors + "/secret.par", "[S]\r\nK=SECRET\r\n");
  // Links of every kind, in each folder a verb names.
  for (const std::string d : {"Interf", "B2"}) {
    const std::string dossier = application.chemin(d);
    // Four ways out of the folder: an absolute target, a relative one, a missing one and a
    // directory. Writing through the link to the missing file would create it in "dehors", which
    // the last listing would show.
    fs::create_symlink(dehors + "/secret.par", dossier + "/absolu.par");
    fs::create_symlink("../dehors/secret.par", dossier + "/relatif.par");
    fs::create_symlink(dehors + "/absent.par", dossier + "/pendant.par");
    fs::create_directory_symlink(dehors, dossier + "/sous");
  }
  fs::create_symlink(dehors + "/secret.par", application.chemin("Pages/page.htm"));
  application.demarrer();
  // The same words for all three links, so the answer does not tell a missing target from an
  // existing one.
  const std::string ko = "KO/Ouverture de fichier impossible" + kFin;
  for (const std::string lien : {"absolu.par", "relatif.par", "pendant.par"}) {
    SCOPED_TRACE(lien);
    struct Cas {
      std::string requete;
      std::string reponse;  // empty: only that the answer never carries the secret
    };
    const Cas cas[] = {
        {"READ://" + lien, ko},
        {"READFILE://Fichiers/" + lien, ko},
        {"READSTRING://" + lien + "/S/K", ko},
        {"READFILESTRING://Fichiers/" + lien + "/S/K", ko},
        {"WRITE://" + lien + "/x", ko},
        {"WRITEFILE://Fichiers/" + lien + "/x", ko},
        {"WRITESTRING://" + lien + "/S/K/v", ko},
        {"WRITEFILESTRING://Fichiers/" + lien + "/S/K/v", ko},
        {"DELETEFILE://Fichiers/" + lien, ko},
        {"RENAMEFILE://Fichiers/" + lien + "/autre.par", ko},
        {"RENAMEFILE://Fichiers/x.par/" + lien, ko},
        {"BACKUPFILE://Fichiers/" + lien, ko},
        {"LISTFILE://Fichiers/*", ""},
        {"READLISTFILES://Fichiers/*", ""},
        {"READBACKUPLISTFILES://Fichiers/*", ""},
    };
    // Written anew for each link, because the backup list moves the file away. The rename from
    // x.par onto the link needs a real source, or its refusal could come from the missing file.
    thelvane::test::ecrire_fichier(application.chemin("B2/x.par"), "[S]\r\nK=x\r\n");
    for (const Cas& c : cas) {
      SCOPED_TRACE(c.requete);
      const std::string reponse = application.demander_tcp(c.requete);
      if (!c.reponse.empty()) {
        EXPECT_EQ(reponse, c.reponse);
      }
      EXPECT_EQ(reponse.find(lien), std::string::npos) << reponse;
      // "LISTFILES" with its S picks the two verbs that answer an archive, not LISTFILE. The
      // archive is compressed, so looking for the secret in the raw answer would prove nothing; it
      // is unpacked first.
      if (c.requete.find("LISTFILES") != std::string::npos) {
        const std::string archive = archive_de(reponse, true);
        EXPECT_EQ(archive.find("SECRET"), std::string::npos) << archive;
      }
    }
    struct CasWeb {
      std::string requete;
    };
    const auto& soap = thelvane::test::requete_soap;
    const CasWeb web[] = {
        {soap("KOB_Read", {{"szFlux", lien}})},
        {soap("KOB_ReadFile", {{"szDir", "Fichiers"}, {"szFile", lien}})},
        {soap("KOB_ReadFileString",
              {{"szDir", "Fichiers"}, {"szFile", lien}, {"szSection", "S"}, {"szEntry", "K"}})},
        {soap("KOB_WriteFile", {{"szDir", "Fichiers"}, {"szFile", lien}, {"szContent", "x"}})},
        {soap("KOB_WriteFileString", {{"szDir", "Fichiers"}, {"szFile", lien},
                                      {"szSection", "S"}, {"szEntry", "K"}, {"szContent", "v"}})},
        {soap("KOB_DeleteFile", {{"szDir", "Fichiers"}, {"szFile", lien}})},
        {soap("KOB_ListFile", {{"szDir", "Fichiers"}, {"szFile", "*"}})},
        {"GET /read?Flux=" + lien + " HTTP/1.1\r\n\r\n"},
        {"GET /read?Dir=Fichiers&Flux=" + lien + " HTTP/1.1\r\n\r\n"},
        {"GET /read?Flux=" + lien + "&Obj=S&Key=K HTTP/1.1\r\n\r\n"},
        {"GET /readbinary?Dir=Fichiers&Flux=" + lien + " HTTP/1.1\r\n\r\n"},
        {"GET /write?Flux=" + lien + "&Obj=S&Key=K&Val=v HTTP/1.1\r\n\r\n"},
        {"POST /writebinary?Dir=Fichiers&Flux=" + lien +
         " HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"},
        {"GET /delete?Dir=Fichiers&Flux=" + lien + " HTTP/1.1\r\n\r\n"},
        {"GET /list?Dir=Fichiers&Flux=* HTTP/1.1\r\n\r\n"},
        {"GET /page.htm HTTP/1.1\r\n\r\n"},
    };
    // The same requests reach a plain file of the folder (the backup above moved it away).
    thelvane::test::ecrire_fichier(application.chemin("B2/x.par"), "[S]\r\nK=x\r\n");
    // These two reads have to succeed: if the server refused everything, the checks below would
    // pass without testing the links.
    EXPECT_NE(application.demander_web(soap("KOB_ReadFile", {{"szDir", "Fichiers"}, {"szFile", "x.par"}}))
                  .find("K=x"),
              std::string::npos);
    EXPECT_NE(application.demander_web("GET /read?Dir=Fichiers&Flux=x.par HTTP/1.1\r\n\r\n")
                  .find("K=x"),
              std::string::npos);
    for (const CasWeb& c : web) {
      SCOPED_TRACE(c.requete);
      const std::string reponse = application.demander_web(c.requete);
      // No fixed web answer is expected, only that it holds neither the secret nor the link's
      // name; an error page repeating the requested name would fail.
      EXPECT_EQ(reponse.find("SECRET"), std::string::npos) << reponse;
      EXPECT_EQ(reponse.find(lien), std::string::npos) << reponse;
    }
  }
  // A directory link never carries an archive entry out of the folder.
  thelvane::test::ecrire_fichier(application.chemin("B2/sous_f"), "entree");
  const std::string tgz = application.chemin("entree.tgz");
  {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string b2 = application.chemin("B2");
      // The transform stores the plain file sous_f under the name sous/f. As B2/sous is a link to
      // "dehors", an extraction that followed it would create dehors/f.
      const char* const arguments[] = {"tar", "-czf", tgz.c_str(), "-C", b2.c_str(),
                                       "--transform=s,sous_f,sous/f,", "sous_f", nullptr};
      execvp("tar", const_cast<char* const*>(arguments));
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
  }
  const std::string archive = lire_fichier(tgz);
  // With an empty archive, the refusal expected next would say nothing about the link.
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(application.demander_tcp("WRITELISTFILES://Fichiers/" + archive).rfind("KO/", 0), 0u);
  // Nothing outside was read, written, moved or removed.
  EXPECT_EQ(noms(dehors), (std::set<std::string>{"secret.par"}));
  EXPECT_EQ(lire_fichier(dehors + "/secret.par"), "[S]\r\nK=SECRET\r\n");
}

TEST(FautesExterieures, file_verbs_never_take_the_main_profile_and_no_answer_carries_a_scrambled_value) {
  Application application;
  application.demarrer();
  const std::string profil = application.chemin("ThelvaneOSX.ini");
  ASSERT_EQ(application.demander_tcp("ECHO://pret"), "OK/pret" + kFin);
  // Taken once the server answers, so that anything start-up writes to the profile is already in
  // the text compared at the end.
  const std::string avant = lire_fichier(profil);
  // The marker has to be in the file, otherwise its absence from the answers would prove nothing.
  ASSERT_NE(avant.find("MotEnc2=brouille"), std::string::npos);
  // "Fond" is the folder that holds the application's own profile.
  const char* const requetes[] = {
      "READBACKUPLISTFILES://Fond/*.ini", "READBACKUPLISTFILES://Fond/*",
      "BACKUPFILE://Fond/ThelvaneOSX.ini", "DELETEFILE://Fond/ThelvaneOSX.ini",
      "RENAMEFILE://Fond/ThelvaneOSX.ini/autre.ini", "WRITEFILE://Fond/ThelvaneOSX.ini/x",
      "READLISTFILES://Fond/*.ini", "READFILE://Fond/ThelvaneOSX.ini",
      "READFILESTRING://Fond/ThelvaneOSX.ini/Param\xE8tres/MotEnc2",
  };
  for (const char* requete : requetes) {
    SCOPED_TRACE(requete);
    const std::string reponse = application.demander_tcp(requete);
    EXPECT_EQ(reponse.find("brouille"), std::string::npos);
    if (std::string(requete).find("LISTFILES") != std::string::npos) {
      const std::string texte = archive_de(reponse, true);
      // The profile may be listed and its ordinary keys read, here Serveur_TCP, but the scrambled
      // value has to be left out.
      EXPECT_NE(texte.find("Serveur_TCP=O"), std::string::npos) << texte;
      EXPECT_EQ(texte.find("brouille"), std::string::npos) << texte;
    }
    // Checked after each request and fatal: once the file is moved or deleted, the remaining
    // requests would no longer test anything.
    ASSERT_TRUE(fs::exists(profil));
  }
  const char* const web[] = {
      "GET /delete?Dir=Fond&Flux=ThelvaneOSX.ini HTTP/1.1\r\n\r\n",
      "GET /rename?Dir=Fond&Flux=ThelvaneOSX.ini&Obj=autre.ini HTTP/1.1\r\n\r\n",
      "POST /writebinary?Dir=Fond&Flux=ThelvaneOSX.ini HTTP/1.1\r\nContent-Length: 1\r\n\r\nx",
      "GET /read?Dir=Fond&Flux=ThelvaneOSX.ini HTTP/1.1\r\n\r\n",
  };
  for (const char* requete : web) {
    SCOPED_TRACE(requete);
    EXPECT_EQ(application.demander_web(requete).find("brouille"), std::string::npos);
  }
  EXPECT_EQ(lire_fichier(profil), avant);
  EXPECT_EQ(application.demander_tcp("ECHO://encore"), "OK/encore" + kFin);
}

// The keys of a profile text as "key=value" lines.
bool contient_ligne(const std::string& texte, const std::string& ligne) {
  // The line counts when a line end follows it or when it is the very end of the text; the size
  // test keeps the subtraction from wrapping on a shorter text. A match could start in mid-line,
  // but each key here has a single K, at its front, so K1_1 is not found inside another key.
  return texte.find(ligne + "\r\n") != std::string::npos ||
         (texte.size() >= ligne.size() && texte.compare(texte.size() - ligne.size(), ligne.size(), ligne) == 0);
}

TEST(FautesExterieures, a_profile_write_answered_ok_survives_a_kill_and_a_full_disk_answers_ko) {
  thelvane::test::DossierApplication dossier({"Interf", "B2", "Pages", "dehors"});
  const int web = thelvane::test::port_libre();
  const int tcp = thelvane::test::port_libre();
  dossier.profil(profil_deux_serveurs(dossier, web, tcp, dossier.chemin("B2")));
  std::vector<std::string> confirmees;
  // Each round starts again on the files the previous kill left, with the same ports: 6 rounds of
  // 20 writes give the 120 keys expected below.
  for (int tour = 0; tour < 6; ++tour) {
    const pid_t pid = thelvane::test::lancer_application(dossier);
    {
      ClientBoucleLocale hote(tcp, 30s, 30s);
      for (int i = 0; i < 20; ++i) {
        std::string cle = std::to_string(tour) + "_" + std::to_string(i);
        cle.insert(cle.begin(), 'K');
        // Even numbers go to Interf/k.par and odd ones to B2/k.par, so both folders are being
        // written when the kill comes.
        const std::string verbe = i % 2 == 0 ? "WRITESTRING://k.par/S/" + cle + "/v"
                                             : "WRITEFILESTRING://Fichiers/k.par/S/" + cle + "/v";
        hote.envoyer(verbe + kFin);
        if (hote.recevoir(kFin) == "OK/v" + kFin) confirmees.push_back(cle);
      }
      // SIGKILL cannot be caught: nothing can be flushed on the way out, so what was answered OK
      // must already be in the files.
      kill(pid, SIGKILL);
    }
    // Once reaped, the process has released its listening ports for the next launch.
    waitpid(pid, nullptr, 0);
  }
  ASSERT_EQ(confirmees.size(), 120u);
  const std::string interface = lire_fichier(dossier.chemin("Interf/k.par"));
  const std::string fichiers = lire_fichier(dossier.chemin("B2/k.par"));
  for (const std::string& cle : confirmees) {
    EXPECT_TRUE(contient_ligne(interface, cle + "=v") || contient_ligne(fichiers, cle + "=v"))
        << cle;
  }

  // A full disk: the folder of the files is a small tmpfs, filled up.
  const std::string plein = dossier.chemin("plein");
  fs::create_directory(plein);
  // Mounting needs privileges. Without them only the full disk part is skipped; the checks on the
  // kills have already run.
  if (mount("tmpfs", plein.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Demonter {
    std::string chemin;
    // Runs on every way out, a failed ASSERT included, and before `dossier` is destroyed, as it
    // was declared later. MNT_DETACH works even if a file in there is still open.
    ~Demonter() { umount2(chemin.c_str(), MNT_DETACH); }
  } demonter{plein};
  thelvane::test::ecrire_fichier(plein + "/k.par", "[S]\r\nA=1\r\n");
  thelvane::test::ecrire_fichier(plein + "/l.par", "[S]\r\nB=2\r\n");
  {
    const int f = open((plein + "/remplissage").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string bloc(4096, 'x');
    // Whole blocks until one fails, then single bytes, so that no room is left at the end of the
    // last block.
    while (write(f, bloc.data(), bloc.size()) > 0) {
    }
    while (write(f, bloc.data(), 1) > 0) {
    }
    close(f);
  }
  dossier.profil(profil_deux_serveurs(dossier, web, tcp, plein));
  const pid_t pid = thelvane::test::lancer_application(dossier);
  {
    ClientBoucleLocale hote(tcp, 30s, 30s);
    // 8,192 bytes is more than the unused end of a single 4,096-byte page, so the new value cannot
    // fit in what k.par already occupies.
    hote.envoyer("WRITEFILESTRING://Fichiers/k.par/S/C/" + std::string(8192, 'v') + kFin);
    EXPECT_EQ(hote.recevoir(kFin).rfind("KO/", 0), 0u);
    hote.envoyer("READLISTFILES://Fichiers/*.par" + kFin);
    EXPECT_EQ(hote.recevoir(kFin).rfind("KO/", 0), 0u);
  }
  thelvane::test::arreter_application(pid);
  // A refused write must leave the old content whole, neither emptied nor cut.
  EXPECT_EQ(lire_fichier(plein + "/k.par"), "[S]\r\nA=1\r\n");
}

// The names of a folder that the project's temporary pattern matches.
std::vector<std::string> temporaires(const std::string& dossier) {
  std::vector<std::string> t;
  for (const auto& e : fs::directory_iterator(dossier)) {
    const std::string nom = e.path().filename().string();
    // A leading dot, a name of at least one character, ".thv~" and six more characters: 13 at the
    // least. ".a.par.thv~Xy12Ab" has 17, and ".thv~" stands at position 6. ".notes.backup" is long
    // enough with 13, but holds "otes." at position 2 and is no match.
    if ((nom.size() > 12 && nom[0] == '.' && nom.compare(nom.size() - 11, 5, ".thv~") == 0) ||
        nom == "targz.tmp")
      t.push_back(nom);
  }
  return t;
}

TEST(FautesExterieures, a_file_size_limit_fails_the_write_and_stale_temporaries_go_at_start_up) {
  thelvane::test::DossierApplication dossier({"Interf", "B2", "Pages", "dehors"});
  const int web = thelvane::test::port_libre();
  const int tcp = thelvane::test::port_libre();
  dossier.profil(profil_deux_serveurs(dossier, web, tcp, dossier.chemin("B2")));
  // Left by a killed process some time ago, in each folder the application rewrites in.
  const std::vector<std::string> abandonnes = {
      dossier.chemin("B2/.a.par.thv~Xy12Ab"), dossier.chemin("Interf/.b.xml.thv~0a9ZzQ"),
      dossier.chemin(".ThelvaneOSX.ini.thv~qWeRtY"), dossier.chemin("B2/targz.tmp")};
  for (const std::string& chemin : abandonnes) {
    thelvane::test::ecrire_fichier(chemin, "moitie");
    // The file is new but its clock says a minute ago, which makes it look abandoned without a
    // wait.
    utimbuf vieux{time(nullptr) - 60, time(nullptr) - 60};
    utime(chemin.c_str(), &vieux);
  }
  // A user's own dotted files, old as well, are no temporaries whatever their last characters.
  const std::vector<std::string> gardes = {
      dossier.chemin("B2/.garde.txt"), dossier.chemin("B2/.notes.backup"),
      dossier.chemin("Interf/.agenda.txt.copie1"), dossier.chemin(".rapport.pdf.ancien")};
  for (const std::string& chemin : gardes) {
    thelvane::test::ecrire_fichier(chemin, "pas un temporaire");
    utimbuf vieux{time(nullptr) - 60, time(nullptr) - 60};
    utime(chemin.c_str(), &vieux);
  }
  // Kills in the middle of large writes leave their own temporary files behind.
  for (int tour = 0; tour < 5; ++tour) {
    const pid_t pid = thelvane::test::lancer_application(dossier);
    {
      ClientBoucleLocale hote(tcp, 30s, 30s);
      hote.envoyer("ECHO://pret" + kFin);
      // The application must be serving before the large write is sent, or the kill would only hit
      // its start-up.
      ASSERT_EQ(hote.recevoir(kFin), "OK/pret" + kFin);
      hote.envoyer("WRITEFILE://Fichiers/tue" + std::to_string(tour) + ".bin/" +
                   std::string(900 * 1024, 't') + kFin);
      // Waits of 0, 10, 20, 30 and 40 ms make the kill fall at different moments of the 900 KB
      // write.
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * tour));
      kill(pid, SIGKILL);
    }
    waitpid(pid, nullptr, 0);
  }
  // Stale once no writer could still be at work on them: their clocks are set back a minute
  // rather than waited on.
  for (const std::string& sous : {std::string("B2"), std::string("Interf"), std::string("")}) {
    const std::string d = dossier.chemin(sous);
    for (const std::string& nom : temporaires(d)) {
      const std::string chemin = d + "/" + nom;
      utimbuf vieux{time(nullptr) - 60, time(nullptr) - 60};
      utime(chemin.c_str(), &vieux);
    }
  }
  // The process runs under a 256 KB file-size limit.
  rlimit avant{};
  getrlimit(RLIMIT_FSIZE, &avant);
  // Only the soft limit is lowered. The hard one stays, which lets the test raise its own limit
  // again just after the launch; the child keeps the low one it inherited.
  rlimit limite = avant;
  limite.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const pid_t pid = thelvane::test::lancer_application(dossier);
  setrlimit(RLIMIT_FSIZE, &avant);
  {
    ClientBoucleLocale hote(tcp, 30s, 30s);
    // 512 KB is twice the limit, so the write has to fail on the way.
    hote.envoyer("WRITEFILE://Fichiers/gros.bin/" + std::string(512 * 1024, 'g') + kFin);
    EXPECT_EQ(hote.recevoir(kFin), "KO/Ecriture de fichier impossible" + kFin);
  }
  // Going past the limit raises SIGXFSZ, which ends a process by default. With WNOHANG, a result
  // of 0 means that the child is still running.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the process ended";
  {
    ClientBoucleLocale hote(tcp, 30s, 30s);
    hote.envoyer("ECHO://vivant" + kFin);
    EXPECT_EQ(hote.recevoir(kFin), "OK/vivant" + kFin);
    // A fresh temporary file (another write in progress) is never listed.
    thelvane::test::ecrire_fichier(dossier.chemin("B2/.c.par.thv~AbCdEf"), "en cours");
    hote.envoyer("LISTFILE://Fichiers/*" + kFin);
    const std::string liste = hote.recevoir(kFin);
    EXPECT_EQ(liste.find(".c.par"), std::string::npos) << liste;
    EXPECT_NE(liste.find(".garde.txt"), std::string::npos) << liste;
  }
  thelvane::test::arreter_application(pid);
  for (const std::string& chemin : abandonnes) EXPECT_FALSE(fs::exists(chemin)) << chemin;
  for (const std::string& chemin : gardes) EXPECT_TRUE(fs::exists(chemin)) << chemin;
  EXPECT_FALSE(fs::exists(dossier.chemin("B2/gros.bin")));
  const std::vector<std::string> restes = temporaires(dossier.chemin("B2"));
  // What the kills and the failed write left is gone as well; only the fresh file remains, since
  // at start-up it did not exist yet.
  EXPECT_EQ(restes, std::vector<std::string>{".c.par.thv~AbCdEf"});
}

TEST(FautesExterieures, a_host_name_address_is_resolved_and_an_unusable_one_reported) {
  // Two addresses that work and two that do not: the "invalid" domain is reserved and does not
  // resolve, and the last one has a port that is no number.
  for (const std::string adresse : {"localhost", "localhost:8080", "nulle.part.invalid", "h:x"}) {
    SCOPED_TRACE(adresse);
    thelvane::test::DossierApplication dossier({"Interf", "B2", "Pages", "dehors"});
    const int web = thelvane::test::port_libre();
    dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_Web=O\r\n"
                   "Web_serveur_port=" + std::to_string(web) + "\r\nWeb_serveur_adresse=" +
                   adresse + "\r\n[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                   "\r\n[Terminal]\r\nAnalyse=O\r\n");
    const pid_t pid = thelvane::test::lancer_application(dossier);
    const bool utilisable = adresse.starts_with("localhost");
    if (utilisable) {
      // The client calls the port of Web_serveur_port in both cases, so the 8080 in the second
      // address must not replace it.
      ClientBoucleLocale client(web, 30s, 30s);
      client.envoyer("GET /x HTTP/1.1\r\n\r\n");
      EXPECT_EQ(client.recevoir().rfind("HTTP/1.1 200 OK", 0), 0u);
    } else {
      std::string sortie;
      // Up to 30 seconds for the launch message: an unusable address must be reported without
      // keeping the application from starting.
      for (int i = 0; i < 300 && sortie.find("App launched") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        sortie = lire_fichier(dossier.chemin("sortie.txt"));
      }
      EXPECT_NE(sortie.find("Web_serveur_adresse"), std::string::npos) << sortie;
    }
    thelvane::test::arreter_application(pid);
    // Read after the stop, when the process can no longer add to it.
    const std::string analyse = lire_fichier(dossier.chemin("Analyse.txt"));
    if (!utilisable) {
      EXPECT_NE(analyse.find("Web_serveur_adresse"), std::string::npos);
    }
  }
}

}  // namespace
