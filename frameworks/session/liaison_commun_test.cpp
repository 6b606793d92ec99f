/*
 * Checks how sessionosx finds, opens and releases kobcommonosx. The first test covers the folder
 * rule on plain strings; the others work on the process-wide state: SGD_dllPath, the kept status
 * and the slots of g_liaisonSGD. Some call SGD_openLibrary with their own tables, others point
 * SGD_dllPath at a chosen folder and go through the guard. Because that state outlives a test, the
 * fixture unbinds before and after it and puts the folder back.
 */
#include "liaison_commun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "statuts_sgd.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;

std::string dossier_frameworks() { return thelvane::test::dossier_sortie() + "/lib"; }

// Returns the slot values as they are at the time of the call, so it has to be called again after
// a bind or an unbind.
std::vector<void*> emplacements() {
  const LiaisonSGD& l = g_liaisonSGD;
  return {l.p_SGD_MC_usSetFichierKorum, l.p_SGD_MC_ulLireChaineKorum,
          l.p_SGD_MC_usEcrireVersionComposant, l.p_SGD_MC_TraceEcrire, l.p_SGD_MC_usActiverTrace};
}

bool tous_vides() {
  for (void* p : emplacements())
    if (p != nullptr) return false;
  return true;
}

// Each test starts unbound with its own folder in SGD_dllPath and leaves the framework
// unbound with its folder restored.
class Liaison : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(avant_, SGD_dllPath, sizeof avant_);
    // Also clears a failure kept from earlier, which the guard would otherwise return without
    // looking at the test's folder.
    SGD_deChargementDesLibrairiesExtern();
  }
  void TearDown() override {
    SGD_deChargementDesLibrairiesExtern();
    std::memcpy(SGD_dllPath, avant_, sizeof avant_);
  }
  static void dossier(const std::string& d) {
    // Strictly less, so that the NUL copied with the folder still fits.
    ASSERT_LT(d.size(), sizeof SGD_dllPath);
    std::memcpy(SGD_dllPath, d.c_str(), d.size() + 1);
  }

 private:
  char avant_[sizeof SGD_dllPath];
};

// "/qqq.../s.framework/Versions/A/sessionosx" of `taille` characters, and its folder.
constexpr std::size_t kBundle = std::string_view("/s.framework/Versions/A/sessionosx").size();
// The slash and the bundle part are taken off the wanted length. For 259 that leaves 259 - 34 - 1
// = 224 letters, a folder of 225 characters and a module path of exactly 259.
std::string dossier_de_module(std::size_t taille) { return std::string("/").append(taille - kBundle - 1, 'q'); }
std::string module_de_taille(std::size_t taille) {
  return dossier_de_module(taille) + "/s.framework/Versions/A/sessionosx";
}

TEST(LiaisonDossier, keeps_the_folder_above_the_bundle_or_nothing) {

  struct Cas {
    std::string module;
    std::string dossier;
  };
  // The folder is what stands above the bundle, with or without the Versions level, and a parent
  // called Frameworks is not mistaken for the bundle. A bundle directly under the root gives an
  // empty folder, just like a path without a bundle.
  const std::vector<Cas> cas = {
      {"/opt/k/sessionosx.framework/Versions/A/sessionosx", "/opt/k"},
      {"/opt/k/sessionosx.framework/sessionosx", "/opt/k"},
      {"/opt/k/Frameworks/x/sessionosx.framework/Versions/A/sessionosx", "/opt/k/Frameworks/x"},
      {"/usr/lib/libsession.so", ""},
      {"/sessionosx.framework/Versions/A/sessionosx", ""},
      // 259 characters fit SGD_dllPath with the NUL; 260 do not, and nothing is kept.
      {module_de_taille(259), dossier_de_module(259)},
      {module_de_taille(260), ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.module.size());
    EXPECT_EQ(sgd::dossier_depuis_module(c.module), c.dossier) << c.module;
  }

}

TEST_F(Liaison, opening_refuses_missing_arguments_and_non_absolute_or_long_folders) {
  void* slot = reinterpret_cast<void*>(0x1);
  TPointeurDeFonction table[] = {{"MC_TraceEcrire", &slot}};
  void* h = nullptr;
  const std::string lib = SGD_LIBRAIRIE_SMC;
  const std::string d = dossier_frameworks();
  EXPECT_EQ(SGD_openLibrary(nullptr, lib.c_str(), &h, table, 1), 255);
  EXPECT_EQ(SGD_openLibrary(d.c_str(), nullptr, &h, table, 1), 255);
  EXPECT_EQ(SGD_openLibrary(d.c_str(), lib.c_str(), nullptr, table, 1), 255);
  EXPECT_EQ(SGD_openLibrary(d.c_str(), lib.c_str(), &h, nullptr, 1), 255);
  // Never the root folder nor the current directory.
  EXPECT_EQ(SGD_openLibrary("", lib.c_str(), &h, table, 1), 255);
  EXPECT_EQ(SGD_openLibrary("out/lib", lib.c_str(), &h, table, 1), 255);
  // 230 + 1 + 35 characters do not fit 260 bytes.
  const std::string long230 = "/" + std::string(229, 'x');
  EXPECT_EQ(SGD_openLibrary(long230.c_str(), lib.c_str(), &h, table, 1), 255);
  // The handle is still null after the whole series of refusals.
  EXPECT_EQ(h, nullptr);
}

