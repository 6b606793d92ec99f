#include "liste_dossiers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "dossiers_factures_test.h"
#include "enregistrements.h"
#include "support_test.h"

namespace {

using thelvane::test::lire_fichier;

class ListeDossiers : public ::testing::Test {
 protected:
  std::string index() const { return fse_ / "ListDoss.ind"; }
  std::string chercher(const std::string& dossier) {
    char id[16] = "?";
    if (ListeDossiers_ChercherFacture(fse_.chemin().c_str(), dossier.data(),
                                      static_cast<int32_t>(dossier.size()), id, sizeof id) != 1)
      return "<none>";
    return id;
  }
  static unsigned mode(const std::string& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }

  thelvane::test::DossierTemporaire fse_;
};

TEST_F(ListeDossiers, records_of_27_bytes_and_the_first_of_a_folder_answers) {
  const char* d = fse_.chemin().c_str();
  EXPECT_EQ(ListeDossiers_Ajouter(d, "000000012", "DOSS-42"), 0);
  EXPECT_EQ(ListeDossiers_Ajouter(d, "000000013", "123456789012345"), 0);
  EXPECT_EQ(ListeDossiers_Ajouter(d, "000000014", "DOSS-42"), 0);
  EXPECT_EQ(ListeDossiers_Ajouter(d, "000000015", ""), 0);  // no folder: nothing to record
  EXPECT_EQ(lire_fichier(index()),
            "DOSS-42        ,000000012\r\n"
            "123456789012345,000000013\r\n"
            "DOSS-42        ,000000014\r\n");
  EXPECT_EQ(lire_fichier(index()).size(), 3u * 27u);
  EXPECT_EQ(mode(index()), 0600u);
  EXPECT_EQ(chercher("DOSS-42"), "000000012");
  EXPECT_EQ(chercher("123456789012345"), "000000013");
  EXPECT_EQ(chercher("DOSS-4"), "<none>");
  EXPECT_EQ(chercher("DOSS-43"), "<none>");

  // Removal of an invoice deleted as a whole: its record only; the next of its folder answers.
  EXPECT_EQ(ListeDossiers_Retirer(d, "000000012"), 1);
  EXPECT_EQ(chercher("DOSS-42"), "000000014");
  EXPECT_EQ(ListeDossiers_Retirer(d, "000000012"), 0);
  EXPECT_EQ(lire_fichier(index()).size(), 2u * 27u);
  EXPECT_EQ(mode(index()), 0600u);
}

// Folder numbers and identifiers are names, never patterns: a "?" given or stored stands for
// itself alone.
TEST_F(ListeDossiers, folders_and_identifiers_are_compared_literally) {
  const char* d = fse_.chemin().c_str();
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000012", "D42"), 0);
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000013", "E4?"), 0);
  const struct {
    const char* dossier;
    const char* facture;
  } cas[] = {{"D42", "000000012"}, {"D4?", "<none>"}, {"D??", "<none>"}, {"???", "<none>"},
             {"E4?", "000000013"}, {"E41", "<none>"}, {"E4?  ", "000000013"}};
  for (const auto& c : cas) EXPECT_EQ(chercher(c.dossier), c.facture) << c.dossier;
  EXPECT_EQ(ListeDossiers_ContientFacture(d, "000000012"), 1);
  for (const char* id : {"00000001?", "?????????", "0000000*2"})
    EXPECT_EQ(ListeDossiers_ContientFacture(d, id), 0) << id;
}

// A record cut before its comma runs into the next record: the line reads as one record of a
// long folder padded with blanks, which no long folder ever is. It is damage, and hides no
// folder; a long folder holding blanks inside is a record all the same, and a long folder given
// with trailing blanks is written without them.
TEST_F(ListeDossiers, a_record_cut_before_its_comma_and_run_into_the_next_is_damage) {
  const char* d = fse_.chemin().c_str();
  thelvane::test::ecrire_fichier(index(), "D41      D42            ,000000001\r\n"
                                          "DUPONT JEAN PIERRE 1958,000000002\r\n");
  EXPECT_EQ(ListeDossiers_Endommagee(d), 1);
  EXPECT_EQ(chercher("D41      D42"), "<none>");
  EXPECT_EQ(ListeDossiers_ContientFacture(d, "000000001"), 0);
  EXPECT_EQ(chercher("DUPONT JEAN PIERRE 1958"), "000000002");

  thelvane::test::ecrire_fichier(index(), "");
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000003", "DOSSIER-ABCDEF16   "), 0);
  EXPECT_EQ(lire_fichier(index()), "DOSSIER-ABCDEF16,000000003\r\n");
  EXPECT_EQ(ListeDossiers_Endommagee(d), 0);
  EXPECT_EQ(chercher("DOSSIER-ABCDEF16"), "000000003");
}

TEST_F(ListeDossiers, refuses_folders_that_would_forge_or_break_records) {
  const char* d = fse_.chemin().c_str();
  struct Cas {
    std::string dossier;
    const char* identifiant;
  };
  const Cas refuses[] = {
      {"A\rB", "000000001"},        {"A\nB", "000000001"}, {"A,000000099", "000000001"},
      {std::string(128, 'D'), "000000001"}, {"DOSS", "00000001"}, {"DOSS", "00000001\n"},
      {"DOSS", "0000,0001"},
  };
  for (const Cas& c : refuses)
    EXPECT_EQ(ListeDossiers_Ajouter(d, c.identifiant, c.dossier.c_str()), 1) << c.dossier;
  EXPECT_FALSE(thelvane::test::existe(index()));
  // Looked up with its length, a folder holding NUL or a separator finds nothing either.
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000001", "A"), 0);
  for (const std::string& s : {std::string("A\0", 2), std::string("A,"), std::string("A\r\n")})
    EXPECT_EQ(chercher(s), "<none>");
  EXPECT_EQ(chercher("A"), "000000001");
  EXPECT_EQ(ListeDossiers_Ajouter((fse_ / "absent").c_str(), "000000001", "A"), 1);
}

// A folder longer than the 15 characters of the first records is kept whole on a longer line,
// beside the 27-byte records of the lists written before: each is found by its whole folder
// (never by its first 15 characters), and removing one leaves every other byte in place.
TEST_F(ListeDossiers, long_folders_are_kept_whole_beside_the_fixed_records) {
  const char* d = fse_.chemin().c_str();
  const std::string seize = "DOSSIER-ABCDEF16", long127(127, 'L');
  thelvane::test::ecrire_fichier(index(), "DOSS-1         ,000000007\r\n");
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000008", seize.c_str()), 0);
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000009", long127.c_str()), 0);
  ASSERT_EQ(ListeDossiers_Ajouter(d, "000000010", "DOSS-2"), 0);
  const std::string avant = lire_fichier(index());
  EXPECT_EQ(avant, "DOSS-1         ,000000007\r\nDOSSIER-ABCDEF16,000000008\r\n" + long127 +
                       ",000000009\r\nDOSS-2         ,000000010\r\n");
  const struct {
    std::string dossier, facture;
  } cas[] = {{"DOSS-1", "000000007"},          {seize, "000000008"},
             {long127, "000000009"},           {"DOSS-2", "000000010"},
             {seize.substr(0, 15), "<none>"},  {long127.substr(0, 15), "<none>"},
             {long127.substr(0, 126), "<none>"}, {seize + "X", "<none>"}};
  for (const auto& c : cas) EXPECT_EQ(chercher(c.dossier), c.facture) << c.dossier;
  EXPECT_EQ(ListeDossiers_Endommagee(d), 0);
  EXPECT_EQ(ListeDossiers_ContientFacture(d, "000000009"), 1);
  EXPECT_EQ(ListeDossiers_ContientFacture(d, "000000011"), 0);

  EXPECT_EQ(ListeDossiers_Retirer(d, "000000009"), 1);
  EXPECT_EQ(lire_fichier(index()), "DOSS-1         ,000000007\r\nDOSSIER-ABCDEF16,000000008\r\n"
                                   "DOSS-2         ,000000010\r\n");
  EXPECT_EQ(mode(index()), 0600u);
  EXPECT_EQ(chercher(long127), "<none>");
  // An invoice with no record: nothing removed, the file untouched.
  EXPECT_EQ(ListeDossiers_Retirer(d, "000000009"), 0);
  EXPECT_EQ(lire_fichier(index()).size(), 3u * 27u + 1u);
}

// Stretches that are no record are reported as damage and skipped; the records around them are
// still found, and a removal keeps the damaged stretches as they were.
TEST_F(ListeDossiers, a_damaged_stretch_is_reported_and_the_records_around_it_found) {
  const char* d = fse_.chemin().c_str();
  const char* endommages[] = {"DOSS-2 ,000000099\r\n", "DOSS-2         ,00000099\r\n",
                              "DOSS-2         ;000000099\r\n", "DOSS-2         ,000000099\n",
                              "DOSS-2         ,0000000991"};
  for (const char* e : endommages) {
    const std::string contenu =
        std::string("DOSS-1         ,000000012\r\n") + e + "\r\nDOSS-3         ,000000013\r\n";
    thelvane::test::ecrire_fichier(index(), contenu);
    EXPECT_EQ(ListeDossiers_Endommagee(d), 1) << e;
    EXPECT_EQ(chercher("DOSS-1"), "000000012") << e;
    EXPECT_EQ(chercher("DOSS-2"), "<none>") << e;
    EXPECT_EQ(ListeDossiers_Retirer(d, "000000012"), 1) << e;
    EXPECT_EQ(lire_fichier(index()), contenu.substr(27)) << e;
  }
  thelvane::test::ecrire_fichier(index(), "DOSS-1         ,000000012\r\n");
  EXPECT_EQ(ListeDossiers_Endommagee(d), 0);
}

TEST_F(ListeDossiers, a_wider_mode_is_narrowed_and_a_link_is_not_followed) {
  thelvane::test::ecrire_fichier(index(), "");
  ASSERT_EQ(::chmod(index().c_str(), 0644), 0);
  EXPECT_EQ(ListeDossiers_Ajouter(fse_.chemin().c_str(), "000000001", "A"), 0);
  EXPECT_EQ(mode(index()), 0600u);
  thelvane::test::DossierTemporaire autre;
  const std::string cible = autre / "cible";
  thelvane::test::ecrire_fichier(cible, "");
  ::unlink(index().c_str());
  ASSERT_EQ(::symlink(cible.c_str(), index().c_str()), 0);
  EXPECT_EQ(ListeDossiers_Ajouter(fse_.chemin().c_str(), "000000002", "B"), 1);
  EXPECT_EQ(lire_fichier(cible), "");
}

TEST_F(ListeDossiers, two_processes_appending_leave_whole_records) {
  constexpr int kParProcessus = 200;
  pid_t enfants[2];
  for (int p = 0; p < 2; ++p) {
    enfants[p] = ::fork();
    ASSERT_GE(enfants[p], 0);
    if (enfants[p] == 0) {
      int echecs = 0;
      for (int i = 0; i < kParProcessus; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%09d", p * 1000 + i);
        echecs += ListeDossiers_Ajouter(fse_.chemin().c_str(), id, p == 0 ? "PREMIER" : "SECOND");
      }
      ::_exit(echecs == 0 ? 0 : 1);
    }
  }
  for (pid_t e : enfants) {
    int statut = 0;
    ASSERT_EQ(::waitpid(e, &statut, 0), e);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  }
  const std::string t = lire_fichier(index());
  ASSERT_EQ(t.size(), 2u * kParProcessus * 27u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < t.size(); i += 27) {
    const std::string r = t.substr(i, 27);
    EXPECT_TRUE(r.starts_with("PREMIER        ,") || r.starts_with("SECOND         ,")) << r;
    EXPECT_EQ(r.substr(25), "\r\n");
    ids.insert(r.substr(16, 9));
  }
  EXPECT_EQ(ids.size(), 2u * kParProcessus);
  EXPECT_EQ(ListeDossiers_Endommagee(fse_.chemin().c_str()), 0);
}

TEST_F(ListeDossiers, reads_the_records_of_another_station) {
  // The index as another station left it beside its invoices, a damaged record among them.
  thelvane::test::construire_dossiers("facture 000000012\nfacture 000000013\n", fse_.chemin());
  thelvane::test::ecrire_fichier(fse_ / "FSE/ListDoss.ind",
                                 "DOSS-1         ,000000012\r\n"
                                 "DOSS-2 ,000000099\r\n"
                                 "DOSS-2         ,000000013\r\n");
  char id[16] = {};
  EXPECT_EQ(ListeDossiers_ChercherFacture((fse_ / "FSE").c_str(), "DOSS-2", 6, id, sizeof id), 1);
  EXPECT_STREQ(id, "000000013");
  EXPECT_TRUE(thelvane::test::existe(fse_ / ("FSE/File" + std::string(id) + ".fse")));
}

}  // namespace
