#pragma once
// The portability layer of kobosx: a thin layer over the standard library and POSIX that the
// framework's other stretches use. Dynamic loading (siblings, reader-access manager, CPS
// cryptography), shared files opened and locked with a bounded number of attempts (fleet
// tracking, batch signing), plain file reading for the table readers, a one-at-a-time directory
// search (component version files), time and number conversions, hexadecimal renderings and the
// trace of the SHA-256 of signed data.
//
// Files are the system's buffered streams; statuses are 0xF610 for a file access error unless
// said otherwise. Files this layer creates are 0644 under the process umask, never made writable
// by everybody, and a file opened for writing is never reached through a symbolic link: a link
// planted at a shared file's name cannot turn the framework's writes onto another file.
//
// A shared file is opened and locked without being emptied: a file that another process holds
// locked is left as it is; when the caller asks for an empty file, it is emptied once the lock
// is held. Locks are advisory whole-file locks (flock), shared with the common services'
// equivalent, and exclude only the other users of these functions.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export.h"
#include "statuts_kob.h"

namespace kob {

inline constexpr int MODULE_SECURISATION = 2;
inline constexpr int MODULE_FICHIERS = 11;

// Number of the fleet-tracking history file in the file-name table.
inline constexpr uint16_t NUMERO_FICHIER_HISTORIQUE = 4;
// Longest text compared by the directory search.
inline constexpr std::size_t LONGUEUR_COMPAREE_RECHERCHE = 30;

// The layer's module state.
struct EtatPortabilite {
  // Set each time usKOB_OuvrirVerrouillerFichier obtains a lock (read by fleet tracking and batch
  // signing; never cleared here).
  uint8_t bIsFichierVerrouille = 0;
};
EtatPortabilite& etat_portabilite();

// Dynamic loading: by absolute path only (a relative name never goes through the loader's
// search path).
void* ChargeLibrairie(const char* pcChemin);
int DechargeLibrairie(void* hLibrairie);
void* AdresseProcedure(void* hLibrairie, const char* pcNom);

// Opens `pcChemin` for reading and writing ("r..." keeps the content; any other mode asks for
// an empty file) and takes an exclusive lock without waiting, with up to usRepetitions + 1
// attempts spaced by usDelai milliseconds; a missing file is created (0644). 0 with the open,
// locked file in *ppFichier; 0xF610 with a null *ppFichier when no attempt succeeded, or for a
// null path, mode or output.
Statut usKOB_OuvrirVerrouillerFichier(const char* pcChemin, const char* pcMode, FILE** ppFichier,
                                      uint16_t usDelai, uint16_t usRepetitions);
// Releases the lock, then closes: 0 when both succeed (or for a null file), else 0xF610.
Statut usKOB_DeverrouillerFermerFichier(FILE* pFichier);
// Writes the bytes when the file is set: 0 (write errors are not reported).
Statut usKOB_EcrireFichierVerouille(FILE* pFichier, const void* pvOctets, std::size_t szNombre);
// Opens with a standard opening mode ("rb", "wb", "ab", "r+b" ...): 0, or 0xF610.
Statut usKOB_OuvrirFichier(const char* pcChemin, const char* pcMode, FILE** ppFichier);
// Closes: 0, or 0xF610 (a null file included).
Statut usKOB_FermerFichier(FILE* pFichier);
// Empties the fleet-tracking history file held open and locked in *ppFichier, keeping the lock
// and the stream: 0 (nothing for a null file); the status of the file name or path when they
// cannot be had (the file untouched); 0xF610 when the file cannot be emptied.
Statut usKOB_ViderFichierVerrouille(FILE** ppFichier);
// Empties an open file under the lock it holds, and goes back to its start: 0 or 0xF610.
Statut vider_fichier_verrouille(FILE* pFichier);
// 0, or 1 for a null path or a removal that fails.
Statut usKOB_SupprimerFichier(const char* pcChemin);
// Seeks (iOrigine: SEEK_SET, SEEK_CUR or SEEK_END): 0, or 0xF610.
Statut usKOB_PositionnerFichier(FILE* pFichier, int64_t lDecalage, int iOrigine);
// One byte: 0, or 0xF610 at the end of the file or on error.
Statut usKOB_LireCaractereFichier(FILE* pFichier, uint8_t* pucOctet);
// Up to *pszNombre bytes, *pszNombre set to the number read: 0 (a short read at the end of the
// file included), 0xF610 when the stream reports an error.
Statut usKOB_LireBufferFichier(FILE* pFichier, void* pvTampon, uint64_t* pszNombre);
Statut usKOB_LireBufferFichierVerrouille(FILE* pFichier, void* pvTampon, uint64_t* pszNombre);
// Length of the file, its position kept: 0; 0xF610 when the position or the end cannot be
// reached; 0xFFFF when the way back fails.
Statut usKOB_LongueurFichier(FILE* pFichier, uint64_t* pszLongueur);
Statut usKOB_LongueurFichierVerrouille(FILE* pFichier, uint64_t* pszLongueur);

// Directory search, one at a time: the first / next entry name (in the system's order, "." and
// ".." included) that matches the pattern, as a new text of the common allocator (released with
// MC_Liberer): 0, or 1 (none, or a null argument, or a directory that cannot be opened). A
// pattern holding "*" matches every name that contains, anywhere, the text after its first "*";
// without "*" the name must equal the pattern; at most 30 characters are compared.
Statut usKOB_RechercherPremierFichier(const char* pcRepertoire, const char* pcModele,
                                      char** ppcNom);
Statut usKOB_RechercherFichierSuivant(char** ppcNom);
// Ends the search: 0, or 1 when none was open.
Statut usKOB_RechercherFichierFermer();
// The match rule of the search: true when the name matches.
bool nom_correspond(const char* pcNom, const char* pcModele);

// 1 when the path exists and is a directory, else 0.
int directoryExists(const char* pcChemin);
// Sleeps that many milliseconds; the result of the sleep.
int attendre(uint32_t ulMillisecondes);
// The local date and time formatted with the standard time-format directives into the text of
// capacity *pszTaille; *pszTaille and the result are the length, 0 when the text does not fit.
std::size_t donneDateHeure(char* pcTexte, std::size_t* pszTaille, const char* pcFormat);
// The current time as seconds since 1970 followed by the milliseconds in 3 digits (these only
// when the text stays shorter than its capacity): 0, or the guard's code (the seconds are
// written before the guard).
Statut usDonneTempsCourant(char* pcTexte, std::size_t szCapacite);
// The decimal value after the last "." (14 for "1.40.14"); 0 without ".".
uint32_t usVersionFkwVersNombre(const char* pcVersion);
Statut entierAchaine(int32_t lNombre, char* pcTexte);
Statut longAchaine(int64_t llNombre, char* pcTexte);
void* Remplir(void* pvTampon, uint8_t ucOctet, std::size_t szNombre);
uint8_t minUC(uint8_t a, uint8_t b);
// Hexadecimal in upper case. Form 1: two digits and a space per byte, the last space replaced
// by a terminator (szTaille must be exactly 3 x n); any other form: two digits per byte, no
// separator, no terminator (szTaille exactly 2 x n). 0, or 0xFFFF with nothing written.
Statut bin2Hexa(const uint8_t* pucOctets, uint16_t usNombre, char* pcTexte, std::size_t szTaille,
                uint8_t ucForme);
// Traces "<label> - SHA256 de <name> : <digest in spaced hexadecimal pairs>" (module 2, level 2):
// 0, or 0xFFFF for a null argument.
Statut vLogBinData(const char* pcLibelle, const char* pcNom, const uint8_t* pucDonnees,
                   uint64_t szLongueur);

}  // namespace kob

