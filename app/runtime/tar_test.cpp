/*
 * Exercises the tar writer and reader in both directions: archives written by Tar_AjouterFichier
 * are checked byte by byte, extracted again and handed to the system's tar, and archives made by
 * that tar or assembled from hand-built headers are read back. Everything goes through a file slot
 * whose position is the shared state: each call starts where the last one stopped. That is why the
 * tests set the position to 0 before a new walk and to the file size before appending. The later
 * tests cover entries that must be refused, data cut short and the bounds of octal parsing.
 */
#include "tar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dossiers.h"
#include "fichiers_memoire.h"
#include "support_test.h"
#include "tar_test.h"
#include "verification_pdf_test.h"

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::blocs_tar;
using thelvane::test::entete_tar;
using thelvane::test::entree_tar;
using thelvane::test::tar_systeme;
using thelvane::test::executer_outil;

namespace {




// Each test gets fresh folders and a reset slot table, so a slot left open by a failed assertion
// does not carry over into the next test.
class Tar : public ::testing::Test {
 protected:
  void SetUp() override { FichiersMemoire_ReinitialiserPourTests(); }
  void TearDown() override { FichiersMemoire_ReinitialiserPourTests(); }

  // Writes the files into the source folder and appends them, in order, to a new archive.
  std::string archiver(const std::vector<std::pair<std::string, std::string>>& fichiers) {
    // Entries keep the order of the vector, which the tests rely on when they compute offsets or
    // compare lists of names. The slot is closed before the path is returned, so callers open the
    // archive anew.
    const std::string archive = dossier_ / "archive.tar";
    const int32_t slot = Fichier_Ouvrir(archive.c_str(), 0, 1);
    EXPECT_GE(slot, 0);
    for (const auto& [nom, contenu] : fichiers) {
      // The file must exist on disk first: Tar_AjouterFichier reads its data and time from there
      // and stores only the last component of the path as the entry name.
      ecrire_fichier(source_ / nom, contenu);
      EXPECT_EQ(Tar_AjouterFichier(slot, (source_ / nom).c_str()), 1) << nom;
    }
    Fichier_Fermer(slot);
    return archive;
  }

  // Opens an existing archive for reading and writing, and the caller closes the slot. The same
  // call with a last argument of 0 gives a slot on which marking an entry fails, as a later test
  // shows.
  int32_t ouvrir(const std::string& archive) {
    return Fichier_Ouvrir(archive.c_str(), 1, 1);
  }

  // Walks from the current position to the end and leaves the slot there, so a caller must set the
  // position back before reading again.
  std::vector<std::string> noms(int32_t slot) {
    std::vector<std::string> liste;
    std::array<char, kTailleNomTar> nom{};
    while (Tar_EntreeSuivante(slot, nom.data()) == 1) liste.emplace_back(nom.data());
    return liste;
  }

