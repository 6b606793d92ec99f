/*
 * Packs small archives from one temporary folder into another, runs the extraction there and
 * checks which files appear. With the sources kept apart, a member found in the target folder must
 * have come out of an archive.
 */
#include "archives_dossier.h"

#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "support_test.h"
#include "tar.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// A tar archive of the given files of `source`.
void archiver(const std::string& archive, const std::string& source,
              std::initializer_list<const char*> noms) {
  // A failed ASSERT returns from this helper only; the calling test carries on.
  const int32_t slot = Fichier_Ouvrir(archive.c_str(), 0, 1);
  ASSERT_GE(slot, 0);
  for (const char* nom : noms) ASSERT_EQ(Tar_AjouterFichier(slot, (source + "/" + nom).c_str()), 1);
  Fichier_Fermer(slot);
}

TEST(ArchivesDossier, the_member_is_taken_out_of_every_archive_that_holds_it) {
  thelvane::test::DossierTemporaire source;
  thelvane::test::DossierTemporaire dossier;
  ecrire_fichier(source / "Facture.xml", "facture");
  ecrire_fichier(source / "Autre.txt", "autre");
  archiver(dossier / "un.tar", source.chemin(), {"Autre.txt", "Facture.xml"});
  // The suffix comparison is case-sensitive, so this archive is not opened and the member comes
  // from un.tar, where it is the second entry.
  archiver(dossier / "deux.TAR", source.chemin(), {"Facture.xml"});
  ecrire_fichier(dossier / "pas_une_archive.tar", "rien");
  EXPECT_EQ(TraiterArchivesTar(dossier.chemin().c_str(), "Facture.xml"), 1);
  EXPECT_EQ(lire_fichier(dossier / "Facture.xml"), "facture");
  EXPECT_FALSE(existe(dossier / "Autre.txt"));
  // A member name that is not a bare name extracts nothing.
  std::remove((dossier / "Facture.xml").c_str());
  // A refusal also answers 1, so only the file's absence afterwards shows that nothing was
  // extracted.
  for (const char* nom : {"../Facture.xml", "/tmp/Facture.xml", "", ".."})
    EXPECT_EQ(TraiterArchivesTar(dossier.chemin().c_str(), nom), 1);
  EXPECT_FALSE(existe(dossier / "Facture.xml"));
  EXPECT_EQ(TraiterArchivesTar((dossier / "absent").c_str(), "Facture.xml"), 1);
}

}  // namespace
