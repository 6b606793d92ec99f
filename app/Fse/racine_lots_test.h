#pragma once
// Test support of the state, index and link tests: an application folder holding the invoice,
// lot and B2 folders FSE, Lots and B2 (the working directories' defaults), the profile engine,
// memory files, text windows and history cache set back between tests, message boxes and error
// reports captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers_factures_test.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

namespace thelvane::test {

struct BoiteVue {
  std::string texte, titre;
  int32_t drapeaux;
};

inline std::vector<BoiteVue>& boites_vues() {
  static std::vector<BoiteVue> b;
  return b;
}

struct RacineLots : ::testing::Test {
  DossierTemporaire racine;
  ServicesPont avant{};

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(racine.chemin().c_str());
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Cache_Activer(1);
    boites_vues().clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      boites_vues().push_back({texte, titre, drapeaux});
      return int32_t{1};
    };
    avant = Pont_DefinirServices(s);
    for (const char* d : {"FSE", "Lots", "B2"}) creer_dossiers(racine / d);
  }
  void TearDown() override {
    Pont_DefinirServices(avant);
    Cache_DefinirEcrivains({});
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }

  std::string fse() const { return racine / "FSE"; }
  std::string lots() const { return racine / "Lots"; }
  std::string b2() const { return racine / "B2"; }
  std::string hif(const std::string& id) const { return fse() + "/File" + id + ".hif"; }
  std::string hil(const std::string& lot) const { return lots() + "/File0" + lot + ".hil"; }

  // The generated folders of one state of each item (fixtures/dossiers_factures/etats.txt).
  void installer_etats() { installer_dossiers_factures("etats", racine.chemin()); }
  void construire(const std::string& source) { construire_dossiers(source, racine.chemin()); }

  // A key as the disk has it now (the engine's copy dropped first).
  std::string cle(const std::string& fichier, const std::string& section, const char* nom) {
    Ini_ReinitialiserPourTests();
    return Ini_LireCle(section.c_str(), nom, "", fichier.c_str(), 10000);
  }
  void parametre(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionParametres(), cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  bool existe(const std::string& chemin) const { return thelvane::test::existe(chemin); }
};

}  // namespace thelvane::test
