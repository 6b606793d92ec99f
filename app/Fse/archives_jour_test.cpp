/*
 * Checks that an invoice's day is read from the history cache and that its files come back from
 * the tar archive of that day. The fixture keeps two temporary folders: files are made in
 * travail_, packed by the real tar into fse_, then asked for, so an invoice file seen in fse_ was
 * put there by the code under test. The order inside a test matters, since some checks need the
 * cache to be absent before cache() writes it.
 */
#include "archives_jour.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "espace_facture.h"
#include "fichiers_memoire.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// A cache line of an invoice as the listing writes it: number, blanks, name, and the date
// sequence with the day when there is one.
std::string ligne(const std::string& numero, const std::string& date) {
  std::string l = numero + "  DUPONT Jean";
  // The literal is split after \x40 because a hex escape takes every hex digit that follows it,
  // and "25" would become part of it.
  if (!date.empty()) l += "\xFF\x80\x3C" + date + "\xFF\x81\x40" "25.00E";
  return l + "\n";
}

class ArchivesJour : public ::testing::Test {
 protected:
  // The selected zones and the memory files outlive a test, so both are reset here even when a
  // test stops on a failed ASSERT between its two selections.
  void TearDown() override {
    ZonesFacture_SelectionnerPrincipales();
    FichiersMemoire_ReinitialiserPourTests();
  }

  // The folder's cache, scrambled as the cache keeps it.
  void cache(const std::string& texte) {
    // The text goes through a memory file because CacheHistorique_DateFacture loads the cache with
    // MemFichier_ChargerConvertir, which expects the scrambled form.
    const int32_t m = MemFichier_Creer("cache");
    ASSERT_GE(m, 0);
    ASSERT_EQ(MemFichier_Ecrire(m, texte.data(), static_cast<int64_t>(texte.size())),
              static_cast<int64_t>(texte.size()));
    ASSERT_EQ(MemFichier_EnregistrerBrouille(m, (fse_ / "cache").c_str()), 0);
  }

  // "<folder>/<archive>" made by GNU tar from files of a work folder.
  void archive(const std::string& nom, const std::string& fichiers) {
    std::string sortie;
    // With -C the entries are stored as bare names, the form entree_sure compares with the name
    // asked for. `fichiers` stays unquoted so that the shell splits it into several names.
    ASSERT_EQ(executer_commande("tar --format=gnu -C " + entre_apostrophes(travail_.chemin()) +
                                    " -cf " + entre_apostrophes(fse_ / nom) + " " + fichiers,
                                &sortie),
              0)
        << sortie;
  }

  // Gives "-" when no day is found; a success that wrote nothing would show as "?".
  std::string jour(const std::string& numero) {
    char j[9] = "?";
    return CacheHistorique_DateFacture(numero.c_str(), fse_.chemin().c_str(), j) == 1 ? j : "-";
  }

  DossierTemporaire fse_;
  DossierTemporaire travail_;
};

TEST_F(ArchivesJour, the_day_of_an_invoice_comes_from_its_first_cache_line) {
  EXPECT_EQ(jour("000000001"), "-") << "no cache (caching off)";
  // Invoice 3 has an undated line, then a dated one, then a dated line without a number; neither
  // later date may be taken for it. For invoice 4 the ten bytes after the sequence begin
  // "4/4/2024", whose third character is '4' and not '/', so the date is refused.
  cache(ligne("000000001", "15/06/2024") + "   " + ligne("000000002", "01/02/2023") +
        ligne("000000003", "") + ligne("000000003", "03/03/2023") +
        "\xFF\x80\x3C" "04/04/2024 continuation\n" + ligne("000000004", "4/4/2024"));
  struct Cas {
    const char* numero;
    const char* jour;
  };
  const Cas cas[] = {
      {"000000001", "20240615"},
      {"000000002", "20230201"},  // leading blanks skipped
      {"000000003", "-"},         // the first line carries no date: the walk stops there
      {"000000004", "-"},         // not a JJ/MM/AAAA date
      {"000000005", "-"},         // absent
      {"00000001", "-"},          // not a 9-character number
  };
  for (const Cas& c : cas) EXPECT_EQ(jour(c.numero), c.jour) << c.numero;
}

