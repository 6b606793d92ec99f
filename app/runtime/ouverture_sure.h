#pragma once
// Files that a peer names (a bare name in a working folder) are opened once, below their folder
// held open: the last component is never followed when it is a link, and what was opened is
// checked on its descriptor (a regular file with a single link). Nothing is checked by name and
// then opened by name again, so a link swapped in between, a hard link to a file elsewhere or a
// pipe that would block the single worker are refused instead of read or written.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::runtime {

// Whether the folder's own last component may be a link. A folder the program walks, cleans or
// deletes in (back-up folders, purges, compaction) is never reached through one: a folder
// replaced by a link to another place is refused, not a way out of the application's folders.
enum class LienDossier { suivi, refuse };

// A folder held open for the calls below; closed with the object.
class DossierTenu {
 public:
  explicit DossierTenu(const std::string& chemin, LienDossier lien = LienDossier::suivi);
  ~DossierTenu();
  DossierTenu(const DossierTenu&) = delete;
  DossierTenu& operator=(const DossierTenu&) = delete;
  bool ouvert() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The path of `nom` through the held folder (/proc/self/fd/N/nom): resolving it never walks the
  // folder's path again, so a folder renamed or replaced meanwhile is not reached by name.
  std::string chemin_tenu(std::string_view nom) const;

 private:
  int fd_ = -1;
};

// The names of the held folder's entries but "." and "..", in no order; nothing when it cannot be
// walked.
std::optional<std::vector<std::string>> noms_du_dossier(const DossierTenu& dossier);

// Moves `nom` from the held folder `source` to the held folder `destination`, the name never
// followed as a link: renamed below the two descriptors, or, across file systems, copied whole
// (a regular file of one link, read through its descriptor, written synced under a temporary
// name with `mode`, then named) before the source goes. True when the file is now in
// `destination` alone; a file standing there under that name is replaced.
bool deplacer_sur(const DossierTenu& source, const DossierTenu& destination, std::string_view nom,
                  mode_t mode);

enum class EchecLecture {
  aucun,
  ouverture,  // absent, a link, not a regular file, several links, or the folder unreadable
  taille,     // larger than the caller's bound
  lecture,    // the read stopped before the end
};

// Opens `nom` in the held folder for reading: not following a link, without blocking on a pipe,
// and keeps it only when it is a regular file with one link. The descriptor (blocking again)
// or -1.
int ouvrir_pour_lire(const DossierTenu& dossier, std::string_view nom);

// The whole file `nom` of `dossier`, read through one descriptor as above; nothing (and the
// reason in `echec`) when it is refused, longer than `taille_max` or cannot be read whole.
std::optional<std::string> lire_sur(const std::string& dossier, std::string_view nom,
                                    uint64_t taille_max, EchecLecture* echec = nullptr);
// The same for a path "folder/bare-name".
std::optional<std::string> lire_sur(const std::string& chemin, uint64_t taille_max,
                                    EchecLecture* echec = nullptr);

enum class EchecEcriture {
  aucun,
  refus,     // the name in place is a link, not a regular file, or has several links
  creation,  // the folder or the temporary file could not be made
  ecriture,  // writing or renaming failed
};

// Replaces `nom` in the held folder by `octets` (permission bits `mode` as given): written to a
// temporary file inside the held folder and renamed over the name there. A name in place that
// is not a plain file of one link is refused and left as it is; a link is never written through.
EchecEcriture remplacer_sur(const std::string& dossier, std::string_view nom,
                            std::string_view octets, mode_t mode);
EchecEcriture remplacer_sur(const std::string& chemin, std::string_view octets, mode_t mode);

// True when `chemin` names a regular file of one link, its last component not followed.
bool fichier_simple(const std::string& chemin);

// True when nothing stands at `chemin` (a file to create) or a regular file of one link does,
// its last component not followed: the files whose keys the profile engine may read or write
// for a peer (a hard link or a link planted in a working folder is refused up front).
bool absent_ou_simple(const std::string& chemin);

// "folder", "name" of a path (the folder "." for a name alone).
std::pair<std::string, std::string> dossier_et_nom(const std::string& chemin);

}  // namespace thelvane::runtime