TEST_F(Liaison, a_missing_name_closes_the_library_and_empties_every_slot) {
  // Non-null markers make the clearing visible: a stands before the missing name, c after it, and
  // both must end up null along with b.
  void* a = reinterpret_cast<void*>(0x1);
  void* b = reinterpret_cast<void*>(0x2);
  void* c = reinterpret_cast<void*>(0x3);
  TPointeurDeFonction table[] = {
      {"MC_usSetFichierKorum", &a}, {"MC_usNExistePas", &b}, {"MC_TraceEcrire", &c}};
  // The handle also starts with a marker, which the failed call has to replace with null.
  void* h = reinterpret_cast<void*>(0x4);
  EXPECT_EQ(SGD_openLibrary(dossier_frameworks().c_str(), SGD_LIBRAIRIE_SMC, &h, table, 3), 255);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(c, nullptr);
}

TEST_F(Liaison, opens_and_closes_the_common_services_by_name) {
  LiaisonSGD& l = g_liaisonSGD;
  // Fills the global slots directly, without the guard, so the test closes the library itself with
  // the same handle and table.
  ASSERT_EQ(SGD_openLibrary(dossier_frameworks().c_str(), SGD_LIBRAIRIE_SMC, &l.hSGD_SMC,
                            l.tableauDeFonctionSGD_SMC, SGD_NOMBRE_FONCTIONS_SMC),
            0);
  EXPECT_NE(l.hSGD_SMC, nullptr);
  for (void* p : emplacements()) EXPECT_NE(p, nullptr);
  EXPECT_EQ(SGD_closeLibrary(&l.hSGD_SMC, l.tableauDeFonctionSGD_SMC, SGD_NOMBRE_FONCTIONS_SMC), 0);
  EXPECT_EQ(l.hSGD_SMC, nullptr);
  EXPECT_TRUE(tous_vides());
}

TEST_F(Liaison, the_guard_keeps_a_failure_until_an_explicit_bind) {
  DossierTemporaire vide;
  // The temporary folder is valid but empty, so the bind fails because the library is absent.
  dossier(vide.chemin());
  EXPECT_EQ(SGD_getStatuslibrairieExtern(), sgd::SGD_ERR_LIAISON);
  EXPECT_EQ(SGD_statusLibraryExtern, sgd::SGD_ERR_LIAISON);
  EXPECT_EQ(SGD_librairieCharger, 0);
  EXPECT_TRUE(tous_vides());

  // The sibling appears: the kept failure is given without a new attempt.
  ASSERT_EQ(symlink((dossier_frameworks() + "/kobcommonosx.framework").c_str(),
                    (vide / "kobcommonosx.framework").c_str()),
            0);
  EXPECT_EQ(SGD_getStatuslibrairieExtern(), sgd::SGD_ERR_LIAISON);
  EXPECT_TRUE(tous_vides());

  // An explicit bind tries again.
  EXPECT_EQ(SGD_chargementDesLibrairiesExterne(), 0);
  EXPECT_EQ(SGD_librairieCharger, 1);
  EXPECT_EQ(SGD_getStatuslibrairieExtern(), 0);
  for (void* p : emplacements()) EXPECT_NE(p, nullptr);

  EXPECT_EQ(SGD_deChargementDesLibrairiesExtern(), 0);
  EXPECT_EQ(SGD_librairieCharger, 0);
  EXPECT_EQ(SGD_statusLibraryExtern, 0);
  EXPECT_TRUE(tous_vides());
}

TEST_F(Liaison, the_guard_fails_for_a_folder_it_must_not_or_cannot_use) {
  const std::string relatif = "out/lib";
  for (const std::string& d : {std::string(), relatif, "/" + std::string(229, 'x'),
                               std::string("/nonexistent-thelvane")}) {
    SCOPED_TRACE(d);
    // Without this, the failure kept from the previous folder would be returned again and the new
    // one would not be tried.
    SGD_deChargementDesLibrairiesExtern();
    dossier(d);
    EXPECT_EQ(SGD_getStatuslibrairieExtern(), sgd::SGD_ERR_LIAISON);
    EXPECT_TRUE(tous_vides());
    EXPECT_EQ(g_liaisonSGD.hSGD_SMC, nullptr);
  }
}

TEST_F(Liaison, a_common_services_framework_lacking_a_name_is_not_bound) {
  // The last entry is altered so that the four names before it can be found; the slots must still
  // all be empty afterwards.
  TPointeurDeFonction& derniere = g_liaisonSGD.tableauDeFonctionSGD_SMC[4];
  ASSERT_STREQ(derniere.nom, "MC_usActiverTrace");
  // The longer name takes 24 characters and a NUL, within the 40 bytes of the entry.
  std::strcpy(derniere.nom, "MC_usActiverTraceAbsente");
  dossier(dossier_frameworks());
  // EXPECT lets the test go on after a mismatch, so the real name is put back in the global table,
  // which later binds depend on.
  EXPECT_EQ(SGD_getStatuslibrairieExtern(), sgd::SGD_ERR_LIAISON);
  std::strcpy(derniere.nom, "MC_usActiverTrace");
  EXPECT_TRUE(tous_vides());
  EXPECT_EQ(g_liaisonSGD.hSGD_SMC, nullptr);
}

}  // namespace
