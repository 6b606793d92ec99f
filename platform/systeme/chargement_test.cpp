/*
 * Checks the refusal of non-absolute paths, the lookup of the file behind an address, and the
 * cutting and building of framework paths.
 */
#include "chargement.h"

#include <gtest/gtest.h>

namespace thelvane::plateforme {
namespace {

TEST(Chargement, refuses_a_relative_path) {
  std::string erreur;
  EXPECT_EQ(ouvrir_bibliotheque("libm.so.6", &erreur), nullptr);
  EXPECT_NE(erreur.find("absolute"), std::string::npos);
  EXPECT_EQ(ouvrir_bibliotheque("", &erreur), nullptr);
}

TEST(Chargement, finds_the_file_holding_an_address) {
  auto f = fichier_contenant(reinterpret_cast<const void*>(&fichier_contenant));
  ASSERT_TRUE(f.has_value());
  // The function is linked into the test program, so the file found must carry that program's
  // name, platform_tests.
  EXPECT_NE(f->find("platform_tests"), std::string::npos);
}

TEST(Chargement, framework_folder_is_cut_at_the_bundle) {
  struct Cas { const char* binaire; std::optional<std::string> dossier; };
  const Cas cas[] = {
      {"/opt/x/lib/kobcommonosx.framework/Versions/A/kobcommonosx", "/opt/x/lib"},
      {"/opt/x/lib/kobcommonosx.framework/kobcommonosx", "/opt/x/lib"},
      {"/opt/x/lib/libpelv.dylib", std::nullopt},
      {"/kob.framework/kob", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(dossier_des_frameworks(c.binaire), c.dossier) << c.binaire;
  EXPECT_EQ(chemin_framework("/opt/x/lib", "kobjsosx"), "/opt/x/lib/kobjsosx.framework/kobjsosx");
}

}  // namespace
}  // namespace thelvane::plateforme
