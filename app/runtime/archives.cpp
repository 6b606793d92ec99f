#include "archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "horloge.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "tar.h"
#include "traces.h"

namespace {

namespace plateforme = thelvane::plateforme;
using namespace thelvane::cp1252;
using thelvane::runtime::Descripteur;

constexpr mode_t kModeFichier = 0644;
constexpr mode_t kModeDossier = 0755;
constexpr std::size_t kTailleMorceau = 16384;

// ---------------------------------------------------------------------------------------------
// Process-wide state: one compaction, one tar.gz and one extraction cap.

struct EtatArchives {
  // Compaction: the folder held, the dated archive open and its entries (name, header offset).
  std::unique_ptr<thelvane::runtime::DossierTenu> dossier_compacte;
  std::string date_ouverte;
  int32_t archive_datee = -1;
  std::multimap<std::string, int64_t> entrees;
  // tar.gz packing.
  std::string base;
  std::string temporaire;
  int32_t archive_tgz = -1;
  uint64_t plafond = kPlafondExtraction;
  ExecuterDialogueFiltre executeur = nullptr;
};

EtatArchives& etat() {
  static EtatArchives e;
  return e;
}

void fermer_slot(int32_t& slot) {
  if (slot >= 0) Fichier_Fermer(slot);
  slot = -1;
}

// The folder with a final "/"; an empty folder stays empty (the current folder), never "/".
std::string avec_barre(const char* dossier) {
  std::string chemin = dossier != nullptr ? dossier : "";
  if (!chemin.empty() && chemin.back() != '/') chemin += '/';
  return chemin;
}

bool ecrire_tout(int fd, const void* octets, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(octets);
  while (n > 0) {
    const ssize_t ecrits = ::write(fd, p, n);
    if (ecrits <= 0) return false;
    p += ecrits;
    n -= static_cast<std::size_t>(ecrits);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Compaction of purged invoices and batches.

struct Famille {
  const char* suffixe_index;     // index files: names ending so
  const char* prefixe_archive;   // "Fact" / "Lot"
  std::size_t debut_section;     // the index's section name in the file name
  std::size_t longueur_section;
  std::vector<const char*> extensions;  // the index first, in the order appended
  const char* sauvegarde;        // the extension whose ".bak" copy goes at the end
};

const Famille& famille_factures() {
  static const Famille f{".hif", "Fact", 4, 9,
                         {".hif", ".fse", ".dre", ".fs_", ".dr_", ".f__", ".d__", ".inf", ".kob"},
                         ".kob"};
  return f;
}

const Famille& famille_lots() {
  static const Famille f{".hil", "Lot", 5, 3, {".hil", ".lot", ".lo_", ".l__"}, ".l__"};
  return f;
}

// Whether a header's checksum field holds the sum of its bytes (the field counted as blanks):
// a header written whole by a tar writer.
bool somme_entete_juste(const unsigned char* bloc) {
  uint64_t somme = 0;
  for (std::size_t i = 0; i < kTailleBlocTar; ++i) somme += (i >= 148 && i < 156) ? ' ' : bloc[i];
  return somme == static_cast<uint64_t>(Tar_OctalVersEntier(
                      std::string(reinterpret_cast<const char*>(bloc) + 148, 8).c_str()));
}

// Whether the bytes from `fin` (the end of the archive's whole entries) to `taille` are what an
// interrupted append or another writer's end leaves: a header cut short after whole entries,
// a header written whole whose data is cut short, or zero blocks. Anything else is not known
// to be a tar's, and is kept.
bool fin_a_couper(int32_t archive, int64_t fin, int64_t taille) {
  if (taille - fin < static_cast<int64_t>(kTailleBlocTar)) return fin > 0;
  std::array<unsigned char, kTailleBlocTar> bloc{};
  const auto nul = [](unsigned char o) { return o == 0; };
  Fichier_Positionner(archive, fin);
  if (Fichier_Lire(archive, bloc.data(), kTailleBlocTar) != static_cast<int64_t>(kTailleBlocTar))
    return false;
  if (!std::all_of(bloc.begin(), bloc.end(), nul)) return somme_entete_juste(bloc.data());
  // Zero blocks, up to the end.
  for (int64_t reste = taille - fin - kTailleBlocTar; reste > 0;) {
    const int64_t n = std::min<int64_t>(reste, kTailleBlocTar);
    if (Fichier_Lire(archive, bloc.data(), n) != n ||
        !std::all_of(bloc.begin(), bloc.begin() + n, nul))
      return false;
    reste -= n;
  }
  return true;
}

// Moves to the end of the archive's last whole entry, for an append. A compaction stopped in
// the middle of an append leaves a torn entry at the end (its file was kept, to be appended
// again), and another writer may end the archive with zero blocks: that end is cut, or the
// entries appended after it could not be read back.
// The whole entries met are noted by name, so that a file appended before a stop is known there.
void positionner_apres_entrees(int32_t archive) {
  const int64_t taille = Fichier_Taille(archive);
  int64_t fin = 0;
  Fichier_Positionner(archive, 0);
  std::array<char, kTailleNomTar + 1> nom{};
  for (;;) {
    const int64_t debut = Fichier_Position(archive);
    if (Tar_EntreeSuivante(archive, nom.data()) != 1 || Fichier_Position(archive) > taille) break;
    fin = Fichier_Position(archive);
    etat().entrees.emplace(std::string(nom.data(), strnlen(nom.data(), kTailleNomTar)), debut);
  }
  if (fin < taille && fin_a_couper(archive, fin, taille)) Fichier_Tronquer(archive, fin);
  else Fichier_Positionner(archive, taille);
}

// The archives hold invoices and batches: personal data.
constexpr mode_t kModeArchive = 0600;
// The largest file a compaction reads into an archive (invoices and lots weigh kilobytes): a
// larger one stays where it is.
constexpr uint64_t kTailleCompacteeMax = uint64_t{1} << 30;

// Opens "<prefixe><date>.tar" of the held folder for reading and writing (created when missing)
// and moves to its end. The name is opened below the held folder without following a link, and
// only a regular file of one link is used; the slot stays -1 otherwise, when the date does not
// make a literal bare name, or when it can be neither opened nor created.
void ouvrir_archive_datee(const Famille& famille, const std::string& date) {
  EtatArchives& e = etat();
  fermer_slot(e.archive_datee);
  e.entrees.clear();
  e.date_ouverte = date;
  const std::string nom = famille.prefixe_archive + date + ".tar";
  if (Chemin_NomLitteral(nom.c_str()) == 0 || !e.dossier_compacte) return;
  const Descripteur fd(::openat(e.dossier_compacte->fd(), nom.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kModeArchive));
  struct stat s {};
  if (!fd.valide() || ::fstat(fd.fd(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_nlink != 1) return;
  // The file slot opens again the very file checked, through its descriptor.
  const int32_t slot = Fichier_Ouvrir(("/proc/self/fd/" + std::to_string(fd.fd())).c_str(), 1, 1);
  if (slot >= 0) positionner_apres_entrees(slot);
  e.archive_datee = slot;
}

// Whether the open archive already holds an entry `nom` with these very bytes: a file appended
// by a compaction stopped before it could delete it.
bool deja_archive(const std::string& nom, std::string_view contenu) {
  EtatArchives& e = etat();
  const int32_t archive = e.archive_datee;
  const int64_t position = Fichier_Position(archive);
  bool trouve = false;
  const auto [debut, fin] = e.entrees.equal_range(nom);
  for (auto it = debut; it != fin && !trouve; ++it) {
    std::array<char, kTailleBlocTar> entete{};
    Fichier_Positionner(archive, it->second);
    if (Fichier_Lire(archive, entete.data(), kTailleBlocTar) != static_cast<int64_t>(kTailleBlocTar))
      continue;
    const int64_t taille = Tar_OctalVersEntier(std::string(entete.data() + 124, 12).c_str());
    if (taille != static_cast<int64_t>(contenu.size())) continue;
    std::string octets(contenu.size(), '\0');
    if (!octets.empty() &&
        Fichier_Lire(archive, octets.data(), taille) != taille)
      continue;
    trouve = octets == contenu;
  }
  Fichier_Positionner(archive, position);
  return trouve;
}

// Appends one file of the invoice or batch, read below the held folder by its exact name (a
// link, a pipe or a file of several links is not read), and names it among those to delete
// once the archive is on the disk; a file the archive already holds whole is not appended
// again. True when the file is archived or missing; false when it is kept (no archive open, a
// file refused, or the append failed).
bool archiver_fichier(const std::string& nom, std::vector<std::string>& archives) {
  EtatArchives& e = etat();
  struct stat s {};
  if (::fstatat(e.dossier_compacte->fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  const int32_t archive = e.archive_datee;
  if (archive < 0) return false;
  const Descripteur fd(thelvane::runtime::ouvrir_pour_lire(*e.dossier_compacte, nom));
  if (!fd.valide() || ::fstat(fd.fd(), &s) != 0 ||
      static_cast<uint64_t>(s.st_size) > kTailleCompacteeMax)
    return false;
  std::string contenu(static_cast<std::size_t>(s.st_size), '\0');
  std::size_t lu = 0;
  while (lu < contenu.size()) {
    const ssize_t n = ::read(fd.fd(), contenu.data() + lu, contenu.size() - lu);
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  if (lu != contenu.size()) return false;
  if (!deja_archive(nom, contenu)) {
    const int64_t debut = Fichier_Position(archive);
    const int64_t date =
        Fichier_DateModification(("/proc/self/fd/" + std::to_string(fd.fd())).c_str());
    if (thelvane::runtime::tar_ajouter_contenu(archive, nom, contenu, date) != 1) return false;
    e.entrees.emplace(nom, debut);
  }
  archives.push_back(nom);
  return true;
}

// The index files of the held folder, in ascending byte order (temporary files and "~" copies
// left out, as the folder listings leave them).
std::vector<std::string> index_du_dossier(const Famille& famille) {
  std::vector<std::string> noms =
      thelvane::runtime::noms_du_dossier(*etat().dossier_compacte).value_or(std::vector<std::string>{});
  const std::string_view suffixe = famille.suffixe_index;
  std::erase_if(noms, [&](const std::string& n) {
    return n.size() <= suffixe.size() || n.compare(n.size() - suffixe.size(), suffixe.size(), suffixe) != 0 ||
           thelvane::runtime::nom_temporaire(n);
  });
  std::sort(noms.begin(), noms.end());
  return noms;
}

// A compaction stopped anywhere (a kill between two writes) and run again ends with the files of
// a run never stopped: a file is deleted only once the archive holding it is on the disk, a file
// found whole in the archive is not appended twice, and the index goes last, so that an invoice
// or batch stopped among its deletions is still listed by the next run.
void compacter(const char* dossier_donne, const Famille& famille) {
  EtatArchives& e = etat();
  const std::string dossier = avec_barre(dossier_donne);
  const std::string dossier_liste = dossier.empty() ? "." : dossier.substr(0, dossier.size() - 1);
  fermer_slot(e.archive_datee);
  e.entrees.clear();
  e.date_ouverte.clear();
  // The folder itself, never what a link in its place leads to.
  e.dossier_compacte = std::make_unique<thelvane::runtime::DossierTenu>(
      dossier_liste, thelvane::runtime::LienDossier::refuse);
  if (!e.dossier_compacte->ouvert()) {
    e.dossier_compacte.reset();
    return;
  }
  const int dfd = e.dossier_compacte->fd();
  bool premiere = true;

  for (const std::string& nom : index_du_dossier(famille)) {
    const std::string index = dossier + nom;
    const std::string radical = nom.substr(0, nom.rfind('.'));
    const std::string section = nom.size() > famille.debut_section
                                    ? nom.substr(famille.debut_section, famille.longueur_section)
                                    : std::string();
    std::array<char, 256> valeur{};
    GetPrivateProfileString(section.c_str(), "Date", "", valeur.data(), valeur.size(),
                            index.c_str());
    const std::string date(valeur.data(), strnlen(valeur.data(), 8));
    if (premiere || date != e.date_ouverte) ouvrir_archive_datee(famille, date);
    premiere = false;

    bool tout_archive = true;
    std::vector<std::string> archives;
    for (const char* extension : famille.extensions)
      tout_archive = archiver_fichier(radical + extension, archives) && tout_archive;
    // The archive may hold the only copy of these files: they are deleted once it is on the
    // disk, so that a power cut never loses them from both.
    if (!archives.empty() && !thelvane::runtime::synchroniser_fichier(e.archive_datee)) continue;
    bool index_archive = false;
    for (const std::string& n : archives) {
      if (n == nom) index_archive = true;
      else ::unlinkat(dfd, n.c_str(), 0);
    }
    // The backup copy goes only once everything it could stand in for is archived; the index
    // last, so that an entry stopped among its deletions is listed again by the next run.
    if (tout_archive) ::unlinkat(dfd, (radical + famille.sauvegarde + ".bak").c_str(), 0);
    if (index_archive) ::unlinkat(dfd, nom.c_str(), 0);
  }
  fermer_slot(e.archive_datee);
  e.entrees.clear();
  e.dossier_compacte.reset();
}

// ---------------------------------------------------------------------------------------------
// tar.gz.

bool nom_simple(std::string_view nom) {
  return thelvane::runtime::nom_archive_sur(nom) && nom.find('/') == std::string_view::npos;
}

bool est_gzip(const unsigned char* octets, std::size_t n) {
  return n >= 2 && octets[0] == 0x1F && octets[1] == 0x8B;
}

// Decompresses the gzip members (plain bytes are copied as they are) into the file, at most
// `plafond` bytes; false on a damaged or truncated stream, a write failure or a larger content.
bool decompresser_vers(int fd, const unsigned char* octets, std::size_t n, uint64_t plafond) {
  if (!est_gzip(octets, n)) return n <= plafond && ecrire_tout(fd, octets, n);
  z_stream flux{};
  if (inflateInit2(&flux, 15 + 16) != Z_OK) return false;
  std::vector<unsigned char> sortie(kTailleMorceau);
  flux.next_in = const_cast<unsigned char*>(octets);
  flux.avail_in = static_cast<uInt>(std::min<std::size_t>(n, UINT32_MAX));
  std::size_t reste_entree = n - flux.avail_in;
  uint64_t total = 0;
  bool bon = true;
  for (;;) {
    if (flux.avail_in == 0 && reste_entree > 0) {
      const auto morceau = static_cast<uInt>(std::min<std::size_t>(reste_entree, UINT32_MAX));
      flux.avail_in = morceau;
      reste_entree -= morceau;
    }
    flux.next_out = sortie.data();
    flux.avail_out = static_cast<uInt>(sortie.size());
    const int r = inflate(&flux, Z_NO_FLUSH);
    const std::size_t produits = sortie.size() - flux.avail_out;
    total += produits;
    if ((r != Z_OK && r != Z_STREAM_END) || total > plafond ||
        !ecrire_tout(fd, sortie.data(), produits)) {
      bon = false;
      break;
    }
    if (r == Z_STREAM_END) {
      // Another gzip member may follow, as the gz reader reads them in turn; anything else
      // after a complete member is left.
      const std::size_t restants = flux.avail_in + reste_entree;
      if (!est_gzip(flux.next_in, std::min<std::size_t>(restants, flux.avail_in))) break;
      inflateReset(&flux);
    }
  }
  inflateEnd(&flux);
  return bon;
}

int extraire_tgz(const char* dossier, const char* nom, const void* octets, int64_t nombre,
                 ArchiveTgz_Fonction fonction,
                 thelvane::runtime::RefusCible refuser = nullptr,
                 thelvane::runtime::NomsArchive noms = thelvane::runtime::NomsArchive::surs) {
  if (dossier == nullptr || (octets == nullptr && nombre > 0) || nombre < 0) return 0;
  const std::string base = nom != nullptr ? nom : "tmp";
  if (!nom_simple(base)) return 0;
  std::string chemin_tar = thelvane::runtime::modele_temporaire(avec_barre(dossier) + base + ".tar");
  const uint64_t plafond = etat().plafond;
  {
    Descripteur tar(::mkostemp(chemin_tar.data(), O_CLOEXEC));
    // The tar itself holds headers and padding besides the contents that the cap counts.
    const bool decompresse =
        tar.valide() &&
        decompresser_vers(tar.fd(), static_cast<const unsigned char*>(octets),
                          static_cast<std::size_t>(nombre), plafond * 2 + 2 * kTailleBlocTar);
    if (!tar.fermer() || !decompresse) {
      ::unlink(chemin_tar.c_str());
      return 0;
    }
  }
  const int32_t slot = Fichier_Ouvrir(chemin_tar.c_str(), 1, 0);
  if (slot < 0) {
    ::unlink(chemin_tar.c_str());
    return 0;
  }
  const bool sure = thelvane::runtime::tar_archive_sure(slot, plafond, noms);
  // An entry that could not be written fails the whole extraction (the others are still
  // written), so that the sender is never told its files arrived when one did not.
  bool toutes_ecrites = true;
  if (sure) {
    std::array<char, kTailleNomTar> entree{};
    for (;;) {
      const int64_t position = Fichier_Position(slot);
      if (Tar_EntreeSuivante(slot, entree.data()) == 0) break;
      Fichier_Positionner(slot, position);
      if (thelvane::runtime::tar_extraire_entree(dossier, slot, refuser) ==
          thelvane::runtime::ExtractionTar::echec)
        toutes_ecrites = false;
      if (fonction != nullptr && fonction(entree.data()) != 0) break;
    }
  }
  Fichier_Fermer(slot);
  ::unlink(chemin_tar.c_str());
  return sure && toutes_ecrites ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Zip.

void date_zip(const char* chemin, tm_zip& date) {
  std::string sans_barre(chemin);
  if (sans_barre.size() > 1 && sans_barre.back() == '/') sans_barre.pop_back();
  struct stat infos {};
  // A file that cannot be examined is dated now, as the application's clock tells it.
  const std::time_t instant = ::stat(sans_barre.c_str(), &infos) == 0
                                  ? infos.st_mtime
                                  : static_cast<std::time_t>(thelvane::runtime::horloge_lire().secondes);
  std::tm local{};
  localtime_r(&instant, &local);
  date.tm_sec = static_cast<uInt>(local.tm_sec);
  date.tm_min = static_cast<uInt>(local.tm_min);
  date.tm_hour = static_cast<uInt>(local.tm_hour);
  date.tm_mday = static_cast<uInt>(local.tm_mday);
  date.tm_mon = static_cast<uInt>(local.tm_mon);
  date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

const char* nom_entree_zip(const char* chemin) {
  const char* nom = chemin;
  for (const char* p = chemin; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') nom = p + 1;
  return nom;
}

// Adds one file; 0, or -1 when the file cannot be read or the entry cannot be written.
int ajouter_zip(zipFile zip, const char* chemin, std::vector<unsigned char>& tampon) {
  zip_fileinfo infos{};
  date_zip(chemin, infos.tmz_date);
  Descripteur source(::open(chemin, O_RDONLY | O_CLOEXEC));
  if (!source.valide()) return -1;
  if (zipOpenNewFileInZip3_64(zip, nom_entree_zip(chemin), &infos, nullptr, 0, nullptr, 0,
                              nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                              DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0) != ZIP_OK)
    return -1;
  int statut = 0;
  for (;;) {
    const ssize_t lus = ::read(source.fd(), tampon.data(), tampon.size());
    if (lus < 0) statut = -1;
    if (lus <= 0) break;
    if (zipWriteInFileInZip(zip, tampon.data(), static_cast<unsigned>(lus)) < 0) {
      statut = -1;
      break;
    }
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) statut = -1;
  return statut;
}

// A temporary file beside `cible` holding a copy of it when it exists; empty path on failure.
std::string copie_temporaire(const std::string& cible, bool existe) {
  std::string modele = thelvane::runtime::modele_temporaire(cible);
  Descripteur temporaire(::mkstemp(modele.data()));
  if (!temporaire.valide()) return {};
  bool bon = ::fchmod(temporaire.fd(), thelvane::runtime::mode_fichier_remplace(cible)) == 0;
  if (existe && bon) {
    Descripteur source(::open(cible.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<unsigned char> tampon(kTailleMorceau);
    bon = source.valide();
    for (ssize_t lus; bon && (lus = ::read(source.fd(), tampon.data(), tampon.size())) != 0;)
      bon = lus > 0 && ecrire_tout(temporaire.fd(), tampon.data(), static_cast<std::size_t>(lus));
  }
  if (!temporaire.fermer() || !bon) {
    ::unlink(modele.c_str());
    return {};
  }
  return modele;
}

struct EntreeZip {
  std::string nom;
  unz_file_info64 infos;
};

// Reads the current entry's name and information; false (traced) on a reader error.
bool lire_entree(unzFile zip, EntreeZip& entree) {
  std::array<char, 1024> nom{};
  const int err = unzGetCurrentFileInfo64(zip, &entree.infos, nom.data(), nom.size(), nullptr, 0,
                                          nullptr, 0);
  if (err != UNZ_OK) {
    Trace_Analyse("error %d with zipfile in unzGetCurrentFileInfo\n", err);
    return false;
  }
  entree.nom.assign(nom.data(), strnlen(nom.data(), nom.size()));
  // A name cut by the buffer or holding a NUL is not the entry's real name.
  if (entree.infos.size_filename != entree.nom.size()) entree.nom.assign(1, '\0');
  return true;
}

constexpr unsigned kSystemeUnix = 3;

// Regular files and folders only: an entry made on Unix tells its file type in the high half of
// its external attributes.
bool type_zip_sur(const EntreeZip& entree) {
  if ((entree.infos.version >> 8) != kSystemeUnix) return true;
  const auto type = static_cast<mode_t>(entree.infos.external_fa >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

bool est_dossier_zip(const std::string& nom) { return !nom.empty() && nom.back() == '/'; }

// Walks every entry before anything is written: safe names, regular files and folders, the sum
// of the sizes within the cap.
bool zip_sur(unzFile zip, uint64_t nombre) {
  uint64_t total = 0;
  const uint64_t plafond = etat().plafond;
  if (nombre > 0 && unzGoToFirstFile(zip) != UNZ_OK) return false;
  for (uint64_t i = 0; i < nombre; ++i) {
    EntreeZip entree;
    if (!lire_entree(zip, entree)) return false;
    std::string_view nom = entree.nom;
    if (est_dossier_zip(entree.nom)) nom.remove_suffix(1);
    if (!thelvane::runtime::nom_archive_sur(nom) || !type_zip_sur(entree)) return false;
    if (entree.infos.uncompressed_size > plafond - std::min(plafond, total)) return false;
    total += entree.infos.uncompressed_size;
    if (i + 1 < nombre && unzGoToNextFile(zip) != UNZ_OK) return false;
  }
  return true;
}

void dater_fichier(const std::string& chemin, const tm_unz& date) {
  std::tm local{};
  local.tm_sec = static_cast<int>(date.tm_sec);
  local.tm_min = static_cast<int>(date.tm_min);
  local.tm_hour = static_cast<int>(date.tm_hour);
  local.tm_mday = static_cast<int>(date.tm_mday);
  local.tm_mon = static_cast<int>(date.tm_mon);
  local.tm_year = static_cast<int>(date.tm_year) - 1900;
  local.tm_isdst = -1;
  utimbuf temps{};
  temps.actime = temps.modtime = std::mktime(&local);
  ::utime(chemin.c_str(), &temps);
}

// A temporary file beside `chemin` (its path in `temporaire`), to be renamed over it once
// written whole: a failed extraction leaves the file it would replace as it was.
int ouvrir_sortie(const std::string& chemin, std::string& temporaire) {
  temporaire = thelvane::runtime::modele_temporaire(chemin);
  const int fd = ::mkostemp(temporaire.data(), O_CLOEXEC);
  if (fd >= 0 && ::fchmod(fd, thelvane::runtime::mode_fichier_remplace(chemin)) != 0) {
    ::close(fd);
    ::unlink(temporaire.c_str());
    return -1;
  }
  return fd;
}

// Extracts the current file entry; false (traced) on an error, which ends the extraction.
bool extraire_fichier_zip(unzFile zip, const EntreeZip& entree, const std::string& chemin,
                          std::vector<unsigned char>& tampon) {
  int err = unzOpenCurrentFilePassword(zip, nullptr);
  if (err != UNZ_OK) {
    Trace_Analyse("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
    return false;
  }
  std::string temporaire;
  Descripteur sortie(ouvrir_sortie(chemin, temporaire));
  if (!sortie.valide() && entree.nom.find('/') != std::string::npos) {
    CreerRepertoireChemin(chemin.substr(0, chemin.rfind('/')).c_str());
    sortie.remplacer(ouvrir_sortie(chemin, temporaire));
  }
  const bool cree = sortie.valide();
  bool complet = cree;
  if (!complet) {
    Trace_Analyse("error opening %s\n", chemin.c_str());
  } else {
    Trace_Analyse(" extracting: %s\n", chemin.c_str());
    uint64_t total = 0;
    for (;;) {
      err = unzReadCurrentFile(zip, tampon.data(), static_cast<unsigned>(tampon.size()));
      if (err < 0) {
        Trace_Analyse("error %d with zipfile in unzReadCurrentFile\n", err);
        complet = false;
        break;
      }
      if (err == 0) break;
      total += static_cast<uint64_t>(err);
      // More bytes than the entry declared would pass the cap checked beforehand.
      if (total > entree.infos.uncompressed_size ||
          !ecrire_tout(sortie.fd(), tampon.data(), static_cast<std::size_t>(err))) {
        Trace_Analyse("error in writing extracted file\n");
        complet = false;
        break;
      }
    }
    if (!sortie.fermer()) complet = false;
  }
  err = unzCloseCurrentFile(zip);
  if (complet && err != UNZ_OK) {
    Trace_Analyse("error %d with zipfile in unzCloseCurrentFile\n", err);
    complet = false;
  }
  if (complet && ::rename(temporaire.c_str(), chemin.c_str()) != 0) {
    Trace_Analyse("error opening %s\n", chemin.c_str());
    complet = false;
  }
  if (!complet && cree) ::unlink(temporaire.c_str());
  if (complet) dater_fichier(chemin, entree.infos.tmu_date);
  return complet;
}

// Extracts every entry; the number listed, or -1 when the archive cannot be opened or is refused.
int extraire_zip(const char* zip_chemin, const char* prefixe_donne,
                 char (*liste)[kTailleLigneArchive], int32_t maximum) {
  if (zip_chemin == nullptr) return -1;
  const std::string prefixe = prefixe_donne != nullptr ? prefixe_donne : "";
  unzFile zip = unzOpen64(zip_chemin);
  if (zip == nullptr) {
    Trace_Analyse("error opening %s\n", zip_chemin);
    return -1;
  }
  unz_global_info64 global{};
  int err = unzGetGlobalInfo64(zip, &global);
  if (err != UNZ_OK) {
    Trace_Analyse("error %d with zipfile in unzGetGlobalInfo \n", err);
    unzClose(zip);
    return 0;
  }
  if (!zip_sur(zip, global.number_entry)) {
    Trace_Analyse("archive refused: %s\n", zip_chemin);  // nothing of it is written
    unzClose(zip);
    return -1;
  }
  std::vector<unsigned char> tampon(kTailleMorceau);
  // The folder the prefix names: no entry leaves it through a link already there.
  const std::size_t barre = prefixe.rfind('/');
  const std::string base = barre == std::string::npos ? "." : prefixe.substr(0, barre + 1);
  int listes = 0;
  if (global.number_entry > 0) unzGoToFirstFile(zip);
  for (uint64_t i = 0; i < global.number_entry; ++i) {
    EntreeZip entree;
    if (!lire_entree(zip, entree)) break;
    const std::string chemin = prefixe + entree.nom;
    const std::string juge = barre == std::string::npos ? "./" + chemin : chemin;
    if (!thelvane::runtime::chemin_sous(base, juge)) {
      Trace_Analyse("error opening %s\n", chemin.c_str());
      break;
    }
    if (est_dossier_zip(entree.nom)) {
      Trace_Analyse("creating directory: %s\n", chemin.c_str());
      if (::mkdir(chemin.c_str(), kModeDossier) != 0 && RepertoireExiste(chemin.c_str()) == 0)
        Trace_Analyse("couldn't create directory %s\n", chemin.c_str());
    } else {
      if (!extraire_fichier_zip(zip, entree, chemin, tampon)) break;
      if (liste != nullptr && listes < maximum) {
        std::snprintf(liste[listes], kTailleLigneArchive, "%s%s", prefixe.c_str(),
                      entree.nom.c_str());
        ++listes;
      }
    }
    if (i + 1 < global.number_entry && (err = unzGoToNextFile(zip)) != UNZ_OK) {
      Trace_Analyse("error %d with zipfile in unzGoToNextFile\n", err);
      break;
    }
  }
  unzClose(zip);
  return listes;
}

// ---------------------------------------------------------------------------------------------
// Archive filter dialog.

// Days before today for each period choice, in the order of the list.
constexpr std::array<uint32_t, 5> kJoursPeriodes = {7, 14, 30, 61, 91};

// Today AAAAMMJJ: [Paramètres] Date_du_jour (JJ/MM/AA) of the main profile when set, else the
// system date.
uint32_t aujourd_hui() {
  std::array<char, 32> valeur{};
  GetPrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "", valeur.data(), valeur.size(),
                          Chemin_ProfilPrincipal());
  std::array<char, 16> date{};
  if (valeur[0] != '\0') DateJJMMAAVersAAAAMMJJ(valeur.data(), date.data());
  else DateDuJour(date.data());
  return static_cast<uint32_t>(std::strtoul(date.data(), nullptr, 10));
}

}  // namespace

// -------------------------------------------------------------------------------------------------

int ArchiverFactures(int64_t, const char* dossier) {
  if (dossier != nullptr) compacter(dossier, famille_factures());
  return 1;
}

int ArchiverLots(int64_t, const char* dossier) {
  if (dossier != nullptr) compacter(dossier, famille_lots());
  return 1;
}

int ArchiveTgz_Ouvrir(const char* dossier) {
  EtatArchives& e = etat();
  fermer_slot(e.archive_tgz);
  e.base = avec_barre(dossier);
  e.temporaire = e.base + "targz.tmp";
  e.archive_tgz = Fichier_Ouvrir(e.temporaire.c_str(), 0, 1);
  return e.archive_tgz >= 0 ? 1 : 0;
}

int ArchiveTar_Ouvrir(const char* chemin) {
  if (chemin == nullptr) return 0;
  EtatArchives& e = etat();
  fermer_slot(e.archive_tgz);
  const std::string complet(chemin);
  const auto barre = complet.rfind('/');
  e.base = barre == std::string::npos ? std::string() : complet.substr(0, barre + 1);
  e.temporaire = complet;
  e.archive_tgz = Fichier_Ouvrir(chemin, 0, 1);
  return e.archive_tgz >= 0 ? 1 : 0;
}

int ArchiveTgz_AjouterFichier(const char* nom) {
  const EtatArchives& e = etat();
  // The name may come from a peer: it stays under the base folder.
  if (nom == nullptr || e.archive_tgz < 0 || !thelvane::runtime::nom_archive_sur(nom)) return 0;
  return Tar_AjouterFichier(e.archive_tgz, (e.base + nom).c_str());
}

int ArchiveTgz_AjouterFichierFiltre(const char* nom, std::string (*filtre)(std::string_view)) {
  const EtatArchives& e = etat();
  if (nom == nullptr || filtre == nullptr || e.archive_tgz < 0 ||
      !thelvane::runtime::nom_archive_sur(nom))
    return 0;
  const std::string chemin = e.base + nom;
  struct stat s {};
  if (::stat(chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return 0;
  const std::optional<std::string> contenu = Fichier_LireTout(chemin);
  if (!contenu) return 0;
  const std::string_view complet(nom);
  const std::string_view court = complet.substr(complet.rfind('/') + 1);
  return thelvane::runtime::tar_ajouter_contenu(e.archive_tgz, court, filtre(*contenu),
                                                Fichier_DateModification(chemin.c_str()));
}

int ArchiveTgz_AjouterFichierSansRetour(const char* nom) {
  ArchiveTgz_AjouterFichier(nom);
  return 0;
}

int ArchiveTar_AjouterChemin(const char* chemin) {
  const EtatArchives& e = etat();
  if (chemin == nullptr || e.archive_tgz < 0) return 0;
  return Tar_AjouterFichier(e.archive_tgz, chemin);
}

int64_t ArchiveTgz_Compresser() {
  EtatArchives& e = etat();
  fermer_slot(e.archive_tgz);
  if (e.temporaire.empty()) return 0;
  const int32_t slot = Fichier_Ouvrir(e.temporaire.c_str(), 1, 0);
  if (slot < 0) return 0;
  const int64_t taille = Fichier_Taille(slot);
  std::vector<unsigned char> tar;
  bool lu = false;
  try {
    tar.resize(static_cast<std::size_t>(std::max<int64_t>(taille, 0)));
    lu = taille > 0 && Fichier_Lire(slot, tar.data(), taille) == taille;
  } catch (const std::bad_alloc&) {
  }
  Fichier_Fermer(slot);
  if (!lu) return 0;

  // The gzip form of the whole tar (default level), as the gz writer makes it.
  z_stream flux{};
  if (deflateInit2(&flux, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return 0;
  std::vector<unsigned char> gz;
  bool bon = true;
  try {
    gz.resize(deflateBound(&flux, static_cast<uLong>(tar.size())));
    flux.next_in = tar.data();
    flux.avail_in = static_cast<uInt>(tar.size());
    flux.next_out = gz.data();
    flux.avail_out = static_cast<uInt>(gz.size());
    bon = tar.size() <= UINT32_MAX && deflate(&flux, Z_FINISH) == Z_STREAM_END;
    gz.resize(flux.total_out);
  } catch (const std::bad_alloc&) {
    bon = false;
  }
  deflateEnd(&flux);
  if (!bon) return 0;
  if (plateforme::remplacer_fichier(
          e.temporaire, {std::span<const unsigned char>(gz.data(), gz.size())},
          plateforme::mode_sous_masque(kModeFichier)) != plateforme::EchecRemplacement::aucun)
    return 0;
  return static_cast<int64_t>(gz.size());
}

int ArchiveTgz_Lire(void* tampon, int64_t taille) {
  EtatArchives& e = etat();
  if (tampon == nullptr || taille < 0 || e.temporaire.empty()) return 0;
  const int32_t slot = Fichier_Ouvrir(e.temporaire.c_str(), 1, 0);
  if (slot < 0) return 0;
  const bool lu = Fichier_Taille(slot) >= taille && Fichier_Lire(slot, tampon, taille) == taille;
  Fichier_Fermer(slot);
  if (!lu) return 0;
  ::unlink(e.temporaire.c_str());
  return 1;
}

int ArchiveTgz_Extraire(const char* dossier, const char* nom, const void* octets,
                        int64_t nombre) {
  return extraire_tgz(dossier, nom, octets, nombre, nullptr);
}

int ArchiveTgz_ExtraireSauf(const char* dossier, const char* nom, const void* octets,
                            int64_t nombre, bool (*refuser)(const std::string& chemin)) {
  return extraire_tgz(dossier, nom, octets, nombre, nullptr, refuser,
                      thelvane::runtime::NomsArchive::litteraux);
}

int ArchiveTgz_Parcourir(const char* dossier, const char* nom, const void* octets,
                         int64_t nombre, ArchiveTgz_Fonction fonction) {
  return extraire_tgz(dossier, nom, octets, nombre, fonction);
}

int Zip_CreerArchive(const char* zip, const char (*chemins)[kTailleLigneArchive],
                     int32_t nombre) {
  if (zip == nullptr || (chemins == nullptr && nombre > 0)) return -1;
  std::vector<unsigned char> tampon;
  try {
    tampon.resize(kTailleMorceau);
  } catch (const std::bad_alloc&) {
    return -104;
  }
  const std::string cible(zip);
  const bool existe = FichierExiste(zip) != 0;
  const std::string temporaire = copie_temporaire(cible, existe);
  if (temporaire.empty()) return -1;
  zipFile fichier = zipOpen64(temporaire.c_str(), existe ? APPEND_STATUS_ADDINZIP
                                                         : APPEND_STATUS_CREATE);
  if (fichier == nullptr) {
    ::unlink(temporaire.c_str());
    return -1;
  }
  int statut = 0;
  for (int32_t i = 0; i < nombre; ++i) {
    const std::string chemin(chemins[i], strnlen(chemins[i], kTailleLigneArchive));
    if (chemin == "-") continue;
    statut = ajouter_zip(fichier, chemin.c_str(), tampon);
  }
  if (zipClose(fichier, nullptr) != ZIP_OK || ::rename(temporaire.c_str(), zip) != 0) {
    ::unlink(temporaire.c_str());
    return -1;
  }
  return statut;
}

int Zip_ExtraireTout(const char* zip, const char* prefixe) {
  return extraire_zip(zip, prefixe, nullptr, 0) < 0 ? 1 : 0;
}

int Zip_ExtraireListe(const char* zip, const char* prefixe, char (*liste)[kTailleLigneArchive],
                      int32_t maximum) {
  const int listes = extraire_zip(zip, prefixe, liste, maximum);
  return listes < 0 ? 1 : listes;
}

ExecuterDialogueFiltre DialogueFiltre_DefinirExecuteur(ExecuterDialogueFiltre executeur) {
  ExecuterDialogueFiltre precedent = etat().executeur;
  etat().executeur = executeur;
  return precedent;
}

const char* DialogueFiltre_Titre() {
  return "Critères de filtrage de l'archivage"_w1252.c_str();
}

const char* DialogueFiltre_Choix() { return kChoixPeriodesFiltre; }

void DialogueFiltre_SurChangement(DialogueFiltre* dialogue, int32_t case_touchee) {
  if (dialogue == nullptr || case_touchee < 0 || case_touchee > 1) return;
  const int32_t autre = 1 - case_touchee;
  if (dialogue->case_cochee[case_touchee] != 0) dialogue->case_cochee[autre] = 0;
  const bool dates = dialogue->case_cochee[0] != 0;
  dialogue->dates_obligatoires = dates ? 1 : 0;
  dialogue->periode_obligatoire = dialogue->case_cochee[1] != 0 ? 1 : 0;
  const uint32_t jour = aujourd_hui();
  dialogue->dates[0] = dialogue->dates[1] = jour;
}

int DialogueFiltreArchivage(int64_t proprietaire, FiltreArchivage* filtre) {
  if (filtre == nullptr) return 0;
  filtre->debut = filtre->fin = 0;
  DialogueFiltre dialogue{};
  std::snprintf(dialogue.periode, sizeof dialogue.periode, "%s", kPeriodeInitialeFiltre);
  const ExecuterDialogueFiltre executeur = etat().executeur;
  if (executeur == nullptr || executeur(proprietaire, DialogueFiltre_Titre(), &dialogue) != 1)
    return 0;
  if (dialogue.case_cochee[0] != 0) {
    filtre->debut = dialogue.dates[0];
    filtre->fin = dialogue.dates[1];
  } else if (dialogue.case_cochee[1] != 0) {
    const std::string_view choisi(dialogue.periode, strnlen(dialogue.periode, sizeof dialogue.periode));
    std::string_view choix = kChoixPeriodesFiltre;
    for (std::size_t i = 0; i < kJoursPeriodes.size(); ++i) {
      const std::size_t plus = choix.find('+');
      if (choix.substr(0, plus) == choisi) {
        const uint32_t jour = aujourd_hui();
        filtre->fin = jour;
        filtre->debut = static_cast<uint32_t>(DateRetrancherJours(jour, kJoursPeriodes[i]));
        break;
      }
      choix.remove_prefix(plus == std::string_view::npos ? choix.size() : plus + 1);
    }
  }
  return 1;
}

uint64_t Archives_DefinirPlafondPourTests(uint64_t plafond) {
  const uint64_t precedent = etat().plafond;
  etat().plafond = plafond == 0 ? kPlafondExtraction : plafond;
  return precedent;
}
