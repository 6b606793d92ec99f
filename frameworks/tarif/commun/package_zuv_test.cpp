/*
 * Drives the package operations on fixture files and on small byte arrays, checking both results
 * and refusal codes. Package opens a file and keeps the status, Ouverte opens one of its tables,
 * and colonne turns a column of the current line into a string that can be compared. An Ouverte is
 * declared after its Package, so it is destroyed first and the table is closed while its package
 * still exists. Most checks depend on the current line kept in the open table: a reach or a search
 * moves it, and the next read uses it.
 */
#include "package_zuv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "statuts_tarif.h"
#include "support_test.h"

namespace thelvane::tarif {
namespace {

std::string paquet(const std::string& relatif) { return test::dossier_fixtures() + "/zuv/" + relatif; }

struct Package {
  // Must stay declared before cr: members are initialised in declaration order, and the open that
  // initialises cr writes p. In the other order the nullptr would be stored after the open, losing
  // the package and its release.
  PackageZuv* p = nullptr;
  uint16_t cr;
  explicit Package(const std::string& chemin) : cr(usSTSSIpkg_InstancierPackage(chemin.c_str(), &p)) {}
  ~Package() {
    if (p != nullptr) usSTSSIpkg_LibererPackage(&p);
  }
};

struct Ouverte {
  TableOuverte* t = nullptr;
  Ouverte(PackageZuv* p, const char* nom, uint8_t pourcentage = 0) {
    // A failed open is recorded as a test failure but does not stop the test, so t can stay null;
    // a test that expects a difficult table checks it before use.
    EXPECT_EQ(usSTSSIpkg_OuvrirTable(nom, pourcentage, p, &t), ZUV_OK) << nom;
  }
  ~Ouverte() { vSTSSIpkg_FermerTable(&t); }
};

// Column 0 gives the whole line as stored. The string is built from the returned length, so zero
// bytes inside a value are kept, and a refused read gives "<faux>", which differs from an empty
// value.
std::string colonne(TableOuverte* t, uint8_t k) {
  uint8_t b[512];
  uint64_t n = 0;
  if (!bSTSSIpkg_LireLigne(t, k, b, sizeof b, &n)) return "<faux>";
  return std::string(reinterpret_cast<char*>(b), n);
}

TEST(PackageZuv, opens_a_built_package_with_its_header_and_tables) {
  Package k(paquet("tablesi.zuv"));
  ASSERT_EQ(k.cr, ZUV_OK);
  EXPECT_STREQ(k.p->nom, "tablesi.zuv");
  // Major and minor each take a byte: 1 * 256 + 2 = 0x0102.
  EXPECT_EQ(k.p->version, 0x0102);
  EXPECT_EQ(k.p->version_minimale, 0x0100);
  EXPECT_EQ(k.p->date, (2024u << 16) | (1 << 8) | 15);
  EXPECT_STREQ(k.p->identification, "ESSAI01");
  EXPECT_STREQ(k.p->code1, "ABCDE");
  EXPECT_EQ(k.p->libelle, "Tables d'essai du front");
  EXPECT_EQ(k.p->nombre_tables, 5);
  uint8_t trouve = 0;
  uint32_t lignes = 0;
  ASSERT_EQ(usSTSSIpkg_ConsulterTable("CODES", k.p, &trouve, &lignes), ZUV_OK);
  EXPECT_EQ(trouve, 1);
  EXPECT_EQ(lignes, 71u);
  // Consulting an unknown name succeeds and reports it through trouve; opening or preloading the
  // same name, further down, is an error.
  ASSERT_EQ(usSTSSIpkg_ConsulterTable("AUCUNE", k.p, &trouve, &lignes), ZUV_OK);
  EXPECT_EQ(trouve, 0);
  EXPECT_EQ(usSTSSIpkg_ConsulterTable("", k.p, &trouve, &lignes), ZUV_ERR_ARGUMENT);
  // Indexed tables: 71 fixed lines, 45 with a fixed key, 24 with a variable key; not the short one.
  for (const char* nom : {"CODES", "LIBELLES", "VARCLE"}) {
    TableZuv* t = k.p->premiere;
    while (t != nullptr && std::strcmp(t->nom, nom) != 0) t = t->suivante;
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->index_ligne) << nom;
  }
  EXPECT_FALSE(k.p->tables[3]->index_ligne);
  TableOuverte* h = nullptr;
  EXPECT_EQ(usSTSSIpkg_OuvrirTable("AUCUNE", 0, k.p, &h), ZUV_ERR_TABLE_INCONNUE);
  EXPECT_EQ(usSTSSIpkg_PreChargerTable("AUCUNE", k.p), ZUV_ERR_TABLE_INCONNUE);
}

TEST(PackageZuv, refuses_broken_packages_with_their_codes) {
  struct Cas {
    const char* chemin;
    uint16_t attendu;
  } cas[] = {
      {"test/tablesi.zuv", ZUV_OK},
      {"crc_0000/tablesi.zuv", ZUV_ERR_CRC_PACKAGE},
      {"crc_minuscules/tablesi.zuv", ZUV_ERR_CRC_PACKAGE},
      {"entete_61/tablesi.zuv", ZUV_ERR_FORMAT_PACKAGE},
      {"sans_1a/tablesi.zuv", ZUV_ERR_FORMAT_PACKAGE},
      {"mois_13/tablesi.zuv", ZUV_ERR_FORMAT_PACKAGE},
      {"autre_nom/tablesi.zuv", ZUV_ERR_NOM_PACKAGE},
      {"desordre.zuv", ZUV_ERR_FORMAT_PACKAGE},
      {"court.zuv", ZUV_OK},
      {"absent.zuv", ZUV_ERR_FICHIER_PACKAGE},
  };
  for (const auto& c : cas) {
    Package k(paquet(c.chemin));
    EXPECT_EQ(k.cr, c.attendu) << c.chemin;
    // Checks both directions: a refused package must leave the pointer null, and an accepted one
    // must set it.
    EXPECT_EQ(k.p == nullptr, c.attendu != ZUV_OK) << c.chemin;
  }
  // Starts from a non-null value so that the null check below proves the refused call cleared the
  // pointer.
  PackageZuv* p = reinterpret_cast<PackageZuv*>(1);
  EXPECT_EQ(usSTSSIpkg_InstancierPackage("", &p), ZUV_ERR_ARGUMENT);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(usSTSSIpkg_InstancierPackage(nullptr, &p), ZUV_ERR_ARGUMENT);
}

// A package with the test CRC field whose bytes are changed one at a time after the header:
// every change is refused or read, never read out of bounds (ASan).
// The byte is changed in the file in place, then put back: a file truncated and written again at
// each change would have the file system write it out to the disk at each close.
TEST(PackageZuv, every_size_and_count_is_checked_against_the_file) {
  const std::string origine = test::lire_fichier(paquet("test/tablesi.zuv"));
  test::DossierTemporaire dossier;
  const std::string chemin = dossier / "tablesi.zuv";
  test::ecrire_fichier(chemin, origine);
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The ASSERT inside returns from the lambda only, so a failed write is reported but the calling
  // loop goes on.
  const auto ecrire_octet = [fd](std::size_t i, char octet) {
    ASSERT_EQ(::pwrite(fd, &octet, 1, static_cast<off_t>(i)), 1) << i;
  };
  // The first 0x1A ends the header, so debut is the first byte of the first table's name.
  const std::size_t debut = origine.find('\x1a') + 1;
  for (std::size_t i = debut; i < origine.size(); i += 5) {
    // A value may equal the byte already there, or fall in plain data, so a package that still
    // opens is a valid outcome and is then read in full.
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x84}, uint8_t{0xFF}}) {
      ecrire_octet(i, static_cast<char>(v));
      Package k(chemin);
      if (k.cr != ZUV_OK) {
        EXPECT_EQ(k.cr, ZUV_ERR_FORMAT_PACKAGE) << i;
        // Skips only the reading. The original byte is put back once per offset, after the four
        // values, each of which overwrites the one before.
        continue;
      }
      for (TableZuv* t = k.p->premiere; t != nullptr; t = t->suivante) {
        // A page of 1 percent makes the walk go through the file in small pieces instead of one
        // load.
        Ouverte o(k.p, t->nom, 1);
        if (o.t == nullptr) continue;
        while (bSTSSIpkg_AtteindreLigne(o.t, 0, nullptr, nullptr))
          for (uint8_t c = 0; c <= t->colonnes_fixes + t->colonnes_variables; ++c) colonne(o.t, c);
      }
    }
    ecrire_octet(i, origine[i]);
  }
  ::close(fd);
  EXPECT_EQ(test::lire_fichier(chemin), origine) << "every byte put back";
  // Cut short anywhere: refused.
  for (std::size_t n : {origine.size() - 1, debut + 10, debut + 30}) {
    // Besides the last byte missing, the cuts fall inside the first table's header: debut + 10
    // keeps only its name, debut + 30 keeps the 25 fixed bytes and one 5-byte column descriptor.
    test::ecrire_fichier(chemin, origine.substr(0, n));
    EXPECT_EQ(Package(chemin).cr, ZUV_ERR_FORMAT_PACKAGE) << n;
  }
}

