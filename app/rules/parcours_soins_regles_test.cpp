#include "parcours_soins_regles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

std::vector<std::string>& boites() {
  static std::vector<std::string> b;
  return b;
}
uint64_t& mode_kob() {
  static uint64_t m = 0;
  return m;
}

class ReglesParcoursSoins : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(dossier_ / "Tables");
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    // Speciality 34 excluded, 01 not.
    table("PdS15_1", "01,0\r\n34,1\r\n");
    // Régimes under each nature: 01 excluded at work and in sickness, 02 not at work; free
    // care excludes every régime but 01.
    table("PdS15_4t", "01,1\r\n02,0\r\n");
    table("PdS15_4a", "01,1\r\n");
    table("PdS15_4g", "01,0\r\n");
    // Act K with coefficient 2, whatever its CCAM code, exoneration and nature ("*" also
    // matches the empty nature); a CCAM act ABCD001 in sickness.
    table("PdS15_3", "K2,?*,?*,*\r\nCCAM1,ABCD001,?*,Maladie\r\n");
    // Emergencies: C with the letter U; the CCAM act ABCD001 with the modifier F.
    table("Table5b", "C,U,so\r\nCCAM,?*,ABCD001,F\r\n");
    boites().clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      boites().push_back(std::string(titre) + "|" + texte + "|" + std::to_string(drapeaux));
      return 1;
    };
    // Warnings go through the bridge's capture: shown as a box, recorded in Erreurs.par.
    s.capturer_signalement = ErreursKOB_CapturerSignalement;
    mode_kob() = 0;
    s.mode_kob = [] { return mode_kob(); };
    avant_ = Pont_DefinirServices(s);
    ErreursKOB_ReinitialiserPourTests();
    EtatRegles() = 0;
  }
  void TearDown() override {
    Pont_DefinirServices(avant_);
    ZoneFacture = ZoneGroupes{};
    EtatRegles() = 0;
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  void table(const std::string& nom, const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + nom + ".tab"),
                                   nom + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  // The invoice: speciality 01, régime, nature group, then the acts' lines.
  void facture(const std::string& regime, const std::string& nature, const std::string& actes) {
    zone_ = depuis_texte("1100" + std::string(10, '|') + "\n1120|||||" + "|01" +
                         std::string(11, '|') + "\n1310|" + regime + "||||\n" + nature + actes);
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), zone_.size(), 0};
  }
  // An act line: code, surcharge letter, coefficient in hundredths; then its block.
  static std::string acte(int n, const std::string& code, const std::string& lettre,
                          const std::string& coefficient, const std::string& bloc = "") {
    return "1600|" + std::to_string(n) + "|1610|" + std::to_string(n) + std::string(10, '|') +
           "\n1610|" + std::to_string(n) + "|202601050000||" + code + "|" + lettre + "|||" +
           coefficient + std::string(8, '|') + "\n" + bloc;
  }
  static std::string ccam(const std::string& code, const std::string& modificateurs) {
    return "2100||" + code + "|||" + modificateurs + "\n";
  }
  int32_t appliquer(int32_t (*test)(const uint8_t*, uint64_t)) {
    return test(ZoneFacture.donnees, ZoneFacture.utilise);
  }

  thelvane::test::DossierTemporaire dossier_;
  Octets zone_;
  ServicesPont avant_;
};

TEST_F(ReglesParcoursSoins, the_working_date_excludes_before_july_2005) {
  struct Cas {
    const char* date;
    int32_t attendu;
  };
  for (const Cas c : {Cas{"30/06/05", 1}, Cas{"01/07/05", 0}, Cas{"15/03/26", 0},
                      Cas{"31/02/26", 1}, Cas{"xx", 1}}) {
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", c.date,
                              Chemin_ProfilPrincipal());
    EXPECT_EQ(PdS_ExcluParDate(), c.attendu) << c.date;
  }
}

