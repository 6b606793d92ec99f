#pragma once
// Test support of the CCAM rules on the real act-coding framework: the built actrulesosx and its
// siblings in the API's "lib" folder beside the kobosx double, the act-coding test norm
// (fixtures/vod/norme, built into table_v2.vod) in a tables folder that korum.ini names, the
// framework loaded by the application's own loader; the invoice zone kept and restored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_groupes.h"

namespace essai_vod {

class NormeVODReelle : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const std::string lib = kob_.api() + "/lib", sortie = thelvane::test::dossier_sortie();
    for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx"}) {
      thelvane::test::creer_dossiers(lib + "/" + nom + ".framework");
      fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom,
                         lib + "/" + nom + ".framework/" + nom);
    }
    const std::string tables = kob_.api() + "/Tables";
    thelvane::test::creer_dossiers(tables);
    thelvane::test::ecrire_fichier(
        tables + "/table_v2.vod",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/table_v2.vod"));
    thelvane::test::ecrire_fichier(
        kob_.conf() + "/korum.ini",
        "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable=" + tables + "\r\n");
    facture_avant_ = ZoneFacture;
    ASSERT_EQ(Charger_VOD(), 1);
  }
  void TearDown() override {
    Terminer_VOD();
    ZoneFacture = facture_avant_;
  }
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  // The application's tables of the tariff grid contexts sent with the requests, in their own
  // folder: convention 1 of a practitioner without speciality group is grid 2 (Table41); no
  // coverage scheme is class 1, CMU class 2 (Table42).
  void tables_contextes_grille() {
    const std::string tables = kob_.api() + "/TablesApplication";
    thelvane::test::creer_dossiers(tables);
    RepertoireCharge_Definir("Tables", tables.c_str());
    thelvane::test::ecrire_fichier(tables + "/Table41.tab",
                                   "Table 41\r\nVersion: 1\r\n#DEBUT\r\n1,?,NEANT,2\r\n#FIN\r\n");
    thelvane::test::ecrire_fichier(tables + "/Table42.tab",
                                   "Table 42\r\nVersion: 1\r\n#DEBUT\r\nCMU,2\r\nAUCUNE,1\r\n#FIN\r\n");
  }
  void parametre(const char* cle, const char* valeur) {
    using namespace thelvane::cp1252;
    const std::string section = "Paramètres"_w1252.c_str();
    profil(section.c_str(), cle, valeur);
  }

  thelvane::test::KobosxEssai kob_;
  ZoneGroupes facture_avant_;
};

}  // namespace essai_vod