TEST(PackageZuv, searches_integer_and_text_keys) {
  Package k(paquet("tablesi.zuv"));
  ASSERT_EQ(k.cr, ZUV_OK);
  Ouverte o(k.p, "CODES");
  // A U2 key given in host order finds the line stored as 01 02.
  const uint16_t cle = 0x0102;
  PositionLigne pos{};
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(o.t, 1, reinterpret_cast<const uint8_t*>(&cle), 2, false, &pos));
  EXPECT_EQ(pos.ligne, 71u);
  EXPECT_EQ(colonne(o.t, 2), "ABCDEFGHIJ");
  uint16_t lu = 0;
  uint64_t n = 0;
  ASSERT_TRUE(bSTSSIpkg_LireLigne(o.t, 1, reinterpret_cast<uint8_t*>(&lu), 2, &n));
  // Shows that integers are delivered in host order: the stored bytes 01 02 copied as they are
  // would read 0x0201 on a little-endian host. The -1 below cannot show this, since its bytes are
  // all FF, but it checks the sign.
  EXPECT_EQ(lu, 0x0102);
  int32_t i4 = 0;
  ASSERT_TRUE(bSTSSIpkg_LireLigne(o.t, 3, reinterpret_cast<uint8_t*>(&i4), 4, &n));
  EXPECT_EQ(i4, -1);
  // A 3-byte key on an A10 column matches the first line beginning with it.
  const char* prefixe = "cod";
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(o.t, 2, reinterpret_cast<const uint8_t*>(prefixe), 3, false, &pos));
  EXPECT_EQ(pos.ligne, 1u);
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(o.t, 2, reinterpret_cast<const uint8_t*>(prefixe), 3, true, &pos));
  EXPECT_EQ(pos.ligne, 2u);
  const char* code7 = "code007";
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(o.t, 2, reinterpret_cast<const uint8_t*>(code7), 7, false, &pos));
  EXPECT_EQ(pos.ligne, 7u);
  // Refusals: column 0, beyond the columns, a key longer than its column, an empty fixed key.
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(o.t, 0, reinterpret_cast<const uint8_t*>(code7), 1, false, nullptr));
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(o.t, 5, reinterpret_cast<const uint8_t*>(code7), 1, false, nullptr));
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(o.t, 1, reinterpret_cast<const uint8_t*>(code7), 3, false, nullptr));
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(o.t, 2, reinterpret_cast<const uint8_t*>(code7), 0, false, nullptr));
  const uint16_t absente = 0x0900;
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(o.t, 1, reinterpret_cast<const uint8_t*>(&absente), 2, false, nullptr));
  // None of the refused or unsuccessful searches above moved the current line from the last match.
  EXPECT_EQ(o.t->ligne, 7u);

  // Variable key column: empty keys before the first indexed line, then values.
  Ouverte v(k.p, "VARCLE");
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>(""), 0, false, &pos));
  EXPECT_EQ(pos.ligne, 1u);
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>(""), 0, true, &pos));
  EXPECT_EQ(pos.ligne, 2u);
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>(""), 0, true, &pos));
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>("D3"), 2, false, &pos));
  EXPECT_EQ(pos.ligne, 15u);
  EXPECT_EQ(colonne(v.t, 2), "D3");
  // A continued search stops before the next first byte.
  ASSERT_TRUE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>("C10"), 3, false, &pos));
  EXPECT_EQ(pos.ligne, 12u);
  EXPECT_FALSE(bSTSSIpkg_RechercherLigne(v.t, 2, reinterpret_cast<const uint8_t*>("C1"), 2, true, &pos));
  // As with a new search, a continued one that finds nothing keeps the current line.
  EXPECT_EQ(v.t->ligne, 12u);
}

