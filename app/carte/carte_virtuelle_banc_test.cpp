// The patient card's administrative data check with the card-signature library the build lays
// out (out/libpelv.dylib), on the reader rig: pcsc-lite's daemon with vpcd's virtual reader, the
// card simulator holding a first-generation patient card, and the platform's PC/SC shim as the
// system's framework under a temporary root. The stored serial number must end the card's,
// unless the card-system test mode plays a virtual card; a card taken out passes nothing. Only one
// pcscd runs on a machine: these cases share the lock "pcscd" and are skipped, saying why, where
// the daemon cannot run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "assertions_cps.h"
#include "banc_pcscd.h"
#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "ressources.h"
#include "services_pont.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using namespace thelvane::test::banc;

// The serial number of the simulated card (scot300.modele) ends so.
constexpr const char* kFinSerie = "9563";

class BancCarteVirtuelle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 17u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/scot300.modele")) << banc_.erreur();
    thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks");
    std::filesystem::create_directory_symlink(PCSC_SHIM, racine_ / "System/Library/Frameworks/PCSC.framework");

    // The application folder holding the library as the build lays it out beside the bundle.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    std::filesystem::create_symlink(std::string(BANC_SORTIES) + "/libpelv.dylib", dossier_ / "libpelv.dylib");
    ServicesPont s;
    s.charger_cryptolib = []() -> uint32_t { return 0; };
    avant_ = Pont_DefinirServices(s);
    ASSERT_EQ(Charger_PELV(), 1) << "target libpelv";
    WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", NOM_LECTEUR, Chemin_ProfilPrincipal());
    // A card just put in the virtual reader may answer mute for a moment after its power-on.
    attendre([] { return ControlerPresenceCarteOrbile() == 1; }, std::chrono::seconds(5));

    // The card-system configuration with a virtual card named.
    thelvane::test::creer_dossiers(dossier_ / "conf");
    std::strcpy(Configuration_Api(), dossier_.chemin().c_str());
    std::strcpy(Configuration_ApiConf(), (dossier_ / "conf").c_str());
    thelvane::test::ecrire_fichier(dossier_ / "conf/korum.ini",
                                   "[Testkob]\r\nNumerofichierorbile=1\r\nNomfichierorbile1=c.bin\r\n");
  }
  void TearDown() override {
    // The library stays mapped for the process: ended here, so that the next case starts it anew.
    if (Handle_PELV() != nullptr)
      reinterpret_cast<uint16_t (*)()>(thelvane::plateforme::symbole(Handle_PELV(), "PELV_Terminer"))();
    Pont_DefinirServices(avant_);
    ChargementFrameworks_ReinitialiserPourTests();
    Configuration_ReinitialiserPourTests();
    Ressource_DefinirIdentifiantPourTests(nullptr);
    Ini_ReinitialiserPourTests();
    banc_.arreter();
  }
  static void serie_stockee(const char* serie) {
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(),
                              serie, Chemin_ProfilPrincipal());
  }
  static void mode_test(bool oui) {
    Ressource_DefinirIdentifiantPourTests(oui ? "TEST-1" : nullptr);
    WritePrivateProfileString("Terminal", "Debug", oui ? "O" : nullptr, Chemin_ProfilPrincipal());
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
  ServicesPont avant_;
};

TEST_F(BancCarteVirtuelle, the_serial_number_check_reads_the_card_in_the_reader) {
  struct Cas {
    const char* stockee;  // Numéro_série, null for none
    bool virtuelle;       // card-system test mode with a virtual card named
    int32_t attendu;
  };
  const Cas cas[] = {
      {kFinSerie, false, 1},  // the last four characters of the card's serial number
      {"0000", false, 0},
      {"0000", true, 1},      // a virtual card has no serial number to compare
      {nullptr, true, 0},     // nothing stored: nothing to match
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.stockee ? c.stockee : "-") + (c.virtuelle ? " virtuelle" : ""));
    serie_stockee(c.stockee);
    mode_test(c.virtuelle);
    EXPECT_EQ(ControlerCarteOrbileMedicoAdm(), c.attendu);
  }

  // The card taken out: no card, nothing passes, not even a virtual one.
  ::kill(banc_.cardsim(), SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  serie_stockee(kFinSerie);
  for (const bool virtuelle : {false, true}) {
    mode_test(virtuelle);
    EXPECT_EQ(ControlerCarteOrbileMedicoAdm(), 0) << (virtuelle ? "virtuelle" : "");
  }
}

}  // namespace
