#include "archives_jour.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chemins.h"
#include "dates_nombres.h"
#include "fichiers_memoire.h"
#include "tar.h"

namespace {

constexpr std::string_view kSequenceDate = "\xFF\x80\x3C";
constexpr std::size_t kLongueurNumero = 9;
constexpr std::size_t kLongueurDate = 10;  // JJ/MM/AAAA

bool chiffres(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// The day AAAAMMJJ of a dated invoice line, or nothing.
std::optional<std::string> date_de_ligne(std::string_view ligne) {
  const std::size_t p = ligne.find(kSequenceDate);
  if (p == std::string_view::npos || ligne.size() - p - kSequenceDate.size() < kLongueurDate)
    return std::nullopt;
  const std::string date(ligne.substr(p + kSequenceDate.size(), kLongueurDate));
  if (date[2] != '/' || date[5] != '/') return std::nullopt;
  char jour[9] = {};
  DateJJMMAAAAVersAAAAMMJJ(date.c_str(), jour);
  if (!chiffres(std::string_view(jour, 8))) return std::nullopt;
  return std::string(jour, 8);
}

// The whole content of the folder's cache file, unscrambled.
std::optional<std::string> contenu_cache(const std::string& dossier) {
  const std::string chemin = dossier + "/cache";
  if (FichierExiste(chemin.c_str()) == 0) return std::nullopt;
  const int32_t m = MemFichier_ChargerConvertir(chemin.c_str());
  if (m < 0) return std::nullopt;
  const int64_t taille = MemFichier_Taille(m);
  std::string texte(taille > 0 ? static_cast<std::size_t>(taille) : 0, '\0');
  MemFichier_Positionner(m, 0);
  const bool lu = texte.empty() || MemFichier_Lire(m, texte.data(), taille) == taille;
  MemFichier_Fermer(m);
  if (!lu) return std::nullopt;
  return texte;
}

// A file of that invoice: "File<numero>.<extension>" (case ignored), a bare name.
bool fichier_de_la_facture(const char* numero, const char* nom) {
  if (numero == nullptr || nom == nullptr || Chemin_NomSimple(nom) == 0) return false;
  const std::string prefixe = std::string("File") + numero + ".";
  const std::size_t n = std::strlen(nom);
  return chiffres(numero) && n > prefixe.size() &&
         ::strncasecmp(nom, prefixe.c_str(), prefixe.size()) == 0;
}

// The archive of the invoice's day, or nothing when the cache does not date it.
std::optional<std::string> archive_du_jour(const char* numero, const char* dossier) {
  char jour[9] = {};
  if (CacheHistorique_DateFacture(numero, dossier, jour) != 1) return std::nullopt;
  return std::string(dossier) + "/Fact" + jour + ".tar";
}

using Bloc = std::array<char, kTailleBlocTar>;

// The value of an octal header field of `n` bytes (the field read on its own bytes only).
int64_t champ_octal(const Bloc& entete, std::size_t decalage, std::size_t n) {
  char texte[16] = {};
  std::memcpy(texte, entete.data() + decalage, n);
  return Tar_OctalVersEntier(texte);
}

struct Entree {
  int64_t position;
  std::string nom;  // as stored
};

// The first entry named `nom` (case ignored) when it may be taken out: a regular file within the
// size cap, its data present. Nothing otherwise, or when that entry may not.
std::optional<Entree> entree_sure(int32_t archive, const char* nom) {
  const int64_t taille_archive = Fichier_Taille(archive);
  int64_t position = 0;
  Bloc entete;
  while (position >= 0 && taille_archive - position >= static_cast<int64_t>(kTailleBlocTar)) {
    Fichier_Positionner(archive, position);
    if (Fichier_Lire(archive, entete.data(), kTailleBlocTar) != kTailleBlocTar) break;
    if (entete[0] == '\0') break;
    const std::string nom_entree(entete.data(), ::strnlen(entete.data(), kTailleNomTar));
    const int64_t taille = champ_octal(entete, 124, 12);
    const int64_t reste = taille_archive - position - static_cast<int64_t>(kTailleBlocTar);
    if (taille < 0 || taille > reste) break;
    if (::strcasecmp(nom_entree.c_str(), nom) == 0) {
      const char type = entete[156];
      if ((type != '\0' && type != '0') || taille > kTailleMaxFichierArchive) return std::nullopt;
      return Entree{position, nom_entree};
    }
    const int64_t blocs = (taille + static_cast<int64_t>(kTailleBlocTar) - 1) /
                          static_cast<int64_t>(kTailleBlocTar);
    position += (blocs + 1) * static_cast<int64_t>(kTailleBlocTar);
  }
  return std::nullopt;
}

// The extracted file kept for its owner alone, without following a link.
void reserver_au_proprietaire(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat etat {};
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode)) ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
}

// Takes the file out of the archive opened on `slot`; true when extracted.
bool extraire(int32_t archive, const char* dossier, const char* nom) {
  if (Tar_Chercher(0, archive, nom) != 1) return false;
  const auto entree = entree_sure(archive, nom);
  if (!entree) return false;
  Fichier_Positionner(archive, entree->position);
  if (Tar_ExtraireFichier(dossier, archive, nom) != 1) return false;
  reserver_au_proprietaire(std::string(dossier) + "/" + entree->nom);
  return true;
}

int32_t extraire_de_l_archive(const char* numero, const char* dossier, const char* nom,
                              bool retirer) {
  if (dossier == nullptr || !fichier_de_la_facture(numero, nom)) return 0;
  const auto archive = archive_du_jour(numero, dossier);
  if (!archive) return 0;
  const int32_t lecture = Fichier_Ouvrir(archive->c_str(), 1, 0);
  if (lecture < 0) return 0;
  const bool trouve = extraire(lecture, dossier, nom);
  Fichier_Fermer(lecture);
  if (trouve && retirer) {
    const int32_t ecriture = Fichier_Ouvrir(archive->c_str(), 1, 1);
    if (ecriture >= 0) {
      Tar_MarquerSupprime(0, ecriture, nom);
      Fichier_Fermer(ecriture);
    }
  }
  return trouve ? 1 : 0;
}

}  // namespace

int32_t CacheHistorique_DateFacture(const char* numero, const char* dossier, char* jour) {
  if (numero == nullptr || dossier == nullptr || jour == nullptr) return 0;
  const std::string_view cherche(numero, ::strnlen(numero, kLongueurNumero));
  if (cherche.size() != kLongueurNumero) return 0;
  const auto texte = contenu_cache(dossier);
  if (!texte) return 0;
  std::string_view reste(*texte);
  while (!reste.empty()) {
    const std::size_t fin = reste.find('\n');
    std::string_view ligne = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 1);
    const std::size_t debut = ligne.find_first_not_of(" \t");
    if (debut == std::string_view::npos) continue;
    ligne.remove_prefix(debut);
    if (ligne.substr(0, kLongueurNumero) != cherche) continue;
    // The walk stops at the first line of the invoice, dated or not.
    const auto date = date_de_ligne(ligne);
    if (!date) return 0;
    std::memcpy(jour, date->c_str(), 9);
    return 1;
  }
  return 0;
}

int32_t ArchiveFactures_Extraire(const char* numero, const char* dossier, const char* nom) {
  return extraire_de_l_archive(numero, dossier, nom, false);
}

int32_t ArchiveFactures_ExtraireEtRetirer(const char* numero, const char* dossier,
                                          const char* nom) {
  return extraire_de_l_archive(numero, dossier, nom, true);
}
