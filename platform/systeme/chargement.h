#pragma once
// Binding between deliverables: a library is opened by absolute path only (RTLD_NOW |
// RTLD_LOCAL), never through the loader's search path, and finds its siblings from its own
// folder, which the loader's address lookup (dladdr) gives.
#include <optional>
#include <string>
#include <string_view>

namespace thelvane::plateforme {

// Opens the library at `chemin`; null (with the reason in `erreur`) when the path is not
// absolute or the loader refuses it.
void* ouvrir_bibliotheque(const std::string& chemin, std::string* erreur = nullptr);

// Closes a handle of ouvrir_bibliotheque (null does nothing).
void fermer_bibliotheque(void* handle);

// Address of `nom` in the library, or null.
void* symbole(void* handle, const char* nom);

// Path of the file (program or library) that holds the code or data at `adresse`.
std::optional<std::string> fichier_contenant(const void* adresse);

// Folder that holds the framework bundles, from the path of a framework's binary: the last
// component (the file) is removed, then components are removed from the end until the one
// removed contains "framework". Empty optional when no component contains it.
std::optional<std::string> dossier_des_frameworks(std::string_view chemin_binaire);

// "<dossier>/<nom>.framework/<nom>".
std::string chemin_framework(std::string_view dossier, std::string_view nom);

}  // namespace thelvane::plateforme
