// The file mover: bare names only, the confirmation owner's rule, copies that keep or drop the
// source and its time, files created 0644.
#include "deplacement_fichiers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coquille.h"
#include "dossiers.h"
#include "services_pont.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Each test gets fresh MAJ and Tables folders in a temporary directory, points the mover's
// process-wide state at them and replaces the message box service by one that records its text and
// returns a chosen answer. The tests then call the mover and judge it by the files left on disk,
// their time and mode, and the questions recorded. The recorder captures nothing, so the questions
// and the answer live at file level, and both must be set before the call they concern.
std::vector<std::string> questions;
int32_t reponse = thelvane::coquille::kReponseNon;

class Deplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    thelvane::test::creer_dossiers(source());
    thelvane::test::creer_dossiers(destination());
    // The mover's folders and owner outlive a test, so all three are set again here; the last
    // test, for one, leaves a truncated source folder and owner 12.
    MAJ_DefinirRepSource(source().c_str());
    MAJ_DefinirRepDestination(destination().c_str());
    MAJ_DefinirConfirmation(0);
    questions.clear();
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      questions.push_back(std::string(titre) + "|" + texte);
      return reponse;
    };
    // The services in place before are kept so that TearDown can put them back.
    avant_ = Pont_DefinirServices(pont);
  }
  void TearDown() override { Pont_DefinirServices(avant_); }

  std::string source() const { return dossier_ / "MAJ"; }
  std::string destination() const { return dossier_ / "Tables"; }
  // The file in both folders, the received one dated `date_recue` (file time count).
  void deux_versions(const char* nom, int64_t date_recue, int64_t date_installee) {
    ecrire_fichier(source() + "/" + nom, "recu");
    ecrire_fichier(destination() + "/" + nom, "ancien");
    // Dates are set after both writes, since writing a file renews its modification time.
    Fichier_ChangerDate((source() + "/" + nom).c_str(), date_recue);
    Fichier_ChangerDate((destination() + "/" + nom).c_str(), date_installee);
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_;
};

// The mask 07777 drops the file type and keeps the permission bits. A file that cannot be examined
// gives 0, which no 0644 check accepts.
mode_t mode_de(const std::string& chemin) {
  struct stat s{};
  return ::stat(chemin.c_str(), &s) == 0 ? (s.st_mode & 07777) : 0;
}

TEST_F(Deplacement, the_confirmation_owner_decides_whether_an_existing_file_is_replaced) {
  constexpr int64_t kDate = 900000000, kAutre = 900003600;
  // Each answer opposes the expected outcome where no question is due: "Non" with no owner still
  // yields "recu", and "Oui" with equal dates still yields "ancien".
  struct Cas {
    const char* nom;
    int64_t proprietaire;
    int64_t date_recue;
    int32_t reponse;
    const char* attendu;
    std::size_t questions;
  } cas[] = {
      {"sans_proprietaire.tab", 0, kAutre, thelvane::coquille::kReponseNon, "recu", 0},
      {"meme_date.tab", 7, kDate, thelvane::coquille::kReponseOui, "ancien", 0},
      {"refuse.tab", 7, kAutre, thelvane::coquille::kReponseNon, "ancien", 1},
      {"accepte.tab", 7, kAutre, thelvane::coquille::kReponseOui, "recu", 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Cleared per case, so the checks after the loop see just the question of the last one,
    // accepte.tab.
    questions.clear();
    deux_versions(c.nom, c.date_recue, kDate);
    MAJ_DefinirConfirmation(c.proprietaire);
    reponse = c.reponse;
    EXPECT_EQ(MAJ_InstallerFichier(c.nom), kMAJCopie);
    EXPECT_EQ(lire_fichier(destination() + "/" + c.nom), c.attendu);
    EXPECT_EQ(questions.size(), c.questions);
    EXPECT_TRUE(existe(source() + "/" + c.nom));  // a copy keeps its source
  }
  EXPECT_EQ(Fichier_DateModification((destination() + "/accepte.tab").c_str()), kAutre);
  // Holds under a process mask that leaves these bits, such as 022; a mask of 077 would give 0600.
  EXPECT_EQ(mode_de(destination() + "/accepte.tab"), 0644u);
  // Stops the test here on a wrong count, because the next lines index the first question.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].substr(0, questions[0].find('|')),
            "Le fichier accepte.tab existe d\xE9j\xE0");
  EXPECT_NE(questions[0].find("|Remplacer la version 1.75.2 du "), std::string::npos);
  EXPECT_NE(questions[0].find("\npar la version 1.75.2 du "), std::string::npos);
}

