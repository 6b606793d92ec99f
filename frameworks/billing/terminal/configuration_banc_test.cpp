// A reader terminal's configuration read for fleet tracking against the portable-terminal
// simulator (tools/terminalsim, scenario fixtures/terminaux_simules/configuration.txt) in a reader
// terminal of our reader-access manager (platform/trelm) under a temporary root, the test norm's
// tables loaded. The simulator's journal tells each configuration (function 13) and state
// (function 43) request the terminal received.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cadre_operation.h"
#include "chargement.h"
#include "chargeur_tables.h"
#include "configuration_torval.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "banc_terminal_essai.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "support_test.h"

namespace {


uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

class ConfigurationBanc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    dossier_trelm_ = kob::essai_terminal::installer_trelm(racine_, TRELM_DOSSIER);
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    kob::etat_kob().usEtatTRELM = 0;
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    carte::etat_mgc().tempoExcluOT = 1;
    carte::etat_mgc().repetitionExcluOT = 0;
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    kob::etat_initialisation().usEtatInitialisation = 0;
    demarrer();
  }
  void TearDown() override {
    simulateur_.arreter();
    kob::usSPLibererConfig();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
    kob::etat_kob() = {};
  }

  void demarrer() {
    ASSERT_TRUE(simulateur_.demarrer(dossier_trelm_ + "/TLA1.terminal", "configuration.txt",
                                     racine_ / "terminal.journal"))
        << "the simulator listens";
  }
  // How many requests of the function the terminal received.
  int demandes(uint8_t fonction) const {
    const std::string j = simulateur_.journal();
    char entete[32];
    std::snprintf(entete, sizeof entete, "> 01 02 03 %02X", fonction);
    int n = 0;
    for (std::size_t p = j.find(entete); p != std::string::npos; p = j.find(entete, p + 1)) ++n;
    return n;
  }
  static std::vector<std::pair<std::string, std::string>> composants(const char* nom) {
    std::vector<std::pair<std::string, std::string>> v;
    for (kob::ListeElement* e = kob::lecteurs_suivi_parc().listeInfoLecteur; e != nullptr; e = e->pSuivant) {
      const auto* c = e->pObjet->pCle;
      if (std::string(reinterpret_cast<const char*>(c->pucDonnees), c->usLongueur) != nom) continue;
      for (kob::ListeElement* s = *e->pObjet->ppListeLiee; s != nullptr; s = s->pSuivant)
        v.emplace_back(
            std::string(reinterpret_cast<const char*>(s->pObjet->pCle->pucDonnees), s->pObjet->pCle->usLongueur),
            std::string(reinterpret_cast<const char*>(s->pObjet->pValeur->pucDonnees), s->pObjet->pValeur->usLongueur));
    }
    return v;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  std::string dossier_trelm_;
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
};

TEST_F(ConfigurationBanc, reads_the_reader_again_only_once_marked_to_be_read) {
  kob::InfoLecteurPCSC sans_pcsc;
  const auto article = [&](uint64_t* taille) {
    uint8_t* a = nullptr;
    const kob::Statut s = kob::usSPDonneArticleConfiguration("TLA1", 1, 0, &a, taille, sans_pcsc);
    kob::liberer(a);
    return s;
  };
  uint64_t taille = 0;
  ASSERT_EQ(article(&taille), 0) << simulateur_.journal();
  EXPECT_EQ(demandes(0x0D), 1);
  EXPECT_EQ(demandes(0x2B), 1);
  // Table 702: group 2001's first field is component 1, group 2002's (the first application's
  // number) component 34.
  EXPECT_EQ(composants("TLA1"), (std::vector<std::pair<std::string, std::string>>{{"1", "42"}, {"34", "1"}}));
  EXPECT_EQ(taille, 7u) << "items: id 1, length 2, \"42\"; id 34, length 1, \"1\"";
  EXPECT_EQ(kob::lecteurs_suivi_parc().bLecteurAjoute, 1);

  // Up to date: the record serves again, the reader is not asked.
  ASSERT_EQ(article(&taille), 0);
  EXPECT_EQ(demandes(0x0D), 1);
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 1);
  kob::etat_suivi_parc().bClefDejaUtilisee = 0;

  // A card read that found the terminal restarted marks it: the next article reads it again.
  ASSERT_EQ(kob::usSPUpdateEtatConfigLecteur("TLA1", "1"), 0);
  ASSERT_EQ(article(&taille), 0);
  EXPECT_EQ(demandes(0x0D), 2);
  EXPECT_EQ(demandes(0x2B), 2);
}

}  // namespace
