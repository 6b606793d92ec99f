/*
 * Checks numbered-slot files on disk and in memory against real files in a temporary folder. A
 * fixture redirects the application folder there and resets the slot tables around each test, so
 * the slot numbers asserted can be exact. The disk tests cover slot choice, open modes, position,
 * truncation and folder creation. The memory tests cover capacity, editing and the path from a
 * loaded file through a slot back to disk, either plain or scrambled behind a 16-byte header.
 * Saving a memory file also frees its slot, so later steps must create or load another.
 */
#include "fichiers_memoire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "dossier_application.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. The zeroed struct
// makes a failed stat give 0, so a missing file cannot match an expected mode by chance.
mode_t droits(const std::string& chemin) {
  struct stat s{};
  ::stat(chemin.c_str(), &s);
  return s.st_mode & 07777;
}

// The mask can be read only by setting it, so a temporary value goes in and the old one is put
// back at once. It belongs to the whole process: a file created by another thread in between would
// get the temporary mask.
mode_t masque() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// A fresh application folder and fresh slot tables per test.
struct FichiersMemoire : ::testing::Test {
  // As a member it is built before SetUp and destroyed after TearDown, so the slot tables are
  // reset while the folder still exists.
  thelvane::test::DossierTemporaire dossier;
  void SetUp() override {
    // This is what makes Driver.log land in the temporary folder, where the first test reads it.
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    FichiersMemoire_ReinitialiserPourTests();
  }
  void TearDown() override { FichiersMemoire_ReinitialiserPourTests(); }
  std::string fichier(const std::string& nom, std::string_view contenu = "x") {
    const std::string chemin = dossier / nom;
    ecrire_fichier(chemin, contenu);
    return chemin;
  }
};

// ---------------------------------------------------------------------------------------------
// Disk slots

TEST_F(FichiersMemoire, the_sixth_disk_file_gives_minus_one_and_a_driver_log_record) {
  std::vector<std::string> chemins;
  for (int i = 0; i < 6; ++i) chemins.push_back(fichier(std::string("f").append(std::to_string(i))));
  // ASSERT rather than EXPECT, because the log text expected below pairs slot i with chemins[i].
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Fichier_Ouvrir(chemins[i].c_str(), 1, 0), i);
  EXPECT_EQ(Fichier_Ouvrir(chemins[5].c_str(), 1, 0), -1);

  std::string attendu = ">> Erreur File_Open sur " + chemins[5] + "\nPile :\n";
  // The log counts slots from 1: the file in slot 0 is listed as "1:".
  for (int i = 0; i < 5; ++i) attendu += std::to_string(i + 1) + ":" + chemins[i] + "\n";
  EXPECT_EQ(lire_fichier(dossier / "Driver.log"), attendu);
  EXPECT_EQ(droits(dossier / "Driver.log"), 0644 & ~masque());
}

TEST_F(FichiersMemoire, slots_follow_the_highest_slot_counter_then_the_first_free_one) {
  const std::string f = fichier("f");
  const char* p = f.c_str();
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 0);
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 1);
  EXPECT_EQ(Fichier_Ouvrir((dossier / "absent").c_str(), 1, 0), -2);  // slot 2 stays free...
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 3);                             // ...but the counter rose
  // Slot 0 is not the highest, so closing it leaves the counter at 3 and the next open takes 4,
  // not the freed 0.
  EXPECT_EQ(Fichier_Fermer(0), 0);
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 4);
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 0);  // counter at 4: first free slot
  // The slot skipped by the failed open is reused once the counter is at its end and 0 is taken
  // again.
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 2);
  EXPECT_EQ(Fichier_Fermer(4), 0);  // the highest: the counter goes down to 3
  EXPECT_EQ(Fichier_Ouvrir(p, 1, 0), 4);
  EXPECT_EQ(Fichier_Fermer(4), 0);
  EXPECT_EQ(Fichier_Fermer(4), -1);  // no longer open
  EXPECT_EQ(Fichier_Taille(4), -1);
}

TEST_F(FichiersMemoire, only_the_three_flag_pairs_open_a_file) {
  const std::string f = fichier("f");
  struct Cas {
    int lecture, ecriture;
  };
  // The file exists, so -3 can come from the flags alone. Each flag must be exactly 0 or 1, and at
  // least one must be set.
  for (const Cas c : {Cas{0, 0}, Cas{2, 0}, Cas{1, 2}, Cas{-1, 1}})
    EXPECT_EQ(Fichier_Ouvrir(f.c_str(), c.lecture, c.ecriture), -3);
  // Opening for both reading and writing does not create the file, while write-only does. Even
  // write-only does not create a missing parent folder, as the next line checks.
  EXPECT_EQ(Fichier_Ouvrir((dossier / "absent").c_str(), 1, 1), -2);
  EXPECT_EQ(Fichier_Ouvrir((dossier / "sous/absent").c_str(), 0, 1), -2);
  EXPECT_EQ(Fichier_Ouvrir((dossier.chemin() + "/").c_str(), 1, 0), -2);
}

