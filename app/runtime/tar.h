#pragma once
// Tar archive primitives over an archive opened as a file slot (fichiers_memoire.h), in the old
// (version 7) layout: one 512-byte header per entry, then the entry's data in 512-byte blocks,
// the last block padded with zeros (an empty file has no data block). No end-of-archive blocks
// are written.
//
// Entry header, 512 bytes, written zero-filled:
//
//   offset  size  content as written
//        0   100  file name: last component of the source path (at most 99 bytes), NUL-ended
//      100     8  mode "000600 " and a NUL (a file for its owner alone; no folder entries)
//      108     8  owner "000000 " and a NUL
//      116     8  group "000000 " and a NUL
//      124    11  size in bytes, 11 octal digits, most significant first
//      135     1  a blank
//      136    11  modification time, the file time count (dossiers.h), 11 octal digits
//      147     1  a blank
//      148     6  checksum, 6 octal digits
//      154     1  a blank
//      155     1  NUL
//      156     1  type flag: NUL (a regular file)
//      157   100  link name: empty
//      257   255  zero (no magic)
//
// Checksum: the sum of the 512 header bytes as unsigned numbers taken while the checksum field is
// zero, plus 256 (the field counted as eight blanks). Readers do not check it.
//
// Reading: size and time are the octal digits of their fields; the name is the NUL-ended text at
// offset 0, compared ignoring ASCII case; a read of fewer than 512 bytes where a header is
// expected, or a header with an empty name (the zero blocks other writers end archives with),
// is the end of the archive.
//
// Extraction writes regular files only, under the folder it is given: an entry whose name is
// absolute, holds a ".." component or a "\", or whose type is a link (or anything but a regular
// file) is passed over without writing anything; a folder entry is passed over.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kTailleBlocTar = 512;
inline constexpr std::size_t kTailleNomTar = 100;

// Appends the header and the data of the file at the archive's position; 1, or 0 when the file
// cannot be opened or read, its name or size cannot be stored, or the archive cannot be written
// (the archive is then cut back to where the entry began).
int Tar_AjouterFichier(int32_t archive, const char* chemin);
// Extracts the entry at the position to "<dossier>/<nom>" ("<nom>" for an empty folder text),
// written to a temporary file beside it and renamed over it once whole (a failure leaves an
// existing file as it was), and gives the file the entry's time; 1, or 0 at the end. An entry
// that cannot be extracted is passed over (1).
int Tar_ExtraireSuivant(const char* dossier, int32_t archive);
// The same, also creating the missing folders of the entry's path.
int Tar_ExtraireSuivantComplet(const char* dossier, int32_t archive);
// Gives the next entry's name (a buffer of kTailleNomTar bytes) and passes over its data; 1, or
// 0 at the end.
int Tar_EntreeSuivante(int32_t archive, char* nom);
// 1 when an entry of that name exists from the position on, the archive being then set back to
// its start; 0 at the end.
int Tar_Chercher(int64_t inutilise, int32_t archive, const char* nom);
// Extracts the first entry of that name from the position on; 1, or 0 when none.
int Tar_ExtraireFichier(const char* dossier, int32_t archive, const char* nom);
// Extracts the first entry whose name matches the pattern ("*" + suffix: names ending with the
// suffix; any other pattern: the whole name; ASCII case ignored) and writes the extracted path
// into the buffer when it fits; 1, or 0 when none.
int Tar_ExtraireMasque(const char* dossier, int32_t archive, const char* motif, char* chemin,
                       std::size_t taille);
// Marks the first entry of that name as deleted by appending "~" to its name (names shorter than
// 99 bytes; the checksum is left as it was) and sets the archive back to its start; 1, or 0 when
// none or when the header could not be written back.
int Tar_MarquerSupprime(int64_t inutilise, int32_t archive, const char* nom);
// The value of a text of octal digits (leading blanks skipped, ends at the first other byte;
// INT64_MAX for more digits than 64 bits hold).
int64_t Tar_OctalVersEntier(const char* texte);

namespace thelvane::runtime {

// An open file descriptor, closed with its owner.
class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur() { fermer(); }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  int fd() const { return fd_; }
  bool valide() const { return fd_ >= 0; }
  void remplacer(int fd) {
    fermer();
    fd_ = fd;
  }
  // Closes now; false when the close reports an error (data may not be written).
  bool fermer();

 private:
  int fd_;
};

// A name from an archive that may be written under a folder: not empty, relative, no ".."
// component, no "\" and no control byte.
bool nom_archive_sur(std::string_view nom);

// The outcome of extracting the entry at the archive's position.
enum class ExtractionTar {
  fin,       // no entry left
  extraite,  // written whole (through a temporary file renamed over the target)
  passee,    // not a regular file with a safe name: nothing written
  echec,     // the file could not be created or written whole; an existing one is untouched
};

// Tar_ExtraireSuivant telling an entry that could not be written from one passed over. An entry
// whose target leads out of `dossier` through a link, or that `refuser` (when given) refuses, is
// not written: `echec`.
using RefusCible = bool (*)(const std::string& chemin);
ExtractionTar tar_extraire_entree(const char* dossier, int32_t archive,
                                  RefusCible refuser = nullptr);

// Whether the names of an archive must also be literal: an archive a peer sends lays files
// under the names it chose, and a name holding a pattern character ("*", "?", "[", "]") would
// later stand for every file a listing, a purge or a move built from it matches.
enum class NomsArchive { surs, litteraux };

// A safe name (nom_archive_sur) holding no pattern character.
bool nom_archive_litteral(std::string_view nom);

// Walks every header of the archive from its start (the position is set back to the start
// afterwards) and answers whether the whole archive may be extracted: every entry a regular file
// or a folder with a safe name (and a literal one when `noms` asks it), every entry's data
// present, and the sum of the sizes at most `plafond` bytes.
bool tar_archive_sure(int32_t archive, uint64_t plafond, NomsArchive noms = NomsArchive::surs);

// Appends an entry named `nom` holding `contenu`, dated `date` (as Tar_AjouterFichier dates its
// files); 1, or 0 when the name or size cannot be stored or the archive cannot be written (the
// archive is then cut back to where the entry began).
int tar_ajouter_contenu(int32_t archive, std::string_view nom, std::string_view contenu,
                        int64_t date);

}  // namespace thelvane::runtime
