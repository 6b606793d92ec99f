/*
 * Turns a workstation identifier and a directory or file name into a lock file, taken and lifted
 * with plain file operations. A take or lift asks the profile for the identifier, builds the
 * lock's path, then hands both to prendre or lever, which work on the file through creer and lire.
 * No record of held locks is kept in memory: the file on disk is the whole state, so a later run
 * with the same identifier can lift a lock left behind. The two wait settings are the only
 * variables shared between calls.
 */
#include "verrous.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "chemins.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "traces.h"

namespace {

// The identifier goes through this one size both when a lock is written and when it is compared,
// so the two sides agree on its length; the last byte is for the closing zero.
constexpr std::size_t kTailleIdentifiant = 32;
constexpr std::size_t kTailleChemin = 1024;
int32_t g_pause_ms = 1000;
int32_t g_borne_ms = 20000;

std::string identifiant(const char* profil) {
  char id[kTailleIdentifiant] = {};
  GetPrivateProfileString(Ini_SectionParametres(), "Lock_identificateur", "", id, sizeof id,
                          profil);
  return id;
}

// The lock file's bytes; false when it cannot be opened or read.
bool lire(const std::string& chemin, std::string& contenu) {
  // O_NOFOLLOW refuses a symbolic link at the lock path, so lever takes it for an unreadable lock;
  // its unlink then removes the link, not the file it points to.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  contenu.clear();
  char tampon[256];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n == 0) break;
    if (n < 0) {
      // A signal is not a failure: answering false here would make lever delete a lock that
      // another workstation holds.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    contenu.append(tampon, static_cast<std::size_t>(n));
    // Stopping early still counts as read. The 17th full block brings the size to 4352 bytes,
    // which no identifier of 31 characters can equal, so lever leaves such a file alone.
    if (contenu.size() > 4096) break;  // a lock holds an identifier, never more
  }
  ::close(fd);
  return ok;
}

enum class Creation { faite, existe, echec };

// Creates the lock exclusively and writes the identifier into it; a lock that could not be
// written whole is removed again, so that no one waits on a lock nobody holds.
Creation creer(const std::string& chemin, const std::string& id) {
  // Other workstations read the lock; none needs to write it (removing it is the folder's
  // matter).
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0644);
  if (fd < 0) {
    // The one outcome worth waiting for; prendre gives up at once on any other error.
    if (errno == EEXIST) return Creation::existe;
    Trace_Analyse("Verrou %s non cree : %s\n", chemin.c_str(), std::strerror(errno));
    return Creation::echec;
  }
  std::size_t ecrit = 0;
  // write may take fewer bytes than asked: if 4 of the 6 bytes of "POSTE1" go out, the next turn
  // sends the remaining 2.
  while (ecrit < id.size()) {
    const ssize_t n = ::write(fd, id.data() + ecrit, id.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ecrit += static_cast<std::size_t>(n);
  }
  // Some file systems, network ones above all, report a failed write only at close, so its result
  // counts as much as the byte count.
  const bool ferme = ::close(fd) == 0;
  if (ecrit != id.size() || !ferme) {
    Trace_Analyse("Verrou %s non ecrit : %s\n", chemin.c_str(), std::strerror(errno));
    ::unlink(chemin.c_str());
    return Creation::echec;
  }
  return Creation::faite;
}

// Creates the lock, waiting while another holds it: a pause between tries, up to the bound.
int32_t prendre(const std::string& chemin, const std::string& id) {
  // The steady clock does not jump when the system time is set, so the wait keeps its length.
  const auto debut = std::chrono::steady_clock::now();
  for (;;) {
    switch (creer(chemin, id)) {
      case Creation::faite: return 1;
      case Creation::echec: return 0;
      case Creation::existe: break;
    }
    const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - debut)
                            .count();
    // Tested after a try, so a bound of 0 still gives one attempt and no sleep. With 20000, a wait
    // of 19999 ms sleeps once more and one of 20000 ms gives up; the pause is not shortened, so
    // the end can come about one pause late.
    if (g_borne_ms - ecoule < 1) {
      Trace_Analyse("Verrou %s toujours pose apres %d ms\n", chemin.c_str(), g_borne_ms);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_pause_ms));
  }
}

