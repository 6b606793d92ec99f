/*
 * Checks the day index by writing answers through ADRi_IndexerReponse and reading them back
 * through ADRi_ChercherReponse, and by looking at the files themselves. Each test has its own
 * application folder, simulator folder and main profile, and a clock fixed on 5 March 2024, so the
 * index name is known in advance. Changing the working date in the profile stands for the passing
 * of a day. The cases cover the record layout, the purge on a day's first write, and the fields
 * and lengths that are refused or skipped.
 */
#include "index_adri.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;

namespace {

using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Twenty characters, the length the layout needs: 20 + "." + 8 for the date + "," + 36 for the
// message + CR LF make 68 bytes.
constexpr const char* kCarte = "12345678901234567890";
const std::string kMessage(36, 'M');

class IndexADRi : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((application_.chemin() + "/").c_str());
    thelvane::test::creer_dossiers(application_ / "Simu");
    profil("");
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  // The main profile: the simulator folder and, when given, the working date.
  void profil(const std::string& date_du_jour) {
    // The profile reader is reset before the file is rewritten, so a date changed in the middle of
    // a test is taken from the new text.
    Ini_ReinitialiserPourTests();
    std::string texte = std::string("[") + "Répertoires"_w1252.c_str() + "]\r\nSimulateur=" +
                        (application_ / "Simu") + "\r\n";
    if (!date_du_jour.empty())
      texte += std::string("[") + "Paramètres"_w1252.c_str() + "]\r\nDate_du_jour=" +
               date_du_jour + "\r\n";
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
  }
  std::string chercher(const char* repertoire, const char* carte, const char* date) {
    char r[64] = "?";
    return ADRi_ChercherReponse(repertoire, carte, date, r, sizeof r) == 1 ? r : "<none>";
  }

  thelvane::test::DossierTemporaire application_;
  // 2024-03-05 10:00:00 UTC: today is 20240305.
  thelvane::test::HorlogeFixeUtc horloge_{timeval{1709632800, 0}};
};

TEST_F(IndexADRi, records_of_68_bytes_in_todays_index_and_the_first_answer_wins) {
  const std::string index = application_ / "ADRi_20240305.ind";
  EXPECT_EQ(ADRi_IndexerReponse(nullptr, kCarte, "20240301", kMessage.c_str()), 0);
  // Same card and date as the record above, with another message: both are appended, and the
  // search must give the first. The empty directory leads to the same file as the null one.
  EXPECT_EQ(ADRi_IndexerReponse("", kCarte, "20240301", (std::string(35, 'N') + "2").c_str()), 0);
  EXPECT_EQ(ADRi_IndexerReponse(nullptr, kCarte, "20240302", (std::string(35, 'P') + "3").c_str()),
            0);
  const std::string t = lire_fichier(index);
  ASSERT_EQ(t.size(), 3u * 68u);
  EXPECT_EQ(t.substr(0, 68), std::string(kCarte) + ".20240301," + kMessage + "\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(chercher(nullptr, kCarte, "20240301"), kMessage);
  EXPECT_EQ(chercher(nullptr, kCarte, "20240302"), std::string(35, 'P') + "3");
  // Each '?' stands for one character. "2024030?" fits the records of both dates, and the first
  // one written is returned.
  EXPECT_EQ(chercher(nullptr, "1234567890123456789?", "2024030?"), kMessage);
  EXPECT_EQ(chercher(nullptr, kCarte, "20240303"), "<none>");
  char court[8];
  // Eight bytes hold seven characters and the terminator; a cut answer still counts as found.
  ASSERT_EQ(ADRi_ChercherReponse(nullptr, kCarte, "20240301", court, sizeof court), 1);
  EXPECT_STREQ(court, "MMMMMMM");
}

TEST_F(IndexADRi, a_new_working_day_starts_a_fresh_index_and_purges_the_former_ones) {
  thelvane::test::DossierTemporaire dossier;
  const char* d = dossier.chemin().c_str();
  ASSERT_EQ(ADRi_IndexerReponse(d, kCarte, "20240301", kMessage.c_str()), 0);
  // Planted after the day's index was created: the next write finds that index and purges nothing,
  // so these files last until the date changes.
  thelvane::test::ecrire_fichier(dossier / "ADRi_20240101.ind", "old");
  thelvane::test::ecrire_fichier(dossier / "Autre.ind", "kept");
  thelvane::test::ecrire_fichier(application_ / "Simu/ADRi_ABC.sim", "answer");
  thelvane::test::ecrire_fichier(application_ / "Simu/Autre.sim", "kept");
  // The same day: appended, nothing purged.
  ASSERT_EQ(ADRi_IndexerReponse(d, kCarte, "20240302", kMessage.c_str()), 0);
  EXPECT_TRUE(existe(dossier / "ADRi_20240101.ind"));
  EXPECT_TRUE(existe(application_ / "Simu/ADRi_ABC.sim"));

  profil("06/03/24");
  EXPECT_EQ(chercher(d, kCarte, "20240301"), "<none>");  // the new day's index is empty
  ASSERT_EQ(ADRi_IndexerReponse(d, kCarte, "20240301", kMessage.c_str()), 0);
  EXPECT_EQ(lire_fichier(dossier / "ADRi_20240306.ind").size(), 68u);
  EXPECT_FALSE(existe(dossier / "ADRi_20240305.ind"));
  EXPECT_FALSE(existe(dossier / "ADRi_20240101.ind"));
  EXPECT_FALSE(existe(application_ / "Simu/ADRi_ABC.sim"));
  EXPECT_TRUE(existe(dossier / "Autre.ind"));
  EXPECT_TRUE(existe(application_ / "Simu/Autre.sim"));
  // The record of 5 March went with its file, so this answer comes from the new index.
  EXPECT_EQ(chercher(d, kCarte, "20240301"), kMessage);
}

TEST_F(IndexADRi, refuses_fields_that_would_forge_records) {
  for (const char* message : {"A,B", "A\r\nB", "A\nB"})
    EXPECT_EQ(ADRi_IndexerReponse(nullptr, kCarte, "20240301", message), 1) << message;
  EXPECT_EQ(ADRi_IndexerReponse(nullptr, "1234,", "20240301", "M"), 1);
  EXPECT_EQ(ADRi_IndexerReponse(nullptr, nullptr, "20240301", "M"), 1);
  // The refusals come before the file is touched, so no empty index is left behind.
  EXPECT_FALSE(existe(application_ / "ADRi_20240305.ind"));
  EXPECT_EQ(ADRi_IndexerReponse((application_ / "absent").c_str(), kCarte, "20240301", "M"), 1);
  // A record of another length is skipped by the reader.
  ASSERT_EQ(ADRi_IndexerReponse(nullptr, kCarte, "20240301", "court"), 0);
  // With "court" the record is 20 + 1 + 8 + 1 + 5 + 2 = 37 bytes instead of 68: it is written, but
  // not found.
  EXPECT_EQ(chercher(nullptr, kCarte, "20240301"), "<none>");
}

}  // namespace
