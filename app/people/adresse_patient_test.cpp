/*
 * Runs the patient address dialog without a screen and checks what it leaves in the main profile.
 * Each call queues an answer under the expected title, so the title is tested along with the
 * return value and the stored address.
 */
#include "adresse_patient.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using essai_dialogue::sur_travailleur;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

const std::string kBeneficiaire = "Bénéficiaire"_w1252.c_str();

// Gives each test its own application folder and headless shell, and puts the former shell back
// afterwards.
class AdressePatient : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  }
  void TearDown() override {
    // The zone points into a buffer local to the test, so it is reset before another test could
    // read it.
    ZoneCartePatient = ZoneGroupes{};
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  std::string adresse() {
    char t[128];
    // The default "-" tells a deleted key from one stored empty.
    GetPrivateProfileString(kBeneficiaire.c_str(), "Adresse", "-", t, sizeof t,
                            Chemin_ProfilPrincipal());
    return t;
  }
  int32_t dialogue(const std::string& reponse) {
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponse))
      coquille_.ajouter_reponse_dialogue(titre, r);
    return sur_travailleur(coquille_, [] { return Beneficiaire_DefinirAdresse(0); });
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(AdressePatient, the_address_is_written_cleared_or_kept_on_cancel) {
  // Without a card the dialog has its own title.
  EXPECT_EQ(dialogue("Définir une adresse patient|500=3 PLACE DU MARCHE|OK\n"), 1);
  EXPECT_EQ(adresse(), "3 PLACE DU MARCHE");
  // With a card, the selected beneficiary names the dialog.
  Octets carte = depuis_texte("5|MARTIN||PAUL|12 RUE DES LILAS|19750601|1|0\n");
  // Fields 1 and 3 of group 5 give the title "MARTIN PAUL".
  ZoneCartePatient = ZoneGroupes{carte.data(), carte.size(), carte.size(), 0};
  EXPECT_EQ(dialogue("Patient MARTIN PAUL|500=1 RUE NEUVE|Annuler\n"), 0);
  EXPECT_EQ(adresse(), "3 PLACE DU MARCHE");
  // An empty answer deletes the key, hence "-" below.
  EXPECT_EQ(dialogue("Patient MARTIN PAUL|500=|OK\n"), 1);
  EXPECT_EQ(adresse(), "-");
}

}  // namespace
