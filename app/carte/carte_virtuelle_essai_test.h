#pragma once
// What the tests of the patient card's administrative data check share: an application folder
// whose libpelv.dylib is a link to the library a test gives, loaded by the application's loader
// (the CPS cryptography's loading that follows answered), the card-system configuration naming a
// virtual card, and the two settings the check reads: the stored serial number and the
// card-system test mode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "ressources.h"
#include "services_pont.h"
#include "support_test.h"

namespace essai_carte_virtuelle {

class EssaiCarteVirtuelle : public ::testing::Test {
 protected:
  void charger(const std::string& bibliotheque) {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    std::filesystem::create_symlink(bibliotheque, dossier_ / "libpelv.dylib");
    ServicesPont s;
    s.charger_cryptolib = []() -> uint32_t { return 0; };
    avant_ = Pont_DefinirServices(s);
    ASSERT_EQ(Charger_PELV(), 1) << bibliotheque;
    thelvane::test::creer_dossiers(dossier_ / "conf");
    std::strcpy(Configuration_Api(), dossier_.chemin().c_str());
    std::strcpy(Configuration_ApiConf(), (dossier_ / "conf").c_str());
    thelvane::test::ecrire_fichier(dossier_ / "conf/korum.ini",
                                   "[Testkob]\r\nNumerofichierorbile=1\r\nNomfichierorbile1=c.bin\r\n");
  }
  void TearDown() override {
    Pont_DefinirServices(avant_);
    ChargementFrameworks_ReinitialiserPourTests();
    Configuration_ReinitialiserPourTests();
    Ressource_DefinirIdentifiantPourTests(nullptr);
    Ini_ReinitialiserPourTests();
  }
  static void serie_stockee(const char* serie) {
    using namespace thelvane::cp1252;
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(),
                              serie, Chemin_ProfilPrincipal());
  }
  static void mode_test(bool oui) {
    Ressource_DefinirIdentifiantPourTests(oui ? "TEST-1" : nullptr);
    WritePrivateProfileString("Terminal", "Debug", oui ? "O" : nullptr, Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_;
};

}  // namespace essai_carte_virtuelle
