// The built libpelv.dylib opened by path as the application opens it, under a temporary system
// root holding the PC/SC test double (one reader, no card) and our PKCS#11 module stand-in: its
// exports, its version, one start at a time, its key check before the card layer, its start
// without a PKCS#11 module, its trace folder, and the signature's argument checks. The process's
// current folder is neither changed nor written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "essai_pelv.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using pelv::essai::ListeEssai;
using pelv::essai::pelv;
using thelvane::test::creer_dossiers;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

class LibPelv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(pelv().handle, nullptr) << ::dlerror();
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    creer_dossiers(frameworks);
    fs::create_directory_symlink(PCSC_FACTICE, frameworks + "/PCSC.framework");
    creer_dossiers(produits());
    ASSERT_NE(::getcwd(avant_, sizeof avant_), nullptr);
    ASSERT_EQ(::chdir(courant_.chemin().c_str()), 0);
  }
  void TearDown() override {
    pelv().terminer();
    char apres[4096] = {};
    EXPECT_NE(::getcwd(apres, sizeof apres), nullptr);
    EXPECT_EQ(std::string(apres), courant_.chemin()) << "the current folder moved";
    EXPECT_TRUE(fs::is_empty(courant_.chemin())) << "something was written in the current folder";
    EXPECT_EQ(::chdir(avant_), 0);
  }
  std::string produits() const { return racine_ / "Library/Application Support/calvenor/commun/adm/produits"; }
  void module_pkcs11() { thelvane::test::installer_module_pkcs11(racine_.chemin()); }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire courant_;
  char avant_[4096] = {};
};

TEST_F(LibPelv, answers_its_version_and_starts_once_until_its_end) {
  char version[9] = {};
  EXPECT_EQ(pelv().version(version), 0);
  EXPECT_STREQ(version, "03.03.04");
  EXPECT_EQ(pelv().version(nullptr), 0xA123);

  module_pkcs11();
  EXPECT_EQ(pelv().init(nullptr), 0);
  EXPECT_EQ(pelv().init(nullptr), 0xA00E);
  // Registered as a product, the version without its dots.
  EXPECT_EQ(lire_fichier(produits() + "/159.adm"), "030304\nPELV");
  EXPECT_EQ(pelv().terminer(), 0);
  EXPECT_EQ(pelv().init(nullptr), 0);
}

TEST_F(LibPelv, an_unknown_key_is_refused_before_the_card_layer_starts) {
  module_pkcs11();
  const std::string traces = racine_ / "traces";
  creer_dossiers(traces);
  thelvane::test::ecrire_fichier(traces + "/log4crc.xml", pelv::essai::configuration_traces(traces));
  const ListeEssai liste({{"log4c_config", traces}, {"tempo_exclu_OT", "50"}, {"inconnue", "1"}});
  EXPECT_EQ(pelv().init(liste.get()), 0xA01A);
  const std::string journal = lire_fichier(traces + "/journaux/PELV.log");
  EXPECT_NE(journal.find("Cle inconnue ou non autorisee: inconnue"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("tempo_exclu_OT"), std::string::npos) << journal;
  // The card management was not started: the library starts now, and nothing was registered
  // before.
  EXPECT_FALSE(existe(produits() + "/159.adm"));
  const ListeEssai bonne({{"log4c_config", traces}, {"tempo_exclu_OT", "50"}});
  EXPECT_EQ(pelv().init(bonne.get()), 0);
  // The library's trace folder and file: 0755 and 0644 under the process's mask.
  const mode_t masque = ::umask(0);
  ::umask(masque);
  struct stat st {};
  ASSERT_EQ(::stat((traces + "/journaux").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u & ~masque);
  ASSERT_EQ(::stat((traces + "/journaux/PELV.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~masque);
  EXPECT_NE(lire_fichier(traces + "/journaux/PELV.log").find("PELV version=03.03.04"), std::string::npos);
}

TEST_F(LibPelv, without_a_pkcs11_module_the_start_answers_0_and_the_library_stays_unstarted) {
  EXPECT_EQ(pelv().init(nullptr), 0);
  // No registration, and the card management, started, refuses a second start.
  EXPECT_FALSE(existe(produits() + "/159.adm"));
  EXPECT_EQ(pelv().init(nullptr), 0xA00E);
}

TEST_F(LibPelv, the_signature_checks_its_identifier_then_its_size_before_the_reader) {
  module_pkcs11();
  ASSERT_EQ(pelv().init(nullptr), 0);
  InfosCartePelv infos{};
  std::vector<uint8_t> donnees(300, 0x5A);
  struct Cas {
    uint8_t id;
    uint16_t taille;
    uint16_t statut;
  };
  for (const Cas& c : {Cas{3, 16, 0xA109}, Cas{0, 16, 0xA109}, Cas{1, 257, 0xA10A}, Cas{3, 257, 0xA109}}) {
    SCOPED_TRACE(::testing::Message() << int(c.id) << "/" << c.taille);
    EXPECT_EQ(pelv().signature("Lecteur Factice 0", c.id, c.taille, donnees.data(), &infos), c.statut);
  }
  EXPECT_EQ(donnees, std::vector<uint8_t>(300, 0x5A));
}

}  // namespace
