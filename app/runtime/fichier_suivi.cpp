/*
 * Reads whole files and keeps recent contents in a list, most recently used first, each entry tied
 * to the identity the file had when read. A lookup compares that identity with the file's present
 * one and reads again on a difference. The mutex guards the list and is released during the disk
 * read.
 */
#include "fichier_suivi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "horloge.h"

namespace thelvane::runtime {

namespace {

// Seconds between a file's last change and the moment what was read from it may be kept.
constexpr int64_t kMargeHorloge = 2;

IdentiteFichier de_stat(const struct stat& s) {
  IdentiteFichier i;
  i.peripherique = s.st_dev;
  i.inode = s.st_ino;
  i.mode = s.st_mode;
  i.taille = static_cast<int64_t>(s.st_size);
  i.modifie_s = s.st_mtim.tv_sec;
  i.modifie_ns = s.st_mtim.tv_nsec;
  i.change_s = s.st_ctim.tv_sec;
  i.change_ns = s.st_ctim.tv_nsec;
  return i;
}

// The whole content of the open file, with its identity before and after the read; nothing
// when it cannot be read or changed meanwhile.
struct Lu {
  std::string contenu;
  IdentiteFichier identite;
};
std::optional<Lu> lire_ouvert(int fd) {
  struct stat avant {};
  if (::fstat(fd, &avant) != 0 || !S_ISREG(avant.st_mode)) return std::nullopt;
  Lu lu;
  if (avant.st_size > 0) lu.contenu.reserve(static_cast<std::size_t>(avant.st_size) + 1);
  char bloc[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloc, sizeof bloc);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    lu.contenu.append(bloc, static_cast<std::size_t>(n));
  }
  struct stat apres {};
  lu.identite = de_stat(avant);
  // A file that changed during the read still gives its content, but with its identity cleared.
  if (::fstat(fd, &apres) != 0 || !(de_stat(apres) == lu.identite)) lu.identite = {};
  return lu;
}

}  // namespace

std::optional<IdentiteFichier> identite_fichier(const std::string& chemin) {
  struct stat s {};
  if (::stat(chemin.c_str(), &s) != 0) return std::nullopt;
  return de_stat(s);
}

bool identite_stable(const IdentiteFichier& identite) {
  const int64_t dernier = std::max(identite.modifie_s, identite.change_s);
  // A change too close to the present could be followed by another with the same timestamps. With
  // a last change at second 100, the identity is stable from 103 on; a time in the future is
  // refused too.
  return identite.inode != 0 && dernier + kMargeHorloge < horloge_lire().secondes;
}

std::optional<std::string> TextesSuivis::lire(const std::string& chemin) {
  const std::optional<IdentiteFichier> identite = identite_fichier(chemin);
  std::unique_lock<std::mutex> verrou(verrou_);
  for (auto it = textes_.begin(); it != textes_.end(); ++it) {
    if (it->chemin != chemin) continue;
    if (identite && *identite == it->identite && identite_stable(it->identite)) {
      textes_.splice(textes_.begin(), textes_, it);
      return it->contenu;
    }
    // The stale entry goes even when the file no longer exists; the erased iterator must not be
    // advanced, hence the break.
    textes_.erase(it);
    break;
  }
  verrou.unlock();
  if (!identite || !S_ISREG(identite->mode)) return std::nullopt;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Lu> lu = lire_ouvert(fd);
  ::close(fd);
  if (!lu) return std::nullopt;
  // A content too large or too recently changed is still returned, just not kept.
  if (lu->contenu.size() <= taille_max_ && identite_stable(lu->identite)) {
    verrou.lock();
    // The list takes a copy here, because the return below moves the content out.
    textes_.push_front({chemin, lu->identite, lu->contenu});
    if (textes_.size() > nombre_max_) textes_.pop_back();
  }
  return std::move(lu->contenu);
}

void TextesSuivis::oublier() {
  std::lock_guard<std::mutex> verrou(verrou_);
  textes_.clear();
}

}  // namespace thelvane::runtime
