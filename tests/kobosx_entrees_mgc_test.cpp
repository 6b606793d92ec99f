// End to end: the card management's entry points as a caller that opens kobosx by name finds
// them, and the copy of the card layer built into libpelv kept to itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chargement.h"
#include "support_test.h"

namespace {

constexpr const char* kEntreesMGC[] = {
    "MGC_Init",          "MGC_Terminer",          "MGC_ControlePresenceCarteOrbile",
    "MGC_ControlePresenceCarteCPS",               "MGC_ListeLecteurs",
    "MGC_InfosLecteur",  "MGC_LireDroitsOrbile",  "MGC_AuthentOffLineOrbile",
    "MGC_CalculerCryptogrammeOrbile",             "MGC_LireCPS",
    "MGC_SignatureCPS",  "MGC_LireCertificatCPS", "MGC_PresenterCodeCPS",
    "MGC_GenererDonneesAleatoireCPS",             "MGC_InfosCarte",
    "MGC_LireConfig",    "MGC_LibererRessource"};

constexpr uint16_t kNonInitialise = 0xA022;

TEST(EntreesMGC, kobosx_opened_by_name_gives_each_entry_point_and_libpelv_keeps_its_own) {
  std::string erreur;
  void* kobosx = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::test::dossier_sortie() + "/lib/kobosx.framework/kobosx", &erreur);
  ASSERT_NE(kobosx, nullptr) << erreur;
  void* pelv = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::test::dossier_sortie() + "/lib/libpelv.dylib", &erreur);
  ASSERT_NE(pelv, nullptr) << erreur;
  for (const char* nom : kEntreesMGC) {
    EXPECT_NE(thelvane::plateforme::symbole(kobosx, nom), nullptr) << nom;
    // libpelv carries the same code but exports only its own entry points.
    EXPECT_EQ(thelvane::plateforme::symbole(pelv, nom), nullptr) << nom;
  }

  // Found by name, they are the framework's own code: before the module starts, a release
  // answers that it is not started.
  const auto liberer = reinterpret_cast<uint16_t (*)(uint64_t)>(
      thelvane::plateforme::symbole(kobosx, "MGC_LibererRessource"));
  const auto terminer =
      reinterpret_cast<uint16_t (*)()>(thelvane::plateforme::symbole(kobosx, "MGC_Terminer"));
  ASSERT_NE(liberer, nullptr);
  ASSERT_NE(terminer, nullptr);
  EXPECT_EQ(liberer(1), kNonInitialise);
  terminer();
  EXPECT_EQ(liberer(1), kNonInitialise);
  thelvane::plateforme::fermer_bibliotheque(pelv);
  thelvane::plateforme::fermer_bibliotheque(kobosx);
}

}  // namespace
