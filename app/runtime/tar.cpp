#include "tar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "chaines.h"
#include "dossiers.h"
#include "fichiers_memoire.h"

namespace {

using thelvane::runtime::Descripteur;
using Bloc = std::array<unsigned char, kTailleBlocTar>;

constexpr std::size_t kPositionMode = 100;
constexpr std::size_t kPositionProprietaire = 108;
constexpr std::size_t kPositionGroupe = 116;
constexpr std::size_t kPositionTaille = 124;
constexpr std::size_t kPositionDate = 136;
constexpr std::size_t kPositionSomme = 148;
constexpr std::size_t kPositionType = 156;
constexpr std::size_t kPositionLien = 157;
constexpr std::size_t kChiffresNombre = 11;
constexpr std::size_t kChiffresSomme = 6;
constexpr uint64_t kPlusGrandNombre = 077777777777ULL;  // 11 octal digits
constexpr uint64_t kPlusGrandeTaille = 0xFFFFFFFFULL;     // stored as a 32-bit value

// Type flags: NUL and '0' are regular files, '5' a folder; anything else (links, devices, the
// long-name and extended-header records of other writers) is not extracted.
bool type_fichier(unsigned char type) { return type == '\0' || type == '0'; }
bool type_dossier(unsigned char type) { return type == '5'; }


void ecrire_octal(Bloc& bloc, std::size_t position, std::size_t chiffres, uint64_t valeur) {
  for (std::size_t i = chiffres; i-- > 0;) {
    bloc[position + i] = static_cast<unsigned char>('0' + (valeur & 7));
    valeur >>= 3;
  }
}

void ecrire_texte(Bloc& bloc, std::size_t position, std::string_view texte) {
  std::memcpy(bloc.data() + position, texte.data(), texte.size());
}

uint64_t octal(const Bloc& bloc, std::size_t position, std::size_t longueur) {
  uint64_t valeur = 0;
  std::size_t i = 0;
  while (i < longueur && bloc[position + i] == ' ') ++i;
  for (; i < longueur && bloc[position + i] >= '0' && bloc[position + i] <= '7'; ++i)
    valeur = valeur * 8 + (bloc[position + i] - '0');
  return valeur;
}

uint64_t blocs_de(uint64_t taille) { return (taille + kTailleBlocTar - 1) / kTailleBlocTar; }

struct Entete {
  std::string nom;
  uint64_t taille = 0;
  int64_t date = 0;
  unsigned char type = 0;
  bool lien = false;  // a link name is given
  int64_t position = 0;  // of the header in the archive
};

// The mode of every entry written: a regular file for its owner alone. The archives hold
// invoices, batches and settings, and a tar run as root gives extracted files the mode stored.
// The readers here do not use it.
constexpr std::string_view kModeEntree = "000600 ";

// The header's checksum: the sum of its bytes with the checksum field counted as blanks.
void sceller_entete(Bloc& bloc) {
  std::fill(bloc.begin() + kPositionSomme, bloc.begin() + kPositionSomme + 8, ' ');
  uint64_t somme = 0;
  for (unsigned char octet : bloc) somme += octet;
  ecrire_octal(bloc, kPositionSomme, kChiffresSomme, somme);
  bloc[kPositionSomme + kChiffresSomme] = ' ';
  bloc[kPositionSomme + kChiffresSomme + 1] = '\0';
}

Bloc construire_entete(std::string_view nom, uint64_t taille, int64_t date) {
  Bloc bloc{};
  ecrire_texte(bloc, 0, nom);
  ecrire_texte(bloc, kPositionMode, kModeEntree);
  ecrire_texte(bloc, kPositionProprietaire, "000000 ");
  ecrire_texte(bloc, kPositionGroupe, "000000 ");
  ecrire_octal(bloc, kPositionTaille, kChiffresNombre, taille);
  bloc[kPositionTaille + kChiffresNombre] = ' ';
  ecrire_octal(bloc, kPositionDate, kChiffresNombre, static_cast<uint64_t>(date) & kPlusGrandNombre);
  bloc[kPositionDate + kChiffresNombre] = ' ';
  sceller_entete(bloc);
  return bloc;
}

// Reads the header at the position; nothing at the end of the archive.
std::optional<Entete> lire_entete(int32_t archive, Bloc& bloc) {
  const int64_t position = Fichier_Position(archive);
  if (position < 0) return std::nullopt;
  if (Fichier_Lire(archive, bloc.data(), kTailleBlocTar) != static_cast<int64_t>(kTailleBlocTar))
    return std::nullopt;
  Entete entete;
  const auto* debut = reinterpret_cast<const char*>(bloc.data());
  entete.nom.assign(debut, strnlen(debut, kTailleNomTar));
  if (entete.nom.empty()) return std::nullopt;
  entete.taille = octal(bloc, kPositionTaille, kChiffresNombre);
  entete.date = static_cast<int64_t>(octal(bloc, kPositionDate, kChiffresNombre));
  entete.type = bloc[kPositionType];
  entete.lien = bloc[kPositionLien] != '\0';
  entete.position = position;
  return entete;
}

void passer_donnees(int32_t archive, const Entete& entete) {
  Fichier_Positionner(archive, entete.position + static_cast<int64_t>(kTailleBlocTar) +
                                   static_cast<int64_t>(blocs_de(entete.taille) * kTailleBlocTar));
}

bool extractible(const Entete& entete) {
  return type_fichier(entete.type) && !entete.lien &&
         thelvane::runtime::nom_archive_sur(entete.nom);
}

std::string chemin_destination(const char* dossier, const std::string& nom) {
  if (dossier == nullptr || *dossier == '\0') return nom;
  return std::string(dossier) + "/" + nom;
}

void creer_dossiers_parents(const std::string& chemin) {
  const auto barre = chemin.rfind('/');
  if (barre == std::string::npos || barre == 0) return;
  CreerRepertoireChemin(chemin.substr(0, barre).c_str());
}

// Copies the entry's data (the position is just past its header) to a temporary file beside the
// path, renamed over it once written whole, then moves past the data blocks. False when the file
// could not be created or written whole: an existing file of that name is then left as it was.
bool copier_entree(int32_t archive, const Entete& entete, const std::string& chemin) {
  std::string temporaire = thelvane::runtime::modele_temporaire(chemin);
  Descripteur sortie(::mkostemp(temporaire.data(), O_CLOEXEC));
  const bool cree = sortie.valide();
  bool complet = cree && ::fchmod(sortie.fd(), thelvane::runtime::mode_fichier_remplace(chemin)) == 0;
  Bloc bloc;
  for (uint64_t reste = entete.taille; complet && reste > 0;) {
    const int64_t lus = Fichier_Lire(archive, bloc.data(), kTailleBlocTar);
    if (lus <= 0) {
      complet = false;
      break;
    }
    const auto utiles = static_cast<std::size_t>(std::min<uint64_t>(reste, lus));
    if (::write(sortie.fd(), bloc.data(), utiles) != static_cast<ssize_t>(utiles)) complet = false;
    reste -= utiles;
  }
  if (!sortie.fermer()) complet = false;
  passer_donnees(archive, entete);
  if (!cree) return false;
  if (complet && ::rename(temporaire.c_str(), chemin.c_str()) == 0) return true;
  ::unlink(temporaire.c_str());
  return false;
}

using thelvane::runtime::ExtractionTar;

// Extracts the entry at the position.
ExtractionTar extraire_entree(const char* dossier, int32_t archive, bool creer_dossiers,
                              std::string* chemin_extrait,
                              thelvane::runtime::RefusCible refuser = nullptr) {
  Bloc bloc;
  const auto entete = lire_entete(archive, bloc);
  if (!entete) return ExtractionTar::fin;
  if (!extractible(*entete)) {
    passer_donnees(archive, *entete);
    return ExtractionTar::passee;
  }
  const std::string chemin = chemin_destination(dossier, entete->nom);
  // A link already in the folder never carries an entry out of it.
  if ((dossier != nullptr && *dossier != '\0' && !thelvane::runtime::chemin_sous(dossier, chemin)) ||
      (refuser != nullptr && refuser(chemin))) {
    passer_donnees(archive, *entete);
    if (chemin_extrait != nullptr) *chemin_extrait = chemin;
    return ExtractionTar::echec;
  }
  if (creer_dossiers) creer_dossiers_parents(chemin);
  const bool ecrite = copier_entree(archive, *entete, chemin);
  if (ecrite) Fichier_ChangerDate(chemin.c_str(), entete->date);
  if (chemin_extrait != nullptr) *chemin_extrait = chemin;
  return ecrite ? ExtractionTar::extraite : ExtractionTar::echec;
}

// The same; false at the end of the archive only (an entry not written is passed over).
bool extraire_suivant(const char* dossier, int32_t archive, bool creer_dossiers,
                      std::string* chemin_extrait) {
  return extraire_entree(dossier, archive, creer_dossiers, chemin_extrait) != ExtractionTar::fin;
}

// Moves to the first entry from the position on whose name satisfies `retenir`, leaving the
// position just past its header.
template <typename Retenir>
std::optional<Entete> chercher(int32_t archive, Retenir&& retenir) {
  Bloc bloc;
  while (auto entete = lire_entete(archive, bloc)) {
    if (retenir(entete->nom)) return entete;
    passer_donnees(archive, *entete);
  }
  return std::nullopt;
}

bool meme_nom(const std::string& nom, const char* cherche) {
  return ComparerSansCasse(nom.c_str(), cherche) == 0;
}

bool correspond_masque(const std::string& nom, std::string_view motif) {
  if (!motif.empty() && motif.front() == '*') {
    const std::string_view suffixe = motif.substr(1);
    if (nom.size() < suffixe.size()) return false;
    return ComparerSansCasse(nom.c_str() + nom.size() - suffixe.size(),
                             std::string(suffixe).c_str()) == 0;
  }
  return ComparerSansCasse(nom.c_str(), std::string(motif).c_str()) == 0;
}

// Appends the source's data in 512-byte blocks; false on a read or write failure or when the
// file does not hold `taille` bytes any more.
bool ajouter_donnees(int32_t archive, int source, uint64_t taille) {
  Bloc bloc;
  uint64_t copies = 0;
  for (;;) {
    bloc.fill(0);
    std::size_t remplis = 0;
    while (remplis < kTailleBlocTar) {
      const ssize_t lus = ::read(source, bloc.data() + remplis, kTailleBlocTar - remplis);
      if (lus < 0) return false;
      if (lus == 0) break;
      remplis += static_cast<std::size_t>(lus);
    }
    if (remplis == 0) break;
    copies += remplis;
    if (copies > taille) return false;
    if (Fichier_Ecrire(archive, bloc.data(), kTailleBlocTar) !=
        static_cast<int64_t>(kTailleBlocTar))
      return false;
    if (remplis < kTailleBlocTar) break;
  }
  return copies == taille;
}

}  // namespace