TEST_F(FichiersMemoire, what_is_not_a_regular_file_is_not_opened_for_reading) {
  // A folder or a pipe where a file is expected: no bogus size (a folder seeks to the largest
  // offset), no wait for a writer that never comes.
  ASSERT_EQ(::mkdir((dossier / "rep").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dossier / "tube").c_str(), 0644), 0);
  for (const char* nom : {"rep", "tube"}) {
    // The three ways in report the same refusal differently: -2 from a disk slot, -1 from a memory
    // load, nullopt from a whole read.
    const std::string chemin = dossier / nom;
    EXPECT_EQ(Fichier_Ouvrir(chemin.c_str(), 1, 0), -2) << nom;
    EXPECT_EQ(MemFichier_Charger(chemin.c_str()), -1) << nom;
    EXPECT_EQ(Fichier_LireTout(chemin), std::nullopt) << nom;
  }
}

TEST_F(FichiersMemoire, a_file_to_read_is_found_capitalised_then_in_lower_case) {
  struct Cas {
    const char* sur_disque;
    const char* demande;
  };
  for (const Cas c : {Cas{"Releve.TXT", "Releve.TXT"}, Cas{"Releve.txt", "RELEVE.TXT"},
                      Cas{"releve.txt", "RELEVE.TXT"}}) {
    // A new folder for each case, so that a file left by the previous case cannot satisfy the
    // lookup.
    thelvane::test::DossierTemporaire d;
    // The file contains its own name, so the text read back tells which spelling was found. Each
    // name is 10 bytes long, the count expected below.
    ecrire_fichier(d / c.sur_disque, c.sur_disque);
    const int32_t slot = Fichier_Ouvrir((d / c.demande).c_str(), 1, 0);
    ASSERT_GE(slot, 0) << c.sur_disque;
    char tampon[32] = {};
    EXPECT_EQ(Fichier_Lire(slot, tampon, sizeof tampon), 10);
    EXPECT_STREQ(tampon, c.sur_disque);
    Fichier_Fermer(slot);
  }
}

TEST_F(FichiersMemoire, reads_and_writes_move_the_position_and_grow_the_size) {
  const std::string chemin = dossier / "donnees";
  const int32_t e = Fichier_Ouvrir(chemin.c_str(), 0, 1);
  ASSERT_GE(e, 0);
  EXPECT_EQ(droits(chemin), 0644 & ~masque());
  EXPECT_EQ(Fichier_Ecrire(e, "hello world", 11), 11);
  EXPECT_EQ(Fichier_Position(e), 11);
  EXPECT_EQ(Fichier_Taille(e), 11);
  char tampon[32] = {};
  EXPECT_EQ(Fichier_Lire(e, tampon, 5), 0);  // not open for reading
  EXPECT_EQ(Fichier_Positionner(e, 6), 0);
  // Overwrites from offset 6: five bytes replace "world" and the sixth extends the file, so the
  // size goes from 11 to 12.
  EXPECT_EQ(Fichier_Ecrire(e, "WORLD!", 6), 6);
  EXPECT_EQ(Fichier_Taille(e), 12);
  EXPECT_EQ(Fichier_Fermer(e), 0);

  const int32_t l = Fichier_Ouvrir(chemin.c_str(), 1, 0);
  EXPECT_EQ(Fichier_Taille(l), 12);
  EXPECT_EQ(Fichier_Ecrire(l, "x", 1), 0);  // not open for writing
  EXPECT_EQ(Fichier_Lire(l, tampon, 100), 12);
  EXPECT_EQ(std::string(tampon, 12), "hello WORLD!");
  EXPECT_EQ(Fichier_Lire(l, tampon, 100), 0);
  std::fill(std::begin(tampon), std::end(tampon), 0);
  // Reads the bytes that end at the current position: from 12, six bytes back gives offsets 6 to
  // 11, and the position finishes at 12 again. The buffer was cleared first so that the text is
  // terminated after those six bytes.
  EXPECT_EQ(Fichier_Relire(l, tampon, 6), 6);
  EXPECT_STREQ(tampon, "WORLD!");
  EXPECT_EQ(Fichier_Position(l), 12);
  Fichier_Fermer(l);

  const int32_t rw = Fichier_Ouvrir(chemin.c_str(), 1, 1);
  // Cutting also brings the position to the cut, so the "!" written next lands right after
  // "hello".
  EXPECT_EQ(Fichier_Tronquer(rw, 5), 0);
  EXPECT_EQ(Fichier_Position(rw), 5);
  EXPECT_EQ(Fichier_Ecrire(rw, "!", 1), 1);
  Fichier_Fermer(rw);
  EXPECT_EQ(lire_fichier(chemin), "hello!");
}

