#include "jour_de_travail.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::runtime::DateDuJourIllisible;
using thelvane::runtime::jour_de_travail;

namespace {

class JourDeTravail : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier_.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  // The main profile with `date_du_jour` (null: no key).
  void date_du_jour(const char* date) {
    Ini_ReinitialiserPourTests();
    std::string texte = "[Autre]\r\nDate_du_jour=01/01/01\r\n";
    if (date != nullptr)
      texte += std::string("[") + "Paramètres"_w1252.c_str() + "]\r\nDate_du_jour=" + date + "\r\n";
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
  }

  thelvane::test::DossierTemporaire dossier_;
  // 2024-03-05 10:00:00 UTC: today is 20240305.
  thelvane::test::HorlogeFixeUtc horloge_{timeval{1709632800, 0}};
};

// The key of "Paramètres" only, in either form; a text that is not a day gives no day to the
// dialogs and today to the file names, never its own bytes.
TEST_F(JourDeTravail, the_working_day_is_the_profile_date_in_either_form_else_today) {
  struct Cas {
    const char* date_du_jour;  // null: absent
    const char* sans_jour;     // under aucun_jour
    const char* aujourdhui;    // under aujourdhui
  };
  const Cas cas[] = {
      {nullptr, "20240305", "20240305"},
      {"05/01/49", "20490105", "20490105"},
      {"31/12/50", "19501231", "19501231"},
      {"01/02/2049", "20490201", "20490201"},
      {"29/02/1996", "19960229", "19960229"},
      {"hier", "", "20240305"},
      {"5/1/49", "", "20240305"},
      {"05-01-49", "", "20240305"},
      {"ab/cd/ef", "", "20240305"},
      {" 5/01/49", "", "20240305"},
      {"05/01/49 ", "", "20240305"},
      {"05/01/491", "", "20240305"},
      {"05/01/49/05/01/49/05/01/49/05/01/2049", "", "20240305"},
  };
  for (const Cas& c : cas) {
    date_du_jour(c.date_du_jour);
    const char* nom = c.date_du_jour != nullptr ? c.date_du_jour : "(absent)";
    EXPECT_EQ(jour_de_travail(DateDuJourIllisible::aucun_jour), c.sans_jour) << nom;
    EXPECT_EQ(jour_de_travail(DateDuJourIllisible::aujourdhui), c.aujourdhui) << nom;
  }
}

}  // namespace
