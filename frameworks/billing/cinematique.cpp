/*
 * Holds one path for the whole process and, while it is not empty, appends a dated line to that
 * file for each named call. initCinematiqueTrace stores the path without touching the file,
 * endCinematiqueTrace clears it, and writeCinematiqueTrace opens the file, reads the clock and has
 * ligne_cinematique build the text. The path has no lock, so it must not be changed while another
 * thread writes.
 */
#include "cinematique.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "horloge_systeme.h"
#include "ligne_cinematique.h"

namespace kob {

namespace {

// The module state of the call-sequence trace: the named file (cheminTraceCinematique).
struct EtatCinematique {
  std::string cheminTraceCinematique;  // empty: no line is written
};

EtatCinematique& etat() {
  static EtatCinematique e;
  return e;
}

const char* texte_genre(_TCinematiqueMode mode) {
  switch (mode) {
    case CINEMATIQUE_DEBUT:
      return thelvane::cinematique::GENRE_DEBUT;
    case CINEMATIQUE_FIN:
      return thelvane::cinematique::GENRE_FIN;
  }
  return "";
}

}  // namespace

std::string ligne_cinematique(const char* nomFonction, _TCinematiqueMode mode, int jour, int mois,
                              int annee, int heures, int minutes, int secondes,
                              int millisecondes) {
  return thelvane::cinematique::ligne(texte_genre(mode), nomFonction, jour, mois, annee, heures,
                                      minutes, secondes, millisecondes);
}

// Refers to the live path: a later init or end changes what the caller sees, so copy it to keep
// it.
const std::string& chemin_cinematique() { return etat().cheminTraceCinematique; }

}  // namespace kob

uint16_t initCinematiqueTrace(const char* chemin) {
  // strlen leaves out the terminator, so 1023 characters pass and 1024 do not. An empty path is
  // accepted with 0 yet leaves the trace off.
  if (chemin == nullptr || std::strlen(chemin) > kob::LONGUEUR_MAX_CHEMIN_CINEMATIQUE) {
    kob::etat().cheminTraceCinematique.clear();
    return 1;
  }
  kob::etat().cheminTraceCinematique = chemin;
  return 0;
}

uint16_t endCinematiqueTrace() {
  kob::etat().cheminTraceCinematique.clear();
  return 0;
}

uint16_t writeCinematiqueTrace(const char* nomFonction, _TCinematiqueMode mode) {
  const std::string& chemin = kob::etat().cheminTraceCinematique;
  if (chemin.empty() || nomFonction == nullptr || nomFonction[0] == '\0') return 1;
  const int fd =
      ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const timeval maintenant = thelvane::plateforme::maintenant();
  tm local{};
  localtime_r(&maintenant.tv_sec, &local);
  // tm counts months from 0 and years from 1900, so 2 and 121 become 3 and 2021; 42500
  // microseconds become 42 milliseconds, the rest being dropped.
  const std::string ligne = kob::ligne_cinematique(
      nomFonction, mode, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
      local.tm_min, local.tm_sec, static_cast<int>(maintenant.tv_usec / 1000));
  // One write in append mode: lines of several frameworks or processes never interleave.
  [[maybe_unused]] const ssize_t ecrit = ::write(fd, ligne.data(), ligne.size());
  ::close(fd);
  return 1;
}
