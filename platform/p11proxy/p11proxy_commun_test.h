#pragma once
// What the stand-in module's tests share: the PKCS#11 declarations, the card's token made once
// by tools/jeton_cps, the module installed under a test's own folder and loaded from there, and
// pkcs11-tool run on it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support_test.h"

#define CK_PTR *
#define CK_DECLARE_FUNCTION(rv, name) rv name
#define CK_DECLARE_FUNCTION_POINTER(rv, name) rv(*name)
#define CK_CALLBACK_FUNCTION(rv, name) rv(*name)
#ifndef NULL_PTR
#define NULL_PTR nullptr
#endif
#include <p11-kit/pkcs11.h>

namespace p11proxy::essai {

inline int executer(const std::string& commande, std::string* sortie) {
  return thelvane::test::executer_commande(commande, sortie);
}

inline std::string entre_apostrophes(const std::string& s) { return thelvane::test::entre_apostrophes(s); }

// The card's token (keys and certificates), made once in `dossier` with the holder code 1234.
inline bool creer_jeton(const std::string& dossier, std::string* sortie, const std::string& options = "") {
  return executer(std::string(JETON_CPS) + " --dossier " + entre_apostrophes(dossier) + " " + options, sortie) == 0;
}

inline std::string jeton_de_la_construction() { return thelvane::test::dossier_fixtures() + "/jeton_cps"; }

// A copy of the build's token (fixtures/jeton_cps: keys, certificates, holder code 1234) in
// `dossier`, with its own softhsm2.conf: what a test changes on its card stays in its copy.
inline bool copier_jeton(const std::string& dossier) {
  namespace fs = std::filesystem;
  std::error_code erreur;
  fs::copy(jeton_de_la_construction() + "/jetons", dossier + "/jetons", fs::copy_options::recursive, erreur);
  if (erreur) return false;
  thelvane::test::ecrire_fichier(dossier + "/softhsm2.conf", "directories.tokendir = " + dossier +
                                                                 "/jetons\nobjectstore.backend = file\nlog.level = ERROR\n");
  return true;
}

// pkcs11-tool on the module at `chemin`; the sanitizers' runtimes loaded first where the
// module is built with them.
inline int pkcs11_tool(const std::string& chemin, const std::string& arguments, std::string* sortie) {
  std::string env;
  if (std::string(P11PROXY_PRECHARGE).size() > 0)
    env = "LD_PRELOAD=" + std::string(P11PROXY_PRECHARGE) + " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
  return executer(env + "timeout 30 pkcs11-tool --module " + entre_apostrophes(chemin) + " " + arguments, sortie);
}

// pkcs11-tool presenting `code` to the first card, in a program of its own: "CKR_OK" when the
// code opened it, else the PKCS#11 error that pkcs11-tool reports.
inline std::string presenter_code(const std::string& module, const std::string& code) {
  std::string sortie;
  if (pkcs11_tool(module, "--login --pin " + entre_apostrophes(code) + " -O", &sortie) == 0) return "CKR_OK";
  const std::size_t rv = sortie.find("rv = ");
  if (rv == std::string::npos) return sortie;
  return sortie.substr(rv + 5, sortie.find_first_of(" \n", rv + 5) - rv - 5);
}

// The module installed under `racine` with the configuration `conf`, loaded and initialised.
class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { decharger(); }

  ::testing::AssertionResult charger(const std::string& racine, const std::string& conf) {
    const std::string dossier = racine + "/usr/local/lib";
    thelvane::test::creer_dossiers(dossier);
    chemin_ = dossier + "/libcps3_pkcs11_osx.dylib";
    std::filesystem::copy_file(P11PROXY_MODULE, chemin_, std::filesystem::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(dossier + "/p11proxy.conf", conf);
    poignee_ = ::dlopen(chemin_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (poignee_ == nullptr) return ::testing::AssertionFailure() << ::dlerror();
    auto* liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(poignee_, "C_GetFunctionList"));
    injecter_ = reinterpret_cast<CK_RV (*)(const char*, CK_RV)>(::dlsym(poignee_, "p11proxy_injecter_faute"));
    if (liste == nullptr || injecter_ == nullptr || liste(&f_) != CKR_OK) return ::testing::AssertionFailure() << "no table";
    if (const CK_RV rv = f_->C_Initialize(nullptr); rv != CKR_OK)
      return ::testing::AssertionFailure() << "C_Initialize " << rv;
    return ::testing::AssertionSuccess();
  }
  void decharger() {
    if (f_ != nullptr) f_->C_Finalize(nullptr);
    f_ = nullptr;
    if (poignee_ != nullptr) ::dlclose(poignee_);
    poignee_ = nullptr;
  }
  // The configuration rewritten while the module runs (readers plugged or unplugged).
  void reconfigurer(const std::string& conf) const {
    thelvane::test::ecrire_fichier((std::filesystem::path(chemin_).parent_path() / "p11proxy.conf").string(), conf);
  }
  CK_FUNCTION_LIST* operator->() const { return f_; }
  void injecter(const char* fonction, CK_RV valeur) { injecter_(fonction, valeur); }
  const std::string& chemin() const { return chemin_; }

 private:
  std::string chemin_;
  void* poignee_ = nullptr;
  CK_FUNCTION_LIST_PTR f_ = nullptr;
  CK_RV (*injecter_)(const char*, CK_RV) = nullptr;
};

inline std::string texte_blanc(const CK_UTF8CHAR* champ, std::size_t taille) {
  std::string s(reinterpret_cast<const char*>(champ), taille);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace p11proxy::essai
