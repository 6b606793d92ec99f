#pragma once
// The back-up directory of a working directory: its path followed directly by "bak", with no
// separator (the back-up directory of ".../FSE" is ".../FSEbak", beside it). Purges, history
// moves and the file verbs of the local servers put files there; they hold invoices and lots,
// personal data, so a back-up directory is created 0700 (under the process mask).
#include <optional>
#include <string>

namespace thelvane::runtime {

// "<dossier>bak" (one final "/" of `dossier` left out), created when missing; nothing when the
// path would not fit in 1 024 bytes or the directory cannot be created.
std::optional<std::string> repertoire_sauvegarde(const std::string& dossier);

// The directory that a back-up directory backs up: the path without its final "bak" or "BAK"
// (one final "/" left out first); nothing when the path does not end so.
std::optional<std::string> repertoire_sauvegarde_source(const std::string& dossier);

}  // namespace thelvane::runtime
