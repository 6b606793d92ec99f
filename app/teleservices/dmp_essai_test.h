#pragma once
// What the shared-record client's tests share: the patient dialogs' test folder (also the tables
// and interface folder), the report window, the exchange and viewer doubles put in place and
// taken back, the record's tables written in the folder.
#include <string>

#include "dialogue_patient_essai_test.h"
#include "fenetres_texte.h"
#include "fenetres_texte_essai_test.h"
#include "requete_dmp.h"
#include "support_test.h"

namespace thelvane::test {

class EssaiDMP : public EssaiDialoguePatient {
 protected:
  static constexpr int64_t kFenetre = 79;

  explicit EssaiDMP(ServicesDMP services) : services_(services) {}
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    avant_ = DMP_DefinirServices(services_);
    Fen_Ouvrir(kFenetre);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    DMP_LibererResultat(kFenetre);
    DMP_DefinirServices(avant_);
    EssaiDialoguePatient::TearDown();
  }
  void table(const std::string& nom, const std::string& lignes) {
    ecrire_fichier(dossier_ / (nom + ".tab"),
                   nom + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  // The report window's text.
  std::string fenetre() { return lignes_fenetre(kFenetre); }

  ServicesDMP services_;
  ServicesDMP avant_{};
};

}  // namespace thelvane::test
