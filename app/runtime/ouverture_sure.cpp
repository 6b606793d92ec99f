/*
 * Reads, replaces, moves and checks files by a bare name under a folder held open. Operations on a
 * file need an open DossierTenu and a name that passes nom_nu; the path overloads split the path
 * first, then go the same way. Reads use ouvrir_pour_lire and its checked descriptor, while writes
 * give pf::remplacer_fichier a path through the held descriptor, so the DossierTenu must outlive
 * that call.
 */
#include "ouverture_sure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fichier_atomique.h"

namespace thelvane::runtime {

namespace {

// A slash would let the name reach another folder, and a zero byte would cut it short at c_str(),
// so that the name checked would not be the one opened: "a\0b" would open "a".
bool nom_nu(std::string_view nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string_view::npos &&
         nom.find('\0') == std::string_view::npos;
}

// What a peer may reach: a regular file that no other name shares (a second link could be a
// file of another folder planted here).
bool simple(const struct stat& s) { return S_ISREG(s.st_mode) && s.st_nlink == 1; }

}  // namespace

DossierTenu::DossierTenu(const std::string& chemin, LienDossier lien) {
  if (chemin.empty()) return;
  // O_NOFOLLOW bears on the last component only: links earlier in the path are still followed.
  fd_ = ::open(chemin.c_str(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (lien == LienDossier::refuse ? O_NOFOLLOW : 0));
}

DossierTenu::~DossierTenu() {
  if (fd_ >= 0) ::close(fd_);
}

// The result holds good only while this object lives, since the number in it is that of its
// descriptor. An empty nom gives the folder itself with a trailing slash.
std::string DossierTenu::chemin_tenu(std::string_view nom) const {
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + std::string(nom);
}

std::optional<std::vector<std::string>> noms_du_dossier(const DossierTenu& dossier) {
  if (!dossier.ouvert()) return std::nullopt;
  // The walk reads its own descriptor of the folder (opened again through the held one, never by
  // the folder's path), so that the held descriptor keeps its use.
  const int fd = ::openat(dossier.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* d = ::fdopendir(fd);
  // On success fdopendir takes the descriptor over and closedir closes it; on failure it is still
  // ours to close.
  if (d == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> noms;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") noms.emplace_back(n);
  }
  ::closedir(d);
  return noms;
}

bool deplacer_sur(const DossierTenu& source, const DossierTenu& destination, std::string_view nom,
                  mode_t mode) {
  if (!source.ouvert() || !destination.ouvert() || !nom_nu(nom)) return false;
  const std::string n(nom);
  if (::renameat(source.fd(), n.c_str(), destination.fd(), n.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: the bytes read through the source's descriptor, the copy made whole and
  // synced in the destination before the source is removed.
  const int fd = ouvrir_pour_lire(source, nom);
  if (fd < 0) return false;
  struct stat s {};
  std::string octets;
  bool lu = ::fstat(fd, &s) == 0;
  if (lu) {
    octets.resize(static_cast<std::size_t>(s.st_size));
    std::size_t fait = 0;
    while (fait < octets.size()) {
      const ssize_t r = ::read(fd, octets.data() + fait, octets.size() - fait);
      if (r < 0 && errno == EINTR) continue;
      // A read of 0 here means the file shrank after fstat; lu then turns false and the move stops
      // before the destination is touched.
      if (r <= 0) break;
      fait += static_cast<std::size_t>(r);
    }
    lu = fait == octets.size();
  }
  ::close(fd);
  if (!lu) return false;
  namespace pf = thelvane::plateforme;
  if (pf::remplacer_fichier(destination.chemin_tenu(nom), octets, mode, true) !=
      pf::EchecRemplacement::aucun)
    return false;
  // A source already gone counts as moved. On any other unlink error the answer is false although
  // the copy stands in the destination.
  return ::unlinkat(source.fd(), n.c_str(), 0) == 0 || errno == ENOENT;
}

std::pair<std::string, std::string> dossier_et_nom(const std::string& chemin) {
  // "a/b.ini" gives "a" and "b.ini", "/b.ini" gives "/" and "b.ini", and "a/" gives "a" and an
  // empty name, which nom_nu then refuses.
  const std::size_t barre = chemin.rfind('/');
  if (barre == std::string::npos) return {".", chemin};
  return {barre == 0 ? "/" : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

int ouvrir_pour_lire(const DossierTenu& dossier, std::string_view nom) {
  if (!dossier.ouvert() || !nom_nu(nom)) return -1;
  // Non-blocking: opening a pipe with no writer would otherwise wait for one.
  const int fd = ::openat(dossier.fd(), std::string(nom).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !simple(s)) {
    ::close(fd);
    return -1;
  }
  const int drapeaux = ::fcntl(fd, F_GETFL);
  if (drapeaux >= 0) ::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> lire_sur(const std::string& dossier, std::string_view nom,
                                    uint64_t taille_max, EchecLecture* echec) {
  EchecLecture ignore;
  EchecLecture& e = echec ? *echec : ignore;
  // Set before anything is tried, so that the early returns need not name a reason; later steps
  // overwrite it.
  e = EchecLecture::ouverture;
  const DossierTenu d(dossier);
  const int fd = ouvrir_pour_lire(d, nom);
  if (fd < 0) return std::nullopt;
  struct stat s {};
  if (::fstat(fd, &s) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // A file of exactly taille_max bytes is accepted. The check comes before the allocation below,
  // which it bounds.
  if (static_cast<uint64_t>(s.st_size) > taille_max) {
    ::close(fd);
    e = EchecLecture::taille;
    return std::nullopt;
  }
  std::string contenu(static_cast<std::size_t>(s.st_size), '\0');
  std::size_t lu = 0;
  while (lu < contenu.size()) {
    const ssize_t n = ::read(fd, contenu.data() + lu, contenu.size() - lu);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that shrank since fstat ends here; one that grew is returned cut at the size seen then.
  if (lu != contenu.size()) {
    e = EchecLecture::lecture;
    return std::nullopt;
  }
  e = EchecLecture::aucun;
  return contenu;
}

std::optional<std::string> lire_sur(const std::string& chemin, uint64_t taille_max,
                                    EchecLecture* echec) {
  const auto [dossier, nom] = dossier_et_nom(chemin);
  return lire_sur(dossier, nom, taille_max, echec);
}

EchecEcriture remplacer_sur(const std::string& dossier, std::string_view nom,
                            std::string_view octets, mode_t mode) {
  const DossierTenu d(dossier);
  if (!d.ouvert() || !nom_nu(nom)) return EchecEcriture::creation;
  struct stat s {};
  // A missing name is a file to create. Any other lookup error is reported as creation rather than
  // refus, since nothing is known of what stands there.
  if (::fstatat(d.fd(), std::string(nom).c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!simple(s)) return EchecEcriture::refus;
  } else if (errno != ENOENT) {
    return EchecEcriture::creation;
  }
  // The temporary file and the rename both go through the held folder; a rename replaces the
  // name itself, so whatever was swapped in meanwhile is replaced, never written through.
  namespace pf = thelvane::plateforme;
  switch (pf::remplacer_fichier(d.chemin_tenu(nom), octets, mode)) {
    case pf::EchecRemplacement::aucun:
      return EchecEcriture::aucun;
    case pf::EchecRemplacement::creation:
      return EchecEcriture::creation;
    case pf::EchecRemplacement::ecriture:
      break;
  }
  return EchecEcriture::ecriture;
}

EchecEcriture remplacer_sur(const std::string& chemin, std::string_view octets, mode_t mode) {
  const auto [dossier, nom] = dossier_et_nom(chemin);
  return remplacer_sur(dossier, nom, octets, mode);
}

bool fichier_simple(const std::string& chemin) {
  const auto [dossier, nom] = dossier_et_nom(chemin);
  const DossierTenu d(dossier);
  struct stat s {};
  return d.ouvert() && nom_nu(nom) &&
         ::fstatat(d.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && simple(s);
}

bool absent_ou_simple(const std::string& chemin) {
  const auto [dossier, nom] = dossier_et_nom(chemin);
  const DossierTenu d(dossier);
  if (!d.ouvert() || !nom_nu(nom)) return false;
  struct stat s {};
  // Only ENOENT means absent: a lookup that fails for another reason, such as a denied permission,
  // answers false.
  if (::fstatat(d.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return simple(s);
}

}  // namespace thelvane::runtime