TEST(PackageZuv, reaches_lines_and_rejects_line_beyond_the_last) {
  Package k(paquet("tablesi.zuv"));
  ASSERT_EQ(k.cr, ZUV_OK);
  // One table with fixed-size lines and one whose lines carry their own coded length, so both ways
  // of finding a line are used.
  for (const char* nom : {"CODES", "LIBELLES"}) {
    Ouverte o(k.p, nom);
    PositionLigne pos{};
    ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(o.t, 0, nullptr, &pos)) << nom;
    EXPECT_EQ(pos.ligne, 1u);
    // Only a starting value; the loop below replaces it with the count of the table named nom.
    uint32_t lignes = k.p->premiere->nombre_lignes;
    for (TableZuv* t = k.p->premiere; t; t = t->suivante)
      if (std::strcmp(t->nom, nom) == 0) lignes = t->nombre_lignes;
    EXPECT_FALSE(bSTSSIpkg_AtteindreLigne(o.t, lignes + 1, nullptr, &pos));
    EXPECT_EQ(o.t->ligne, 1u);
    ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(o.t, lignes, nullptr, &pos));
    const PositionLigne sauvee = {5, 0};
    ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(o.t, 3, &sauvee, &pos));
    EXPECT_EQ(pos.ligne, 7u);
    ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(o.t, 0, &sauvee, &pos));
    EXPECT_EQ(pos.ligne, 6u);
  }
  // A table without lines opens normally, but has no first line to reach.
  Ouverte vide(k.p, "VIDE");
  EXPECT_FALSE(bSTSSIpkg_AtteindreLigne(vide.t, 0, nullptr, nullptr));
  // A whole line, as stored with its coded length.
  Ouverte l(k.p, "LIBELLES");
  ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(l.t, 21, nullptr, nullptr));
  EXPECT_EQ(colonne(l.t, 3), "autre libelle numero 1");
  EXPECT_EQ(colonne(l.t, 4), std::string("\x01\x02", 2));
  const std::string entiere = colonne(l.t, 0);
  // The line is short enough for a one-byte coded length, which does not count itself: a prefix of
  // 40 would give 41 bytes. The cast keeps a prefix above 127 from becoming negative.
  EXPECT_EQ(static_cast<uint8_t>(entiere[0]) + 1u, entiere.size());
}

