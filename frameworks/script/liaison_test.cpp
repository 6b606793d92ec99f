/*
 * Checks how the script host binds its two sibling libraries: which status comes out, what the
 * shared binding state then holds, and that a first failure is kept. The tests of the class build
 * a temporary folder of links or name one directly, hand it over with fixer_dossier, ask for the
 * status and then look at the slots and handles through ms::etat_liaison(). The last test goes
 * below that state and calls SMS_openLibrary and SMS_closeLibrary with a table and handle of its
 * own.
 */
#include "liaison.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "statuts_script.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;

std::string bibliotheques() { return thelvane::test::dossier_sortie() + "/lib"; }

// One leftover function pointer or library handle is enough to make this false, so a half-undone
// binding shows.
bool tous_vides(const ms::EtatLiaison& e) {
  for (const auto& t : e.tableauDeFonctionSMS_SMC)
    if (t.pvFonction != nullptr) return false;
  for (const auto& t : e.tableauDeFonctionSMS_SJS)
    if (t.pvFonction != nullptr) return false;
  return e.hSMS_SMC == nullptr && e.hSMS_SJS == nullptr;
}

// Looks at the function slots only; unlike tous_vides it says nothing about the two handles.
bool tous_lies(const ms::EtatLiaison& e) {
  for (const auto& t : e.tableauDeFonctionSMS_SMC)
    if (t.pvFonction == nullptr) return false;
  for (const auto& t : e.tableauDeFonctionSMS_SJS)
    if (t.pvFonction == nullptr) return false;
  return true;
}

// TearDown runs before the members are destroyed, so the folder setting is replaced while dossier_
// still exists.
class Liaison : public ::testing::Test {
 protected:
  void TearDown() override { ms::essai::fixer_dossier(""); }

  // A frameworks folder holding links to the named siblings only.
  void avec(std::initializer_list<const char*> presents) {
    for (const char* nom : presents)
      fs::create_directory_symlink(bibliotheques() + "/" + nom + ".framework",
                                   dossier_ / (std::string(nom) + ".framework"));
    // Set after the links are made, so the folder is complete by the time the binding code can
    // look at it.
    ms::essai::fixer_dossier(dossier_.chemin());
  }

  DossierTemporaire dossier_;
};

TEST_F(Liaison, binds_the_75_names_of_both_siblings_in_order) {
  avec({"kobcommonosx", "kobjsosx"});
  // Taken by reference before the binding: the same e shows the bound state and, further down, the
  // emptied one.
  const auto& e = ms::etat_liaison();
  // No load call comes first: asking for the status has to be enough to get the libraries bound.
  ASSERT_EQ(SMS_getStatuslibrairieExtern(), 0);
  EXPECT_TRUE(e.SMS_librairieCharger);
  EXPECT_TRUE(tous_lies(e));
  // The end entries pin the order of the tables, whose slots are reached by index
  // (I_MC_TraceEcrire, for one).
  EXPECT_STREQ(e.tableauDeFonctionSMS_SMC[0].szNomFonction, "MC_Liberer");
  EXPECT_STREQ(e.tableauDeFonctionSMS_SMC[ms::NOMBRE_NOMS_COMMUN - 1].szNomFonction,
               "MC_usEcrireVersionComposant");
  EXPECT_STREQ(e.tableauDeFonctionSMS_SJS[ms::NOMBRE_NOMS_MOTEUR - 1].szNomFonction,
               "JS_NewStringCopyN");
  // 35 + 40 gives the 75 names of the test's title.
  EXPECT_EQ(ms::NOMBRE_NOMS_COMMUN, 35);
  EXPECT_EQ(ms::NOMBRE_NOMS_MOTEUR, 40);
  SMS_deChargementDesLibrairiesExtern();
  EXPECT_TRUE(tous_vides(e));
  EXPECT_FALSE(e.SMS_librairieCharger);
}