namespace thelvane::runtime {

bool Descripteur::fermer() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool nom_archive_sur(std::string_view nom) {
  if (nom.empty() || nom.front() == '/') return false;
  for (unsigned char c : nom)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  std::size_t debut = 0;
  while (debut <= nom.size()) {
    const std::size_t fin = std::min(nom.find('/', debut), nom.size());
    if (nom.substr(debut, fin - debut) == "..") return false;
    debut = fin + 1;
  }
  return true;
}

ExtractionTar tar_extraire_entree(const char* dossier, int32_t archive, RefusCible refuser) {
  return extraire_entree(dossier, archive, false, nullptr, refuser);
}

bool nom_archive_litteral(std::string_view nom) {
  return nom_archive_sur(nom) && nom.find_first_of("*?[]") == std::string_view::npos;
}

bool tar_archive_sure(int32_t archive, uint64_t plafond, NomsArchive noms) {
  const int64_t taille_archive = Fichier_Taille(archive);
  if (taille_archive < 0 || Fichier_Positionner(archive, 0) != 0) return false;
  uint64_t total = 0;
  bool sure = true;
  Bloc bloc;
  while (sure) {
    const auto entete = lire_entete(archive, bloc);
    if (!entete) break;
    const bool dossier = type_dossier(entete->type) && !entete->lien &&
                         nom_archive_sur(entete->nom);
    const uint64_t fin = static_cast<uint64_t>(entete->position) + kTailleBlocTar +
                         entete->taille;
    const bool nom_admis = noms == NomsArchive::surs || nom_archive_litteral(entete->nom);
    if (!(extractible(*entete) || dossier) || !nom_admis ||
        fin > static_cast<uint64_t>(taille_archive) ||
        entete->taille > plafond - std::min(plafond, total)) {
      sure = false;
      break;
    }
    total += entete->taille;
    passer_donnees(archive, *entete);
  }
  Fichier_Positionner(archive, 0);
  return sure;
}

}  // namespace thelvane::runtime

