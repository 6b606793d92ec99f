#pragma once
// The macOS system folders the card system names (/Library/, /System/Library/, /usr/local/,
// /Volumes/) all live under one settable root: the environment variable THELVANE_ROOT.
// Unset or empty, the real root is used. Every path under those folders goes through
// chemin_systeme(); other paths are returned as they are.
#include <string>
#include <string_view>

namespace thelvane::plateforme {

// The root folder in use, without a trailing '/'; empty for the real root.
std::string racine_systeme();

// `chemin` with the root in front when it lies under one of the system folders.
std::string chemin_systeme(std::string_view chemin);

}  // namespace thelvane::plateforme
