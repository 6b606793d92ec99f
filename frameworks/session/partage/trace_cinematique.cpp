#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "horloge_systeme.h"
#include "ligne_cinematique.h"
#include "statuts.h"
#include "trace.h"

Trace::Etat Trace::etat_;

namespace {

tm heure_locale(const timeval& t) {
  tm local{};
  localtime_r(&t.tv_sec, &local);
  return local;
}

}  // namespace

uint16_t Trace::initCinematiqueTrace(const char* chemin) {
  if (chemin == nullptr || std::strlen(chemin) > TAILLE_CHEMIN_MAX) {
    etat_.chemin.clear();
    return mc::MC_ERR_PARAMETRE;
  }
  etat_.chemin = chemin;
  return mc::MC_OK;
}

uint16_t Trace::endCinematiqueTrace() {
  etat_.chemin.clear();
  return mc::MC_OK;
}

std::string Trace::ligneCinematique(const char* nomFonction, _TCinematiqueMode mode, int jour,
                                    int mois, int annee, int heures, int minutes, int secondes,
                                    int millisecondes) {
  const char* genre = mode == CINEMATIQUE_DEBUT ? thelvane::cinematique::GENRE_DEBUT
                      : mode == CINEMATIQUE_FIN ? thelvane::cinematique::GENRE_FIN
                                                : "     ";
  return thelvane::cinematique::ligne(genre, nomFonction, jour, mois, annee, heures, minutes,
                                      secondes, millisecondes);
}

const char* Trace::horodatage() {
  const timeval maintenant = thelvane::plateforme::maintenant();
  const tm local = heure_locale(maintenant);
  std::snprintf(etat_.horodatageBuffer, sizeof etat_.horodatageBuffer,
                "%02d/%02d/%04d %02d:%02d:%02d:%03d\t", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(maintenant.tv_usec / 1000));
  return etat_.horodatageBuffer;
}

void Trace::writeCinematiqueTrace(const char* nomFonction, _TCinematiqueMode mode) {
  if (etat_.chemin.empty() || nomFonction == nullptr || nomFonction[0] == '\0') return;
  const timeval maintenant = thelvane::plateforme::maintenant();
  const tm local = heure_locale(maintenant);
  const std::string ligne =
      ligneCinematique(nomFonction, mode, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                       local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(maintenant.tv_usec / 1000));
  // The file is never reached through a link, and only a regular file of one link is written:
  // a trace file replaced by a link or a hard link to another file never writes into that file.
  const int fd = ::open(etat_.chemin.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a line that cannot be written is lost, as any trace line
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_nlink != 1) {
    ::close(fd);
    return;
  }
  // One write in append mode: lines of several processes never interleave.
  [[maybe_unused]] const ssize_t ecrit = ::write(fd, ligne.data(), ligne.size());
  ::close(fd);
}