TEST_F(ReglesParcoursSoins, the_organism_is_excluded_by_its_nature_table) {
  struct Cas {
    std::string regime, nature;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"01", "1513|||\n", 1}, {"02", "1513|||\n", 0}, {"08", "1513|||\n", 1},
      {"03", "1513|||\n", 0}, {"01", "1511||\n", 1},  {"02", "1511||\n", 0},
      {"01", "1512|\n", 0},   {"01", "1515|\n", 0},   {"02", "1515|\n", 1},
      {"01", "", 0},
  };
  for (const Cas& c : cas) {
    facture(c.regime, c.nature, "");
    EXPECT_EQ(appliquer(PdS_ExcluParTable15_4), c.attendu) << c.regime << " " << c.nature;
  }
}

TEST_F(ReglesParcoursSoins, emergency_acts_by_letter_or_ccam_modifier) {
  struct Cas {
    std::string actes;
    int32_t attendu;
  };
  const Cas cas[] = {
      {acte(1, "V", "", "100") + acte(2, "C", "U", "100"), 1},
      {acte(1, "C", "N", "100"), 0},
      {acte(1, "CCAM", "", "100", ccam("ABCD001", "A|F")), 1},  // the second modifier
      {acte(1, "CCAM", "", "100", ccam("ABCD001", "A")), 0},
      {acte(1, "CCAM", "", "100", ccam("ABCD002", "F")), 0},
      {"", 0},
  };
  for (const Cas& c : cas) {
    facture("01", "", c.actes);
    EXPECT_EQ(appliquer(PdS_Urgence), c.attendu) << c.actes;
  }
}

TEST_F(ReglesParcoursSoins, an_executing_speciality_excluded_on_one_act_asks_to_split) {
  // Without executing groups: the invoice's speciality 01.
  facture("01", "", acte(1, "C", "", "100"));
  EXPECT_EQ(appliquer(PdS_ExcluParPS), 0);
  // 01 then 34 during the final rules' check: the warning names 34 and bit 0x08 is set.
  facture("01", "",
          acte(1, "C", "", "100", "1870||||01\n") + acte(2, "C", "", "100", "1870||||34\n"));
  EtatRegles() = kEtatReglesControle;
  EXPECT_EQ(appliquer(PdS_ExcluParPS), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesFractionPS, kEtatReglesFractionPS);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], "Conditions d'exclusion du parcours de soins|" +
                             std::string("Il faut fractionner la facture pour l'exécutant de "
                                         "spécialité : 34"_w1252.c_str()) + "|2");
  // Outside the check: no warning, the bit cleared.
  EtatRegles() = kEtatReglesFractionPS;
  boites().clear();
  EXPECT_EQ(appliquer(PdS_ExcluParPS), 1);
  EXPECT_EQ(EtatRegles(), 0);
  EXPECT_TRUE(boites().empty());
  // The overrides: 34 taken out, 01 put in.
  WritePrivateProfileString("PdS", "Retrait_specialite", "34", Chemin_ProfilPrincipal());
  EXPECT_EQ(PdS_SpecialiteExclue(34), 0);
  WritePrivateProfileString("PdS", "Ajout_specialite", "01+02", Chemin_ProfilPrincipal());
  EXPECT_EQ(PdS_SpecialiteExclue(1), 1);
}

