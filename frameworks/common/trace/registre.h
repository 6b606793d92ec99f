#pragma once
// The library's registries: named objects (categories, appenders, layouts, rolling policies)
// owned by their registry and found by name, and the type registries (appender, layout and
// rolling-policy types) in which setting a name that is present replaces the type and gives
// back the previous one.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace thelvane::trace {

template <typename T>
class Registre {
 public:
  T* trouver(std::string_view nom) const {
    auto it = objets_.find(nom);
    return it == objets_.end() ? nullptr : it->second.get();
  }

  // Stores the object under its own name and gives it back.
  T* ajouter(std::unique_ptr<T> objet) {
    T* p = objet.get();
    objets_[p->name] = std::move(objet);
    return p;
  }

  // Removes (and frees) the object when this registry holds it; false otherwise.
  bool retirer(const T* objet) {
    auto it = objets_.find(objet->name);
    if (it == objets_.end() || it->second.get() != objet) return false;
    objets_.erase(it);
    return true;
  }

  void vider() { objets_.clear(); }

  template <typename F>
  void pour_chacun(F f) const {
    for (const auto& [nom, objet] : objets_) f(objet.get());
  }

 private:
  std::map<std::string, std::unique_ptr<T>, std::less<>> objets_;
};

template <typename T>
class RegistreTypes {
 public:
  const T* get(const char* nom) const {
    if (!nom) return nullptr;
    auto it = types_.find(std::string_view(nom));
    return it == types_.end() ? nullptr : it->second;
  }

  const T* set(const T* type) {
    if (!type || !type->name) return nullptr;
    const T*& place = types_[type->name];
    const T* avant = place;
    place = type;
    return avant;
  }

  void vider() { types_.clear(); }

  // "<titre>" then "'<name>' " for each type, then a line end.
  void imprimer(FILE* flux, const char* titre) const {
    if (!flux) return;
    std::fputs(titre, flux);
    for (const auto& [nom, type] : types_) std::fprintf(flux, "'%s' ", nom.c_str());
    std::fputc('\n', flux);
  }

 private:
  std::map<std::string, const T*, std::less<>> types_;
};

}  // namespace thelvane::trace