TEST_F(ArchivesJour, an_invoice_file_is_taken_back_from_its_day_archive_then_marked_removed) {
  ecrire_fichier(travail_ / "File000000001.fse", "FSE un");
  ecrire_fichier(travail_ / "File000000001.hif", "[000000001]\r\n");
  ecrire_fichier(travail_ / "File000000002.fse", "FSE deux");
  archive("Fact20240615.tar", "File000000001.fse File000000001.hif File000000002.fse");
  const char* d = fse_.chemin().c_str();

  // The archive already holds this file, so the 0 can come only from the missing cache.
  EXPECT_EQ(ArchiveFactures_Extraire("000000001", d, "File000000001.fse"), 0) << "not dated";
  // Invoice 2 is dated the 16th while its file lies in the archive of the 15th: only
  // Fact20240616.tar may be tried.
  cache(ligne("000000001", "15/06/2024") + ligne("000000002", "16/06/2024"));
  EXPECT_EQ(ArchiveFactures_Extraire("000000002", d, "File000000002.fse"), 0)
      << "the day's archive is missing";

  // The name is compared without case; the file is for its owner alone.
  ASSERT_EQ(ArchiveFactures_Extraire("000000001", d, "file000000001.FSE"), 1);
  // The file lands under the name stored in the archive, not under the spelling asked for.
  EXPECT_EQ(lire_fichier(fse_ / "File000000001.fse"), "FSE un");
  struct stat st {};
  ASSERT_EQ(::stat((fse_ / "File000000001.fse").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(ArchiveFactures_ExtraireEtRetirer("000000001", d, "File000000001.hif"), 1);
  EXPECT_EQ(lire_fichier(fse_ / "File000000001.hif"), "[000000001]\r\n");
  EXPECT_EQ(ArchiveFactures_Extraire("000000001", d, "File000000001.hif"), 0)
      << "removed from the archive";
  // The entry keeps its place, its stored name marked.
  const std::string octets = lire_fichier(fse_ / "Fact20240615.tar");
  // The length 19 is 17 characters of name, the tilde and one NUL; it is given because the string
  // would otherwise stop at the NUL, which proves that the name ends at the tilde.
  EXPECT_NE(octets.find(std::string("File000000001.hif~\0", 19)), std::string::npos);
}

TEST_F(ArchivesJour, only_a_regular_file_of_that_invoice_is_taken_out) {
  ecrire_fichier(travail_ / "File000000002.fse", "FSE deux");
  ecrire_fichier(travail_ / "cible", "secret");
  // tar stores the link itself, so this entry has a valid name for invoice 1 but is not of a
  // regular type.
  ASSERT_EQ(::symlink("cible", (travail_ / "File000000001.kob").c_str()), 0);
  archive("Fact20240615.tar", "File000000002.fse File000000001.kob");
  cache(ligne("000000001", "15/06/2024"));
  const char* d = fse_.chemin().c_str();
  // Four names fail fichier_de_la_facture: another invoice, a path, no extension, and a digit
  // where the dot should follow the number. The .kob name passes it and is left to the checks on
  // the archive entry.
  for (const char* nom : {"File000000002.fse", "File000000001.kob", "../File000000001.fse",
                          "File000000001", "File0000000011.fse"})
    EXPECT_EQ(ArchiveFactures_Extraire("000000001", d, nom), 0) << nom;
  EXPECT_FALSE(existe(fse_ / "File000000002.fse"));
  EXPECT_FALSE(existe(fse_ / "File000000001.kob"));
}

// A stored invoice's image kept only in its day archive is read, and none is left behind.
TEST_F(ArchivesJour, an_image_only_in_the_day_archive_is_read_and_not_left_behind) {
  // Both images are written from the main zones, renumbered and renamed between the two writes, so
  // these steps must keep their order.
  ZonesFacture_Vider(ZonesFacture_Principales());
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000001");
  ZonesFacture_Definir(ZonesFacture_Principales().benef.nom, "MARTIN");
  ASSERT_EQ(FichierInf_Ecrire(travail_.chemin().c_str()), 1);
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000002");
  ZonesFacture_Definir(ZonesFacture_Principales().benef.nom, "DURAND");
  ASSERT_EQ(FichierInf_Ecrire(travail_.chemin().c_str()), 1);
  archive("Fact20240615.tar", "File000000001.inf");
  // Invoice 2 has no cache line and its archive is not named after a day, yet its image is
  // expected to be read too.
  archive("ancien.tar", "File000000002.inf");
  cache(ligne("000000001", "15/06/2024"));

  struct Cas {
    const char* id;
    const char* nom;
  };
  for (const Cas& c : {Cas{"000000001", "MARTIN"}, Cas{"000000002", "DURAND"}}) {
    SCOPED_TRACE(c.id);
    // The read fills the secondary zones while the main ones still hold DURAND from the setup, so
    // the name checked below comes from the file read.
    ZonesFacture_SelectionnerSecondaires();
    EXPECT_EQ(FichierInf_Lire(fse_.chemin().c_str(), c.id), 1);
    ZonesFacture_SelectionnerPrincipales();
    EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Secondaires().benef.nom), c.nom);
    EXPECT_FALSE(existe(fse_ / (std::string("File") + c.id + ".inf")));
  }
}

}  // namespace
