#pragma once
// Test support: the real mail servers of the mailbox transfer, on loopback, in a test's own
// folder. An SMTP server (tools/courrier/serveur_smtp.py over python3-aiosmtpd: AUTH LOGIN and
// PLAIN, a plain listener offering STARTTLS and an implicit-TLS one) stores each accepted mail,
// bytes as received, into a Maildir; dovecot (`dovecot -F -c <conf>`, the configuration written
// in the test's folder) serves that Maildir over POP3 and POP3S. The TLS listeners present the
// "localhost" certificate of the test authority (tools/autorite_tls) unless others are given.
//
// Both are started by fork/exec and stopped by process id at destruction (SIGTERM, then the
// wait). Ready means: the SMTP script wrote its ports file, and dovecot's POP3 port greets.
// Started by root, the servers read and write the mails as dovecot's own user (dovecot serves
// no mailbox to uid 0): the mail folder belongs to that user and the test's folder is opened to
// traversal (0755).
//
//     ServeursCourrier s(dossier.chemin(), "ps1", "secret");
//     ASSERT_TRUE(s.pret());
//     s.port_smtp(), s.port_smtps(), s.port_pop(), s.port_pops(), s.maildir()
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace thelvane::test {

class ServeursCourrier {
 public:
  // `dossier` is the test's own folder; the servers keep everything under <dossier>/courrier
  // (the Maildir and the SMTP ports file) and <dossier>/dovecot (configuration, users, sockets,
  // log).
  ServeursCourrier(const std::string& dossier, const std::string& utilisateur,
                   const std::string& mot_de_passe, std::string certificat = {},
                   std::string cle = {})
      : dossier_(dossier) {
    if (certificat.empty()) certificat = dossier_fixtures() + "/autorite_tls/serveur.pem";
    if (cle.empty()) cle = dossier_fixtures() + "/autorite_tls/serveur.key";
    namespace fs = std::filesystem;
    const std::string courrier = dossier_ + "/courrier";
    const std::string conf = dossier_ + "/dovecot";
    fs::create_directories(courrier + "/Maildir");
    for (const char* d : {"cur", "new", "tmp"}) fs::create_directories(courrier + "/Maildir/" + d);
    fs::create_directories(conf + "/run");

    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    const bool racine = uid == 0;
    if (racine) {
      const passwd* pw = ::getpwnam("dovecot");
      if (pw == nullptr) return;
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      ::chmod(dossier_.c_str(), 0755);
      for (const auto& e : fs::recursive_directory_iterator(courrier))
        if (::chown(e.path().c_str(), uid, gid) != 0) return;
      if (::chown(courrier.c_str(), uid, gid) != 0) return;
    }

    // Credentials in files of the test folder, never on a command line.
    ecrire_fichier(conf + "/identifiants", utilisateur + "\n" + mot_de_passe + "\n");
    ::chmod((conf + "/identifiants").c_str(), 0644);
    ecrire_fichier(conf + "/utilisateurs", utilisateur + ":{PLAIN}" + mot_de_passe + "\n");

    port_pop_ = port_libre();
    port_pops_ = port_libre();
    std::string texte =
        "base_dir = " + conf + "/run\n"
        "state_dir = " + conf + "/run\n"
        "log_path = " + conf + "/dovecot.log\n"
        "protocols = pop3\n"
        "listen = 127.0.0.1\n"
        "ssl = yes\n"
        "ssl_cert = <" + certificat + "\n"
        "ssl_key = <" + cle + "\n"
        "disable_plaintext_auth = no\n"
        "auth_mechanisms = plain\n"
        "first_valid_uid = 1\n"
        "pop3_uidl_format = %08Xu%08Xv\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + conf +
        "/utilisateurs\n}\n"
        "userdb {\n  driver = static\n  args = uid=" + std::to_string(uid) +
        " gid=" + std::to_string(gid) + " home=" + courrier + " mail=maildir:" + courrier +
        "/Maildir\n}\n"
        "service pop3-login {\n  chroot =\n"
        "  inet_listener pop3 {\n    port = " + std::to_string(port_pop_) + "\n  }\n"
        "  inet_listener pop3s {\n    port = " + std::to_string(port_pops_) +
        "\n    ssl = yes\n  }\n}\n"
        "service anvil {\n  chroot =\n}\n";
    if (racine) {
      texte += "default_internal_user = dovecot\ndefault_internal_group = dovecot\n"
               "default_login_user = dovenull\n";
    } else {
      const passwd* pw = ::getpwuid(uid);
      const group* gr = ::getgrgid(gid);
      if (pw == nullptr || gr == nullptr) return;
      texte += std::string("default_internal_user = ") + pw->pw_name + "\n" +
               "default_internal_group = " + gr->gr_name + "\n" +
               "default_login_user = " + pw->pw_name + "\n";
    }
    ecrire_fichier(conf + "/dovecot.conf", texte);

    std::vector<std::string> smtp = {"/usr/bin/python3",
                                     dossier_sources() + "/tools/courrier/serveur_smtp.py",
                                     "--maildir", courrier + "/Maildir",
                                     "--certificat", certificat,
                                     "--cle", cle,
                                     "--identifiants", conf + "/identifiants",
                                     "--ports", courrier + "/ports"};
    if (racine) {
      smtp.insert(smtp.end(), {"--uid", std::to_string(uid), "--gid", std::to_string(gid)});
    }
    pid_smtp_ = lancer(smtp, dossier_ + "/smtp.log");
    pid_dovecot_ = lancer({"/usr/sbin/dovecot", "-F", "-c", conf + "/dovecot.conf"},
                          conf + "/sortie.log");
    pret_ = attendre_prets(courrier + "/ports");
  }

  ~ServeursCourrier() {
    arreter(pid_dovecot_);
    arreter(pid_smtp_);
  }
  ServeursCourrier(const ServeursCourrier&) = delete;
  ServeursCourrier& operator=(const ServeursCourrier&) = delete;

  bool pret() const { return pret_; }
  int port_smtp() const { return port_smtp_; }
  int port_smtps() const { return port_smtps_; }
  int port_pop() const { return port_pop_; }
  int port_pops() const { return port_pops_; }
  std::string maildir() const { return dossier_ + "/courrier/Maildir"; }
  // The servers' own logs, for a failing test's message.
  std::string journaux() const {
    return lire_si_existe(dossier_ + "/smtp.log") +
           lire_si_existe(dossier_ + "/dovecot/sortie.log") +
           lire_si_existe(dossier_ + "/dovecot/dovecot.log");
  }
  // The number of mails in the Maildir (new and cur).
  int nombre_courriers() const {
    int n = 0;
    for (const char* d : {"/new", "/cur"}) {
      std::error_code ec;
      for (auto it = std::filesystem::directory_iterator(maildir() + d, ec);
           !ec && it != std::filesystem::directory_iterator(); ++it)
        ++n;
    }
    return n;
  }

 private:
  static std::string lire_si_existe(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
  }

  static pid_t lancer(const std::vector<std::string>& argv, const std::string& sortie) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  static void arreter(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int etat = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid, &etat, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &etat, 0);
  }

  static bool greete(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      timeval t{2, 0};
      ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      char b[64];
      const ssize_t n = ::recv(s, b, sizeof b, 0);
      ok = n >= 3 && std::string(b, 3) == "+OK";
    }
    ::close(s);
    return ok;
  }

  // Waits on conditions (the ports file, the POP3 greeting), for at most 20 s under load.
  bool attendre_prets(const std::string& fichier_ports) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool smtp = false, pop = false;
    while (std::chrono::steady_clock::now() < limite) {
      if (!smtp) {
        std::ifstream f(fichier_ports);
        smtp = static_cast<bool>(f >> port_smtp_ >> port_smtps_);
      }
      if (!pop) pop = greete(port_pop_);
      if (smtp && pop) return true;
      int etat = 0;
      if (::waitpid(pid_smtp_, &etat, WNOHANG) == pid_smtp_) {
        pid_smtp_ = -1;
        return false;
      }
      if (::waitpid(pid_dovecot_, &etat, WNOHANG) == pid_dovecot_) {
        pid_dovecot_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string dossier_;
  pid_t pid_smtp_ = -1;
  pid_t pid_dovecot_ = -1;
  int port_smtp_ = 0, port_smtps_ = 0, port_pop_ = 0, port_pops_ = 0;
  bool pret_ = false;
};

}  // namespace thelvane::test
