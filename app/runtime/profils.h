#pragma once
// Profile files (.ini, .par): the application's settings and many of its records.
//
// File format, as the engine reads and writes it:
//   - bytes, no character-set conversion; the application's section and key names are
//     Windows-1252 ("Paramètres" holds the byte 0xE8);
//   - a line ends at LF, CR or CR LF; the last line may lack its end;
//   - "[name]" is a section header (first byte '[', last byte ']', at least 2 bytes), the name
//     being everything between, blanks included;
//   - inside a section, a line holding '=' at a position other than the first is a key line:
//     key before the first '=', value after it, nothing trimmed;
//   - names compare byte for byte (case and blanks matter); no comments, quoting or escaping;
//   - "Nom=" (empty value) is invisible to reading but replaced by writing;
//   - a rewritten text joins its lines with CR LF and ends right after its last line.
//
// One process-wide lock (not recursive) is held for the whole of every operation, and one file
// is cached: changes reach the disk when another file is requested, on a flush, or at shutdown.
// Files are written back whole through a temporary file renamed over the old one (over the file
// a link leads to, for a profile reached through a link). A write that leaves the text as the
// disk has it (a key set to its value, a missing key or section deleted) changes nothing, nor do
// writes that put it back as the disk has it (a marker set, then deleted): the file is not
// written back for them at the next switch (a missing file stays missing); an explicit flush
// writes the cached file all the same.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// The three operations.

// Copies the value of `cle` in `section` of `fichier` into `tampon` (cut to `taille` - 1 bytes
// and terminated), or `defaut` when the key is missing or empty; answers the length left in the
// buffer. `defaut` and `tampon` may be the same memory.
int32_t GetPrivateProfileString(const char* section, const char* cle, const char* defaut,
                                char* tampon, uint32_t taille, const char* fichier);

// The key read as a decimal number (blanks trimmed, one leading sign); 0 for an empty,
// non-numeric, too large or negative text, `defaut` when the key is missing.
uint32_t GetPrivateProfileInt(const char* section, const char* cle, int32_t defaut,
                              const char* fichier);

// section, key, value: sets the key (creating it and its section when missing); a name or value
// that Ini_CleEcrivable refuses writes nothing and answers 0;
// section, key, no value: deletes the key; section, no key: deletes every section of that name;
// no section, file: flushes that file when it is the cached one; no file: flushes the cached one.
// 1 done; 0 when there is nothing to flush, when memory for the new text could not be had
// (nothing changed), or when a flush could not write a file back. A text that cannot be
// written back is never dropped: a flush keeps it cached; at a switch to another file it is
// kept aside, written at the next switch or flush, and the flush that still cannot write it
// answers 0. Files are written through a temporary file renamed over the old one.
int WritePrivateProfileString(const char* section, const char* cle, const char* valeur,
                              const char* fichier);

// Flushes `fichier` as WritePrivateProfileString(nullptr, nullptr, nullptr, fichier) does when
// its cached text changed; an unchanged cached text is only dropped from the cache (nothing is
// written, a missing file is not created). With `synchroniser` the text reaches the disk before
// its rename, as a synced write of keys does. 1 done; 0 as a flush that fails or finds nothing.
int Ini_ViderSiModifie(const char* fichier, bool synchroniser = false);

// Writes back every change the engine holds and has not written yet (the cached file when a
// write changed it, and any text whose write-back failed earlier), keeping the cached text as
// the disk now has it: what a command wrote is on disk once it answers, whoever reads the file
// then and whatever becomes of the process. Unchanged files are neither written nor created.
// 1 when nothing is left pending; 0 when a text could not be written (it stays pending).
int Ini_EcrireModifications();

// Sets the key as WritePrivateProfileString does, then writes the file back at once, under the
// one lock: a value that another program asked for is on disk before it is told so. 1 done; 0
// when the key could not be set (Ini_CleEcrivable refuses it) or the file could not be written
// back: the old file is then left whole and the cached text is the one held before the call
// (changes accepted earlier stay pending; the refused key is neither read back nor written
// later).
int Ini_EcrireCleSurDisque(const char* section, const char* cle, const char* valeur,
                           const char* fichier);

