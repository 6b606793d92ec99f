/*
 * Exercises the taking of return files, from the rules on kept blocks and dated names, tested on
 * plain strings, to whole runs on real files laid in the fixture's ARL directory. A run there goes
 * in a fixed order: lay the files, take one, compare its zone with the expected content, release
 * the zone, mark the return as taken, then check names and bytes on the disk. The reader remembers
 * the return it took last, so marking and the next take both depend on the take before them.
 */
#include "retour_fichier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "appels_kob.h"

#include "retours_test.h"

namespace thelvane::test {
namespace {

namespace fs = std::filesystem;

// Pads with `remplissage` to exactly 128 bytes, and would cut a longer suffix there. bloc('0',
// "00") therefore opens on "000", which makes it a valid first block.
std::string bloc(char premier, std::string_view suite = "", char remplissage = ' ') {
  std::string b(1, premier);
  b += suite;
  b.resize(kTailleBlocRetour, remplissage);
  return b;
}

// Window bits 15 + 16 ask zlib for a gzip wrapper instead of its own. The output is sized from
// deflateBound, so a single Z_FINISH call can write the whole stream, and total_out then cuts the
// string to its real length.
std::string gzip(const std::string& texte, int niveau = 9) {
  z_stream z{};
  deflateInit2(&z, niveau, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string sortie(deflateBound(&z, texte.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texte.data()));
  z.avail_in = static_cast<uInt>(texte.size());
  z.next_out = reinterpret_cast<Bytef*>(sortie.data());
  z.avail_out = static_cast<uInt>(sortie.size());
  deflate(&z, Z_FINISH);
  sortie.resize(z.total_out);
  deflateEnd(&z);
  return sortie;
}

// A missing field gives "<absent>", so that it cannot be mistaken for a field that is present but
// empty.
std::string champ30(const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(30, 1, 1, zone, longueur, &d, &t) == 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(d), t);
}

TEST(ContenuGarde, the_transport_x_blocks_keep_what_their_mark_says) {
  const std::string b000 = bloc('0', "00 en-tete"), b2 = bloc('2', "corps");
  const std::string b1 = bloc('1', "fin@", ' '), b9 = bloc('9', "99 queue");
  struct Cas {
    const char* nom;
    std::string brut, garde;
  };
  // In the first case the '1' block loses its mark and the 123 spaces after '@', leaving "fin@".
  // In the second, the missing '@' keeps the state in body, so the '9' block that follows loses
  // its first byte too. In the third, the second '1' block leaves the state after the end, and the
  // '9' block is kept whole.
  const Cas cas[] = {
      {"four blocks", b000 + b2 + b1 + b9, b000 + b2.substr(1) + "fin@" + b9},
      {"a '1' block without '@' is a body block", b000 + bloc('1', "sans arobase") + b9,
       b000 + bloc('1', "sans arobase").substr(1) + b9.substr(1)},
      {"a '1' after the end stays after the end", b000 + b1 + bloc('1', "x@") + b9,
       b000 + "fin@" + "x@" + b9},
      {"a short last block", b000 + "2abc", b000 + "abc"},
      {"a lone first block", "1", "1"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    EXPECT_EQ(retours::contenu_garde(k.brut, true), k.garde);
    EXPECT_EQ(retours::contenu_garde(k.brut, false), k.brut);
  }
}

TEST(NomConserve, the_time_goes_after_the_fourth_character_and_the_next_one_moves_on) {
  std::vector<std::string> pris;
  // `nom_conserve` takes a plain function pointer, so the lambda may not capture anything: it
  // reaches the list of taken names through this static pointer.
  static std::vector<std::string>* existants;
  existants = &pris;
  const auto existe = [](const std::string& n) {
    return std::find(existants->begin(), existants->end(), n) != existants->end();
  };
  EXPECT_EQ(retours::nom_conserve("/a/ARL/File123.rs_", "202401151030", existe),
            "/a/ARL/File202401151030123.rs_");
  // With the dated name taken, the character after the time moves from '1' to '2': "123" becomes
  // "223".
  pris = {"/a/ARL/File202401151030123.rs_"};
  EXPECT_EQ(retours::nom_conserve("/a/ARL/File123.rs_", "202401151030", existe),
            "/a/ARL/File202401151030223.rs_");
  // A '9' has no next digit: the expected name carries "00" in its place and grows by one
  // character.
  pris = {"/a/ARL/File2024011510309.rs_"};
  EXPECT_EQ(retours::nom_conserve("/a/ARL/File9.rs_", "202401151030", existe),
            "/a/ARL/File20240115103000.rs_");
}

using RetourFichier = RacineRetours;

// Inflates 100256 bytes in place, then repeats the call: the file now opens on "000", so the
// second pass must leave it alone.
TEST_F(RetourFichier, a_gzip_return_is_inflated_beside_and_a_damaged_one_stays_whole) {
  const std::string texte = bloc('0', "00") + std::string(100000, ' ') + bloc('9', "99");
  const std::string comprime = gzip(texte);
  ASSERT_GT(texte.size(), 50 * comprime.size()) << "past the old fifty-fold buffer";
  const std::string chemin = arl() + "/a.arl";
  ecrire_fichier(chemin, comprime);
  EXPECT_EQ(retours::decompresser_retour(chemin, kPlafondRetourDecompresse),
            retours::Inflation::decompressee);
  EXPECT_EQ(lire_fichier(chemin), texte);
  EXPECT_EQ(retours::decompresser_retour(chemin, kPlafondRetourDecompresse),
            retours::Inflation::inchangee);

  struct Cas {
    const char* nom;
    std::string octets;
    uint64_t plafond;
  };
  // Half a stream never reaches its end, and a cap of 100255 is one byte short of the text. Both
  // must fail with the received bytes still in place.
  const Cas cas[] = {{"truncated", comprime.substr(0, comprime.size() / 2), kPlafondRetourDecompresse},
                     {"past the cap", comprime, texte.size() - 1}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    ecrire_fichier(chemin, k.octets);
    EXPECT_EQ(retours::decompresser_retour(chemin, k.plafond), retours::Inflation::echec);
    EXPECT_EQ(lire_fichier(chemin), k.octets);
    std::size_t fichiers = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(arl())) ++fichiers;
    EXPECT_EQ(fichiers, 1u) << "no temporary file left";
  }
}

// The files are laid in the order b, a but expected in name order. "c.arl~" must not count as
// waiting, and the older "a.ar_" is simply replaced, since only statements have their earlier copy
// moved aside.
TEST_F(RetourFichier, files_are_taken_one_by_one_then_none_is_left) {
  const std::string premier = bloc('0', "00 premier"), second = bloc('0', "00 second");
  ecrire_fichier(arl() + "/b.arl", gzip(second));
  ecrire_fichier(arl() + "/a.arl", premier);
  ecrire_fichier(arl() + "/a.ar_", "ancien");
  ecrire_fichier(arl() + "/c.arl~", premier);
  for (const auto& [nom, contenu] : {std::pair{"a", premier}, std::pair{"b", second}}) {
    SCOPED_TRACE(nom);
    uint8_t* zone = nullptr;
    uint64_t longueur = 0;
    // Starts at 7 so that the 0 checked below has to come from the call.
    int32_t fin = 7;
    ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
    EXPECT_EQ(fin, 0);
    EXPECT_EQ(champ30(zone, longueur), contenu);
    // Waiting until applied, then set aside under its taken name.
    EXPECT_TRUE(existe(arl() + "/" + nom + ".arl"));
    ASSERT_EQ(Retour_MarquerPris(), 0);
    EXPECT_EQ(lire_fichier(arl() + "/" + nom + ".ar_"), contenu);
    EXPECT_FALSE(existe(arl() + "/" + nom + ".arl"));
    EXPECT_EQ(Retour_NomPris(), arl() + "/" + nom + ".ar_");
    Appel_KOB_LibererZoneMem(zone);
  }
  EXPECT_EQ(ARL_EnAttente(), 0);
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  int32_t fin = 0;
  EXPECT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
  EXPECT_EQ(fin, 1);
  EXPECT_EQ(zone, nullptr);
  ecrire_fichier(arl() + "/d.arl", premier);
  EXPECT_EQ(ARL_EnAttente(), 1);
  // With a simulation case active the call fails before taking anything, so "d.arl" keeps its
  // waiting name.
  EXPECT_EQ(Retour_PrendreFichier(3, &zone, &longueur, 1, &fin), 1) << "not in simulation";
  EXPECT_TRUE(existe(arl() + "/d.arl"));
  DefinirCasSimulation(0);
}

// The content is 16777216 bytes, so both coded lengths need 5 bytes and the head reaches its full
// 12: the zone length must be 16777228.
TEST_F(RetourFichier, a_return_of_16_mb_fits_its_zone_with_the_longest_coded_lengths) {
  std::string texte = bloc('0', "00");
  texte.resize(0x1000000, ' ');
  ecrire_fichier(arl() + "/a.arl", texte);
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  int32_t fin = 0;
  ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
  EXPECT_EQ(longueur, texte.size() + 12);
  // Compared inside EXPECT_TRUE so that a failure does not print 16 MB of text.
  EXPECT_TRUE(champ30(zone, longueur) == texte);
  Appel_KOB_LibererZoneMem(zone);
}

TEST_F(RetourFichier, a_return_that_cannot_be_taken_is_set_aside_as_it_came_and_the_next_taken) {
  const std::string comprime = gzip(bloc('0', "00") + std::string(5000, 'x'));
  // The gzip trailer is 8 bytes long, so cutting 12 also removes the last 4 bytes of compressed
  // data.
  const std::string coupe = comprime.substr(0, comprime.size() - 12);
  // A bomb: past the cap once inflated.
  const std::string bombe = gzip(std::string(kPlafondRetourDecompresse + (1 << 20), '0'), 9);
  ecrire_fichier(arl() + "/a.arl", coupe);
  ecrire_fichier(arl() + "/b.arl", bombe);
  fs::create_directory(arl() + "/c.arl");
  // Nobody writes to this pipe: an open that waited for a writer would hang the test here.
  ASSERT_EQ(::mkfifo((arl() + "/d.arl").c_str(), 0600), 0);
  // The target gets valid content below, so the entry can only be refused for being a link.
  fs::create_symlink(arl() + "/e.txt", arl() + "/e.arl");
  ecrire_fichier(arl() + "/e.txt", bloc('0', "00"));
  ecrire_fichier(arl() + "/z.arl", bloc('0', "00"));
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  int32_t fin = 0;
  // One call has to pass over the five bad entries and still come back with "z.arl".
  ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
  EXPECT_EQ(fin, 0);
  EXPECT_EQ(Retour_NomPris(), arl() + "/z.ar_");
  EXPECT_EQ(champ30(zone, longueur), bloc('0', "00"));
  Appel_KOB_LibererZoneMem(zone);
  // "z.arl" was never marked by the test. The next take first gives it its taken name, then finds
  // nothing waiting, hence `fin` at 1.
  EXPECT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
  EXPECT_EQ(fin, 1);
  // Each set aside under its taken name, its bytes as they came; no temporary left.
  EXPECT_EQ(lire_fichier(arl() + "/a.ar_"), coupe);
  EXPECT_EQ(lire_fichier(arl() + "/b.ar_"), bombe);
  EXPECT_TRUE(fs::is_directory(arl() + "/c.ar_"));
  EXPECT_TRUE(fs::is_fifo(arl() + "/d.ar_"));
  EXPECT_TRUE(fs::is_symlink(arl() + "/e.ar_"));
  for (const auto& e : fs::directory_iterator(arl()))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();
}

TEST_F(RetourFichier, a_statement_already_taken_changes_nothing) {
  const std::string releve = bloc('0', "00") + bloc('9', "99");
  ecrire_fichier(arl() + "/R0001ABC.rs_", releve);
  // Compressed, this differs from the taken statement; the comparison has to be made on the
  // inflated bytes. It is set aside without a zone, and its taken file holds the inflated text.
  ecrire_fichier(arl() + "/R0002DEF.rsp", gzip(releve));
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  int32_t fin = 0;
  ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 2, &fin), 0);
  EXPECT_EQ(fin, 1);
  EXPECT_EQ(zone, nullptr);
  EXPECT_EQ(lire_fichier(arl() + "/R0002DEF.rs_"), releve);
  // Another statement is taken, and keeps its waiting name until it is marked taken.
  ecrire_fichier(arl() + "/R0003GHI.rsp", releve + bloc('0', "01") + bloc('9', "99"));
  ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 2, &fin), 0);
  EXPECT_EQ(fin, 0);
  Appel_KOB_LibererZoneMem(zone);
  EXPECT_TRUE(fs::exists(arl() + "/R0003GHI.rsp"));
  EXPECT_EQ(Retour_MarquerPris(), 0);
  EXPECT_FALSE(fs::exists(arl() + "/R0003GHI.rsp"));
  EXPECT_TRUE(fs::exists(arl() + "/R0003GHI.rs_"));
}

