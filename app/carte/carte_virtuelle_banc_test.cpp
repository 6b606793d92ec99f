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
#include <filesystem>
#include <string>

#include "assertions_cps.h"
#include "banc_pcscd.h"
#include "carte_virtuelle_essai_test.h"

namespace {

using namespace thelvane::test::banc;

// The serial number of the simulated card (scot300.modele) ends so.
constexpr const char* kFinSerie = "9563";

class BancCarteVirtuelle : public essai_carte_virtuelle::EssaiCarteVirtuelle {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 17u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/scot300.modele")) << banc_.erreur();
    thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks");
    std::filesystem::create_directory_symlink(PCSC_SHIM, racine_ / "System/Library/Frameworks/PCSC.framework");
    // The library as the build lays it out beside the bundle.
    charger(std::string(BANC_SORTIES) + "/libpelv.dylib");
    if (HasFatalFailure()) return;
    WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", NOM_LECTEUR, Chemin_ProfilPrincipal());
    // A card just put in the virtual reader may answer mute for a moment after its power-on.
    attendre([] { return ControlerPresenceCarteOrbile() == 1; }, std::chrono::seconds(5));
  }
  void TearDown() override {
    // The library stays mapped for the process: ended here, so that the next case starts it anew.
    if (Handle_PELV() != nullptr)
      reinterpret_cast<uint16_t (*)()>(thelvane::plateforme::symbole(Handle_PELV(), "PELV_Terminer"))();
    EssaiCarteVirtuelle::TearDown();
    banc_.arreter();
  }

  thelvane::test::RacineTemporaire racine_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancCarteVirtuelle, the_serial_number_check_reads_the_card_in_the_reader) {
  struct Cas {
    const char* stockee;  // Numéro_série, null for none
    bool virtuelle;       // card-system test mode with a virtual card named
    int32_t attendu;
  };
  const Cas cas[] = {
      {kFinSerie, false, 1},  // the last four characters of the card's serial number
      {"000012349563", false, 1},  // as the patient's data keep it: twelve characters
      {"000012340000", false, 0},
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
