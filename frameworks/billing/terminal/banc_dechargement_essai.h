#pragma once
// The unloads' rig (signature/banc_cps.h): the CPS card (tools/cardsim) on coupler 1 of the
// reader terminal LECT1 of the reader-access manager's stand-in, its patient-card resource VIT0
// on coupler 2 of the same channel, the PKCS#11 module stand-in over the test token, and the
// portable-terminal simulator (tools/terminalsim) answering the terminal's messages of LECT1
// with the scenario a test starts. The framework starts on a whole installation of the test
// norm; the terminal's journal, the card's commands and the manager's call journal are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "allocation_kob.h"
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

// The output arguments of an unload (room for two blocks), freed with the object.
struct Sortie {
  int16_t nb = 2;
  uint8_t* blocs[2] = {};
  uint64_t tailles[2] = {};
  Sortie() = default;
  Sortie(const Sortie&) = delete;
  Sortie& operator=(const Sortie&) = delete;
  ~Sortie() {
    for (uint8_t* b : blocs) KOB_LibererZoneMem(b);
  }
};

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
  // The unload's messages as the terminal received them (those of the configuration reading left
  // out), each to its sixth byte: the header and the kind of request or record.
  std::vector<Octets> messages_dechargement() const {
    std::vector<Octets> r;
    for (const Octets& m : simulateur_.messages())
      if (m.size() >= 4 && m[0] == 0x01 && m[1] == 0x04)
        r.emplace_back(m.begin(), m.begin() + std::min<std::size_t>(m.size(), 6));
    return r;
  }
  // A text of the test norm changed in a copy of it.
  using Modification = std::pair<const char*, std::function<void(std::string&)>>;
  // The framework started again over the test norm with these changes: the copy built by the
  // norm's builder (tools/tablekob), its tablebin.kob and tablebin.smc put in the installation;
  // the terminal's configuration to be read again by fleet tracking.
  void relancer_avec_norme(const std::vector<Modification>& modifications) {
    using thelvane::test::entre_apostrophes;
    KOB_TermLIB();
    const std::string source = maison_ / "norme", sortie = maison_ / "norme_sortie";
    std::string journal;
    ASSERT_EQ(thelvane::test::executer_commande("cp -r " +
                                                    entre_apostrophes(thelvane::test::dossier_sources() +
                                                                      "/fixtures/norme") +
                                                    " " + entre_apostrophes(source),
                                                &journal),
              0)
        << journal;
    for (const auto& [fichier, modifier] : modifications) {
      std::string texte = thelvane::test::lire_fichier(source + "/" + fichier);
      modifier(texte);
      thelvane::test::ecrire_fichier(source + "/" + fichier, texte);
    }
    thelvane::test::creer_dossiers(sortie);
    ASSERT_EQ(thelvane::test::executer_commande(
                  entre_apostrophes(TABLEKOB) + " " + entre_apostrophes(source) + " " + entre_apostrophes(sortie),
                  &journal),
              0)
        << journal;
    for (const char* nom : {"tablebin.kob", "tablebin.smc"})
      thelvane::test::ecrire_fichier(maison_ / "tables" + "/" + nom, thelvane::test::lire_fichier(sortie + "/" + nom));
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
    relire_lecteur();
  }
  // Fleet tracking keeps the readers it read for the process and leaves out of an article a
  // reader whose configuration it already knew: the terminal's configuration is to be read again,
  // so that an earlier unload leaves the next one's article as it would be alone.
  static void relire_lecteur() { kob::usSPUpdateEtatConfigLecteur(CPS, "1"); }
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