TEST_F(FichiersMemoire, folders_are_created_along_a_path) {
  const std::string profond = dossier / "a/b/c";
  EXPECT_EQ(RepertoireExiste(profond.c_str()), 0);
  EXPECT_EQ(CreerRepertoireChemin((profond + "/").c_str()), 1);
  EXPECT_EQ(RepertoireExiste(profond.c_str()), 1);
  EXPECT_EQ(droits(dossier / "a/b"), 0755 & ~masque());
  EXPECT_EQ(CreerRepertoireChemin(profond.c_str()), 1);  // already there
  // An existing folder counts as success for CreerRepertoireChemin but gives 0 here, where 1 means
  // that the folder was made by this call.
  EXPECT_EQ(CreerRepertoire(profond.c_str()), 0);
  EXPECT_EQ(CreerRepertoire((dossier / "d").c_str()), 1);
  EXPECT_EQ(CreerRepertoireChemin((dossier / std::string(1024, 'x')).c_str()), 0);
  const std::string f = fichier("f");
  // A regular file stands in the middle of the path, so nothing can be created below it.
  EXPECT_EQ(CreerRepertoireChemin((f + "/g").c_str()), 0);
  // A file where the last folder should be is no folder created.
  EXPECT_EQ(CreerRepertoireChemin(f.c_str()), 0);
  EXPECT_EQ(CreerRepertoireChemin((f + "/").c_str()), 0);

  struct Cas {
    std::string chemin;
    int fichier, repertoire;
  };
  for (const Cas& c : {Cas{f, 1, 0}, Cas{profond, 0, 1}, Cas{dossier / "rien", 0, 0}}) {
    EXPECT_EQ(FichierExiste(c.chemin.c_str()), c.fichier) << c.chemin;
    EXPECT_EQ(RepertoireExiste(c.chemin.c_str()), c.repertoire) << c.chemin;
  }
}

TEST_F(FichiersMemoire, a_whole_file_is_read_or_reported_unreadable) {
  // More than one read block, with zero bytes inside.
  std::string grand(200000, 'g');
  // A zero byte well inside the data shows up any handling as a C string, which would stop at
  // 70000 of the 200000 bytes.
  grand[70000] = '\0';
  struct Cas {
    const char* nom;
    std::string chemin;
    // The optional keeps an empty file (an empty string) apart from an unreadable one (nullopt).
    std::optional<std::string> attendu;
  };
  const Cas cas[] = {
      {"large file", fichier("grand", grand), grand},
      {"empty file", fichier("vide", ""), std::string()},
      {"missing file", dossier / "absent", std::nullopt},
      // A folder opens but its read fails: a read error is a failure, never an empty content.
      {"read error", dossier.chemin(), std::nullopt},
  };
  for (const Cas& c : cas) EXPECT_EQ(Fichier_LireTout(c.chemin), c.attendu) << c.nom;
}

// ---------------------------------------------------------------------------------------------
// Memory files

TEST_F(FichiersMemoire, memory_file_capacity_comes_from_the_hint_and_the_minimum) {
  struct Cas {
    int64_t indice, minimum, capacite;
  };
  // In each case the capacity is the largest of the hint, the minimum and 4096: a hint of 100 with
  // a minimum of 20000 gives 20000.
  for (const Cas c : {Cas{0, 0, 4096}, Cas{4096, 0, 4096}, Cas{10000, 0, 10000},
                      Cas{100, 20000, 20000}, Cas{30000, 20000, 30000}}) {
    const int32_t m = MemFichier_Ouvrir("x", c.indice, c.minimum);
    ASSERT_GE(m, 0);
    // Writing exactly the capacity needs no growth; one byte more does.
    const std::vector<char> plein(static_cast<std::size_t>(c.capacite) + 1, 'a');
    EXPECT_EQ(MemFichier_Ecrire(m, plein.data(), c.capacite), c.capacite);
    EXPECT_EQ(MemFichier_Ecrire(m, plein.data(), 1), 1);
    // The size counts the bytes written, not the room reserved: 4096 and then 1 give 4097.
    EXPECT_EQ(MemFichier_Taille(m), c.capacite + 1);
    MemFichier_Fermer(m);
  }
}