TEST_F(Liaison, a_missing_sibling_is_a_final_status_and_leaves_every_slot_empty) {
  struct Cas {
    std::initializer_list<const char*> presents;
    uint16_t attendu;
  };
  // With both siblings absent the common library's status is the one reported, as the third case
  // expects.
  for (const Cas& c : {Cas{{"kobcommonosx"}, ms::MS_ERR_LIAISON_MOTEUR},
                       Cas{{"kobjsosx"}, ms::MS_ERR_LIAISON_COMMUN},
                       Cas{{}, ms::MS_ERR_LIAISON_COMMUN}}) {
    SCOPED_TRACE(c.attendu);
    // A new folder for each case, so the links of one case cannot satisfy the next.
    DossierTemporaire propre;
    for (const char* nom : c.presents)
      fs::create_directory_symlink(bibliotheques() + "/" + nom + ".framework",
                                   propre / (std::string(nom) + ".framework"));
    ms::essai::fixer_dossier(propre.chemin());
    EXPECT_EQ(SMS_getStatuslibrairieExtern(), c.attendu);
    EXPECT_TRUE(tous_vides(ms::etat_liaison()));
    // The sibling arriving later changes nothing: no new attempt.
    if (c.attendu == ms::MS_ERR_LIAISON_MOTEUR)
      fs::create_directory_symlink(bibliotheques() + "/kobjsosx.framework",
                                   propre / "kobjsosx.framework");
    // The explicit load gives the kept status too: in the first case kobjsosx has just appeared
    // and the answer is still 0xF6F7.
    EXPECT_EQ(SMS_chargementDesLibrairiesExterne(), c.attendu);
    EXPECT_EQ(SMS_getStatuslibrairieExtern(), c.attendu);
    EXPECT_TRUE(tous_vides(ms::etat_liaison()));
  }
}

// The siblings are loaded from the frameworks' folder only, never relative to the current
// directory or from the root when the folder is unknown.
TEST_F(Liaison, an_empty_or_relative_folder_is_refused) {
  for (const char* dossier : {"", "lib", "./lib"}) {
    SCOPED_TRACE(dossier);
    ms::essai::fixer_dossier(dossier);
    // A refused folder has no status of its own; it reads as the common library missing.
    EXPECT_EQ(SMS_getStatuslibrairieExtern(), ms::MS_ERR_LIAISON_COMMUN);
    EXPECT_TRUE(tous_vides(ms::etat_liaison()));
  }
}

TEST_F(Liaison, the_loader_clears_every_slot_when_a_name_is_missing) {
  // The absent name sits between two real ones, so a slot filled before the failure has to be
  // emptied again.
  TPointeurDeFonction table[] = {{"JS_Init", nullptr}, {"JS_Absente", nullptr}, {"JS_Finish", nullptr}};
  // A non-null start value proves that the loader itself resets the handle on failure.
  void* h = reinterpret_cast<void*>(1);
  EXPECT_EQ(SMS_openLibrary(bibliotheques().c_str(), "kobjsosx.framework/kobjsosx", &h, table, 3),
            ms::MS_ERR_BIBLIOTHEQUE);
  EXPECT_EQ(h, nullptr);
  for (const auto& t : table) EXPECT_EQ(t.pvFonction, nullptr);

  // A count of 1 stops at JS_Init, so the same table now binds in spite of the absent second name.
  ASSERT_EQ(SMS_openLibrary(bibliotheques().c_str(), "kobjsosx.framework/kobjsosx", &h, table, 1), 0);
  EXPECT_NE(h, nullptr);
  EXPECT_NE(table[0].pvFonction, nullptr);
  EXPECT_EQ(SMS_closeLibrary(&h, table, 1), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(table[0].pvFonction, nullptr);

  // 1 + 250 characters here and the 9 of "abcdefghi" make 260, before any separator.
  const std::string long_dossier = "/" + std::string(250, 'd');
  struct Cas {
    const char* quoi;
    const char* dossier;
    const char* chemin;
    void** handle;
    TPointeurDeFonction* table;
  } cas[] = {
      {"null folder", nullptr, "x", &h, table},
      {"null handle", "/tmp", "x", nullptr, table},
      {"null table", "/tmp", "x", &h, nullptr},
      {"relative folder", "tmp", "x", &h, table},
      {"260 characters", long_dossier.c_str(), "abcdefghi", &h, table},
      {"no such library", "/tmp", "absente.framework/absente", &h, table},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    // With a count of 0 no name can be missing, so the refusal has to come from the arguments or
    // from opening the library.
    EXPECT_EQ(SMS_openLibrary(c.dossier, c.chemin, c.handle, c.table, 0), ms::MS_ERR_BIBLIOTHEQUE);
  }
}

}  // namespace