  // Archives, source files and extracted files live in three separate folders, so a file found in
  // the target can only have come from an extraction.
  DossierTemporaire dossier_;
  DossierTemporaire source_;
  DossierTemporaire cible_;
};

TEST_F(Tar, writes_the_version_7_header_with_its_checksum_and_whole_data_blocks) {
  // The sizes 0, 512 and 513 sit on the edges of block rounding: no data block, exactly one, and
  // two with the second almost empty.
  const std::string archive = archiver(
      {{"vide.txt", ""}, {"bloc.bin", std::string(512, 'a')}, {"plus.bin", std::string(513, 'b')}});
  const std::string octets = lire_fichier(archive);
  ASSERT_EQ(octets.size(), 512u + (512 + 512) + (512 + 1024));  // no end-of-archive blocks

  // The first entry takes 512 bytes and the second 1024, so the third header starts at 1536.
  const std::string h = octets.substr(512 + 1024, 512);  // the 513-byte file's header
  EXPECT_STREQ(h.c_str(), "plus.bin");
  EXPECT_EQ(h.substr(100, 8), std::string("000600 \0", 8));
  EXPECT_EQ(h.substr(108, 8), std::string("000000 \0", 8));
  EXPECT_EQ(h.substr(116, 8), std::string("000000 \0", 8));
  // 513 is 1001 in octal (512 + 1), padded to 11 digits and followed by the blank at offset 135.
  EXPECT_EQ(h.substr(124, 12), "00000001001 ");
  EXPECT_EQ(Tar_OctalVersEntier(h.substr(136, 11).c_str()),
            Fichier_DateModification((source_ / "plus.bin").c_str()));
  EXPECT_EQ(h[147], ' ');
  EXPECT_EQ(h.substr(154, 2), std::string(" \0", 2));
  // From the type flag at 156 to the end of the header every byte is zero, which covers the empty
  // link name and the absent magic together.
  EXPECT_EQ(h.find_first_not_of('\0', 156), std::string::npos);
  // The checksum field counts as eight blanks, 8 * 32 = 256, so the loop leaves out bytes 148 to
  // 155 and adds the rest as unsigned values.
  unsigned somme = 8 * ' ';
  for (std::size_t i = 0; i < 512; ++i)
    if (i < 148 || i >= 156) somme += static_cast<unsigned char>(h[i]);
  EXPECT_EQ(Tar_OctalVersEntier(h.substr(148, 6).c_str()), somme);
  // The data end at 2048 + 513 = 2561 and the archive at 3072, leaving 511 bytes of padding.
  EXPECT_EQ(octets.substr(512 + 1024 + 512 + 513), std::string(511, '\0'));
}

TEST_F(Tar, extracts_every_entry_with_its_content_and_time_including_an_empty_file) {
  const std::vector<std::pair<std::string, std::string>> fichiers = {
      {"vide.txt", ""}, {"bloc.bin", std::string(512, 'a')}, {"Suite.TXT", "fin\n"}};
  const std::string archive = archiver(fichiers);
  const int32_t slot = ouvrir(archive);
  int extraits = 0;
  while (Tar_ExtraireSuivant(cible_.chemin().c_str(), slot) == 1) ++extraits;
  Fichier_Fermer(slot);
  EXPECT_EQ(extraits, 3);
  for (const auto& [nom, contenu] : fichiers) {
    EXPECT_EQ(lire_fichier(cible_ / nom), contenu) << nom;
    EXPECT_EQ(Fichier_DateModification((cible_ / nom).c_str()),
              Fichier_DateModification((source_ / nom).c_str()))
        << nom;
  }
}

TEST_F(Tar, the_system_tar_reads_what_we_write) {
  // 70000 bytes fill 136 blocks and 368 bytes of another, so the large entry spans many blocks and
  // still needs padding.
  const std::string grand(70000, 'z');
  const std::string archive = archiver({{"a.txt", "alpha\n"}, {"vide", ""}, {"grand.bin", grand}});
  ASSERT_EQ(tar_systeme({"-x", "-f", archive, "-C", cible_.chemin()}), 0);
  EXPECT_EQ(lire_fichier(cible_ / "a.txt"), "alpha\n");
  EXPECT_TRUE(existe(cible_ / "vide"));
  EXPECT_EQ(lire_fichier(cible_ / "grand.bin"), grand);
}

// Entries are regular files for their owner alone: the system's tar lists them so, and
// extracting with the stored permissions (what it does by default as root) gives 0600 files.
TEST_F(Tar, the_system_tar_lists_and_extracts_every_entry_for_its_owner_alone) {
  const std::string archive = archiver({{"a.txt", "alpha\n"}, {"vide", ""}});
  const int32_t slot = ouvrir(archive);
  ASSERT_GE(slot, 0);
  // Appending happens at the slot's position; without this move the new entry would be written
  // over the first header.
  Fichier_Positionner(slot, Fichier_Taille(slot));
  ASSERT_EQ(thelvane::runtime::tar_ajouter_contenu(slot, "contenu.txt", "c\n", 0), 1);
  Fichier_Fermer(slot);

  const auto liste = executer_outil({"tar", "-t", "-v", "-f", archive});
  ASSERT_EQ(liste.statut, 0) << liste.sortie;
  std::vector<std::string> lignes;
  // Splits the listing at newlines. A last line without one ends at the text's size, and debut
  // then passes that size and stops the loop.
  for (std::size_t debut = 0, fin; debut < liste.sortie.size(); debut = fin + 1) {
    fin = liste.sortie.find('\n', debut);
    if (fin == std::string::npos) fin = liste.sortie.size();
    lignes.push_back(liste.sortie.substr(debut, fin - debut));
  }
  ASSERT_EQ(lignes.size(), 3u) << liste.sortie;
  for (const std::string& l : lignes) EXPECT_EQ(l.substr(0, 11), "-rw------- ") << l;

  // The -p option makes tar apply the stored mode without the umask, so the 0600 checked below
  // comes from the header.
  ASSERT_EQ(tar_systeme({"-x", "-p", "-f", archive, "-C", cible_.chemin()}), 0);
  for (const char* nom : {"a.txt", "vide", "contenu.txt"}) {
    struct stat etat {};
    ASSERT_EQ(::stat((cible_ / nom).c_str(), &etat), 0) << nom;
    EXPECT_EQ(etat.st_mode & 07777, 0600u) << nom;
  }
}

TEST_F(Tar, we_read_what_the_system_tar_writes_in_each_of_its_formats) {
  const std::string grand(5000, 'q');
  ecrire_fichier(source_ / "un.txt", "un\n");
  ecrire_fichier(source_ / "grand.bin", grand);
  ecrire_fichier(source_ / "vide", "");
  for (const char* format : {"gnu", "ustar", "v7"}) {
    SCOPED_TRACE(format);
    const std::string archive = dossier_ / (std::string(format) + ".tar");
    // One output folder per format, so files extracted in an earlier round cannot satisfy the
    // checks of a later one.
    const std::string sortie = cible_ / format;
    thelvane::test::creer_dossiers(sortie);
    ASSERT_EQ(tar_systeme({"-c", "-f", archive, std::string("--format=") + format, "-C",
                           source_.chemin(), "un.txt", "vide", "grand.bin"}),
              0);
    const int32_t slot = ouvrir(archive);
    // The system's tar ends its archives with zero blocks; the walk must stop at the empty name
    // there instead of listing a fourth entry.
    EXPECT_EQ(noms(slot), (std::vector<std::string>{"un.txt", "vide", "grand.bin"}));
    Fichier_Positionner(slot, 0);
    // The extraction happens in the condition, so the body has nothing to do.
    while (Tar_ExtraireSuivant(sortie.c_str(), slot) == 1) {
    }
    Fichier_Fermer(slot);
    EXPECT_EQ(lire_fichier(sortie + "/un.txt"), "un\n");
    EXPECT_EQ(lire_fichier(sortie + "/grand.bin"), grand);
    EXPECT_TRUE(existe(sortie + "/vide"));
  }
}

TEST_F(Tar, finds_extracts_by_name_or_suffix_and_marks_entries_deleted) {
  const std::string archive =
      archiver({{"un.txt", "1"}, {"Paquet.TAR", "2"}, {"trois.txt", "3"}});
  const int32_t slot = ouvrir(archive);

  EXPECT_EQ(Tar_Chercher(0, slot, "TROIS.TXT"), 1);
  EXPECT_EQ(Fichier_Position(slot), 0);
  // The hit above put the slot back at the start, so this search covers the whole archive. A miss
  // leaves it at the end, hence the move to 0 that follows.
  EXPECT_EQ(Tar_Chercher(0, slot, "absent"), 0);

  Fichier_Positionner(slot, 0);
  // The request differs in case from the entry, and the file is created under the name stored in
  // the archive.
  EXPECT_EQ(Tar_ExtraireFichier(cible_.chemin().c_str(), slot, "Trois.txt"), 1);
  EXPECT_EQ(lire_fichier(cible_ / "trois.txt"), "3");

  Fichier_Positionner(slot, 0);
  std::array<char, 256> chemin{};
  EXPECT_EQ(Tar_ExtraireMasque(cible_.chemin().c_str(), slot, "*.tar", chemin.data(),
                               chemin.size()),
            1);
  // The returned path carries the stored "Paquet.TAR", not the case of the pattern.
  EXPECT_EQ(std::string(chemin.data()), cible_ / "Paquet.TAR");
  EXPECT_EQ(lire_fichier(cible_ / "Paquet.TAR"), "2");
  Fichier_Positionner(slot, 0);
  EXPECT_EQ(Tar_ExtraireMasque(cible_.chemin().c_str(), slot, "*.zip", chemin.data(),
                               chemin.size()),
            0);

  Fichier_Positionner(slot, 0);
  EXPECT_EQ(Tar_MarquerSupprime(0, slot, "un.txt"), 1);
  EXPECT_EQ(Fichier_Position(slot), 0);
  EXPECT_EQ(Tar_Chercher(0, slot, "un.txt"), 0);
  Fichier_Positionner(slot, 0);
  // Marking changes the name in place: the entry keeps its rank and its data, and the walk still
  // lists it.
  EXPECT_EQ(noms(slot), (std::vector<std::string>{"un.txt~", "Paquet.TAR", "trois.txt"}));
  Fichier_Fermer(slot);
  // The renamed header keeps a right checksum: GNU tar lists the archive without complaint.
  std::string liste;
  EXPECT_EQ(thelvane::test::executer_commande(
                "tar -tf " + thelvane::test::entre_apostrophes(archive) + " 2>&1", &liste),
            0)
      << liste;
  EXPECT_EQ(liste, "un.txt~\nPaquet.TAR\ntrois.txt\n");

  // An archive that cannot be written keeps its entry, and says so.
  const int32_t lecture = Fichier_Ouvrir(archive.c_str(), 1, 0);
  EXPECT_EQ(Tar_MarquerSupprime(0, lecture, "trois.txt"), 0);
  Fichier_Positionner(lecture, 0);
  EXPECT_EQ(Tar_Chercher(0, lecture, "trois.txt"), 1);
  Fichier_Fermer(lecture);
}

TEST_F(Tar, refuses_to_append_what_it_cannot_store_and_leaves_the_archive_whole) {
  const std::string archive = archiver({{"premier", "1"}});
  const int32_t slot = Fichier_Ouvrir(archive.c_str(), 1, 1);
  Fichier_Positionner(slot, Fichier_Taille(slot));
  // One byte more than the 99 a name may have. The file itself is created, so the refusal comes
  // from the name's length and not from a missing source.
  const std::string long_nom(100, 'n');
  ecrire_fichier(source_ / long_nom, "x");
  EXPECT_EQ(Tar_AjouterFichier(slot, (source_ / "absent").c_str()), 0);
  EXPECT_EQ(Tar_AjouterFichier(slot, source_.chemin().c_str()), 0);  // a folder
  EXPECT_EQ(Tar_AjouterFichier(slot, (source_ / long_nom).c_str()), 0);
  Fichier_Fermer(slot);
  // One header and one data block, 1024 bytes, as before the three refused calls.
  EXPECT_EQ(lire_fichier(archive).size(), 1024u);
}

TEST_F(Tar, passes_over_entries_that_would_write_outside_the_folder_or_are_not_files) {
  struct Cas {
    const char* quoi;
    std::string entete;
  };
  // The first three entries are refused for their name, the others for their type or link name. A
  // link name is enough for refusal even when the type flag '0' says regular file.
  const std::vector<Cas> cas = {
      {"absolute path", entete_tar("/tmp/dehors", 4)},
      {"parent folder", entete_tar("../dehors", 4)},
      {"parent folder inside", entete_tar("a/../../dehors", 4)},
      {"symbolic link", entete_tar("lien", 0, '2', "/etc/passwd")},
      {"hard link", entete_tar("dur", 0, '1', "bon")},
      {"link name on a file", entete_tar("fichier", 4, '0', "/etc/passwd")},
      {"device", entete_tar("periph", 0, '3')},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const std::string archive = dossier_ / "hostile.tar";
    // Data follow only when the header announces 4 bytes; links and the device have size 0, and a
    // stray block after them would be read as a header.
    const std::string hostile = c.entete + (c.entete.substr(124, 11) == "00000000004"
                                                ? blocs_tar("mal!")
                                                : std::string());
    // A good entry comes first, to show that the whole-archive check fails because of one bad
    // entry while entry-by-entry extraction still delivers the good one.
    ecrire_fichier(archive, entete_tar("bon", 2) + blocs_tar("ok") + hostile);
    const int32_t slot = ouvrir(archive);
    EXPECT_FALSE(thelvane::runtime::tar_archive_sure(slot, 1 << 20));
    EXPECT_EQ(Fichier_Position(slot), 0);
    EXPECT_EQ(Tar_ExtraireSuivant(cible_.chemin().c_str(), slot), 1);
    // Passing over an entry returns 1 like an extraction. The 0 on the next call shows that its
    // data were skipped too and the end was reached.
    EXPECT_EQ(Tar_ExtraireSuivantComplet(cible_.chemin().c_str(), slot), 1);
    EXPECT_EQ(Tar_ExtraireSuivant(cible_.chemin().c_str(), slot), 0);
    Fichier_Fermer(slot);
    EXPECT_EQ(lire_fichier(cible_ / "bon"), "ok");
    EXPECT_FALSE(existe(dossier_ / "dehors"));
    EXPECT_FALSE(existe(cible_ / "lien"));
    EXPECT_FALSE(existe(cible_ / "dur"));
    EXPECT_FALSE(existe(cible_ / "fichier"));
    EXPECT_FALSE(existe(cible_ / "periph"));
  }
}

TEST_F(Tar, a_safe_archive_passes_the_check_unless_its_contents_exceed_the_cap) {
  const std::string archive = dossier_ / "sure.tar";
  // A folder entry, a file inside it and two zero blocks as end of archive.
  ecrire_fichier(archive, entete_tar("dossier/", 0, '5') + entete_tar("dossier/a", 600) +
                              blocs_tar(std::string(600, 'a')) + std::string(1024, '\0'));
  const int32_t slot = ouvrir(archive);
  // The cap is inclusive: 600 bytes of contents pass at 600 and fail at 599. Each check sets the
  // position back to the start, so the calls can follow one another.
  EXPECT_TRUE(thelvane::runtime::tar_archive_sure(slot, 600));
  EXPECT_FALSE(thelvane::runtime::tar_archive_sure(slot, 599));
  // The complete form creates the entry's folders; the folder entry itself is passed over.
  EXPECT_EQ(Tar_ExtraireSuivantComplet(cible_.chemin().c_str(), slot), 1);
  EXPECT_EQ(Tar_ExtraireSuivantComplet(cible_.chemin().c_str(), slot), 1);
  EXPECT_EQ(Tar_ExtraireSuivantComplet(cible_.chemin().c_str(), slot), 0);
  Fichier_Fermer(slot);
  EXPECT_EQ(lire_fichier(cible_ / "dossier/a"), std::string(600, 'a'));

  // Data cut short is refused too.
  ecrire_fichier(archive, entete_tar("court", 5000) + blocs_tar("abc"));
  const int32_t coupe = ouvrir(archive);
  // The header promises 5000 bytes and far fewer follow. The cap is well above 5000, so the
  // refusal can only come from the missing data.
  EXPECT_FALSE(thelvane::runtime::tar_archive_sure(coupe, 1 << 20));
  Fichier_Fermer(coupe);
}

TEST_F(Tar, an_entry_that_cannot_be_written_whole_leaves_the_existing_file_as_it_was) {
  using thelvane::runtime::ExtractionTar;
  using thelvane::runtime::tar_extraire_entree;
  ecrire_fichier(cible_ / "x.txt", "ancien");
  const std::string archive = dossier_ / "coupee.tar";
  // An entry whose folder is missing, a whole one, then one whose data stop short.
  ecrire_fichier(archive, entree_tar("manque/a.txt", "a") + entree_tar("b.txt", "b") +
                              entete_tar("x.txt", 1000) + blocs_tar(std::string(100, 'n')));
  const int32_t slot = ouvrir(archive);
  // This form does not create folders, so the entry fails, yet the slot moves past its data and
  // the next call finds "b.txt".
  EXPECT_EQ(tar_extraire_entree(cible_.chemin().c_str(), slot), ExtractionTar::echec);
  EXPECT_EQ(tar_extraire_entree(cible_.chemin().c_str(), slot), ExtractionTar::extraite);
  // 1000 bytes are announced and the archive ends before them. The failure must come before the
  // rename, or "ancien" would be lost.
  EXPECT_EQ(tar_extraire_entree(cible_.chemin().c_str(), slot), ExtractionTar::echec);
  EXPECT_EQ(tar_extraire_entree(cible_.chemin().c_str(), slot), ExtractionTar::fin);
  Fichier_Fermer(slot);
  EXPECT_EQ(lire_fichier(cible_ / "x.txt"), "ancien");
  EXPECT_EQ(lire_fichier(cible_ / "b.txt"), "b");
  // No temporary file is left behind.
  std::vector<std::string> restes;
  for (const auto& e : std::filesystem::directory_iterator(cible_.chemin()))
    restes.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(restes.begin(), restes.end());
  EXPECT_EQ(restes, (std::vector<std::string>{"b.txt", "x.txt"}));
}

TEST(TarOctal, reads_octal_digits_up_to_the_first_other_byte) {
  // "00000001001 " gives 512 + 1 = 513, and "7778" stops at the 8 with 7 * 64 + 7 * 8 + 7 = 511.
  // Twenty-one sevens are 63 one bits, exactly INT64_MAX, while the longer row of twos overflows
  // and is held at that same value.
  struct Cas {
    const char* texte;
    int64_t valeur;
  } cas[] = {{"00000001001 ", 513}, {"  17", 15}, {"", 0}, {"9", 0}, {"7778", 511},
              {"777777777777777777777", INT64_MAX},
              {"2222222222222222222222222222222222", INT64_MAX}};
  for (const Cas& c : cas) EXPECT_EQ(Tar_OctalVersEntier(c.texte), c.valeur) << c.texte;
}

}  // namespace
