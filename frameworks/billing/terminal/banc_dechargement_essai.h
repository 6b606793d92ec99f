#pragma once
// The unloads' rig (signature/banc_cps.h): the CPS card (tools/cardsim) on coupler 1 of the
// reader terminal LECT1 of the reader-access manager's stand-in, its patient-card resource VIT0
// on coupler 2 of the same channel, the PKCS#11 module stand-in over the test token, and the
// portable-terminal simulator (tools/terminalsim) answering the terminal's messages of LECT1
// with the scenario a test starts. The framework starts on a whole installation of the test
// norm; the terminal's journal, the card's commands and the manager's call journal are read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banc_cps.h"
#include "banc_lecteur.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "essai_kob.h"
#include "initialisation_kob.h"
#include "services_attendus.h"

namespace kob::essai_dechargement {

using kob::essai_terminal::Octets;
inline constexpr const char* CPS = "LECT1";
inline constexpr const char* LECTEUR = "VIT0";
inline constexpr const char* CODE = "1234";
inline constexpr const char* NUMFACT = "234500001";

class BancDechargement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const ::testing::AssertionResult monte = banc_.monter();
    if (!monte) GTEST_SKIP() << monte.message();
    thelvane::test::ecrire_fichier(
        racine() / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    installation_ = std::make_unique<kob::test::InstallationKob>(maison_.chemin());
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  void TearDown() override {
    kob::etat_kob().bSerieEnCours = 0;
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    kob::activer_trace(false);
    KOB_getStatuslibrairieExtern();
    simulateur_.arreter();
    banc_.demonter();
  }
  // The terminal simulator with the scenario of fixtures/terminaux_simules.
  bool demarrer(const char* scenario) {
    return simulateur_.demarrer(racine() / "Library/Application Support/trelm/LECT1.terminal", scenario,
                                maison_ / "terminal.journal");
  }
  const thelvane::test::RacineTemporaire& racine() { return banc_.trelm().racine(); }
  int appels(const std::string& debut) {
    return kob::essai_terminal::appels_gestionnaire(racine() / "Library/Application Support/trelm", debut);
  }

  kob::test::Lie lie_;
  kob::test::BancCPS banc_;
  thelvane::test::DossierTemporaire maison_;
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
  std::unique_ptr<kob::test::InstallationKob> installation_;
};

}  // namespace kob::essai_dechargement