// Entry points of the layer that nothing in the system calls.
struct _finddata_t {
  char name[260];
};
// 0 when the name matches the pattern under the directory search's rule, 1 otherwise.
THELVANE_EXPORT int isMatch(const char* pcNom, const char* pcModele);
// A search with full wildcards ("?" one character, "*" any run): the path is a directory
// (pattern "*") or "<directory>/<pattern>" (pattern of at most 7 characters). The handle of the
// matches, the first copied into *pEntree; null when the directory cannot be opened, has no
// entry, or the path has no "/".
THELVANE_EXPORT void* findfirst(const char* pcChemin, _finddata_t* pEntree);
// 1 with the next match in *pEntree, 0 at the end.
THELVANE_EXPORT int findnext(void* hRecherche, _finddata_t* pEntree);
THELVANE_EXPORT void findclose(void* hRecherche);
THELVANE_EXPORT int isdir(const char* pcChemin);
// Appends "<label> Date: Heure <local time text> milliseconds:<ms> \n" to temps.txt of the
// current directory.
THELVANE_EXPORT void ecrireDateHeure(const char* pcLibelle);
// Writes the buffer to the file (created or emptied).
THELVANE_EXPORT void dump_file(const char* pcChemin, const void* pvTampon, std::size_t szTaille);
THELVANE_EXPORT void tracechme(void);
