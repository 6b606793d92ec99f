// Our reader-access manager as its callers reach it: both libraries opened by name under a
// temporary system root, trelm.ini holding the readers, two processes contending for one reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "chargement.h"
#include "racine_systeme.h"
#include "support_test.h"
#include "trelm_api.h"

namespace {

namespace fs = std::filesystem;
namespace pf = thelvane::plateforme;

// GoogleTest builds a new fixture for each TEST_F, so each test lays out its own root and opens
// the two libraries again.
class Trelm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made first because create_directory_symlink does not create the parent folders of its link.
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    // The tests count on these values: only the first resource has an alias, and Version=12 and
    // 5:05 are shorter than four characters, to show the padding.
    thelvane::test::ecrire_fichier(
        racine_ / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=12\r\nVersionInformation=0402\r\nProtocoles=0:0300,100:0101,5:05\r\n"
        "[Ressource1]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\n"
        "PAD=0\r\nCoupleur=0\r\nType=1\r\n[Ressource2]\r\nNom=PCSC1\r\nLAD=2\r\nPAD=0\r\n"
        "Coupleur=1\r\nType=3\r\n");
    client_ = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_CLIENT));
    info_ = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_INFO));
    // A fatal failure here keeps the test body from calling through a null handle.
    ASSERT_NE(client_, nullptr);
    ASSERT_NE(info_, nullptr);
  }
  // GoogleTest runs this even when SetUp failed, hence the null checks.
  void TearDown() override {
    if (client_ != nullptr) pf::fermer_bibliotheque(client_);
    if (info_ != nullptr) pf::fermer_bibliotheque(info_);
  }
  // The cast checks nothing: F has to match the signature of the entry point named.
  template <typename F>
  F client(const char* nom) {
    return reinterpret_cast<F>(pf::symbole(client_, nom));
  }
  template <typename F>
  F info(const char* nom) {
    return reinterpret_cast<F>(pf::symbole(info_, nom));
  }

  thelvane::test::RacineTemporaire racine_;
  void* client_ = nullptr;
  void* info_ = nullptr;
};

TEST_F(Trelm, gives_its_resources_and_version_from_trelm_ini) {
  uint16_t n = 0;
  ASSERT_EQ(info<DonneNombreRessources_t>("DonneNombreRessources")(&n), 0);
  EXPECT_EQ(n, 2);
  uint8_t table[2 * trelm::TAILLE_RESSOURCE] = {};
  // A size in bytes on entry, a number of records on return: 52 bytes hold two records of 26, so 2
  // comes back.
  uint16_t place = sizeof table;
  ASSERT_EQ(info<DonneTableRessources_t>("DonneTableRessources")(table, &place), 0);
  EXPECT_EQ(place, 2);
  // The second record starts at byte 26, its name 9 bytes further on.
  EXPECT_STREQ(reinterpret_cast<char*>(table + 26 + 9), "PCSC1");
  EXPECT_EQ(table[26 + 21], trelm::CANAL_PCSC);
}

TEST_F(Trelm, gives_its_versions_and_as_many_protocols_as_the_table_holds) {
  auto lire = client<LireVersion_t>("LireVersion");
  // The fifth byte stays zero and ends the string, as the library writes four characters without a
  // terminator.
  char version[5] = {};
  ProtocoleTrelm table[7] = {};
  uint16_t n = 7;
  ASSERT_EQ(lire(version, &n, table), 0);
  EXPECT_STREQ(version, "12  ");
  ASSERT_EQ(n, 3);
  EXPECT_EQ(table[1].ulType, 100u);
  EXPECT_EQ(std::string(table[1].acVersion, 4), "0101");
  EXPECT_EQ(table[2].ulType, 5u);
  EXPECT_EQ(std::string(table[2].acVersion, 4), "05  ");
  // Room for two: two written, the count says so; no room and no table is no protocol.
  n = 2;
  ASSERT_EQ(lire(version, &n, table), 0);
  EXPECT_EQ(n, 2);
  n = 0;
  EXPECT_EQ(lire(version, &n, nullptr), 0);
  EXPECT_EQ(n, 0);
  n = 1;
  EXPECT_NE(lire(version, &n, nullptr), 0);
  EXPECT_NE(lire(version, nullptr, table), 0);
  char information[5] = {};
  ASSERT_EQ(info<Tin_LireVersion_t>("Tin_LireVersion")(information), 0);
  EXPECT_STREQ(information, "0402");
}