TEST_F(FichiersMemoire, a_memory_file_reads_writes_moves_and_cuts) {
  const int32_t m = MemFichier_Creer("x");
  ASSERT_GE(m, 0);
  EXPECT_EQ(MemFichier_Ecrire(m, "abcdef", 6), 6);
  // A seek beyond the end is refused: the size is 6, so 7 fails.
  EXPECT_EQ(MemFichier_Positionner(m, 7), -1);
  EXPECT_EQ(MemFichier_Positionner(m, 2), 0);
  char tampon[16] = {};
  EXPECT_EQ(MemFichier_Lire(m, tampon, 3), 3);
  EXPECT_STREQ(tampon, "cde");
  // The position is 5 after the read, so a request for 10 bytes back is cut to the 5 that exist.
  EXPECT_EQ(MemFichier_Relire(m, tampon, 10), 5);
  EXPECT_EQ(std::string(tampon, 5), "abcde");
  EXPECT_EQ(MemFichier_Position(m), 5);
  EXPECT_EQ(MemFichier_Tronquer(m, 4), 0);
  EXPECT_EQ(MemFichier_Taille(m), 4);
  EXPECT_EQ(MemFichier_Position(m), 4);
  EXPECT_EQ(MemFichier_Tronquer(m, 8), 0);  // the size stays, the position moves on
  EXPECT_EQ(MemFichier_Taille(m), 4);
  // The position is 8 and the size 4: the write fills offsets 4 to 7 with zeros, puts "Z" at 8 and
  // brings the size to 9.
  EXPECT_EQ(MemFichier_Ecrire(m, "Z", 1), 1);
  EXPECT_EQ(MemFichier_Taille(m), 9);
  MemFichier_Positionner(m, 0);
  EXPECT_EQ(MemFichier_Lire(m, tampon, 16), 9);
  // The explicit length is needed because a string built from the literal alone would stop at its
  // first zero byte.
  EXPECT_EQ(std::string(tampon, 9), std::string("abcd\0\0\0\0Z", 9));
  EXPECT_EQ(MemFichier_Fermer(m), 0);
  EXPECT_EQ(MemFichier_Fermer(m), -1);
}

TEST_F(FichiersMemoire, five_memory_files_at_once_then_minus_one) {
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(MemFichier_Creer("x"), i);
  EXPECT_EQ(MemFichier_Creer("x"), -1);
  MemFichier_Fermer(2);
  // With the other four still open, slot 2 is the one place left.
  EXPECT_EQ(MemFichier_Creer("x"), 2);
}

// Rewinds before reading, so the result does not depend on the current position, which is moved.
// The slot must be open: a size of -1 would turn into an enormous length.
std::string contenu_memoire(int32_t m) {
  std::string s(static_cast<std::size_t>(MemFichier_Taille(m)), '\0');
  MemFichier_Positionner(m, 0);
  MemFichier_Lire(m, s.data(), static_cast<int64_t>(s.size()));
  return s;
}

TEST_F(FichiersMemoire, a_plain_file_loaded_with_conversion_becomes_a_32_byte_scrambled_file) {
  const std::string chemin = fichier("cache", "0123456789");
  const int32_t m = MemFichier_ChargerConvertir(chemin.c_str());
  ASSERT_GE(m, 0);
  EXPECT_EQ(MemFichier_Position(m), 0);
  EXPECT_EQ(contenu_memoire(m), "0123456789");
  MemFichier_Fermer(m);

  const std::string disque = lire_fichier(chemin);
  // 16 bytes of header, then the 10 bytes of content rounded up to one 16-byte block.
  ASSERT_EQ(disque.size(), 32u);
  // The twelve digits give the content length in octal: 12 is 10 bytes. The literal is split
  // because a digit right after \0 would be taken into the escape.
  EXPECT_EQ(disque.substr(0, 16), std::string("\0a\0" "000000000012" "\0", 16));
  EXPECT_EQ(disque.find("0123456789"), std::string::npos);
  EXPECT_EQ(droits(chemin), 0600);

  const int32_t relu = MemFichier_ChargerSansConvertir(chemin.c_str());
  ASSERT_GE(relu, 0);
  EXPECT_EQ(contenu_memoire(relu), "0123456789");
  MemFichier_Fermer(relu);
}

