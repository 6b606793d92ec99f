/*
 * Wraps the dynamic loader and works out framework paths. A handle obtained here serves the symbol
 * lookups and is then closed, after which addresses taken from it must not be used. Separately,
 * the file holding an address leads to the folder of the bundles, from which a sibling's absolute
 * path is built for opening.
 */
#include "chargement.h"

#include <dlfcn.h>

namespace thelvane::plateforme {

void* ouvrir_bibliotheque(const std::string& chemin, std::string* erreur) {
  if (chemin.empty() || chemin.front() != '/') {
    if (erreur) *erreur = "not an absolute path: " + chemin;
    return nullptr;
  }
  void* h = dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr && erreur) {
    // dlerror must come straight after the failed dlopen, since another loader call would replace
    // its message.
    const char* e = dlerror();
    *erreur = e ? e : "dlopen failed";
  }
  return h;
}

void fermer_bibliotheque(void* handle) {
  if (handle != nullptr) dlclose(handle);
}

void* symbole(void* handle, const char* nom) {
  if (handle == nullptr || nom == nullptr) return nullptr;
  return dlsym(handle, nom);
}

std::optional<std::string> fichier_contenant(const void* adresse) {
  Dl_info info{};
  if (dladdr(adresse, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return std::nullopt;
  return std::string(info.dli_fname);
}

std::optional<std::string> dossier_des_frameworks(std::string_view chemin_binaire) {
  std::string_view reste = chemin_binaire;
  // Without a '/', the whole remainder is taken and `reste` becomes empty, which ends the loop
  // below.
  auto couper = [&reste]() -> std::string_view {
    auto pos = reste.rfind('/');
    if (pos == std::string_view::npos) {
      std::string_view retire = reste;
      reste = {};
      return retire;
    }
    std::string_view retire = reste.substr(pos + 1);
    reste = reste.substr(0, pos);
    return retire;
  };
  couper();  // the binary itself
  while (!reste.empty()) {
    if (couper().find("framework") != std::string_view::npos) return std::string(reste);
  }
  return std::nullopt;
}

std::string chemin_framework(std::string_view dossier, std::string_view nom) {
  std::string p(dossier);
  p += '/';
  p += nom;
  p += ".framework/";
  p += nom;
  return p;
}

}  // namespace thelvane::plateforme
