#pragma once
// A file the system rewrites is written whole to a temporary file beside it (mkstemp in the
// same folder), then renamed over it: a crash leaves the old file or the new one, never half of
// one. Every such temporary file has one form, "." + the target's name + ".thv~" + the 6 letters
// or digits mkstemp makes: a kill leaves it behind, and the start-up removes what has that form
// and nothing else (a user's ".notes.backup" is not one).
#include <sys/types.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace thelvane::plateforme {

// The mark between the target's name and the random suffix of a temporary file.
inline constexpr std::string_view kMarqueTemporaire = ".thv~";
// "<folder>/.<name>.thv~XXXXXX" for `cible` "<folder>/<name>": mkstemp's model. A `cible` that
// is itself a temporary file ".<name>.thv~abc123" gives the model of <name>: no temporary is
// named after another.
std::string modele_temporaire(const std::string& cible);
// True for a name of the temporary form: ".", a name of at least one byte, ".thv~", then six
// ASCII letters or digits.
bool nom_temporaire(std::string_view nom);

// The process's file-creation mask, read without changing it (changing it, even for an instant,
// would apply a zero mask to files that other threads create meanwhile).
mode_t masque_creation();

// `mode` as a newly created file would get it under the process's mask (mkstemp makes its
// files 0600 whatever the mask, so a replaced file is given this mode explicitly).
inline mode_t mode_sous_masque(mode_t mode) { return mode & ~masque_creation(); }

// The permission bits a file written in place of `chemin` keeps, as a truncation would have kept
// them: those of the regular file there, else `defaut` under the process's mask.
mode_t mode_conserve(const std::string& chemin, mode_t defaut);

enum class EchecRemplacement {
  aucun,
  creation,  // the temporary file could not be made
  ecriture,  // writing, syncing, closing or renaming failed
};

// Puts the concatenation of `morceaux` in place of `chemin`, with the permission bits `mode`
// (given as they are). With `synchroniser` the data reach the disk before the rename (invoices,
// batches, counters, keys). On failure the temporary file is removed, the target is untouched
// and errno tells why.
EchecRemplacement remplacer_fichier(const std::string& chemin,
                                    std::initializer_list<std::span<const unsigned char>> morceaux,
                                    mode_t mode, bool synchroniser = false);

inline EchecRemplacement remplacer_fichier(const std::string& chemin, std::string_view contenu,
                                           mode_t mode, bool synchroniser = false) {
  return remplacer_fichier(
      chemin, {std::span(reinterpret_cast<const unsigned char*>(contenu.data()), contenu.size())},
      mode, synchroniser);
}

// Brings the folder's entries to the disk (fsync of the folder): a file renamed into it stays
// renamed across a power cut, so that it is never named by what is written after it without
// being there. An empty `dossier` is the current folder. False when it cannot be opened as a
// folder or the sync fails.
bool synchroniser_dossier(std::string_view dossier);

}  // namespace thelvane::plateforme
