/*
 * Checks the interface-file append and the receipts journal against real files in a temporary
 * folder. The fixture points the application folder there and fixes the clock, so paths and
 * default dates are predictable. One test covers returned offsets, permissions and refused names,
 * the other runs a table of dates through the journal and compares whole files.
 */
#include "journal_recettes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::lire_fichier;

class JournalRecettes : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    // Profile state is reset before and after each test, so that a `Date_du_jour` set by one
    // cannot reach the next.
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  std::string interface(const char* nom) const { return dossier_ / nom; }

  thelvane::test::DossierTemporaire dossier_;
  // 2026-03-10 12:00 UTC.
  thelvane::test::HeureFixeUtc heure_{1773144000};
};

TEST_F(JournalRecettes, appends_to_an_interface_file_created_private) {
  EXPECT_EQ(AjouterFichierInterface("Notes.par", "abc", 3), 0);
  // The result is the offset where the new data starts: 3, just after "abc".
  EXPECT_EQ(AjouterFichierInterface("Notes.par", "de", 2), 3);
  EXPECT_EQ(lire_fichier(interface("Notes.par")), "abcde");
  EXPECT_EQ(fs::status(interface("Notes.par")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A name that would leave the interface directory opens nothing.
  EXPECT_EQ(AjouterFichierInterface("../Notes.par", "x", 1), -1);
  EXPECT_EQ(AjouterFichierInterface("", "x", 1), -1);
  // "../Notes.par" would have landed in the parent folder, so that is where its absence is
  // checked.
  EXPECT_FALSE(fs::exists(fs::path(dossier_.chemin()).parent_path() / "Notes.par"));
}

TEST_F(JournalRecettes, each_receipt_goes_to_the_journal_of_its_year) {
  struct Cas {
    const char* date;
    const char* d;
    const char* forcee;  // Date_du_jour of "Paramètres"
    const char* fichier;
    const char* ligne;
  };
  // The fixed clock makes today 10/03/26, which gives the expected line for an empty date and the
  // 2026 file for the year "./".
  const Cas cas[] = {
      {"15/01/24", nullptr, "", "Recettes_2024.par", "15/01/24,25.00,CB,Dupont\r\n"},
      {"15/01/24", "X", "", "Recettes_2024.par", "15/01/24,25.00,CB,Dupont,X\r\n"},
      {"", nullptr, "", "Recettes_2026.par", "10/03/26,25.00,CB,Dupont\r\n"},
      {"", nullptr, "02/02/25", "Recettes_2025.par", "02/02/25,25.00,CB,Dupont\r\n"},
      // A longer date is cut to 8 characters; a year that is not two digits names no file
      // of its own.
      {"31/12/23 10:00", nullptr, "", "Recettes_2023.par", "31/12/23,25.00,CB,Dupont\r\n"},
      {"01/01/./", nullptr, "", "Recettes_2026.par", "01/01/./,25.00,CB,Dupont\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.date) + " " + c.forcee);
    // A null value removes the key, so a date forced by one case does not last into the next.
    WritePrivateProfileString("Param\xE8tres", "Date_du_jour", c.forcee[0] ? c.forcee : nullptr,
                              Chemin_ProfilPrincipal());
    // Several cases share a journal, such as the first two in 2024, so the expected content is
    // what the file held before plus the new line.
    const std::string avant =
        fs::exists(interface(c.fichier)) ? lire_fichier(interface(c.fichier)) : "";
    JournaliserRecette(c.date, "25.00", "CB", "Dupont", c.d);
    EXPECT_EQ(lire_fichier(interface(c.fichier)), avant + c.ligne);
  }
}

}  // namespace
