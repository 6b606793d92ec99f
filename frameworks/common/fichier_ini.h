#pragma once
// The common services' own ini dialect (not the application's profile engine).
//
// Reading, over a text of lines ended by LF, CR or NUL:
//   - a blank is any byte that, as a signed char, is at most 0x20: spaces, tabs, control
//     characters, and the bytes 0x80 to 0xFF too; blanks between lines are skipped;
//   - a line whose first non-blank is '#' or ';' is a comment;
//   - "[name]" starts a section; names are compared case-blind, untrimmed, and a name of fewer
//     than 2 characters never matches; a '[' without ']' on its line leaves every section;
//     what follows the ']' is read as a new line;
//   - any other line is "key=value": the key is everything before the first '=' (a blank before
//     the '=' belongs to it), compared case-blind, never matching below 2 characters; the value
//     starts after the leading blanks and keeps its trailing ones. The first match wins.
//
// Writing produces "[NAME]" headers (upper-cased) and "key=value" lines, each ended by LF.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mc::ini {

// Longest sought section or key, and longest path as the system names it (before the
// system root is put in front), that the reader accepts.
inline constexpr std::size_t kLongueurMaxNom = 255;

// The folder of ini files named without '/'.
inline constexpr std::string_view kDossierPreferences = "/Library/Preferences";

inline bool est_blanc(char c) { return static_cast<signed char>(c) <= 0x20; }

// ASCII upper-casing; bytes above 0x7F are left as they are.
std::string majuscules(std::string_view texte);

// The path as the system names it: a name without '/' lies in /Library/Preferences.
std::string chemin_logique(std::string_view fichier);
// The same path on this machine (under the system root where it applies).
std::string chemin_physique(std::string_view fichier);

// The value of `cle` in the first section `section` of `texte` holding it, or nothing.
std::optional<std::string_view> lire_cle(std::string_view texte, std::string_view section,
                                         std::string_view cle);

// The same, read from the file: nothing when the file cannot be read or a name is too long.
std::optional<std::string> lire_cle_fichier(std::string_view fichier, std::string_view section,
                                            std::string_view cle);

// The same, from the file's text kept between reads while the file stays the same one: each
// read compares the file's device, inode, size, and modification and change times (to the
// nanosecond) with those of the text kept, and reads the file again when one differs. A text is
// kept only when the file's times lie before its reading (two seconds before on a file system
// that keeps whole seconds), so that a change made later, by this writer or by any other, always
// gives the file other times. Thread-safe.
std::optional<std::string> lire_cle_fichier_garde(std::string_view fichier, std::string_view section,
                                                  std::string_view cle);
// Forgets the text kept of a file (named as the reader names it), or of every file.
void oublier_texte(std::string_view fichier);
void oublier_textes();

// An integer value: -1 when empty, otherwise its leading decimal number with an optional
// sign (0 when there is none), held within the 32-bit range.
int32_t valeur_entiere(std::string_view valeur);

// The text of an existing file after writing `cle`=`valeur` into `section`.
// No key (null or empty) deletes the section; no value (null) deletes the key.
std::string texte_reecrit(std::string_view ancien, std::string_view section,
                          std::optional<std::string_view> cle,
                          std::optional<std::string_view> valeur);

// Writes the key into the file (created when missing). The new content goes to a temporary
// file beside the target that then takes its name, keeping the target's permission bits
// (0644 under the umask for a new file). False when a file cannot be read or created. A text
// kept of the file is forgotten.
bool ecrire_cle_fichier(std::string_view fichier, std::string_view section,
                        std::optional<std::string_view> cle,
                        std::optional<std::string_view> valeur);

}  // namespace mc::ini
