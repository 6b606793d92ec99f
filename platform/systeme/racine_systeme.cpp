/*
 * Puts the configured root in front of paths under the system folders. The environment is read
 * again for each such path, so a changed root applies from the next call.
 */
#include "racine_systeme.h"

#include <array>
#include <cstdlib>

namespace thelvane::plateforme {

namespace {
constexpr std::array<std::string_view, 4> kDossiersSysteme = {
    "/Library", "/System/Library", "/usr/local", "/Volumes"};

bool sous_dossier(std::string_view chemin, std::string_view dossier) {
  if (chemin.substr(0, dossier.size()) != dossier) return false;
  // The prefix must end at a component boundary: "/Library/a" and "/Library" match, "/LibraryX/a"
  // does not.
  return chemin.size() == dossier.size() || chemin[dossier.size()] == '/';
}
}  // namespace

std::string racine_systeme() {
  const char* racine = std::getenv("THELVANE_ROOT");
  if (racine == nullptr) return {};
  std::string r(racine);
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

std::string chemin_systeme(std::string_view chemin) {
  for (std::string_view dossier : kDossiersSysteme) {
    if (sous_dossier(chemin, dossier)) return racine_systeme() + std::string(chemin);
  }
  return std::string(chemin);
}

}  // namespace thelvane::plateforme