// A peer's key write (TCP, web and SOAP servers): sets `cle` of `section` to `valeur` in the
// file at `fichier` (no value: deletes the key) and writes it back at once, as Ini_EcrireCleSurDisque does, but the file is
// read and replaced only below its folder held open: a link in place of the name is never
// followed, and a name that is not a regular file of one link is refused. A link swapped in
// after a caller's check is thus never written through. Changes the application left pending
// for that file are written first; the engine's copy of it is dropped afterwards, so the next
// read is the disk's. 1 done; 0 when Ini_CleEcrivable refuses the texts (NUL included), the
// name is refused, or the file could not be read or written (nothing written then).
int Ini_EcrireClePair(std::string_view section, std::string_view cle,
                      std::optional<std::string_view> valeur, const std::string& fichier);

// One key of a synced write, as WritePrivateProfileString takes it: no key deletes the section,
// no value deletes the key; no section skips the entry.
struct Ini_Cle {
  const char* section;
  const char* cle;
  const char* valeur;
};

// Sets the keys one after the other as WritePrivateProfileString does, and puts the new text on
// disk at once, written beside, synced, then renamed over the file: counters and index files
// are found whole after a crash, and hold the number or state before the caller goes on. The
// keys are set on the text as the disk has it (the engine's pending changes to the file are
// written back first and its copy dropped: another station may have written since), and the
// copy is dropped after, so that the next read is the disk's. A text that the keys leave as it
// was is not written (a missing file stays missing). 1 done; 0, with nothing set, when a
// section, key or value holds CR or LF or a key holds "=" (one key and one value per write), or
// when the file could not be written (the file is then left as it was).
int Ini_EcrireClesSynchronise(const char* fichier, std::initializer_list<Ini_Cle> cles);

// Whether a text from outside keeps to the one line it is written on: no line break and no NUL
// byte (a value "x\r\n[Autre]" would add a section). Callers check their own further rules.
bool Ini_TexteSurUneLigne(std::string_view texte);

// The engine's one rule for what is written into a profile, whoever writes: a section, key or
// value holding CR, LF or NUL, or a key holding "=", would add lines or keys of the writer's
// choosing, and every write path refuses it whole (nothing written, the write answers 0). A
// caller holding a decoded text checks it here before handing its C string to the engine, so
// that a NUL byte does not cut the value short unseen.
bool Ini_CleEcrivable(std::string_view section, std::string_view cle, std::string_view valeur);

// ---------------------------------------------------------------------------------------------
// The engine's walk and line functions (under the lock only: a line function must not call the
// engine).

// Answers non-zero to stop the walk.
using Ini_FonctionLigne = int (*)(const char* ligne, uint16_t longueur);

// Loads `fichier` into the cache (writing the previously cached file back when it was changed),
// marks it changed when `modifiant` is set, and runs `fonction` over its lines (a file that
// could not be read is cached empty and walks no line). The caller holds the lock.
void Ini_ParcourirFichier(const char* fichier, int modifiant, Ini_FonctionLigne fonction);
int Ini_LigneLecture(const char* ligne, uint16_t longueur);
int Ini_LigneEcriture(const char* ligne, uint16_t longueur);

void Ini_InitialiserVerrou();
void Ini_Verrouiller();
void Ini_Deverrouiller();
void Ini_DetruireVerrou();

// ---------------------------------------------------------------------------------------------
// Typed and composite accessors (one lock per underlying call: not atomic as a whole).

// The two sections of the main profile that most settings live in, as their Windows-1252 names:
// "Paramètres" (switches and values) and "Répertoires" (working directories).
const char* Ini_SectionParametres();
const char* Ini_SectionRepertoires();

// The key's value as GetPrivateProfileString gives it with a buffer of `taille` bytes (at most
// `taille` - 1 bytes, `defaut` when the key is missing or empty), up to its first zero byte.
std::string Ini_LireCle(const char* section, const char* cle, const char* defaut,
                        const char* fichier, uint32_t taille = 1024);

// 1 when the key's first character, upper-cased, is 'O' (default 'O' when `defautOui`, else 'N').
int Ini_LireOuiNon(const char* section, const char* cle, int defautOui, const char* fichier);
// 2 for 'O', 3 for 'N', 4 otherwise (missing key included).
int Ini_LireOuiNonR(const char* section, const char* cle, const char* fichier);
// 1 when the key holds a non-empty value.
int Ini_CleRenseignee(const char* section, const char* cle, const char* fichier);
// Appends `texte` to the key's value when the whole stays within 8 191 bytes; no text deletes
// the key. 1.
int Ini_AjouterTexte(const char* section, const char* cle, const char* texte,
                     const char* fichier);
