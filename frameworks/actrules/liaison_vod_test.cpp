// The binding of sessionosx and kobcommonosx, on generated framework trees: each tree holds its
// own copy of the built actrulesosx (a fresh instance per tree) and copies of the siblings the
// case wants, so that what each case opens can be checked by file.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "essai_vod_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;

std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

std::string binaire(const std::string& nom) {
  return vod::test::dossier_lib() + "/" + nom + ".framework/Versions/A/" + nom;
}

// "<racine>/<nom>.framework/Versions/A/<nom>" copied from `source`, with the bundle's links.
void poser(const std::string& racine, const std::string& nom, const std::string& source) {
  const std::string bundle = racine + "/" + nom + ".framework";
  thelvane::test::creer_dossiers(bundle + "/Versions/A");
  fs::copy_file(source, bundle + "/Versions/A/" + nom);
  fs::create_directory_symlink("A", bundle + "/Versions/Current");
  fs::create_symlink("Versions/Current/" + nom, bundle + "/" + nom);
}

// True when the library at `chemin` is loaded in this process.
bool charge(const std::string& chemin) {
  void* h = dlopen(chemin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// One tree and its actrulesosx, opened.
class Arbre {
 public:
  Arbre() { poser(racine(), "actrulesosx", binaire("actrulesosx")); }
  ~Arbre() {
    if (h_ != nullptr) {
      deliers();
      dlclose(h_);
    }
  }
  std::string racine() const { return dossier_.chemin(); }
  std::string sibling(const std::string& nom) const { return racine() + "/" + nom + ".framework/" + nom; }
  void ajouter(const std::string& nom, const std::string& source) { poser(racine(), nom, source); }
  void ouvrir() {
    h_ = dlopen((racine() + "/actrulesosx.framework/actrulesosx").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h_, nullptr) << dlerror();
  }
  template <typename T>
  T* symbole(const char* nom) const {
    return reinterpret_cast<T*>(dlsym(h_, nom));
  }
  uint16_t init(const char* chemin) const {
    return reinterpret_cast<uint16_t (*)(const char*)>(dlsym(h_, "VOD_InitLIB2"))(chemin);
  }
  void deliers() const { reinterpret_cast<uint16_t (*)()>(dlsym(h_, "VOD_deChargementDesLibrairiesExtern"))(); }
  void dossier(const char* d) const { reinterpret_cast<void (*)(const char*)>(dlsym(h_, "VOD_set_dllPath"))(d); }
  // Every slot of both tables and both handles null.
  bool rien_de_lie() const {
    for (const char* n : {"hVOD_SGD", "hVOD_SMC", "p_VOD_SGD_EcrireZoneOut", "p_VOD_SGD_LireZoneIn",
                          "p_VOD_MC_usSetFichierKorum", "p_VOD_MC_ulLireChaineKorum",
                          "p_VOD_MC_usEcrireVersionComposant", "p_VOD_MC_usActiverTrace",
                          "p_VOD_MC_TraceEcrire_func", "p_VOD_MC_ArretTraces"})
      if (*symbole<void*>(n) != nullptr) return false;
    return *symbole<int>("VOD_librairieCharger") == 0;
  }

 private:
  thelvane::test::DossierTemporaire dossier_;
  void* h_ = nullptr;
};

const char* const KORUM_ABSENT = "/nonexistent/korum.ini";

TEST(LiaisonVOD, the_folder_found_at_load_is_the_one_that_holds_the_bundle) {
  Arbre a;
  a.ouvrir();
  EXPECT_EQ(std::string(a.symbole<char>("VOD_dllPath")), a.racine());
}

// Without sessionosx the binding fails with 0xF6F5 and keeps it: siblings put in place afterwards
// are not tried until the binding is undone.
TEST(LiaisonVOD, a_missing_session_service_is_kept_without_a_new_attempt) {
  Arbre a;
  a.ouvrir();
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xF6F5");
  EXPECT_EQ(*a.symbole<uint16_t>("VOD_statusLibraryExtern"), 0xF6F5);
  EXPECT_TRUE(a.rien_de_lie());
  a.ajouter("sessionosx", binaire("sessionosx"));
  a.ajouter("kobcommonosx", binaire("kobcommonosx"));
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xF6F5");
  EXPECT_FALSE(charge(a.sibling("sessionosx")));
  // Undone, the binding is tried again and succeeds: the initialisation goes on to its korum.ini.
  a.deliers();
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xD680");
  EXPECT_TRUE(charge(a.sibling("sessionosx")));
  EXPECT_TRUE(charge(a.sibling("kobcommonosx")));
  EXPECT_FALSE(a.rien_de_lie());
}

TEST(LiaisonVOD, a_missing_common_services_closes_the_session_service_again) {
  Arbre a;
  a.ajouter("sessionosx", binaire("sessionosx"));
  a.ouvrir();
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xF6F6");
  EXPECT_FALSE(charge(a.sibling("sessionosx")));
  EXPECT_TRUE(a.rien_de_lie());
}

TEST(LiaisonVOD, a_sibling_lacking_one_name_is_closed_with_its_slots_null) {
  Arbre a;
  a.ajouter("sessionosx", THELVANE_SOEUR_INCOMPLETE);
  a.ajouter("kobcommonosx", binaire("kobcommonosx"));
  a.ouvrir();
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xF6F5");
  EXPECT_FALSE(charge(a.sibling("sessionosx")));
  EXPECT_FALSE(charge(a.sibling("kobcommonosx")));
  EXPECT_TRUE(a.rien_de_lie());
}

// A folder that is empty, or longer than the 256 characters the folder holds, fails closed: the
// siblings are never left to the loader's search nor opened from a cut folder.
TEST(LiaisonVOD, an_empty_or_oversized_folder_fails_closed) {
  Arbre a;
  a.ajouter("sessionosx", binaire("sessionosx"));
  a.ajouter("kobcommonosx", binaire("kobcommonosx"));
  a.ouvrir();
  struct Cas {
    const char* nom;
    std::string dossier;
    bool nul;
    std::string garde;  // VOD_dllPath after the call
  };
  const std::string long256 = "/" + std::string(255, 'd');
  const Cas cas[] = {
      {"null", "", true, ""},
      {"empty", "", false, ""},
      {"relative", "lib", false, "lib"},
      {"256 characters", long256, false, long256},
      {"257 characters", long256 + "e", false, ""},
  };
  for (const Cas& c : cas) {
    a.deliers();
    a.dossier(c.nul ? nullptr : c.dossier.c_str());
    EXPECT_EQ(std::string(a.symbole<char>("VOD_dllPath")), c.garde) << c.nom;
    EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xF6F5") << c.nom;
    EXPECT_TRUE(a.rien_de_lie()) << c.nom;
  }
  // The tree's own folder binds.
  a.deliers();
  a.dossier(a.racine().c_str());
  EXPECT_EQ(hex(a.init(KORUM_ABSENT)), "0xD680");
}

// The opening attempts themselves, counted by strace in a process of their own: one for a
// missing sessionosx whatever the number of calls, none for a folder too long to hold the path.
TEST(LiaisonVOD, opening_attempts_seen_by_the_system) {
  Arbre a;
  thelvane::test::DossierTemporaire d;
  struct Cas {
    const char* nom;
    std::string dossier;
    int tentatives;
  } cas[] = {
      {"missing sessionosx, two calls", "", 1},
      {"a 256-character folder", "/" + std::string(255, 'd'), 0},
  };
  for (const Cas& c : cas) {
    const std::string journal = d / "strace.txt", sortie = d / "sortie.txt";
    // The leak check cannot run under the tracer: the probe runs without it.
    std::string commande = "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=open,openat -o " + journal + " " + THELVANE_SONDE_VOD + " " +
                           a.racine() + "/actrulesosx.framework/actrulesosx " + KORUM_ABSENT;
    if (!c.dossier.empty()) commande += " " + c.dossier;
    commande += " > " + sortie + " 2>/dev/null";
    ASSERT_EQ(std::system(commande.c_str()), 0) << c.nom;
    EXPECT_EQ(thelvane::test::lire_fichier(sortie), "F6F5 F6F5\n") << c.nom;
    const std::string lignes = thelvane::test::lire_fichier(journal);
    int n = 0;
    for (std::size_t p = lignes.find("sessionosx.framework"); p != std::string::npos;
         p = lignes.find("sessionosx.framework", p + 1))
      ++n;
    EXPECT_EQ(n, c.tentatives) << c.nom << "\n" << lignes.substr(0, 4000);
  }
}

}  // namespace
