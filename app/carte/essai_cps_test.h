#pragma once
// Test support of the card side: the CPS card's PKCS#11 module stand-in (platform/p11proxy over
// SoftHSM2) installed under a temporary system root with a copy of the build's token, its readers
// given by the test, and the application folder of the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chemins.h"
#include "cps_pkcs11.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "pkcs11_carte.h"
#include "profils.h"
#include "support_test.h"

namespace essai_cps {

// The trace window's lines, each ended by a line feed.
inline std::string trace_fenetre() {
  std::string trace;
  char ligne[4096];
  for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i)
    trace += std::string(ligne) + "\n";
  return trace;
}

inline int executer(const std::string& commande, std::string* sortie) {
  return thelvane::test::executer_commande(commande, sortie);
}

inline std::string apostrophes(const std::string& s) { return thelvane::test::entre_apostrophes(s); }

class ModuleCps : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(application_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    namespace fs = std::filesystem;
    std::error_code erreur;
    fs::copy(thelvane::test::dossier_fixtures() + "/jeton_cps/jetons", jeton_ / "jetons",
             fs::copy_options::recursive, erreur);
    ASSERT_FALSE(erreur) << erreur.message();
    thelvane::test::ecrire_fichier(jeton_ / "softhsm2.conf",
                                   "directories.tokendir = " + (jeton_ / "jetons") +
                                       "\nobjectstore.backend = file\nlog.level = ERROR\n");
    presence_ = application_ / "carte_presente";
    inserer();
  }
  void TearDown() override {
    Cps_ReinitialiserPourTests();
    if (poignee_ != nullptr) ::dlclose(poignee_);
    Ini_ReinitialiserPourTests();
  }

  // The module under the root with the reader "Lecteur Essai" holding the card while the
  // presence file exists, then the lines given.
  void installer(const std::string& lignes = "") {
    const std::string dossier = racine_ / "usr/local/lib";
    thelvane::test::creer_dossiers(dossier);
    std::filesystem::copy_file(P11PROXY_MODULE, dossier + "/libcps3_pkcs11_osx.dylib",
                               std::filesystem::copy_options::overwrite_existing);
    brancher("lecteur = Lecteur Essai | " + presence_ + "\n" + lignes);
    WritePrivateProfileString("KORUM-Orbile", "NomRessourcePS", "Lecteur Essai",
                              Chemin_ProfilPrincipal());
  }

  // The module's configuration with these lines for its readers (and settings): written before
  // the load, or while the module runs, which then sees the readers plugged or unplugged.
  void brancher(const std::string& lignes) {
    thelvane::test::ecrire_fichier(racine_ / "usr/local/lib/p11proxy.conf",
                                   "softhsm_conf = " + (jeton_ / "softhsm2.conf") +
                                       "\njeton = CPS\n" + lignes);
  }

  void inserer() { thelvane::test::ecrire_fichier(presence_, "carte"); }
  void retirer() { std::filesystem::remove(presence_); }

  // SoftHSM2's own tool on the test's copy of the token.
  ::testing::AssertionResult outil(const std::string& arguments) {
    std::string sortie;
    const int r = executer("SOFTHSM2_CONF=" + apostrophes(jeton_ / "softhsm2.conf") +
                               " pkcs11-tool --module /usr/lib/softhsm/libsofthsm2.so " + arguments,
                           &sortie);
    if (r != 0) return ::testing::AssertionFailure() << sortie;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult ecrire_objet(const std::string& label, const std::string& contenu,
                                          const std::string& options) {
    const std::string fichier = application_ / ("objet_" + label);
    thelvane::test::ecrire_fichier(fichier, contenu);
    return outil("--token-label CPS --login --pin 1234 --write-object " + apostrophes(fichier) +
                 " --label " + apostrophes(label) + " " + options);
  }
  ::testing::AssertionResult creer_jeton(const std::string& label) {
    std::string sortie;
    const int r = executer("SOFTHSM2_CONF=" + apostrophes(jeton_ / "softhsm2.conf") +
                               " softhsm2-util --init-token --free --label " + apostrophes(label) +
                               " --so-pin 87654321 --pin 1234",
                           &sortie);
    if (r != 0) return ::testing::AssertionFailure() << sortie;
    return ::testing::AssertionSuccess();
  }

  // The next call of `fonction` in the module answers `valeur`, once.
  void injecter(const char* fonction, unsigned long valeur) {
    // The module stays mapped by this handle until the end of the case, so that a fault
    // injected before the application loads it is still there when it does.
    const std::string chemin = racine_ / "usr/local/lib/libcps3_pkcs11_osx.dylib";
    if (poignee_ == nullptr) poignee_ = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(poignee_, nullptr) << ::dlerror();
    auto f = reinterpret_cast<CK_RV (*)(const char*, CK_RV)>(
        ::dlsym(poignee_, "p11proxy_injecter_faute"));
    ASSERT_NE(f, nullptr);
    f(fonction, valeur);
  }

  // The module initialised by another user of the process before the application loads it.
  void initialiser_avant() {
    const std::string chemin = racine_ / "usr/local/lib/libcps3_pkcs11_osx.dylib";
    if (poignee_ == nullptr) poignee_ = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(poignee_, nullptr) << ::dlerror();
    auto liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(poignee_, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    ASSERT_EQ(liste(&f), CKR_OK);
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
  }

  std::string profil(const char* section, const char* cle, const char* fichier = nullptr) {
    char v[256] = {};
    GetPrivateProfileString(section, cle, "", v, sizeof v,
                            fichier != nullptr ? fichier : Chemin_ProfilPrincipal());
    return v;
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire application_;
  thelvane::test::DossierTemporaire jeton_;
  std::string presence_;
  void* poignee_ = nullptr;
};

}  // namespace essai_cps
