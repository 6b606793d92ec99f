/*
 * Checks the binding of the four siblings against the built frameworks, using temporary folders of
 * links to make a sibling missing, wrong or late. The fixture tests drive the binding through its
 * functions and look at its slots, flag and kept code. The last tests open the built kobosx itself
 * and reach it only through looked-up symbols, so its folder must come from its own load hook. The
 * binding state outlives a single test, which is why the unbinding calls between cases matter.
 */
#include "liaison_kob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "allocation.h"
#include "allocation_kob.h"
#include "cadre_kob.h"
#include "chargement.h"
#include "controles_arguments.h"
#include "essai_kob.h"
#include "support_test.h"
#include "trace_kob.h"

namespace {

namespace fs = std::filesystem;
using kob::test::dossier_frameworks;
using thelvane::test::DossierTemporaire;

// In binding order; used below to complete a folder whatever sibling it lacks.
constexpr const char* kVoisins[] = {"sessionosx", "kobcommonosx", "kobjsosx", "kobscriptosx"};

// Each test starts unbound and leaves the framework unbound with no folder.
class Liaison : public ::testing::Test {
 protected:
  // A code kept by an earlier test would otherwise be answered without any new attempt.
  void SetUp() override { KOB_deChargementDesLibrairiesExtern(); }
  void TearDown() override {
    KOB_deChargementDesLibrairiesExtern();
    KOB_set_dllPath(nullptr);
  }

  // A frameworks folder holding the siblings named (links to the built bundles).
  std::string avec(std::initializer_list<const char*> presents) {
    // Creating a link that already exists throws, so a sibling may be named only once per test.
    for (const char* nom : presents)
      fs::create_directory_symlink(dossier_frameworks() + "/" + nom + ".framework",
                                   dossier_ / (std::string(nom) + ".framework"));
    return dossier_.chemin();
  }