TEST_F(ReglesParcoursSoins, acts_are_excluded_by_code_coefficient_ccam_and_nature) {
  struct Cas {
    std::string nature, actes;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"", acte(1, "K", "", "200"), 1},
      {"", acte(1, "K", "", "150"), 0},
      {"1511||\n", acte(1, "CCAM", "", "100", ccam("ABCD001", "")), 1},
      {"1512|\n", acte(1, "CCAM", "", "100", ccam("ABCD001", "")), 0},
      {"", acte(1, "C", "", "100") + acte(2, "K", "", "200"), 1},
  };
  for (const Cas& c : cas) {
    facture("01", c.nature, c.actes);
    EXPECT_EQ(appliquer(PdS_ExcluParActes), c.attendu) << c.actes;
  }
  // During the check, the second act's exclusion differs from the first's: split.
  facture("01", "", acte(1, "C", "", "100") + acte(2, "K", "", "200"));
  EtatRegles() = kEtatReglesControle;
  EXPECT_EQ(appliquer(PdS_ExcluParActes), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesFractionActes, kEtatReglesFractionActes);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_NE(boites()[0].find("partir de l'acte : K2"), std::string::npos) << boites()[0];
  // Retrait_code takes the key out of the table.
  EtatRegles() = 0;
  WritePrivateProfileString("PdS", "Retrait_code", "K2", Chemin_ProfilPrincipal());
  facture("01", "", acte(1, "K", "", "200"));
  EXPECT_EQ(appliquer(PdS_ExcluParActes), 0);
}

TEST_F(ReglesParcoursSoins, a_patient_is_excluded_by_age_and_split_at_the_birthday) {
  // Régime 01 from 0 to 16 years; 02 at any age; a second line of 04 excludes it.
  table("Pds15_2", "01,?*,?*,?*,?*,0;16\r\n02,?*,?*,?*,?*," + std::string("Néant"_w1252.c_str()) +
                       "\r\n04,?*,?*,?*,?*,0;1\r\n04,?*,?*,?*,?*,0;1\r\n");
  // Born on 15 February 2010: 15 years 11 months at the first act, 16 at the last.
  const auto patient = [&](const std::string& regime, const std::string& naissance) {
    zone_ = depuis_texte("1100" + std::string(10, '|') + "\n1130||1100275123456||" + naissance +
                         "|1||||\n1310|" + regime + "|751|0751||\n" +
                         acte(1, "C", "", "100").replace(acte(1, "C", "", "100").find("20260105"), 8, "20260110") +
                         acte(2, "C", "", "100").replace(acte(2, "C", "", "100").find("20260105"), 8, "20260301"));
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), zone_.size(), 0};
  };
  patient("01", "20100215");
  EXPECT_EQ(Acte_AgeAns(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 15);
  EXPECT_EQ(Acte_AgeAns(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 16);
  EtatRegles() = kEtatReglesControle;
  EXPECT_EQ(appliquer(PdS_ExcluParPatient), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesFractionPatient, kEtatReglesFractionPatient);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], "Conditions d'exclusion du parcours de soins|" +
                             std::string("Il faut fractionner la facture à la date du : "_w1252.c_str()) +
                             "15/02/26|2");
  struct Cas {
    std::string regime, naissance;
    int32_t attendu;
  };
  EtatRegles() = 0;
  for (const Cas& c : {Cas{"01", "20050101", 0}, Cas{"02", "19500101", 1}, Cas{"03", "20200101", 0},
                       Cas{"04", "19500101", 1}, Cas{"01", "20100231", 0}}) {
    patient(c.regime, c.naissance);
    EXPECT_EQ(appliquer(PdS_ExcluParPatient), c.attendu) << c.regime << " " << c.naissance;
  }
  // A day the month lacks: 1 January of the year.
  patient("01", "20100231");
  EXPECT_EQ(Acte_AgeAns(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 16);
  // [PdS] Age replaces the interval.
  WritePrivateProfileString("PdS", "Age", "0;10", Chemin_ProfilPrincipal());
  patient("01", "20100215");
  EXPECT_EQ(appliquer(PdS_ExcluParPatient), 0);
}

