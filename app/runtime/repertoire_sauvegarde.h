#pragma once
// The back-up directory of a working directory: its path followed directly by "bak", with no
// separator (the back-up directory of ".../FSE" is ".../FSEbak", beside it). Purges, history
// moves and the file verbs of the local servers put files there; they hold invoices and lots,
// personal data, so a back-up directory is created 0700 (under the process mask).
#include <optional>
#include <string>
#include <string_view>

#include "ouverture_sure.h"

namespace thelvane::runtime {

// "<dossier>bak" (one final "/" of `dossier` left out), created when missing; nothing when the
// path would not fit in 1 024 bytes or the directory cannot be created.
std::optional<std::string> repertoire_sauvegarde(const std::string& dossier);

// The directory that a back-up directory backs up: the path without its final "bak" or "BAK"
// (one final "/" left out first); nothing when the path does not end so.
std::optional<std::string> repertoire_sauvegarde_source(const std::string& dossier);

// A working directory and its back-up directory, both held open, for the moves of the local
// servers' back-up verbs. The working directory is the practice's setting and is taken as it
// resolves; the back-up directory is created when missing and held without following a link in
// its place: a back-up directory replaced by a link to another folder leaves the pair closed,
// so that nothing is moved, replaced or planted through it.
class SauvegardeTenue {
 public:
  explicit SauvegardeTenue(const std::string& dossier);
  SauvegardeTenue(const SauvegardeTenue&) = delete;
  SauvegardeTenue& operator=(const SauvegardeTenue&) = delete;
  bool ouverte() const { return source_.ouvert() && sauvegarde_.ouvert(); }
  // Moves the file `nom` (a bare name, never followed as a link) from the working directory into
  // the back-up directory, replacing a file of that name there: a rename below the two held
  // folders, or across file systems a whole copy (0600 under the mask: invoices and lots hold
  // personal data) before the source goes. True when it is now in the back-up directory alone.
  bool deplacer(std::string_view nom) const;

 private:
  DossierTenu source_;
  DossierTenu sauvegarde_;
};

}  // namespace thelvane::runtime
