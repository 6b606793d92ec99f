#pragma once
// What the tests of the beneficiary dialogs share: a private application folder that is also
// the tables folder, the working date 15/06/26, and the headless shell answering the dialogs
// from scripted answers (one line each: "<title>|<control>=<value>|...|<button>").
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "tables_tab.h"

namespace thelvane::test {

class EssaiDialoguePatient : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26",
                              Chemin_ProfilPrincipal());
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    avant_ = coquille::installer(&coquille_);
  }
  void TearDown() override {
    coquille::installer(avant_);
    Dlg_Effacer();
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  // Queues the scripted answers (UTF-8 lines), then runs `dialogue` on a worker thread.
  template <typename F>
  int32_t repondre(const std::string& reponses, F dialogue) {
    for (auto& [titre, r] : coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(titre, r);
    return essai_dialogue::sur_travailleur(coquille_, dialogue);
  }

  DossierTemporaire dossier_;
  coquille::CoquilleSansEcran coquille_;
  coquille::Coquille* avant_ = nullptr;
};

}  // namespace thelvane::test