TEST_F(RetourFichier, transport_x_is_read_by_blocks_and_a_statement_keeps_the_older_copy) {
  WritePrivateProfileString("COM", "Type", "x", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  const std::string b000 = bloc('0', "00"), b2 = bloc('2', "corps"), b1 = bloc('1', "fin@");
  const std::string b9 = bloc('9', "99");
  ecrire_fichier(arl() + "/R0001ABC.rsp", b000 + b2 + b1 + b9);
  ecrire_fichier(arl() + "/R0001ABC.rs_", "ancien");
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  int32_t fin = 0;
  ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 2, &fin), 0);
  // The zone holds 128 + 127 + 4 + 128 = 387 bytes, while the file keeps its four raw blocks,
  // marks included, as checked after the marking.
  EXPECT_EQ(champ30(zone, longueur), b000 + b2.substr(1) + "fin@" + b9);
  Appel_KOB_LibererZoneMem(zone);
  ASSERT_EQ(Retour_MarquerPris(), 0);
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "KORUM-Orbile", "Fichier_RSP"), "ABC");
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(arl()))
    if (e.path().filename() != "R0001ABC.rs_") noms.push_back(e.path().filename());
  EXPECT_EQ(lire_fichier(arl() + "/R0001ABC.rs_"), b000 + b2 + b1 + b9);
  ASSERT_EQ(noms.size(), 1u);
  EXPECT_EQ(noms[0].size(), std::string("R0001ABC.rs_").size() + 12);
  // Removing the 12 characters of the time from position 4 must give the old name back. The time
  // itself depends on when the file was written, so only its length is checked.
  EXPECT_EQ(noms[0].substr(0, 4) + noms[0].substr(16), "R0001ABC.rs_");
  EXPECT_EQ(lire_fichier(arl() + "/" + noms[0]), "ancien");
}

}  // namespace
}  // namespace thelvane::test
