/*
 * Builds one comma-separated receipt line and appends it to the journal of its year.
 * JournaliserRecette settles the date first, since both the first column and the file name are
 * drawn from it, then hands the finished line to AjouterFichierInterface. That function resolves
 * the interface directory on each call and keeps no file open in between.
 */
#include "journal_recettes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "chemins.h"
#include "dates_nombres.h"
#include "profils.h"

namespace {

constexpr std::size_t kTailleDate = 8;

// Today as JJ/MM/AA.
std::string aujourdhui() {
  char aaaammjj[9] = {};
  DateDuJour(aaaammjj);
  char jjmmaa[16] = {};
  DateAAAAMMJJVersJJMMAA(aaaammjj, jjmmaa);
  return jjmmaa;
}

// std::isdigit is undefined for negative values, so a char above 0x7F must pass through unsigned
// char first.
bool chiffre(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int64_t AjouterFichierInterface(const char* nom, const void* donnees, uint64_t longueur) {
  if (nom == nullptr || Chemin_NomSimple(nom) == 0) return -1;
  char dossier[1024] = {};
  Chemin_RepertoireInterface(dossier, sizeof dossier);
  std::string chemin = dossier;
  if (chemin.empty() || chemin.back() != '/') chemin += '/';
  chemin += nom;
  int fd = ::open(chemin.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const off_t fin = ::lseek(fd, 0, SEEK_END);
  if (fin >= 0) {
    const auto* p = static_cast<const uint8_t*>(donnees);
    // write may take only part of the data, so the loop resumes after the bytes already written.
    // Null data skips it, and the end offset is still returned.
    for (uint64_t fait = 0; p != nullptr && fait < longueur;) {
      const ssize_t n = ::write(fd, p + fait, longueur - fait);
      if (n <= 0) break;
      fait += static_cast<uint64_t>(n);
    }
  }
  ::close(fd);
  return fin;
}

void JournaliserRecette(const char* date, const char* a, const char* b, const char* c,
                        const char* d) {
  std::string jour;
  if (date != nullptr && date[0] != '\0') {
    jour.assign(date, strnlen(date, kTailleDate));
  } else {
    jour = aujourdhui();
    const std::string force =
        Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(),
                    kTailleDate + 1);
    if (!force.empty()) jour = force;
  }
  std::string ligne = jour;
  const char* const valeurs[] = {a, b, c, d};
  // d is the only optional value: none, no fourth column.
  for (std::size_t i = 0; i < (d != nullptr ? 4u : 3u); ++i) {
    ligne += ',';
    // A null a, b or c leaves an empty column, so the later values keep their position.
    ligne += valeurs[i] != nullptr ? valeurs[i] : "";
  }
  ligne += "\r\n";
  // "15/01/24" gives "24", hence Recettes_2024.par.
  std::string annee = jour.size() >= kTailleDate ? jour.substr(6, 2) : std::string();
  // The fallback year comes from the clock, even when `Date_du_jour` replaced the date.
  if (annee.size() != 2 || !chiffre(annee[0]) || !chiffre(annee[1]))
    annee = aujourdhui().substr(6, 2);
  std::string nom = "Recettes_20";
  nom += annee;
  nom += ".par";
  AjouterFichierInterface(nom.c_str(), ligne.data(), ligne.size());
}