TEST_F(ReglesParcoursSoins, a_split_warning_in_automatic_definition_is_recorded_not_shown) {
  facture("01", "",
          acte(1, "C", "", "100", "1870||||01\n") + acte(2, "C", "", "100", "1870||||34\n"));
  EtatRegles() = kEtatReglesControle;
  mode_kob() = 0x20;
  EXPECT_EQ(appliquer(PdS_ExcluParPS), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesFractionPS, kEtatReglesFractionPS);
  EXPECT_TRUE(boites().empty());
  const std::string erreurs =
      thelvane::test::lire_fichier(Chemin_FichierInterfaceTexte("Erreurs.par"));
  EXPECT_NE(erreurs.find("Il faut fractionner la facture pour l'exécutant de spécialité : 34"_w1252.c_str()),
            std::string::npos)
      << erreurs;
  // The reports name the patient's split dates: the file is its owner's alone.
  struct stat etat {};
  ASSERT_EQ(::stat(Chemin_FichierInterfaceTexte("Erreurs.par").c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
}

TEST_F(ReglesParcoursSoins, the_patient_age_counts_whole_years_and_started_months) {
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "01/06/26",
                            Chemin_ProfilPrincipal());
  struct Cas {
    const char* naissance;
    int32_t ans, mois;
  };
  for (const Cas c : {Cas{"20160115", 10, 125}, Cas{"20160601", 10, 121}, Cas{"20160602", 9, 120},
                      Cas{"20260602", 0, 0}, Cas{"20160231", 10, 126}, Cas{"", 0, 0}}) {
    zone_ = depuis_texte("1130||1100275123456||" + std::string(c.naissance) + "|1||||\n");
    EXPECT_EQ(Beneficiaire_AgeAns(zone_.data(), zone_.size()), c.ans) << c.naissance;
    EXPECT_EQ(Beneficiaire_AgeMois(zone_.data(), zone_.size()), c.mois) << c.naissance;
  }
}

TEST_F(ReglesParcoursSoins, coordination_surcharges_by_age_exception_situation_and_contract) {
  thelvane::test::installer_norme_tab(dossier_ / "Tables",
                                      {"PdS17_t", "PdS17_x", "PdS17_u", "PdS17_b"});
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "01/06/26",
                            Chemin_ProfilPrincipal());
  struct Cas {
    const char* nom;
    const char* code;
    std::string naissance, drapeaux, situation, medecin;  // medecin: 1180 text, or none
    int32_t attendu;
  };
  const std::string enfant = "20160115", adulte = "19860115";
  const Cas cas[] = {
      // A 10-year-old: PdS17_t '1' for MCC lets the 'S' of PdS17_x and PdS17_u through.
      {"child MCC", "MCC", enfant, "0", "1", "", 1},
      {"child MCC situation 2", "MCC", enfant, "0", "2", "", 1},
      // PdS17_t '0' for MCS: no exception, the default 'S' refuses.
      {"child MCS", "MCS", enfant, "0", "1", "", 0},
      {"adult MCC", "MCC", adulte, "0", "1", "", 0},
      {"adult MPC", "MPC", adulte, "0", "1", "", 0},
      // A treating doctor declared: PdS17_b decides, by CMU-C.
      {"declared", "MCC", adulte, "0", "1", "1180|1|N\n", 1},
      {"declared CMU-C", "MCC", adulte, "1", "1", "1180|1|N\n", 0},
      {"declared CMU-C MCS", "MCS", adulte, "1", "1", "1180|1|N\n", 1},
      // Empty fields 1 and 2 count as no doctor declared.
      {"empty declaration", "MCC", adulte, "0", "1", "1180||\n", 0},
      // Situation 'S...' searches key "0", whose line has no allowed codes.
      {"line without codes", "MCC", adulte, "0", "1", "1180|S|N\n", 0},
  };
  for (const Cas& c : cas) {
    const std::string texte = "1100|0|" + c.drapeaux + "|||||" + c.situation + "|||\n" +
                              "1120|||||1|01\n1130||1100275123456||" + c.naissance + "|1||||\n" +
                              c.medecin;
    zone_ = depuis_texte(texte);
    EXPECT_EQ(PdS_MajorationCoordination(c.code, 3, zone_.data(), zone_.size()), c.attendu)
        << c.nom;
  }
}

}  // namespace
