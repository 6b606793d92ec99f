#pragma once
// Files read again only when they changed. A file's identity (device, inode, type, size, times
// of last change of its content and of its inode) is had with one stat; while it stays the same,
// what was read from the file (its text, or, for a directory, what its entries gave) still holds.
// A file changed in the same tick of the file system's clock as it was read would keep its times:
// what was read is only kept once the file's last change lies a few seconds back.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace thelvane::runtime {

struct IdentiteFichier {
  dev_t peripherique = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  int64_t taille = 0;
  int64_t modifie_s = 0, modifie_ns = 0;
  int64_t change_s = 0, change_ns = 0;
  bool operator==(const IdentiteFichier&) const = default;
};

// The identity of the file at `chemin` (links followed); nothing when stat fails.
std::optional<IdentiteFichier> identite_fichier(const std::string& chemin);
// Whether what was read under this identity may be kept: its last change lies more than the
// clock tick margin back.
bool identite_stable(const IdentiteFichier& identite);

// Whole texts of regular files, kept while their identity holds: asking again for an unchanged
// file costs one stat. At most `nombre_max` files of at most `taille_max` bytes each are kept;
// larger ones are read each time. Safe to use from several threads.
class TextesSuivis {
 public:
  TextesSuivis(std::size_t taille_max, std::size_t nombre_max)
      : taille_max_(taille_max), nombre_max_(nombre_max) {}
  // The content of the regular file at `chemin`; nothing when it is not a regular file or cannot
  // be read whole.
  std::optional<std::string> lire(const std::string& chemin);
  void oublier();

 private:
  struct Texte {
    std::string chemin;
    IdentiteFichier identite;
    std::string contenu;
  };
  std::size_t taille_max_;
  std::size_t nombre_max_;
  std::mutex verrou_;
  std::list<Texte> textes_;  // the last asked first
};

}  // namespace thelvane::runtime
