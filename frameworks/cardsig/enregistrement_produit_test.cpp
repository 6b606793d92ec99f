// The product registration file "159.adm": its line, the version folder names, and a system root
// holding installations of several versions, of which only those after 1.40.8 are registered;
// nothing else in the root changes, nor the process's current folder.
#include "enregistrement_produit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "pelv.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Without their dots the three texts have five, four and nine digits: 30304 gets one zero, 1234
// gets two, and 123456789 is already past six, so it must come out uncut.
TEST(EnregistrementProduit, the_version_line_drops_its_dots_and_is_padded_to_six_digits) {
  EXPECT_EQ(pelv::chiffres_version("3.03.04"), "030304");
  EXPECT_EQ(pelv::chiffres_version("1.2.34"), "001234");
  EXPECT_EQ(pelv::chiffres_version("12.345.6789"), "123456789");
}

TEST(EnregistrementProduit, a_version_folder_is_three_numbers_joined_by_two_dots) {
  struct Cas {
    const char* nom;
    bool version;
    uint32_t majeur = 0, mineur = 0, correctif = 0;
  };
  // Each refused row breaks a rule of its own. "1..409" has the six characters required, so its
  // empty middle number is what fails it; "+1.40.9" has a sign, which a strtoul-style parser would
  // let through; 99999999999 is larger than the 4294967295 a uint32_t can hold.
  const Cas cas[] = {
      {"1.40.9", true, 1, 40, 9},       {"1.40.10", true, 1, 40, 10}, {"12.345.6789", true, 12, 345, 6789},
      {"1.4.9", false},                  // five characters
      {"2.0.0", false},                  {".1.40.9", false},           {"1..409", false},
      {"1.40.9.", false},                {"1.40.9.1", false},          {"1.4a.99", false},
      {"1.40.", false},                  {"1.40.99999999999", false},  {"+1.40.9", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    uint32_t a = 0, b = 0, p = 0;
    const uint16_t s = pelv::readNumber(c.nom, &a, &b, &p);
    EXPECT_EQ(s, c.version ? 0 : 0xFFFF);
    // The three numbers are compared only after a success; what a refused name leaves in them is
    // not fixed by this test.
    if (c.version) {
      EXPECT_EQ((std::array<uint32_t, 3>{a, b, p}), (std::array<uint32_t, 3>{c.majeur, c.mineur, c.correctif}));
    }
  }
}

// UC_isdir gives the same -1 for a regular file and for a missing path, so a caller cannot tell
// the two apart.
TEST(EnregistrementProduit, folder_and_name_helpers) {
  thelvane::test::DossierTemporaire d;
  ecrire_fichier(d / "f", "x");
  EXPECT_EQ(pelv::UC_isdir(d.chemin().c_str()), 0);
  EXPECT_EQ(pelv::UC_isdir((d / "f").c_str()), -1);
  EXPECT_EQ(pelv::UC_isdir((d / "absent").c_str()), -1);
  EXPECT_STREQ(pelv::UC_extract_basename("/a/b/1.40.9"), "1.40.9");
  EXPECT_STREQ(pelv::UC_extract_basename("1.40.9"), "1.40.9");
}

TEST(EnregistrementProduit, signature_identifiers_give_their_object_and_always_the_same_algorithm) {
  struct Cas {
    uint8_t id;
    uint16_t statut;
    const char* nom;
  };
  for (const Cas& c : {Cas{1, 0, "SIG-AMO"}, Cas{2, 0, "SIG-AMC"}, Cas{3, 1, ""}, Cas{0, 1, ""}}) {
    SCOPED_TRACE(c.id);
    // Starting from 0 shows that 256 is written by the call itself, for a refused identifier too.
    uint16_t algo = 0;
    EXPECT_EQ(usIdSigToAlgo(c.id, &algo), c.statut);
    EXPECT_EQ(algo, 256);
    // Seven characters and the final NUL fill the buffer exactly, as "SIG-AMO" does. The X's show
    // that a refused identifier still empties the name, and does not leave it untouched.
    char nom[8] = "XXXXXXX";
    EXPECT_EQ(usIdSigToNomSDO(c.id, nom), c.statut);
    EXPECT_STREQ(nom, c.nom);
  }
}

// Every regular file under a folder with its contents.
std::map<std::string, std::string> contenus(const std::string& dossier) {
  std::map<std::string, std::string> r;
  // Folders are skipped, so a stray empty folder would not show up when two of these maps are
  // compared.
  for (const auto& e : fs::recursive_directory_iterator(dossier))
    if (e.is_regular_file()) r[e.path().string()] = lire_fichier(e.path().string());
  return r;
}

// Permission bits alone, without the file type. The structure starts zeroed, so a stat that fails
// gives 0 and not an indeterminate value.
mode_t mode_de(const std::string& chemin) {
  struct stat st {};
  ::stat(chemin.c_str(), &st);
  return st.st_mode & 07777;
}

class Registre : public ::testing::Test {
 protected:
  // This path and the next repeat the library's absolute folder constants under the temporary
  // root, and must change together with them.
  std::string prefs() const { return racine_ / "Library/Preferences"; }
  std::string produits() const { return racine_ / "Library/Application Support/calvenor/commun/adm/produits"; }
  // One folder per installation name, so the place where a file turns up tells which configuration
  // led there.
  std::string travail(const std::string& nom) const { return racine_ / ("travail/" + nom); }
  // An installation folder with its conf/korum.ini naming its own working directory.
  void installation(const std::string& nom, bool cle = true) {
    const std::string conf = prefs() + "/calvenor/fkw/" + nom + "/conf";
    creer_dossiers(conf);
    // Made even when the key is left out, so that the missing key is the only reason for that
    // installation to fail.
    creer_dossiers(travail(nom));
    ecrire_fichier(conf + "/korum.ini", cle ? "[COMMUN]\r\nRepertoireTravail=" + travail(nom) + "\r\n"
                                            : "[COMMUN]\r\nRepertoireTable=/ailleurs\r\n");
  }
  thelvane::test::RacineTemporaire racine_;
};

TEST_F(Registre, only_the_shared_folder_the_working_directory_and_installations_after_1_40_8_get_the_file) {
  creer_dossiers(produits());
  creer_dossiers(travail("principal"));
  ecrire_fichier(prefs() + "/korum.ini", "[COMMUN]\r\nRepertoireTravail=" + travail("principal") + "\r\n");
  // Only 1.40.9 and 1.40.10 qualify. 1.40.10 needs a comparison by number, since as text it sorts
  // before 1.40.8; 2.40.9 and 1.41.9 have a high enough last number but the wrong major or minor.
  for (const char* v : {"1.40.8", "1.40.9", "1.40.10", "2.0.0", "1.4.9", "2.40.9", "1.41.9"}) installation(v);
  installation("1.40.11", false);                                    // its key is missing: counted
  creer_dossiers(prefs() + "/calvenor/fkw/1.40.12");                 // no configuration: not counted
  ecrire_fichier(prefs() + "/calvenor/fkw/1.40.13", "a file, not an installation");
  // The process stands in a folder of its own, which must stay as it is.
  thelvane::test::DossierTemporaire courant;
  char avant_cwd[4096];
  ASSERT_NE(::getcwd(avant_cwd, sizeof avant_cwd), nullptr);
  ASSERT_EQ(::chdir(courant.chemin().c_str()), 0);
  // Taken once the whole tree is laid out, so any later difference comes from the call below.
  const auto avant = contenus(racine_.chemin());

  const int non_ecrits = pelv::installeFichierADMsousMac("159.adm", "3.03.04", "PELV");

  char apres_cwd[4096];
  ASSERT_NE(::getcwd(apres_cwd, sizeof apres_cwd), nullptr);
  EXPECT_EQ(std::string(apres_cwd), courant.chemin());
  EXPECT_TRUE(fs::is_empty(courant.chemin()));
  ASSERT_EQ(::chdir(avant_cwd), 0);
  EXPECT_EQ(non_ecrits, 1);

  // The earlier contents plus four files. Comparing whole maps also catches a leftover temporary
  // file, or a configuration that was altered or removed.
  std::map<std::string, std::string> attendu = avant;
  attendu[produits() + "/159.adm"] = "030304\nPELV";
  for (const char* v : {"principal", "1.40.9", "1.40.10"}) attendu[travail(v) + "/159.adm"] = "030304";
  EXPECT_EQ(contenus(racine_.chemin()), attendu);
  // umask can only be read by setting it, so it is put back at once. With a mask of 077, for
  // example, the expected mode below becomes 0600.
  const mode_t masque = ::umask(0);
  ::umask(masque);
  EXPECT_EQ(mode_de(produits() + "/159.adm"), 0644u & ~masque);
  EXPECT_EQ(mode_de(travail("1.40.9") + "/159.adm"), 0644u & ~masque);
}

TEST_F(Registre, what_counts_as_a_location_not_written) {
  struct Cas {
    const char* nom;
    bool dossier_produits;
    const char* korum;  // korum.ini of /Library/Preferences, null for none
    int non_ecrits;
  };
  // No installation folder is created in this test, so each count comes from the shared folder and
  // the main configuration alone.
  const Cas cas[] = {
      {"everything there", true, "[COMMUN]\r\nRepertoireTravail=%TRAVAIL%\r\n", 0},
      {"no shared folder", false, "[COMMUN]\r\nRepertoireTravail=%TRAVAIL%\r\n", 1},
      {"no configuration file: nothing to count", true, nullptr, 0},
      {"the key missing", true, "[COMMUN]\r\nAutre=1\r\n", 1},
      {"the key empty", true, "[COMMUN]\r\nRepertoireTravail=\r\n", 1},
      {"a working directory that is not there", true, "[COMMUN]\r\nRepertoireTravail=/nulle/part\r\n", 1},
  };
  ::setenv("TRAVAIL", travail("env").c_str(), 1);
  // The folder has to exist beforehand: as the last row shows, a missing working directory is
  // counted as a failure.
  creer_dossiers(travail("env"));
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each row starts without the shared folder, configuration or registration file of the row
    // before, which could otherwise hide a failed write.
    fs::remove_all(racine_ / "Library/Application Support");
    if (c.dossier_produits) creer_dossiers(produits());
    fs::remove(prefs() + "/korum.ini");
    if (c.korum != nullptr) ecrire_fichier(prefs() + "/korum.ini", c.korum);
    fs::remove(travail("env") + "/159.adm");
    EXPECT_EQ(pelv::installeFichierADMsousMac("159.adm", "3.03.04", "PELV"), c.non_ecrits);
  }
  // The working directory's environment variable was expanded.
  EXPECT_FALSE(existe(travail("env") + "/159.adm"));
  // The last row left the shared folder in place but pointed elsewhere, so env holds no file. With
  // the first row's configuration back, the file can only appear there if %TRAVAIL% was replaced
  // by its value.
  ecrire_fichier(prefs() + "/korum.ini", cas[0].korum);
  EXPECT_EQ(pelv::installeFichierADMsousMac("159.adm", "3.03.04", "PELV"), 0);
  EXPECT_EQ(lire_fichier(travail("env") + "/159.adm"), "030304");
  ::unsetenv("TRAVAIL");
}

}  // namespace