// As Ini_AjouterTexte, with '+' before the item when the value is not empty. 1.
int Ini_AjouterListe(const char* section, const char* cle, const char* element,
                     const char* fichier);
// With `drapeau` and `numero` non-zero: appends to section "<prefixe>_<numero>", key
// "<section>_<cle>" (just "<cle>" when prefix and section are equal); otherwise to the plain
// section and key (no item deletes the key when `numero` < 2). 1.
int Ini_AjouterListeNumerotee(int drapeau, int32_t numero, const char* prefixe,
                              const char* section, const char* cle, const char* element,
                              const char* fichier);
// A value that may be split over sections "<section>_1", "<section>_2"..., joined with '+'.
int32_t Ini_LireSectionsNumerotees(const char* section, const char* cle, const char* defaut,
                                   char* tampon, uint32_t taille, const char* fichier);
// Copies the key's non-empty value from `source` to `destination`. 1.
int Ini_CopierCle(const char* section, const char* cle, const char* destination,
                  const char* source);

// Shutdown of the (absent) outside profile library: prints its two lines on the standard
// output; 1.
int INILIB_FreeLibrary();

// ---------------------------------------------------------------------------------------------
// Settings read at every request.

// The engine's generation: it moves whenever the text the engine answers from may change (a
// file loaded into the cache, whether another one or the same one again after it left the
// cache; a write; a flush or drop of the cache). While it stands still, every read answers
// what it answered before.
uint64_t Ini_Generation();

// A key read again and again while its file seldom changes (a setting read at each request):
// the value is kept with the engine's generation it was read at and read again only once the
// generation has moved, or for another file or default. The answers are those Ini_LireCle
// would give at that moment, so that a write, or an outside edit once the file is loaded
// again, takes effect at the next read. One instance serves one thread at a time.
class Ini_CleSuivie {
 public:
  Ini_CleSuivie(const char* section, const char* cle, uint32_t taille = 1024);
  // Ini_LireCle(section, cle, defaut, fichier, taille).
  const std::string& lire(const char* defaut, const char* fichier);
  // Ini_LireOuiNon(section, cle, defautOui, fichier) != 0.
  bool oui(int defautOui, const char* fichier);

 private:
  std::string section_;
  std::string cle_;
  uint32_t taille_;
  bool lue_ = false;
  uint64_t generation_ = 0;
  std::string fichier_;
  std::string defaut_;
  std::string valeur_;
};

// A profile file that names people or their errors: created empty with mode 0600 when missing
// (a link in its place is not followed), an existing one narrowed to its owner. The engine keeps
// a file's mode on every rewrite, so the file stays private.
void Ini_PreparerFichierPrive(const char* fichier);
// A profile file that names people, written by the engine for its owner only until forgotten
// (`prive` false): created with mode 0600 by the write that makes it (no empty file before its
// text), narrowed when rewritten. Once created so, the engine keeps its mode on every rewrite.
void Ini_EcrirePrive(const char* fichier, bool prive = true);
// A profile file written whole from `contenu` for its owner alone (0600): the old file and what
// the engine held of it deleted first, the new one created without following a link in its
// place. true when every byte was written.
bool Ini_EcrireFichierPrive(const char* fichier, std::string_view contenu);

// Deletes the profile file `fichier` and whatever the engine holds of it (cached text, changes
// not yet written, kept image), writing nothing: the next write starts from an empty file. The
// name as given is removed, or, when it is missing, the spelling a read would have found in its
// place. Nothing is read or probed first: a missing file costs one call. 1 removed, 0 not.
int Ini_Supprimer(const char* fichier);

// Checks the engine's unchanged copy of `fichier` (cached, or kept as an image) against the
// disk, as at the start of a request whose settings another program may have edited: the copy
// is dropped, so that the next read is the disk's, when the file's state (inode, size, times)
// moved since it was read, or was too recent to be trusted; with no copy to check, the
// generation moves, so that kept values (Ini_CleSuivie) are read again. One stat. A cached copy
// holding changes of the application's own is written back first (as a switch to another file
// would write it) and dropped. 1 dropped or moved, 0 kept or a write-back that failed (the
// changes then stay pending).
// Texts dropped from the cache unchanged are likewise taken back without reading the file
// while its state stands still.
int Ini_Revalider(const char* fichier);

// ---------------------------------------------------------------------------------------------
// Test seam: drops the cache without writing it back.
void Ini_ReinitialiserPourTests();