int Tar_AjouterFichier(int32_t archive, const char* chemin) {
  if (chemin == nullptr) return 0;
  Descripteur source(::open(chemin, O_RDONLY | O_CLOEXEC));
  struct stat etat {};
  if (!source.valide() || ::fstat(source.fd(), &etat) != 0 || !S_ISREG(etat.st_mode)) return 0;
  const std::string_view complet(chemin);
  const auto barre = complet.rfind('/');
  const std::string_view nom = barre == std::string_view::npos ? complet : complet.substr(barre + 1);
  const auto taille = static_cast<uint64_t>(etat.st_size);
  if (nom.empty() || nom.size() >= kTailleNomTar || taille > kPlusGrandeTaille) return 0;

  const int64_t debut = Fichier_Position(archive);
  if (debut < 0) return 0;
  const Bloc entete = construire_entete(nom, taille, Fichier_DateModification(chemin));
  const bool ecrit =
      Fichier_Ecrire(archive, entete.data(), kTailleBlocTar) ==
          static_cast<int64_t>(kTailleBlocTar) &&
      ajouter_donnees(archive, source.fd(), taille);
  if (ecrit) return 1;
  // A half-written entry would shift every later entry: the archive is cut back.
  Fichier_Tronquer(archive, debut);
  return 0;
}

