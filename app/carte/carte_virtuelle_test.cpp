// The patient card's administrative data check when no card is present, over the test double of
// libpelv (tests/frameworks/pelv_essai) at the application folder's libpelv.dylib answering the
// presence status 0x8001, which no card on the reader rig gives. Whatever is stored and whatever
// the test mode, nothing passes. The checks with a card, over the real library, are in
// carte_virtuelle_banc_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "assertions_cps.h"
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

namespace {

using namespace thelvane::cp1252;

class CarteVirtuelle : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    const std::string binaire =
        thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/Versions/A/pelv_essai";
    std::filesystem::create_symlink(binaire, dossier_ / "libpelv.dylib");
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(handle_, nullptr);
    presence_ = reinterpret_cast<void (*)(uint16_t, const char*, uint8_t)>(
        thelvane::plateforme::symbole(handle_, "PelvEssai_DefinirPresence"));
    presence_(0, "1234567890", 0);
    ServicesPont s;
    s.charger_cryptolib = []() -> uint32_t { return 0; };
    avant_ = Pont_DefinirServices(s);
    ASSERT_EQ(Charger_PELV(), 1);
    // The card-system configuration with a virtual card named.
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
    thelvane::plateforme::fermer_bibliotheque(handle_);
    Ini_ReinitialiserPourTests();
  }
  static void serie_stockee(const char* serie) {
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(),
                              serie, Chemin_ProfilPrincipal());
  }
  static void mode_test(bool oui) {
    Ressource_DefinirIdentifiantPourTests(oui ? "TEST-1" : nullptr);
    WritePrivateProfileString("Terminal", "Debug", oui ? "O" : nullptr, Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
  void* handle_ = nullptr;
  void (*presence_)(uint16_t, const char*, uint8_t) = nullptr;
  ServicesPont avant_;
};

TEST_F(CarteVirtuelle, without_a_card_present_nothing_passes_the_serial_number_check) {
  struct Cas {
    const char* stockee;  // Numéro_série
    bool virtuelle;       // card-system test mode with a virtual card named
  };
  for (const Cas& c : {Cas{"7890", false}, Cas{"7890", true}}) {
    SCOPED_TRACE(c.virtuelle ? "virtuelle" : "carte");
    presence_(0x8001, "1234567890", 0);
    serie_stockee(c.stockee);
    mode_test(c.virtuelle);
    EXPECT_EQ(ControlerCarteOrbileMedicoAdm(), 0);
  }
}

}  // namespace
