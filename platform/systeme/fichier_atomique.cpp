/*
 * Replaces a file in one step: the bytes go to a uniquely named sibling, which receives its mode,
 * is synced on request and closed, then is renamed over the target. Building a temporary name and
 * recognising one rely on the same layout, so both must change together. A caller that needs the
 * rename itself to survive a power cut syncs the folder afterwards.
 */
#include "fichier_atomique.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace thelvane::plateforme {

mode_t mode_conserve(const std::string& chemin, mode_t defaut) {
  struct stat s {};
  if (::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode)) return s.st_mode & 07777;
  return mode_sous_masque(defaut);
}

// For ".a.ini.thv~abc123", 17 bytes, the loop keeps 17 - 1 - 5 - 6 = 5 bytes from index 1,
// "a.ini". It repeats in case that name has the temporary form too.
std::string modele_temporaire(const std::string& cible) {
  const std::size_t barre = cible.rfind('/');
  const std::string dossier = barre == std::string::npos ? "" : cible.substr(0, barre + 1);
  std::string nom = barre == std::string::npos ? cible : cible.substr(barre + 1);
  // A file being built in a temporary file and rewritten there (compressed, enciphered) gets a
  // temporary of its final target's form, never one named after the temporary: every temporary
  // keeps the one form the start-up recognises.
  while (nom_temporaire(nom))
    nom = nom.substr(1, nom.size() - 1 - kMarqueTemporaire.size() - 6);
  return dossier + "." + nom + std::string(kMarqueTemporaire) + "XXXXXX";
}

bool nom_temporaire(std::string_view nom) {
  constexpr std::size_t kSuffixe = 6;
  const std::size_t fixe = 1 + kMarqueTemporaire.size() + kSuffixe;
  // The fixed parts take 1 + 5 + 6 = 12 bytes, so at least 13 are required; this also keeps the
  // subtractions below from wrapping.
  if (nom.size() < fixe + 1 || nom.front() != '.') return false;
  if (nom.substr(nom.size() - kSuffixe - kMarqueTemporaire.size(), kMarqueTemporaire.size()) !=
      kMarqueTemporaire)
    return false;
  for (const char c : nom.substr(nom.size() - kSuffixe)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  }
  return true;
}

mode_t masque_creation() {
  std::ifstream statut("/proc/self/status");
  std::string ligne;
  // The value is octal: "0022" reads as 022. If no such line can be read, the usual 022 is
  // assumed.
  while (std::getline(statut, ligne))
    if (ligne.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(ligne.c_str() + 6, nullptr, 8));
  return 022;
}

namespace {
bool ecrire_tout(int fd, std::span<const unsigned char> octets) {
  while (!octets.empty()) {
    // write may take only part of the bytes, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets = octets.subspan(static_cast<size_t>(n));
  }
  return true;
}
}  // namespace

EchecRemplacement remplacer_fichier(const std::string& chemin,
                                    std::initializer_list<std::span<const unsigned char>> morceaux,
                                    mode_t mode, bool synchroniser) {
  const std::size_t barre = chemin.rfind('/');
  const std::string dossier = barre == std::string::npos ? "." : chemin.substr(0, barre);
  const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  std::string modele = modele_temporaire(dossier + "/" + nom);
  // mkstemp writes the chosen letters into `modele`, which from here on is the real path used by
  // rename and unlink.
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return EchecRemplacement::creation;
  bool fait = ::fchmod(fd, mode) == 0;
  // After a failure nothing more is written, so errno still belongs to the step that failed.
  for (const auto& m : morceaux) fait = fait && ecrire_tout(fd, m);
  if (fait && synchroniser) fait = ::fsync(fd) == 0;
  // errno is saved before close and unlink, which could overwrite it, and is put back at the end.
  int erreur = fait ? 0 : errno;
  // The descriptor is closed even after a failure, but an error from close counts only when the
  // earlier steps succeeded.
  if (::close(fd) != 0 && fait) {
    fait = false;
    erreur = errno;
  }
  if (fait && ::rename(modele.c_str(), chemin.c_str()) != 0) {
    fait = false;
    erreur = errno;
  }
  if (fait) return EchecRemplacement::aucun;
  ::unlink(modele.c_str());
  errno = erreur;
  return EchecRemplacement::ecriture;
}

bool synchroniser_dossier(std::string_view dossier) {
  const std::string chemin = dossier.empty() ? std::string(".") : std::string(dossier);
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fait = ::fsync(fd) == 0;
  ::close(fd);
  return fait;
}

}  // namespace thelvane::plateforme
