#pragma once
// Folders, file times and small file operations: folder listing with name patterns, file
// modification times in the application's own second count, copying, appending to interface and
// log files, reading a text or delimited file line by line, a file's modification date in the
// display forms, splitting a counted text into fields.
//
// File time count: seconds from 1 January 1970 00:00 to the file's modification date and time
// read in LOCAL time, minus 7 200. It is the count written into tar headers and given back to
// extracted files.
//
// Name pattern: split at its last "." into a name part and an extension part (none without a
// "."); each part is matched against the entry's name and extension (also split at the last
// ".") with '?' (one character) and '*' (any run), case-sensitive. A pattern without extension
// part matches on the name part alone.
//
// Paths given to Fichier_CreerSiAbsent, Fen_AjouterFichier, Fichier_AjouterTexte,
// Fichier_AjouterLigneDatee and Fichier_AjouterTexteDate are taken as they are when they hold a
// "/", relative to the application folder otherwise. Their error report is "Erreur à
// l'ouverture du fichier %s !" titled "Erreur", kind 8, through the installed error reporter.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <ctime>

#include "chaines.h"
#include "conteneurs.h"

inline constexpr std::size_t kTailleLigneListe = 1024;

// Error reporting of the application (an error message without a code, on a window). The
// card-system bridge installs its own; until then the message goes to the analysis trace.
using RapporteurErreur = void (*)(int64_t fenetre, const char* message, const char* titre,
                                  int32_t type);
// Installs the reporter (null restores the analysis trace); answers the previous one.
RapporteurErreur Erreur_DefinirRapporteur(RapporteurErreur rapporteur);
inline constexpr int32_t kTypeMessageErreur = 8;

// Lists the entries matching the pattern ("." and ".." and names ending in "~" skipped), in
// byte order of their names, into at most `maximum` rows "<dossier>/<nom>" (the bare name when
// `dossier` is empty). The number of matches (may exceed the maximum); 0 when the folder cannot
// be opened.
uint16_t ListerRepertoire(char (*lignes)[kTailleLigneListe], const char* dossier,
                          int32_t maximum, const char* motif);
// Calls `fonction` with each matching entry's name until it answers non-zero; that value, or 0.
using ParcourirRepertoire_Fonction = int (*)(const char* nom);
int32_t ParcourirRepertoire(const char* dossier, const char* motif,
                            ParcourirRepertoire_Fonction fonction);
// The entries whose name equals `nom` ignoring ASCII case; rows always "<dossier>/<nom>".
uint16_t ListerRepertoireNom(char (*lignes)[kTailleLigneListe], const char* dossier,
                             int32_t maximum, const char* nom);

// The file time count; 0 when the file cannot be examined ("%s: stat: %s\n" to the analysis
// trace).
int64_t Fichier_DateModification(const char* chemin);
// Sets the file's access and modification times to the instant the count stands for; the
// result of the system call (0 done, -1).
int32_t Fichier_ChangerDate(const char* chemin, int64_t compte);
// The modification date "JJ/MM/AA" and time "HH:MM:SS" in local time (9 bytes each); 1, or 0
// with both empty when the file cannot be examined.
int32_t Fichier_DateHeure(const char* chemin, char* date, char* heure);
// Copies the source over the destination (created 0644, or replaced whole keeping its
// permission bits); 0. A source that cannot be read leaves the destination as it was.
int32_t Fichier_Copier(const char* source, const char* destination);
namespace thelvane::runtime {
// The copy of Fichier_Copier, telling whether the destination now holds the whole source
// (written to the disk before it takes its name): a move may remove its source only then.
bool copier_fichier(const char* source, const char* destination);

// Temporary files. Every file the system rewrites goes first to a temporary file beside its
// target, named "." + the target's name + ".thv~" + 6 letters or digits (what mkstemp puts in
// place of "XXXXXX"); "targz.tmp" is the temporary tar of a packing. A kill leaves such a file
// behind: listings never show one, and the start-up removes those of the application's folders
// (a user's own dotted files, ".notes.backup" say, are neither hidden nor removed).
std::string modele_temporaire(const std::string& cible);  // "<folder>/.<name>.thv~XXXXXX"
bool nom_temporaire(std::string_view nom);
// A temporary file seen younger than the age asked: which file it was and when last written.
struct TemporaireRecent {
  std::string chemin;
  dev_t appareil;
  ino_t inode;
  off_t taille;
  timespec modifie;
};
// Removes the regular temporary files (and only those) directly in `dossier` that were last
// written at least `age_secondes` ago; their number. The younger ones are added to `recents`.
int supprimer_temporaires(const char* dossier, int age_secondes = 0,
                          std::vector<TemporaireRecent>* recents = nullptr);
// The same for the regular files directly in `dossier` whose name `choisir` takes (with `vides`,
// only the empty ones): what a kill left of the program's own files in their exact form.
int supprimer_abandonnes(const char* dossier, bool (*choisir)(std::string_view nom), bool vides,
                         int age_secondes, std::vector<TemporaireRecent>* recents);
// Removes those of `recents` still there unchanged (same file, size and time: nobody wrote to
// them since); their number.
int supprimer_temporaires_inchanges(const std::vector<TemporaireRecent>& recents);

// True when `chemin`, with every symbolic link resolved, is `base` or lies under it (`base`
// resolved as well). A path that does not exist yet is judged by its folder, and must not be a
// link itself: a name that a request gives never leads out of its folder through a link.
bool chemin_sous(const std::string& base, const std::string& chemin);
// The same with the path's own folder as the base: for a bare name joined to its folder.
bool chemin_dans_son_dossier(const std::string& chemin);
}  // namespace thelvane::runtime
// Creates the file (0644) with the bytes when it cannot be opened for reading and writing; an
// existing file is left untouched, one that another process creates meanwhile too (the file
// appears whole, under an exclusive link); 0.
int32_t Fichier_CreerSiAbsent(int64_t inutilise, const char* chemin, const void* octets,
                              int64_t nombre);
