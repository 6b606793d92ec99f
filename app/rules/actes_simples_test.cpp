// Simple act pricing for host programs: the act file and Facture.par read back by python3's
// configparser, the practitioner settings compared byte for byte, the CCAM base and AMC requests
// through the frameworks' test doubles and read back by the zone decoder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "actes_simples.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "rapport_regles_essai_test.h"
#include "reglages_praticien.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_tab.h"
#include "tarif_essai_test.h"

namespace {

class ActesSimples : public essai_zuv::EssaiZUV {
 protected:
  void SetUp() override {
    EssaiZUV::SetUp();
    thelvane::test::installer_norme_tab(dossier_ / "Tables",
                                        {"Tarifcv", "TableT4", "Specialx", "categspe", "TableB6"});
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    ErreursKOB_ReinitialiserPourTests();
    ServicesPont pont;
    pont.mode_kob = [] { return uint64_t{0x20}; };
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
    pont.capturer_signalement = [](int64_t, const char*, const char*, int32_t, int32_t) {};
    pont_avant_ = Pont_DefinirServices(pont);
    parametre("Date_du_jour", "15/06/26");
    profil("PS", "Num\351ro", "12345678");
    profil("PS", "Caisse", "131");
  }
  void TearDown() override {
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    EXPECT_EQ(zones_en_cours(), 0);
    Pont_DefinirServices(pont_avant_);
    RepertoireCharge_ReinitialiserPourTests();
    EssaiZUV::TearDown();
  }
  static std::string actes() { return Chemin_FichierInterfaceTexte("Actes.par"); }
  static void acte(const char* cle, const char* valeur) {
    WritePrivateProfileString("Prestation", cle, valeur, actes().c_str());
  }
  // "file:section/key" -> value of the files as python3's configparser reads them (cp1252).
  static std::map<std::string, std::string> lire(const std::vector<std::string>& fichiers) {
    std::map<std::string, std::string> t;
    const auto lus = essai_regles::relire_erreurs(fichiers);
    for (std::size_t i = 0; i < lus.size(); ++i)
      for (const auto& [k, v] : lus[i]) t[std::to_string(i) + ":" + k] = v;
    return t;
  }
  ServicesPont pont_avant_;
};

TEST_F(ActesSimples, non_ccam_acts_are_priced_from_the_tariff_tables_and_the_settings_come_back) {
  acte("Code", "C+C");
  acte("Coefficient", "1+2");
  acte("Montant_honoraires", "?+30");
  // The profile byte for byte, but for the end of its last line, which the settings writer ends
  // with "\n" when it appends and leaves bare when it rewrites the file.
  const auto profil_lu = [] {
    std::string t = thelvane::test::lire_fichier(Chemin_ProfilPrincipal());
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  };
  const std::string profil_avant = profil_lu();
  EXPECT_EQ(KOB_Actes_simple(0, "01000", "1000", false, false, "", "01", "011C751"), 0);
  EXPECT_EQ(profil_lu(), profil_avant);
  const auto t =
      lire({actes(), Chemin_FichierInterfaceTexte("Facture.par"), ReglagesPS_Chemin("ER.par")});
  EXPECT_EQ(t.at("0:Prestation/Montant_honoraires"), "25.00+30");
  EXPECT_EQ(t.at("1:Tarification/Base_remboursement"), "25.00+50.00");
  EXPECT_EQ(t.count("1:Tarification/Taux"), 1U);
  EXPECT_EQ(t.count("1:Tarification/Montant_remboursable_AMC"), 0U);
  EXPECT_EQ(t.at("2:99999999/CAS"), "C");
  EXPECT_EQ(ZoneFacture.capacite, 0U);
  EXPECT_EQ(nombre_appels(), 0);
}

TEST_F(ActesSimples, without_an_act_file_nothing_is_done) {
  EXPECT_EQ(KOB_Actes_simple(0, "", "", false, false, "", "01", "01"), 1);
  EXPECT_FALSE(Chemin_InterfaceExiste("Facture.par"));
  // A short practitioner text: case "N", fund 991 for the run.
  acte("Code", "HN");
  acte("Montant_honoraires", "?");
  EXPECT_EQ(KOB_Actes_simple(0, "", "", false, false, "", "01", "01"), 0);
  const auto t = lire({actes(), ReglagesPS_Chemin("ER.par")});
  EXPECT_EQ(t.at("0:Prestation/Montant_honoraires"), "0.00");
  EXPECT_EQ(t.at("1:99999999/CAS"), "N");
}

TEST_F(ActesSimples, ccam_bases_and_amc_amounts_keep_the_prestations_places) {
  charger();
  acte("Code", "C+CCAM+C");
  acte("Code_CCAM", "+aafa001+");
  acte("Code_compl_CCAM", "10");
  acte("Modificateurs_CCAM", "F_U");
  acte("Code_suppl_CCAM", "_XO");
  acte("Montant_honoraires", "?");
  repondre("C-Base", 0, {{3421, {"1", "", "", "4000"}}});
  // The front answers the first and the third prestation only.
  repondre_zuv("Tarification", 0,
               {{1610, {"1", "", "", "", "", "", "", "", "", "", "", "", "", "", "1000", ""}},
                {1610, {"2", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
                {1610, {"3", "", "", "", "", "", "", "", "", "", "", "", "", "", "500", ""}}});
  EXPECT_EQ(KOB_Actes_simple(0, "01000", "1000", false, true, "U", "01", "011C751"), 0);
  const auto t = lire({actes(), Chemin_FichierInterfaceTexte("Facture.par")});
  EXPECT_EQ(t.at("0:Prestation/Montant_honoraires"), "25.00+40.00+25.00");
  EXPECT_EQ(t.at("1:Tarification/Base_remboursement"), "25.00+40.00+25.00");
  EXPECT_EQ(t.at("1:Tarification/Montant_remboursable_AMC"), "10.00++5.00");

  // The CCAM base request: the practitioner's convention and the run's fund, one act.
  std::string base;
  for (const auto& a : appels())
    if (a.identifiant == "C-Base") base = a.requete;
  EXPECT_NE(base.find("3400|1|751"), std::string::npos) << base;
  EXPECT_NE(base.find("3420|1|202606150000|0||AAFA001|1|0|F||U|||X|C|99999999|8"),
            std::string::npos)
      << base;
  // The AMC request: coverage 'U' sends 3700 "1" and the default formula of each prestation.
  ASSERT_EQ(nombre_appels_zuv(), 1);
  const std::string amc = appel_zuv(0).requete;
  EXPECT_NE(amc.find("3710|2|052|0"), std::string::npos) << amc;
  EXPECT_NE(amc.find("3700|1|"), std::string::npos) << amc;
  EXPECT_NE(amc.find("1610|2|||||4000||||||4000|"), std::string::npos) << amc;
}

TEST_F(ActesSimples, a_front_that_is_not_loaded_is_a_failed_call) {
  // No act-coding framework: the CCAM prestation keeps "?"; the AMC list is empty after the error.
  Terminer_ZUV();
  acte("Code", "CCAM+C");
  acte("Code_CCAM", "AAFA001");
  acte("Montant_honoraires", "?");
  EXPECT_NE(KOB_Actes_simple(0, "", "", false, true, "U", "01", "011C751"), 0);
  const auto t = lire({actes(), Chemin_FichierInterfaceTexte("Facture.par")});
  EXPECT_EQ(t.at("0:Prestation/Montant_honoraires"), "?+25.00");
  EXPECT_EQ(t.at("1:Tarification/Montant_remboursable_AMC"), "");
}

}  // namespace
