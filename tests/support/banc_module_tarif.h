#pragma once
// A tariff module as the front meets it: the built module laid beside kobcommonosx in
// <temporary root>/lib (each as <name>.framework/<name>, a link to the build's binary), a
// korum.ini and a tables folder in that root, the module opened by its absolute path and its
// eight entry points called by name. Nothing of the module's code is linked into the test.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "support_test.h"

namespace thelvane::test {

class BancModuleTarif {
 public:
  using Allouer = uint16_t (*)(void**, int);
  using LireVersion = uint16_t (*)(void**, int*);
  using Liberer = uint16_t (*)(void*);
  using InitTrace = uint16_t (*)(const char*, const char*, uint16_t, uint8_t);
  using InitLIB = uint16_t (*)(const char*);
  using TermLIB = uint16_t (*)();
  using Tarification = uint16_t (*)(char, void*, int, void**, int*);
  using Assistance = uint16_t (*)(char, uint16_t, void*, int, void**, int*);

  // `module` ("tarif4osx"), its entry points' prefix ("ZUV4"); kobcommonosx is laid beside it
  // unless `sans_commun`.
  BancModuleTarif(const std::string& module, const std::string& prefixe, bool sans_commun = false)
      : prefixe_(prefixe) {
    lib_ = racine_ / "lib";
    tables_ = racine_ / "tables";
    travail_ = racine_ / "travail";
    creer_dossiers(tables_);
    creer_dossiers(travail_);
    poser(module);
    if (!sans_commun) poser("kobcommonosx");
    korum_ = racine_ / "korum.ini";
    ecrire_korum();
    poignee_ = ::dlopen((lib_ + "/" + module + ".framework/" + module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (poignee_ == nullptr) throw std::runtime_error(::dlerror());
  }
  ~BancModuleTarif() {
    if (poignee_ != nullptr) ::dlclose(poignee_);
  }
  BancModuleTarif(const BancModuleTarif&) = delete;
  BancModuleTarif& operator=(const BancModuleTarif&) = delete;

  void ecrire_korum(const std::string& lignes_commun = "") {
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTravail=" + travail_ + "\r\n" + lignes_commun +
                               "[zuv]\r\nRepertoireTable=" + tables_ + "\r\n");
  }

  // An entry point by name (prefix added), null when the module lacks it.
  template <typename F>
  F entree(const std::string& nom) const {
    return reinterpret_cast<F>(::dlsym(poignee_, (prefixe_ + "_" + nom).c_str()));
  }
  uint16_t init() const { return entree<InitLIB>("InitLIB")(korum_.c_str()); }
  uint16_t term() const { return entree<TermLIB>("TermLIB")(); }

  const std::string& tables() const { return tables_; }
  const std::string& travail() const { return travail_; }
  const std::string& korum() const { return korum_; }
  const std::string& lib() const { return lib_; }

 private:
  void poser(const std::string& nom) {
    const std::string bundle = lib_ + "/" + nom + ".framework";
    creer_dossiers(bundle);
    const std::string binaire = dossier_sortie() + "/lib/" + nom + ".framework/" + nom;
    if (::symlink(binaire.c_str(), (bundle + "/" + nom).c_str()) != 0)
      throw std::runtime_error("cannot lay " + nom);
  }

  RacineTemporaire racine_;
  std::string prefixe_, lib_, tables_, travail_, korum_;
  void* poignee_ = nullptr;
};

}  // namespace thelvane::test
