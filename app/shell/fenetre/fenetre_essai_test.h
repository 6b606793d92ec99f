#pragma once
// Test support of the main window: an application folder of its own with its main profile, the
// window's zone table rebuilt from it, and the pending command and mode cleared.
#include <gtest/gtest.h>

#include <string>

#include "boucle.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "fenetre_principale.h"
#include "panneaux.h"
#include "profils.h"
#include "support_test.h"

class FenetreEssai : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Panneaux_Reinitialiser();
    FenetrePrincipale_ReinitialiserPourTests();
    CommandeEnAttente = 0;
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
  }
  void TearDown() override {
    FenetrePrincipale_ReinitialiserPourTests();
    Panneaux_Reinitialiser();
    CommandeEnAttente = 0;
    Mode_KOB = 0;
    Ini_ReinitialiserPourTests();
  }

  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string chemin(const std::string& nom) const { return dossier_ / nom; }

  thelvane::test::DossierTemporaire dossier_;
};
