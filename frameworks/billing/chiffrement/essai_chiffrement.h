#pragma once
// Test support of the invoice cipher: the real frame with the built siblings bound, the norm's
// tables (fixtures/norme), the business scripts "chiffre" (key choice) and "verschif"
// (version update) of fixtures/scripts/kobosx, a working directory for the seed file, and the
// tables directory pointed at a set of the test cipher authority (tools/autorite_chiffrement).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cadre_operation.h"
#include "chiffrement.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "essai_recherches.h"
#include "initialisation_kob.h"
#include "support_test.h"

namespace kob::test {

inline std::string autorite_chiffrement() {
  return thelvane::test::dossier_fixtures() + "/autorite_chiffrement";
}

class BancChiffrement : public TablesNorme {
 protected:
  void SetUp() override {
    TablesNorme::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, {"chiffre", "verschif"}));
    travail_ = racine_ / "travail";
    etat_initialisation().usEtatInitialisation = KOB_OK;
    etat_initialisation().pcRepertoireTravail = travail_.data();
    utiliser_jeu(autorite_chiffrement());
  }
  void TearDown() override {
    essai::remplacer_recherches_chiffrement(nullptr);
    essai::remplacer_services_terminal(nullptr);
    etat_kob().pcRepertoireTables = nullptr;
    etat_kob().bCertDebug = 0;
    etat_initialisation().pcRepertoireTravail = nullptr;
    etat_initialisation().usEtatInitialisation = KOB_ERR_NON_INITIALISE;
    scripts_.arreter();
    TablesNorme::TearDown();
  }

  // The normal set of a folder of the authority (its top or one of variantes/).
  void utiliser_jeu(const std::string& dossier) {
    tables_ = dossier;
    etat_kob().pcRepertoireTables = tables_.data();
    etat_kob().bCertDebug = 0;
  }
  // A debug set: a tables directory of its own whose "certificats-debug" is that folder.
  void utiliser_jeu_debug(const std::string& dossier) {
    const std::string t = racine_ / ("tables_debug_" + std::to_string(++nb_debug_));
    thelvane::test::creer_dossiers(t);
    std::filesystem::create_directory_symlink(dossier, t + "/certificats-debug");
    tables_ = t;
    etat_kob().pcRepertoireTables = tables_.data();
    etat_kob().bCertDebug = 1;
  }
  std::string debug(const std::string& sous_dossier = "") const {
    return autorite_chiffrement() + "/certificats-debug" + (sous_dossier.empty() ? "" : "/debug/" + sous_dossier);
  }

  thelvane::test::RacineTemporaire racine_;
  EnvironnementScripts scripts_;
  std::string travail_;
  std::string tables_;
  int nb_debug_ = 0;
};

// Cipher tables laid out by a test: key rows, their types and fields, the update rows.
struct LigneCleEssai {
  uint8_t num;
  uint8_t application;  // 1 FSE, 2 DRE, 3 both
  uint8_t conditionnel;
  uint8_t version;
  const char* certificats[3];
  uint16_t bit;
  uint8_t complement;
  std::vector<std::pair<const char*, std::vector<std::pair<uint8_t, uint8_t>>>> types;
};
struct LigneMajEssai {
  uint8_t type_partie, drapeau, sorte;
  const char* type_b2;
  uint16_t pos, lg;
  char remplissage[2];
  uint16_t pos_message;
};
struct TablesEssai {
  std::vector<LigneCleEssai> cles;
  uint8_t selecteur = '0';
  std::vector<LigneMajEssai> maj;
  bool sans_entete = false;
};
TablesEssai& tables_essai();

// The lookups over tables_essai() (rows that do not serve the part type do not apply).
const RecherchesChiffrement& recherches_essai();

}  // namespace kob::test