// Reading through pages of any size gives what reading from memory gives.
TEST(PackageZuv, paged_reads_equal_preloaded_reads) {
  Package k(paquet("tablesi.zuv"));
  ASSERT_EQ(k.cr, ZUV_OK);
  for (const char* nom : {"CODES", "LIBELLES", "VARCLE", "PETITE"}) {
    std::vector<std::vector<std::string>> pages;
    // Covers both ends of the parameter, including 255, which is above a full 100 percent; the
    // lines read must not depend on it.
    for (uint8_t pourcentage : {0, 1, 5, 33, 100, 255}) {
      Ouverte o(k.p, nom, pourcentage);
      if (pourcentage == 100) {
        EXPECT_EQ(o.t->taille_page, o.t->table->taille_donnees) << nom;
      }
      std::vector<std::string> lignes;
      while (bSTSSIpkg_AtteindreLigne(o.t, 0, nullptr, nullptr)) lignes.push_back(colonne(o.t, 0) + colonne(o.t, 2));
      // Backwards, which reloads earlier pages.
      for (uint64_t i = lignes.size(); i >= 1; --i) {
        ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(o.t, i, nullptr, nullptr));
        // Lines are numbered from 1 and the vector from 0.
        EXPECT_EQ(colonne(o.t, 0) + colonne(o.t, 2), lignes[i - 1]);
      }
      pages.push_back(lignes);
    }
    ASSERT_EQ(usSTSSIpkg_PreChargerTable(nom, k.p), ZUV_OK);
    Ouverte m(k.p, nom);
    // No page is allocated once the table is loaded; the reads come from donnees.
    EXPECT_EQ(m.t->page, nullptr);
    std::vector<std::string> memoire;
    while (bSTSSIpkg_AtteindreLigne(m.t, 0, nullptr, nullptr)) memoire.push_back(colonne(m.t, 0) + colonne(m.t, 2));
    for (const auto& p : pages) EXPECT_EQ(p, memoire) << nom;
    // Without this, reads that all failed would give equal empty lists and the comparison would
    // pass.
    EXPECT_FALSE(memoire.empty());
    ASSERT_EQ(usSTSSIpkg_DeChargerTable(nom, k.p), ZUV_OK);
  }
}

TEST(PackageZuv, transcribes_big_endian_integers) {
  const uint8_t o[] = {0xFF, 0xFE, 0x01, 0x02};
  EXPECT_EQ(usSTSSIpkg_TranscrireUShort(o, 1), 0xFF);
  // Only as many leading bytes as the type holds are used: FF FE out of the four.
  EXPECT_EQ(usSTSSIpkg_TranscrireUShort(o, 4), 0xFFFE);
  EXPECT_EQ(sSTSSIpkg_TranscrireShort(o, 1), -1);
  EXPECT_EQ(ulSTSSIpkg_TranscrireULong(o, 3), 0xFFFE01u);
  // Three bytes are sign-extended from their top bit: 0xFFFE01 - 0x1000000 = -511, where the
  // unsigned form above keeps 0xFFFE01.
  EXPECT_EQ(lSTSSIpkg_TranscrireLong(o, 3), -511);
  EXPECT_EQ(lSTSSIpkg_TranscrireLong(o + 2, 2), 0x0102);
  // A null source gives 0 whatever the size says.
  EXPECT_EQ(ulSTSSIpkg_TranscrireULong(nullptr, 4), 0u);
  uint8_t d[4] = {};
  vSTSSIpkg_TranscrirePourTable(-2, d, 2);
  EXPECT_EQ(d[0], 0xFF);
  EXPECT_EQ(d[1], 0xFE);
  EXPECT_EQ(crc_package(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x7F50);
  EXPECT_EQ(crc_package(reinterpret_cast<const uint8_t*>("abc"), 3), 0xED11);
}

}  // namespace
}  // namespace thelvane::tarif