TEST_F(FichiersMemoire, saved_scrambled_content_reads_back_whatever_its_length) {
  // Lengths on both sides of the 16-byte block limit, plus the empty content and one of many
  // blocks.
  for (const std::size_t longueur : {std::size_t{0}, std::size_t{10}, std::size_t{16},
                                     std::size_t{17}, std::size_t{9000}}) {
    std::string donnees(longueur, '\0');
    for (std::size_t i = 0; i < longueur; ++i) donnees[i] = static_cast<char>(i * 31 + 7);
    const int32_t m = MemFichier_Creer("x");
    MemFichier_Ecrire(m, donnees.data(), static_cast<int64_t>(longueur));
    const std::string chemin = dossier / "brouille";
    ASSERT_EQ(MemFichier_EnregistrerBrouille(m, chemin.c_str()), 0);
    EXPECT_EQ(MemFichier_Taille(m), -1);  // freed
    // Lengths round up to whole blocks and an exact multiple gets no extra one: 0 gives 16, 16
    // gives 32, 17 gives 48.
    EXPECT_EQ(lire_fichier(chemin).size(), 16 + (longueur + 15) / 16 * 16);

    const int32_t relu = MemFichier_ChargerSansConvertir(chemin.c_str());
    ASSERT_GE(relu, 0) << longueur;
    EXPECT_EQ(contenu_memoire(relu), donnees) << longueur;
    MemFichier_Fermer(relu);
  }
}

TEST_F(FichiersMemoire, scrambled_headers_are_checked_against_the_file) {
  struct Cas {
    std::string contenu;
    int attendu;  // 1 loads, 0 refused
    std::size_t taille;
  };
  const std::string entete_zero("\0a\0" "000000000000" "\0", 16);
  const std::string entete_trop("\0a\0" "000000000040" "\0", 16);  // 32 bytes said, 16 there
  // Neither 9 nor x is an octal digit, so the length field is invalid.
  const std::string entete_mauvais("\0a\0" "00000000009x" "\0", 16);
  // Octal 24 is 20 bytes, which take 32 on disk; the case below supplies 20 and is refused.
  const std::string entete_20("\0a\0" "000000000024" "\0", 16);  // 20 bytes: two blocks needed
  for (const Cas& c : {Cas{entete_zero, 1, 0}, Cas{entete_trop + std::string(16, 'b'), 0, 0},
                       Cas{entete_mauvais + std::string(16, 'b'), 0, 0},
                       Cas{entete_20 + std::string(20, 'b'), 0, 0},
                       Cas{"short", 1, 5}}) {
    // Each case overwrites the same file, so the last one, "short", is what remains for the check
    // after the loop. Having no header, it loads as plain content.
    const std::string chemin = fichier("entete", c.contenu);
    const int32_t m = MemFichier_ChargerSansConvertir(chemin.c_str());
    EXPECT_EQ(m >= 0, c.attendu == 1);
    if (m >= 0) {
      EXPECT_EQ(MemFichier_Taille(m), static_cast<int64_t>(c.taille));
      MemFichier_Fermer(m);
    }
  }
  EXPECT_EQ(lire_fichier(dossier / "entete"), "short");  // not converted
}

TEST_F(FichiersMemoire, plain_save_and_load_through_memory_files) {
  const int32_t m = MemFichier_Creer("x");
  const std::string grand(20000, 'q');
  MemFichier_Ecrire(m, grand.data(), static_cast<int64_t>(grand.size()));
  const std::string chemin = dossier / "plain";
  EXPECT_EQ(MemFichier_Enregistrer(m, chemin.c_str()), 0);
  EXPECT_EQ(lire_fichier(chemin), grand);
  EXPECT_EQ(droits(chemin), 0644 & ~masque());

  // A file saved over one kept from others' eyes stays so.
  ASSERT_EQ(::chmod(chemin.c_str(), 0600), 0);
  // The first save freed its memory file, so saving again needs a new one.
  const int32_t encore = MemFichier_Creer("x");
  MemFichier_Ecrire(encore, grand.data(), static_cast<int64_t>(grand.size()));
  EXPECT_EQ(MemFichier_Enregistrer(encore, chemin.c_str()), 0);
  EXPECT_EQ(droits(chemin), 0600u);

  const int32_t relu = MemFichier_Charger(chemin.c_str());
  EXPECT_EQ(contenu_memoire(relu), grand);
  EXPECT_EQ(MemFichier_Charger((dossier / "absent").c_str()), -1);

  // A save that cannot be written says so, and frees the memory file all the same.
  EXPECT_EQ(MemFichier_Enregistrer(relu, (dossier / "absent/plain").c_str()), -1);
  EXPECT_EQ(MemFichier_Taille(relu), -1);
  // The failed save must not have created the missing parent folder on its way.
  EXPECT_FALSE(existe(dossier / "absent"));
}

}  // namespace