// Appends the file's content to the text window; 0, or -1 after reporting.
int32_t Fen_AjouterFichier(int64_t fenetre, const char* chemin);
// Appends the bytes at the end of an existing file; 0, or -1 after reporting (not created),
// or -1 without a report when the bytes could not all be written.
int32_t Fichier_AjouterTexte(int64_t fenetre, const char* chemin, const void* octets,
                             int64_t nombre);
// Appends "JJ/MM/AA HH:MM:SS texte1[ texte2][ texte3]" and a line feed unless texte3 ends with
// one (no blank before texte3 when texte2 ends with a line feed).
int32_t Fichier_AjouterLigneDatee(int64_t fenetre, const char* chemin, const char* texte1,
                                  const char* texte2, const char* texte3);
// The same appends to a journal whose file starts with `entete`: one open of the file for a
// line; only when it is missing is it first created with its header, as Fichier_CreerSiAbsent
// creates it (`entete` null: the plain appends above).
int32_t Fichier_AjouterTexteEntete(int64_t fenetre, const char* chemin, const char* entete,
                                   const void* octets, int64_t nombre);
int32_t Fichier_AjouterLigneDateeEntete(int64_t fenetre, const char* chemin, const char* entete,
                                        const char* texte1, const char* texte2,
                                        const char* texte3);
// Appends "JJ/MM/AA HH:MM:SS " and the text, and a line feed when the text does not end with one.
int32_t Fichier_AjouterTexteDate(int64_t fenetre, const char* chemin, const char* texte,
                                 int64_t nombre);

// Appends the bytes to the file of that name in the interface directory, creating it (0644);
// 0, or -1 when it can neither be opened nor created, the name would leave the directory, or
// the bytes could not all be written.
int32_t Export_AjouterAuFichier(const char* nom, const void* octets, int64_t nombre);
// The same in three steps, the file staying open in one file slot between them.
int32_t Export_OuvrirFichier(const char* nom);
int32_t Export_AjouterAuFichierOuvert(const void* octets, int64_t nombre);
int32_t Export_FermerFichier();

// Calls `fonction` with the fields of each line (ended by LF, CR or CR LF) of a delimited file,
// not trimmed: ";" for a name ending ".csv"/".CSV", "," for ".tab"/".TAB", ";" otherwise. The
// list is freed after the call. 1 when all lines were read, 0 when the function stopped it.
using Csv_Fonction = int (*)(Champs* champs);
int32_t Csv_Parcourir(const char* chemin, Csv_Fonction fonction);
// Walks the file's lines as Texte_ParcourirLignes does. 1 when every line was walked (an empty
// file has none), 0 when a callback stopped it or the file cannot be read.
int32_t Fichier_ParcourirLignes(const char* chemin, ParcourirLignes_Fonction fonction);

// Splits the text at the separator outside double quotes and outside "{}" and "[]" groups; with
// `rogner`, blanks, tabs, CR and LF are removed at both ends of each field. Freed with
// Champs_Liberer; null without memory.
Champs* Champs_DecouperJson(const char* texte, int32_t longueur, char separateur, int rogner);
// When the line holds a name part, "=" and a value and `nom` begins with that name part
// (trailing blanks left out): copies the value without its outer blanks, cut to taille - 1
// bytes, and answers its length; else 0.
int32_t LireNomValeur(const char* ligne, int32_t longueur, const char* nom, char* tampon,
                      std::size_t taille);
// LireNomValeur on the first line of the file (within its first 1 024 bytes); 0 when the file
// cannot be opened.
int32_t Fichier_LireValeurPremiereLigne(const char* chemin, const char* nom, char* tampon,
                                        std::size_t taille);
// Turns "volume:folder:file" into "/Volumes/volume/folder/file" when that volume is mounted
// (under the system root), else into "/folder/file"; cut to taille - 1 bytes. 0 when the path
// holds no ":", else 1.
int32_t Chemin_MacVersPosix(const char* chemin, char* tampon, std::size_t taille);
