#pragma once
// Lock files between workstations that share the invoice and batch directories. A workstation
// that wants exclusive use of a directory or of one file creates a lock file holding its own
// identifier (key Lock_identificateur of "Paramètres" of the profile file the caller names, at
// most 31 characters) and removes it when done; the others wait while it exists.
//
//   directory lock   "<directory>/Lock" ("Lock" alone for an empty directory string); nothing
//                    when the directory does not exist;
//   file lock        "<folder>/Lock_<name>", or, given only a path, its folder part (up to and
//                    including the last "/") + "Lock_" + its last component.
//
// An empty identifier turns locking off: nothing is created or deleted, and the taking
// operations answer 1. A lock is taken by creating its file exclusively (O_CREAT | O_EXCL), so
// two workstations that try at the same moment never both hold it; a lock file that cannot be
// created for another reason than its existence is reported to the analysis trace and answered
// 0, never taken for held. A lock belongs to this workstation when its bytes equal the
// identifier exactly. Lifting a lock held by another workstation does nothing; a lock file that
// cannot be read is removed.
#include <cstddef>
#include <cstdint>

// Takes the directory lock: while another holds it, tests again after a pause (1 s) up to the
// bound (20 000 ms). 1 held (or locking off, or no such directory); 0 when the bound passed or
// the file could not be created (reported).
int32_t Verrou_Poser(const char* repertoire, const char* profil);
// Lifts the directory lock when it is this workstation's (or unreadable). 1 when locking is on
// and the lock path exists, else 0.
int32_t Verrou_Lever(const char* repertoire, const char* profil);
// Takes the file lock (folder may be null or empty: `fichier` is then a path). 1 held or
// locking off; 0 after 20 000 ms of waiting, or when the file could not be created (reported).
int32_t Verrou_PoserFichier(const char* dossier, const char* fichier, const char* profil);
int32_t Verrou_LeverFichier(const char* dossier, const char* fichier, const char* profil);
// 1 when the identifier of the main profile is empty.
int32_t Verrou_Desactive();

// The lock file's path for a folder and name, or a path alone (`dossier` null or empty), into
// a buffer of `taille` bytes; 0 when it does not fit.
int32_t Verrou_CheminFichier(const char* dossier, const char* fichier, char* tampon,
                             std::size_t taille);
// 1 when the bytes read from a lock file make it this workstation's (same length, same bytes).
int32_t Verrou_EstAMoi(const char* contenu, std::size_t longueur, const char* identifiant);

// FOR TESTS ONLY: the pause between tests and the bound of the wait, in milliseconds.
void Verrou_DefinirAttentePourTests(int32_t pause_ms, int32_t borne_ms);