int thelvane::runtime::tar_ajouter_contenu(int32_t archive, std::string_view nom,
                                           std::string_view contenu, int64_t date) {
  if (nom.empty() || nom.size() >= kTailleNomTar || contenu.size() > kPlusGrandeTaille) return 0;
  const int64_t debut = Fichier_Position(archive);
  if (debut < 0) return 0;
  const Bloc entete = construire_entete(nom, contenu.size(), date);
  bool ecrit =
      Fichier_Ecrire(archive, entete.data(), kTailleBlocTar) == static_cast<int64_t>(kTailleBlocTar);
  for (std::size_t i = 0; ecrit && i < contenu.size(); i += kTailleBlocTar) {
    Bloc bloc{};
    const std::size_t n = std::min(kTailleBlocTar, contenu.size() - i);
    std::memcpy(bloc.data(), contenu.data() + i, n);
    ecrit = Fichier_Ecrire(archive, bloc.data(), kTailleBlocTar) ==
            static_cast<int64_t>(kTailleBlocTar);
  }
  if (ecrit) return 1;
  Fichier_Tronquer(archive, debut);
  return 0;
}

int Tar_ExtraireSuivant(const char* dossier, int32_t archive) {
  return extraire_suivant(dossier, archive, false, nullptr) ? 1 : 0;
}

int Tar_ExtraireSuivantComplet(const char* dossier, int32_t archive) {
  return extraire_suivant(dossier, archive, true, nullptr) ? 1 : 0;
}

int Tar_EntreeSuivante(int32_t archive, char* nom) {
  Bloc bloc;
  const auto entete = lire_entete(archive, bloc);
  if (!entete) return 0;
  if (nom != nullptr) Chaine_CopierZ(nom, kTailleNomTar, entete->nom.c_str(), entete->nom.size());
  passer_donnees(archive, *entete);
  return 1;
}

int Tar_Chercher(int64_t, int32_t archive, const char* nom) {
  if (nom == nullptr) return 0;
  if (!chercher(archive, [&](const std::string& n) { return meme_nom(n, nom); })) return 0;
  Fichier_Positionner(archive, 0);
  return 1;
}

int Tar_ExtraireFichier(const char* dossier, int32_t archive, const char* nom) {
  if (nom == nullptr) return 0;
  const auto entete = chercher(archive, [&](const std::string& n) { return meme_nom(n, nom); });
  if (!entete) return 0;
  Fichier_Positionner(archive, entete->position);
  return extraire_suivant(dossier, archive, false, nullptr) ? 1 : 0;
}

int Tar_ExtraireMasque(const char* dossier, int32_t archive, const char* motif, char* chemin,
                       std::size_t taille) {
  if (motif == nullptr) return 0;
  const auto entete =
      chercher(archive, [&](const std::string& n) { return correspond_masque(n, motif); });
  if (!entete) return 0;
  Fichier_Positionner(archive, entete->position);
  std::string extrait;
  if (!extraire_suivant(dossier, archive, false, &extrait)) return 0;
  if (chemin != nullptr && extrait.size() < taille)
    std::memcpy(chemin, extrait.c_str(), extrait.size() + 1);
  return 1;
}

int Tar_MarquerSupprime(int64_t, int32_t archive, const char* nom) {
  if (nom == nullptr) return 0;
  const auto entete = chercher(archive, [&](const std::string& n) { return meme_nom(n, nom); });
  if (!entete) return 0;
  // A header that could not be written back leaves the entry as it was: 0.
  bool marque = true;
  if (entete->nom.size() < kTailleNomTar - 1) {
    Bloc bloc;
    Fichier_Positionner(archive, entete->position);
    marque = Fichier_Lire(archive, bloc.data(), kTailleBlocTar) ==
             static_cast<int64_t>(kTailleBlocTar);
    if (marque) {
      bloc[entete->nom.size()] = '~';
      // The renamed header carries its own sum again: standard tar readers check it.
      sceller_entete(bloc);
      Fichier_Positionner(archive, entete->position);
      marque = Fichier_Ecrire(archive, bloc.data(), kTailleBlocTar) ==
               static_cast<int64_t>(kTailleBlocTar);
    }
  }
  Fichier_Positionner(archive, 0);
  return marque ? 1 : 0;
}

int64_t Tar_OctalVersEntier(const char* texte) {
  if (texte == nullptr) return 0;
  while (*texte == ' ') ++texte;
  int64_t valeur = 0;
  for (; *texte >= '0' && *texte <= '7'; ++texte) {
    // A run of digits too long for 64 bits (never a header's 11) reads as the largest value.
    if (valeur > (INT64_MAX - 7) / 8) return INT64_MAX;
    valeur = valeur * 8 + (*texte - '0');
  }
  return valeur;
}
