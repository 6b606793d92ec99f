#pragma once
// Appending one record to an index file of fixed-width records that other stations share
// (ListDoss.ind, the ADRi day index): one write on a descriptor opened in append mode, so that
// two stations appending at once never interleave inside a record; the file is opened without
// following a link on its name, checked to be a regular file, created 0600 (it names patients)
// and a wider mode found on it narrowed to 0600.
#include <string>
#include <string_view>

namespace thelvane::fse {

// True when the whole record was appended to `chemin`.
bool ajouter_enregistrement(const std::string& chemin, std::string_view enregistrement);

}  // namespace thelvane::fse