TEST_F(Trelm, a_session_opened_twice_answers_already_open_and_closes_once) {
  auto ouvrir = client<OuvrirSession_t>("OuvrirSession");
  auto fermer = client<FermerSession_t>("FermerSession");
  uint16_t s1 = 0, s2 = 0, nl = 0;
  uint8_t octet = 0;
  ASSERT_EQ(ouvrir("KOBMACOSX", "SESAM1", &s1, &octet), 0);
  // LECT1 is the name of the resource aliased SESAM1, so this reaches the session already open and
  // gives its number again.
  EXPECT_EQ(ouvrir("KOBMACOSX", "LECT1", &s2, &octet), trelm::TRELM_SESSION_DEJA_OUVERTE);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(ouvrir("KOBMACOSX", "INCONNU", &s2, &octet), 0);
  EXPECT_EQ(fermer(s1, &nl), 0);
  // The second opening added no hold: one close ended the session, and its number is now refused.
  EXPECT_NE(fermer(s1, &nl), 0);
}

TEST_F(Trelm, keeps_a_session_context_and_fails_an_exchange_without_simulator) {
  uint16_t s = 0;
  ASSERT_EQ(client<OuvrirSession_t>("OuvrirSession")("APP", "LECT1", &s, nullptr), 0);
  uint8_t ecrit[3] = {1, 2, 3};
  uint32_t lg = 3;
  ASSERT_EQ(client<EcritContexte_t>("EcritContexte")(2, s, ecrit, &lg), 0);
  uint8_t lu[16] = {};
  // Set back to the buffer's 16 bytes, so that the 3 read below can only come from the library.
  lg = sizeof lu;
  ASSERT_EQ(client<LitContexte_t>("LitContexte")(2, s, lu, &lg), 0);
  EXPECT_EQ(lg, 3u);
  EXPECT_EQ(lu[2], 3);
  uint8_t reponse[8];
  uint32_t lg_reponse = sizeof reponse;
  EXPECT_NE(client<Echange_t>("Echange")(s, 0, ecrit, 3, reponse, &lg_reponse), 0);
  // The length goes from 8 to 0 on failure, so a caller takes no bytes from the unfilled buffer.
  EXPECT_EQ(lg_reponse, 0u);
}

TEST_F(Trelm, a_second_process_finds_the_reader_busy_until_the_first_lets_it_go) {
  uint16_t s = 0, excl = 0;
  ASSERT_EQ(client<OuvrirSession_t>("OuvrirSession")("APP", "LECT1", &s, nullptr), 0);
  char liste[8];
  // Five digits, ":1" and the terminator fill the 8 bytes exactly; session 1 gives "00001:1", and
  // a uint16_t never needs more than five digits.
  std::snprintf(liste, sizeof liste, "%05u:1", s);
  auto debut = client<DebutExclusivite_t>("DebutExclusivite");
  ASSERT_EQ(debut(liste, 0, 0, &excl), 0);

  // The child asks for the same reader through its own session: busy while the parent holds it.
  auto essai_enfant = [&]() -> int {
    const pid_t pid = ::fork();
    // The child leaves by _exit, which skips the exit handlers and does not flush output buffered
    // before the fork a second time. Its result travels as the exit status, which keeps only the
    // low 8 bits.
    if (pid == 0) {
      uint16_t se = 0, ee = 0;
      // The answer is not checked: even an already-open one fills the session number, as the test
      // of the double opening shows.
      client<OuvrirSession_t>("OuvrirSession")("AUTRE", "LECT1", &se, nullptr);
      char l[8];
      std::snprintf(l, sizeof l, "%05u:1", se);
      ::_exit(debut(l, 0, 0, &ee));
    }
    int etat = 0;
    ::waitpid(pid, &etat, 0);
    // An exit status lies between 0 and 255, so -1 marks a child that did not end normally and
    // matches neither expected value.
    return WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
  };
  EXPECT_EQ(essai_enfant(), trelm::TRELM_OCCUPE);
  // The parent's session stays open; giving up the exclusivity alone must be enough for the next
  // child to obtain the reader.
  ASSERT_EQ(client<FinExclusivite_t>("FinExclusivite")(excl), 0);
  EXPECT_EQ(essai_enfant(), 0);
}

}  // namespace