  // Outlives TearDown, so the siblings are unbound before the folder that holds their links is
  // removed.
  DossierTemporaire dossier_;
};

TEST_F(Liaison, binds_the_four_siblings_and_finds_every_name_of_their_tables) {
  KOB_set_dllPath(dossier_frameworks().c_str());
  // No explicit binding comes first: the guard itself must do it.
  EXPECT_EQ(KOB_getStatuslibrairieExtern(), 0);
  EXPECT_TRUE(kob::librairies_chargees());
  // 9 + 42 + 7 + 11 names; adding or removing one in a list changes this number.
  EXPECT_EQ(kob::nombre_emplacements(), 69u);
  // Holds the first and last name of each table, so a table filled only in part is noticed.
  for (const char* nom : {"SGD_Init", "SGD_LireChampBin", "MC_Liberer", "MC_TraceEcrire",
                          "MC_WriteIniString", "JS_RemoveRoot", "JS_DestroyScript",
                          "MS_usInitLIB", "MS_usLireNumeroZoneMemoire"})
    EXPECT_NE(kob::fonction_liee(nom), nullptr) << nom;
  EXPECT_EQ(kob::fonction_liee("MC_usLireZoneMemoire"), nullptr);  // not one of the framework's
  EXPECT_EQ(KOB_LIE(MC_Allouer), kob::fonction_liee("MC_Allouer"));
  // Unbinding clears every slot, and the next guarded call binds again.
  KOB_deChargementDesLibrairiesExtern();
  EXPECT_TRUE(kob::emplacements_vides());
  // The macro must read the slot at each use; an address remembered from the earlier use would not
  // be null here.
  EXPECT_EQ(KOB_LIE(MC_Allouer), nullptr);
  EXPECT_EQ(KOB_getStatuslibrairieExtern(), 0);
  EXPECT_NE(KOB_LIE(MC_Allouer), nullptr);
}

// A folder lacking one sibling: its code, kept, unloads everything; every guarded call returns
// it without a new attempt and without touching its arguments; unbinding lets the next call try
// again.
TEST_F(Liaison, a_missing_sibling_gives_its_code_to_every_guarded_call) {
  struct Cas {
    std::initializer_list<const char*> presents;
    uint16_t attendu;
  };
  // Each case leaves out one sibling, in binding order. In the last one three siblings have
  // already been opened when the fourth fails, so the empty slots checked below show that earlier
  // work is undone.
  for (const Cas& c : {Cas{{"kobcommonosx", "kobjsosx", "kobscriptosx"}, 0xF6F5},
                       Cas{{"sessionosx", "kobjsosx", "kobscriptosx"}, 0xF6F6},
                       Cas{{"sessionosx", "kobcommonosx", "kobscriptosx"}, 0xF6F7},
                       Cas{{"sessionosx", "kobcommonosx", "kobjsosx"}, 0xF6F8}}) {
    SCOPED_TRACE(c.attendu);
    // A new folder per case: links left by the previous case would make the set complete.
    DossierTemporaire dossier;
    for (const char* nom : c.presents)
      fs::create_directory_symlink(dossier_frameworks() + "/" + nom + ".framework",
                                   dossier / (std::string(nom) + ".framework"));
    KOB_set_dllPath(dossier.chemin().c_str());
    EXPECT_EQ(KOB_getStatuslibrairieExtern(), c.attendu);
    EXPECT_FALSE(kob::librairies_chargees());
    EXPECT_TRUE(kob::emplacements_vides());

    // The sibling appears: the kept code still answers, until an unbinding.
    for (const char* nom : kVoisins)
      if (!fs::exists(dossier / (std::string(nom) + ".framework")))
        fs::create_directory_symlink(dossier_frameworks() + "/" + nom + ".framework",
                                     dossier / (std::string(nom) + ".framework"));
    // Made-up addresses that are never dereferenced: the guard must return before the arguments
    // are used, and the checks below find all three values unchanged.
    void* zone = reinterpret_cast<void*>(0x1234);
    uint8_t* sortie = reinterpret_cast<uint8_t*>(0x5678);
    uint64_t taille = 99;
    EXPECT_EQ(KOB_AllouerZoneMem(&zone, 8), c.attendu);
    EXPECT_EQ(KOB_LibererZoneMem(zone), c.attendu);
    EXPECT_EQ(KOB_InitTrace("", "w", 0, 0), c.attendu);
    EXPECT_EQ(kob::usIAControleParametresSortieMono(&sortie, &taille), c.attendu);
    EXPECT_EQ(kob::usIARAZParametresSortieMono(&sortie, &taille), c.attendu);
    EXPECT_EQ(zone, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(sortie, reinterpret_cast<uint8_t*>(0x5678));
    EXPECT_EQ(taille, 99u);
    EXPECT_TRUE(kob::emplacements_vides());
    // An explicit binding tries again.
    EXPECT_EQ(KOB_chargementDesLibrairiesExterne(), 0);
    EXPECT_EQ(KOB_getStatuslibrairieExtern(), 0);
    // Without this the next case's guard would find the siblings bound and answer 0. It also
    // closes them before this case's folder goes.
    KOB_deChargementDesLibrairiesExtern();
  }
}

// The first three siblings fill 9 + 42 + 7 = 58 slots before the fourth lacks its first name, and
// those must be emptied too.
TEST_F(Liaison, a_sibling_lacking_a_name_unloads_all_and_clears_all_slots) {
  // A "kobscriptosx" that is in fact the engine: it lacks every MS_ name.
  avec({"sessionosx", "kobcommonosx", "kobjsosx"});
  const std::string faux = dossier_ / "kobscriptosx.framework";
  // A real directory, not a link, since a different library has to be placed in it under the
  // expected name.
  fs::create_directories(faux);
  fs::copy_file(fs::canonical(dossier_frameworks() + "/kobjsosx.framework/kobjsosx"),
                faux + "/kobscriptosx");
  KOB_set_dllPath(dossier_.chemin().c_str());
  EXPECT_EQ(KOB_chargementDesLibrairiesExterne(), 0xF6F8);
  EXPECT_EQ(kob::statut_liaison(), 0xF6F8);
  EXPECT_TRUE(kob::emplacements_vides());
}

TEST_F(Liaison, never_lets_the_loader_search_for_a_sibling) {
  // An empty folder, a relative one, and one too long for the paths: the first sibling fails.
  for (const std::string& dossier : {std::string(), std::string("lib"), "/" + std::string(999, 'x')}) {
    SCOPED_TRACE(dossier.size());
    // All three folders expect the same code, so one kept from the previous folder would pass
    // without the new one being tried.
    KOB_deChargementDesLibrairiesExtern();
    // The long folder has 1000 characters and is itself accepted;
    // "/sessionosx.framework/sessionosx" adds 32, and 1032 exceeds the limit of 1023 for the whole
    // path.
    KOB_set_dllPath(dossier.c_str());
    EXPECT_EQ(KOB_getStatuslibrairieExtern(), 0xF6F5);
  }
  kob::TPointeurDeFonction table[1] = {{"SGD_Init", nullptr}};
  void* slot = reinterpret_cast<void*>(1);
  table[0].adresse = &slot;
  void* h = nullptr;
  // At this level the failure is the plain 255; 0xF6F5 belongs to the sibling's place in the
  // binding.
  EXPECT_EQ(kob::KOB_openLibrary("", "sessionosx.framework/sessionosx", &h, table, 1), 255);
  EXPECT_EQ(kob::KOB_openLibrary(nullptr, "x", &h, table, 1), 255);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Liaison, the_folder_is_set_whole_or_emptied) {
  KOB_set_dllPath("/opt/frameworks");
  EXPECT_STREQ(kob::dll_path(), "/opt/frameworks");
  KOB_set_dllPath(nullptr);
  EXPECT_STREQ(kob::dll_path(), "");
  // 1 + 1022 = 1023 characters, the longest text that fits in 1024 bytes with its terminator.
  KOB_set_dllPath(("/" + std::string(1022, 'a')).c_str());
  EXPECT_EQ(std::string(kob::dll_path()).size(), 1023u);
  // One character more is refused whole. The folder held a valid text just before, so the empty
  // result shows that it is neither cut nor left in place.
  KOB_set_dllPath(("/" + std::string(1023, 'a')).c_str());
  EXPECT_STREQ(kob::dll_path(), "");
}

TEST(LiaisonDossier, keeps_the_folder_that_holds_the_bundle) {
  struct Cas {
    const char* image;
    const char* dossier;
  };
  // The first path is cut before "kobosx.framework", not at its last "/". The other two have no
  // component holding "framework" and give an empty folder, which later fails the binding.
  for (const Cas& c : {Cas{"/Applications/X.app/lib/kobosx.framework/Versions/A/kobosx",
                           "/Applications/X.app/lib"},
                       Cas{"/usr/lib/libkob.so", ""}, Cas{"kobosx", ""}}) {
    EXPECT_EQ(kob::dossier_de_l_image(c.image), c.dossier) << c.image;
  }
}

using Entree = uint16_t (*)();
using Allouer = uint16_t (*)(void**, uint64_t);

// The built framework, loaded as callers load it, finds its siblings beside its own bundle; a
// copy of it in a folder that lacks one sibling answers that sibling's code and keeps it.
TEST(KobosxLivre, binds_its_siblings_from_its_own_folder) {
  std::string erreur;
  void* h = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::plateforme::chemin_framework(dossier_frameworks(), "kobosx"), &erreur);
  ASSERT_NE(h, nullptr) << erreur;
  auto garde = reinterpret_cast<Entree>(thelvane::plateforme::symbole(h, "KOB_getStatuslibrairieExtern"));
  ASSERT_NE(garde, nullptr);
  // No folder is set here, so 0 means that the load hook found the right one.
  EXPECT_EQ(garde(), 0);
  thelvane::plateforme::fermer_bibliotheque(h);
}

TEST(KobosxLivre, a_copy_beside_an_incomplete_set_keeps_the_missing_siblings_code) {
  DossierTemporaire dossier;
  // The folder kept at load is the part before "kobosx.framework", hence the temporary folder
  // where the siblings are linked.
  const std::string versions = dossier / "kobosx.framework/Versions/A";
  fs::create_directories(versions);
  // The file is copied because a link could lead the lookup back to the built folder, where no
  // sibling is missing.
  fs::copy_file(fs::canonical(dossier_frameworks() + "/kobosx.framework/kobosx"), versions + "/kobosx");
  for (const char* nom : {"sessionosx", "kobjsosx", "kobscriptosx"})
    fs::create_directory_symlink(dossier_frameworks() + "/" + nom + ".framework",
                                 dossier / (std::string(nom) + ".framework"));
  std::string erreur;
  void* h = thelvane::plateforme::ouvrir_bibliotheque(versions + "/kobosx", &erreur);
  ASSERT_NE(h, nullptr) << erreur;
  auto garde = reinterpret_cast<Entree>(thelvane::plateforme::symbole(h, "KOB_getStatuslibrairieExtern"));
  auto allouer = reinterpret_cast<Allouer>(thelvane::plateforme::symbole(h, "KOB_AllouerZoneMem"));
  ASSERT_NE(garde, nullptr);
  ASSERT_NE(allouer, nullptr);
  // sessionosx opens first, then kobcommonosx is missing: the code is that of the second sibling.
  EXPECT_EQ(garde(), 0xF6F6);
  // The set is complete from here on, yet both calls below must still answer the kept code, and
  // the allocation must leave its pointer untouched.
  fs::create_directory_symlink(dossier_frameworks() + "/kobcommonosx.framework",
                               dossier / "kobcommonosx.framework");
  void* zone = reinterpret_cast<void*>(0x10);
  EXPECT_EQ(allouer(&zone, 4), 0xF6F6);
  EXPECT_EQ(zone, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(garde(), 0xF6F6);
  thelvane::plateforme::fermer_bibliotheque(h);
}

}  // namespace
