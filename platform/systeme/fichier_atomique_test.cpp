/*
 * Runs replacements in temporary folders and checks content, mode and the number of entries left,
 * on success and on failure. A last test sets the process's mask and reads it back.
 */
#include "fichier_atomique.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support_test.h"

namespace thelvane::plateforme {
namespace {

using test::DossierTemporaire;
using test::ecrire_fichier;
using test::lire_fichier;

mode_t mode_de(const std::string& chemin) {
  struct stat s{};
  ::stat(chemin.c_str(), &s);
  return s.st_mode & 07777;
}

// The iterator also lists names starting with a dot, so a forgotten temporary file would raise the
// count.
size_t nombre_de_fichiers(const std::string& dossier) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dossier)) ++n;
  return n;
}

TEST(FichierAtomique, replaces_the_whole_content_with_the_given_mode_and_leaves_no_temporary) {
  DossierTemporaire d;
  const std::string cible = d / "profil.ini";
  // The old text is longer than the new one, so a write without truncation would leave a visible
  // tail.
  ecrire_fichier(cible, "ancien contenu plus long");
  const unsigned char a[] = {'n', 'o'};
  const unsigned char b[] = {'u', 'v', 'e', 'a', 'u'};
  ASSERT_EQ(remplacer_fichier(cible, {std::span(a), std::span(b)}, 0640, true),
            EchecRemplacement::aucun);
  EXPECT_EQ(lire_fichier(cible), "nouveau");
  EXPECT_EQ(mode_de(cible), 0640u);
  EXPECT_EQ(nombre_de_fichiers(d.chemin()), 1u);
}

TEST(FichierAtomique, a_failure_leaves_the_target_untouched) {
  DossierTemporaire d;
  // The parent folder does not exist, so mkstemp itself fails and nothing is created.
  EXPECT_EQ(remplacer_fichier(d / "absent/x.ini", "x", 0644), EchecRemplacement::creation);
  // The target is a folder: the rename fails and the temporary file is removed.
  std::filesystem::create_directory(d / "dossier");
  EXPECT_EQ(remplacer_fichier(d / "dossier", "x", 0644), EchecRemplacement::ecriture);
  EXPECT_TRUE(std::filesystem::is_directory(d / "dossier"));
  EXPECT_EQ(nombre_de_fichiers(d.chemin()), 1u);
}

TEST(FichierAtomique, mode_under_the_process_mask) {
  const mode_t avant = ::umask(027);
  EXPECT_EQ(masque_creation(), 027u);
  // 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so it is restored
  // afterwards for the other tests.
  EXPECT_EQ(mode_sous_masque(0666), 0640u);
  ::umask(avant);
}

}  // namespace
}  // namespace thelvane::plateforme