// Removes the lock when it is this workstation's or cannot be read.
int32_t lever(const std::string& chemin, const std::string& id) {
  struct stat s;
  // lstat looks at the entry itself, so a link whose target is gone still counts as a lock that
  // exists.
  if (::lstat(chemin.c_str(), &s) != 0) return 0;
  std::string contenu;
  if (lire(chemin, contenu) &&
      Verrou_EstAMoi(contenu.data(), contenu.size(), id.c_str()) == 0)
    return 1;
  ::unlink(chemin.c_str());
  // Tells that a lock path was there, not that it is gone: the result of unlink is not looked at,
  // and another workstation's lock answers 1 too.
  return 1;
}

// Null and "" both give "Lock" in the current directory. An empty result means that the directory
// does not exist, which Verrou_Poser answers with 1 and Verrou_Lever with 0.
std::string chemin_repertoire(const char* repertoire) {
  const std::string r = repertoire != nullptr ? repertoire : "";
  if (r.empty()) return "Lock";
  if (!RepertoireExiste(r.c_str())) return {};
  return r + "/Lock";
}

}  // namespace

int32_t Verrou_EstAMoi(const char* contenu, std::size_t longueur, const char* identifiant) {
  if (contenu == nullptr || identifiant == nullptr) return 0;
  const std::size_t n = std::strlen(identifiant);
  // Lengths come first: "POSTE" against "POSTE12" is 5 against 7, so a common beginning is not
  // enough, and memcmp stays inside contenu, which needs no closing zero.
  return n == longueur && std::memcmp(contenu, identifiant, n) == 0 ? 1 : 0;
}

int32_t Verrou_CheminFichier(const char* dossier, const char* fichier, char* tampon,
                             std::size_t taille) {
  if (fichier == nullptr || tampon == nullptr || taille == 0) return 0;
  std::string chemin;
  if (dossier != nullptr && dossier[0] != '\0') {
    chemin = std::string(dossier) + "/Lock_" + fichier;
  } else {
    const std::string f = fichier;
    const auto barre = f.rfind('/');
    chemin = barre == std::string::npos ? "Lock_" + f
                                        : f.substr(0, barre + 1) + "Lock_" + f.substr(barre + 1);
  }
  // The closing zero needs a byte too: "/a/b/Lock_File1.fse" has 19 characters and takes a buffer
  // of at least 20.
  if (chemin.size() >= taille) {
    tampon[0] = '\0';
    return 0;
  }
  std::memcpy(tampon, chemin.c_str(), chemin.size() + 1);
  return 1;
}

int32_t Verrou_Poser(const char* repertoire, const char* profil) {
  const std::string id = identifiant(profil);
  if (id.empty()) return 1;
  const std::string chemin = chemin_repertoire(repertoire);
  if (chemin.empty()) return 1;
  return prendre(chemin, id);
}

int32_t Verrou_Lever(const char* repertoire, const char* profil) {
  const std::string id = identifiant(profil);
  if (id.empty()) return 0;
  const std::string chemin = chemin_repertoire(repertoire);
  if (chemin.empty()) return 0;
  return lever(chemin, id);
}

int32_t Verrou_PoserFichier(const char* dossier, const char* fichier, const char* profil) {
  const std::string id = identifiant(profil);
  if (id.empty()) return 1;
  char chemin[kTailleChemin];
  // A null file name is refused here as well, hence the null test in the trace call.
  if (Verrou_CheminFichier(dossier, fichier, chemin, sizeof chemin) == 0) {
    Trace_Analyse("Verrou de %s : chemin trop long\n", fichier != nullptr ? fichier : "");
    return 0;
  }
  return prendre(chemin, id);
}

int32_t Verrou_LeverFichier(const char* dossier, const char* fichier, const char* profil) {
  const std::string id = identifiant(profil);
  if (id.empty()) return 0;
  char chemin[kTailleChemin];
  if (Verrou_CheminFichier(dossier, fichier, chemin, sizeof chemin) == 0) return 0;
  return lever(chemin, id);
}

// Looks at the main profile alone, whereas the other operations use the profile their caller
// names, so the two can differ.
int32_t Verrou_Desactive() { return identifiant(Chemin_ProfilPrincipal()).empty() ? 1 : 0; }

void Verrou_DefinirAttentePourTests(int32_t pause_ms, int32_t borne_ms) {
  g_pause_ms = pause_ms;
  g_borne_ms = borne_ms;
}
