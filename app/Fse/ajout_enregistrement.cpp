/*
 * Appends one record to an index file, reading type and mode from the open descriptor so that the
 * file checked is the file written.
 */
#include "ajout_enregistrement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thelvane::fse {

namespace {
constexpr mode_t kModeIndex = 0600;
}

bool ajouter_enregistrement(const std::string& chemin, std::string_view enregistrement) {
  const int fd =
      ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kModeIndex);
  if (fd < 0) return false;
  struct stat st {};
  bool ecrit = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // O_CREAT applies kModeIndex only to a new file, so an older 0644 one is narrowed here, before
  // the record goes in.
  if (ecrit && (st.st_mode & 0077) != 0) ::fchmod(fd, kModeIndex);
  ecrit = ecrit && ::write(fd, enregistrement.data(), enregistrement.size()) ==
                       static_cast<ssize_t>(enregistrement.size());
  return ::close(fd) == 0 && ecrit;
}

}  // namespace thelvane::fse
