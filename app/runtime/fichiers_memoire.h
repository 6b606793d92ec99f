#pragma once
#include <sys/stat.h>
// File slots and memory files. Disk files are addressed by a slot of a process-wide table of
// five, memory files (growable in-memory byte streams) by a slot of a second table of five; both
// tables are unguarded and used one operation at a time. A memory file can be loaded from and
// saved to disk, plain or scrambled.
//
// Scrambled file layout (16-byte header, then the content scrambled in 16-byte blocks numbered
// from 0, the last block zero-padded; the file is 16 + the length rounded up to 16 bytes):
//
//   offset  size  content
//        0     1  0x00
//        1     1  0x61 'a'
//        2     1  0x00
//        3    12  plain length in octal, ASCII '0'-'7', most significant first, zero-filled
//       15     1  0x00
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kNombreFichiersOuverts = 5;
inline constexpr int kNombreMemFichiers = 5;
inline constexpr std::size_t kTailleEnteteBrouille = 16;

// ---------------------------------------------------------------------------------------------
// Disk files. Results: the slot or a count; -1 on error (also for a slot number that is not an
// open slot) unless said otherwise.

// (1, 0) reads; (0, 1) writes, creating or truncating (0644 under the process umask); (1, 1)
// reads and writes an existing file; any other pair gives -3. -2 when the file cannot be opened,
// -1 when no slot is free (a record then goes to "Driver.log" in the application folder).
// A file to read that does not exist is looked for again with its last component lower-cased
// but for its first letter, then wholly lower-cased; what is not a regular file (a folder, a
// pipe) is not opened for reading (-2).
int32_t Fichier_Ouvrir(const char* chemin, int lecture, int ecriture);
// 0, or -1 when the close fails (the slot then stays taken).
int32_t Fichier_Fermer(int32_t slot);
int64_t Fichier_Taille(int32_t slot);
// Reads min(n, size - position) bytes at the position (modes read and read-write only, else 0);
// the count, or -1 when fewer bytes came.
int64_t Fichier_Lire(int32_t slot, void* tampon, int64_t n);
// Reads again the min(n, position) bytes before the position; the position stays.
int64_t Fichier_Relire(int32_t slot, void* tampon, int64_t n);
// Moves to `decalage` from the start (not checked against the size); 0.
int32_t Fichier_Positionner(int32_t slot, int64_t decalage);
// Cuts the file to `longueur` and moves there; 0.
int32_t Fichier_Tronquer(int32_t slot, int64_t longueur);
int64_t Fichier_Position(int32_t slot);
// Writes at the position (modes write and read-write only, else 0); n, or -1 when fewer bytes
// were written.
int64_t Fichier_Ecrire(int32_t slot, const void* octets, int64_t n);

// 1 when `chemin` names an existing regular file / directory, else 0.
int FichierExiste(const char* chemin);
int RepertoireExiste(const char* chemin);
// Creates one directory (0755 under the process umask); 1 when created.
int CreerRepertoire(const char* chemin);
// Creates every missing directory along `chemin`; 0 for a path of more than 1 023 bytes or at
// the first creation that fails (a file standing where a folder should be included), else 1.
int CreerRepertoireChemin(const char* chemin);
// The whole content of the disk file `chemin`, opened as named (no slot taken, no lower-cased
// retry); nothing when it cannot be opened or read, or is not a regular file.
std::optional<std::string> Fichier_LireTout(const std::string& chemin);
// The same, giving in `etat` the state of the file read (its fstat).
std::optional<std::string> Fichier_LireTout(const std::string& chemin, struct stat* etat);

// ---------------------------------------------------------------------------------------------
// Memory files. Results: the slot, a count, or 0 / -1.

// Capacity: the larger of the hint (4 096 when the hint is at most 4 096) and `tailleMinimum`.
// -1 when no slot is free or the block cannot be allocated.
int32_t MemFichier_Ouvrir(const char* nom, int64_t indiceLongueur, int64_t tailleMinimum);
int32_t MemFichier_Creer(const char* nom);
int32_t MemFichier_Fermer(int32_t slot);
int64_t MemFichier_Taille(int32_t slot);
int64_t MemFichier_Position(int32_t slot);
int64_t MemFichier_Lire(int32_t slot, void* tampon, int64_t n);
int64_t MemFichier_Relire(int32_t slot, void* tampon, int64_t n);
// -1 when `decalage` is beyond the size, else 0.
int32_t MemFichier_Positionner(int32_t slot, int64_t decalage);
int32_t MemFichier_Tronquer(int32_t slot, int64_t longueur);
// n, or 0 when the block cannot grow.
int64_t MemFichier_Ecrire(int32_t slot, const void* octets, int64_t n);
// Loads a whole disk file into a new memory file; the slot, -1 when it cannot be opened.
int32_t MemFichier_Charger(const char* chemin);
// Writes the whole content over the disk file (an existing one keeps its permission bits) and
// frees the memory file; 0, or -1 when the file could not be written (the memory file is freed
// all the same).
int32_t MemFichier_Enregistrer(int32_t slot, const char* chemin);
// Loads a file plain or scrambled; with `convertir`, a plain file is rewritten at once in the
// scrambled form. The slot, -1 when the file cannot be opened.
int32_t MemFichier_ChargerBrouille(const char* chemin, int convertir);
// Writes the content in the scrambled form (0600) and frees the memory file; 0, or -1 as
// MemFichier_Enregistrer.
int32_t MemFichier_EnregistrerBrouille(int32_t slot, const char* chemin);
int32_t MemFichier_ChargerConvertir(const char* chemin);
int32_t MemFichier_ChargerSansConvertir(const char* chemin);

namespace thelvane::runtime {
// Writes the open file's data to the disk (fsync); false when that fails or the slot is not
// open.
bool synchroniser_fichier(int32_t slot);
// The permission bits of a file written in place of `chemin` (through a temporary file renamed
// over it), as a truncation would have kept them: those of the regular file there, else 0644
// under the process mask.
unsigned mode_fichier_remplace(const std::string& chemin);
}  // namespace thelvane::runtime

// FOR TESTS ONLY: closes every disk and memory slot and puts both tables back as at process start
// (the slot a file gets depends on the highest-slot counters, which otherwise carry over from
// one test to the next).
void FichiersMemoire_ReinitialiserPourTests();

// ---------------------------------------------------------------------------------------------
// Memory blocks: a movable-block interface that reduces to plain allocation.
void* Memoire_Allouer(uint32_t drapeaux, std::size_t taille);
void* Memoire_Reallouer(void* bloc, std::size_t taille);
int Memoire_Liberer(void* bloc);
void* Memoire_Verrouiller(void* bloc);
void Memoire_Deverrouiller(void* bloc);