TEST_F(Deplacement, a_move_removes_its_source_only_once_the_destination_is_whole) {
  ecrire_fichier(source() + "/a.par", "A");
  EXPECT_EQ(MAJ_DeplacerFichier("a.par"), kMAJCopie);
  EXPECT_EQ(lire_fichier(destination() + "/a.par"), "A");
  EXPECT_FALSE(existe(source() + "/a.par"));
  EXPECT_EQ(mode_de(destination() + "/a.par"), 0644u);

  EXPECT_EQ(MAJ_DeplacerFichier("absent.par"), kMAJSourceAbsente);
  ecrire_fichier(source() + "/b.par", "B");
  // This folder is never created, so the destination cannot be written and the source must survive
  // both calls.
  MAJ_DefinirRepDestination((dossier_ / "absent").c_str());
  EXPECT_EQ(MAJ_DeplacerFichier("b.par"), kMAJDestinationImpossible);
  EXPECT_EQ(MAJ_InstallerFichier("b.par"), kMAJDestinationImpossible);
  EXPECT_TRUE(existe(source() + "/b.par"));
  EXPECT_EQ(MAJ_SupprimerFichier("b.par"), 0);
  EXPECT_FALSE(existe(source() + "/b.par"));
}

TEST_F(Deplacement, a_name_that_is_not_bare_is_refused_by_every_operation) {
  // "../dehors.par" from the source folder reaches this real file, so the refusal comes from the
  // name and not from a missing file.
  ecrire_fichier(dossier_ / "dehors.par", "garde");
  thelvane::test::creer_dossiers(source() + "/sous");
  ecrire_fichier(source() + "/sous/x.par", "x");
  for (const char* nom : {"../dehors.par", "sous/x.par", "/etc/hostname", "..", ".", "", "a\\b"}) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(MAJ_InstallerFichier(nom), kMAJSourceAbsente);
    EXPECT_EQ(MAJ_DeplacerFichier(nom), kMAJSourceAbsente);
    EXPECT_EQ(MAJ_SupprimerFichier(nom), -1);
  }
  EXPECT_EQ(MAJ_InstallerFichier(nullptr), kMAJSourceAbsente);
  // "lien.par" is a bare name, so here it is the regular-file rule that refuses it.
  ASSERT_EQ(::symlink((dossier_ / "dehors.par").c_str(), (source() + "/lien.par").c_str()), 0);
  EXPECT_EQ(MAJ_InstallerFichier("lien.par"), kMAJSourceAbsente);
  EXPECT_EQ(MAJ_DeplacerFichier("lien.par"), kMAJSourceAbsente);
  EXPECT_FALSE(existe(destination() + "/lien.par"));
  EXPECT_TRUE(existe(dossier_ / "dehors.par"));
  EXPECT_TRUE(existe(source() + "/sous/x.par"));
  EXPECT_FALSE(existe(destination() + "/x.par"));
}

TEST_F(Deplacement, folders_are_kept_within_their_room) {
  // 2000 characters exceed the room of 1023, and the excess is cut.
  const std::string long_(2000, 'a');
  MAJ_DefinirRepSource(long_.c_str());
  EXPECT_EQ(std::string(MAJ_RepSource()).size(), 1023u);
  MAJ_DefinirRepDestination(nullptr);
  EXPECT_STREQ(MAJ_RepDestination(), "");
  MAJ_DefinirConfirmation(12);
  EXPECT_EQ(MAJ_Confirmation(), 12);
}

}  // namespace
