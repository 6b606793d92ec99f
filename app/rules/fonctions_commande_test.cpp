// Command 12's functions for host programs: the CCAM consultation by type names into one answer,
// the filter search with its criteria and its too-many answer, the exoneration triples and the
// rights pairs (a cut last one ignored), the care-pathway properties; each answer given back
// through KOB_Retour with its letter. The act-coding requests are answered by the test double.
#include "fonctions_commande.h"

#include <gtest/gtest.h>

#include <string>

#include "commande.h"
#include "commandes_ccam.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "norme_tab_test.h"
#include "rapport_regles_essai_test.h"
#include "requetes_vod_essai_test.h"
#include "retour.h"

namespace {

using essai_vod::EssaiVOD;
using thelvane::cp1252::operator""_w1252;

class FonctionsCCAM : public EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    tables_ = dossier_.chemin() + "/Tables";
    thelvane::test::installer_norme_tab(tables_, {"CCAMTables"});
    RepertoireCharge_Definir("Tables", tables_.c_str());
    Retour_ReinitialiserPourTests();
    // A host program's command: KOB_Retour forms the answer.
    Mode_KOB = kModeCommandeHote;
    ModeCommandeActif = 0;
    charger();
  }
  void TearDown() override {
    Mode_KOB = 0;
    RepertoireCharge_Definir("Tables", "");
    EssaiVOD::TearDown();
  }
  std::string tables_;
};

TEST_F(FonctionsCCAM, letter_c_joins_the_consultations_of_each_type_name) {
  repondre("CCAM-8", 0, {{3112, {"Radiographie de la main"}}});
  repondre("CCAM-37", 0, {{3117, {"2550"}}});
  EXPECT_EQ(KOB_Fonction_CCAM(0, "ABC1234\\01/01/24\\libell\xE9 long\\Prix unitaire"), 1);
  EXPECT_STREQ(Retour_DernierResultat(), "CRadiographie de la main\\25.50");
  // The requests: the code alone for the label; code, activity 1, phase 0 and the sector group
  // for the price; both at the date given.
  ASSERT_EQ(nombre_appels(), 2);
  EXPECT_EQ(appel(0).identifiant, "CCAM-8");
  EXPECT_EQ(appel(0).date, "20240101");
  EXPECT_NE(appel(0).requete.find("3100|ABC1234"), std::string::npos) << appel(0).requete;
  EXPECT_NE(appel(1).requete.find("3102|ABC1234|1|0"), std::string::npos) << appel(1).requete;
  EXPECT_NE(appel(1).requete.find("3103|"), std::string::npos) << appel(1).requete;
  EXPECT_EQ(zones_en_cours(), 0);
  // An unknown type gives an empty entry; a failed consultation names the code.
  sans_reponse("CCAM-6", 0xD001);
  EXPECT_EQ(Fonction_ReponseCCAM("ABC1234\\01/01/2024\\Inconnu\\Activit\xE9s"), "\\Erreur pour : ABC1234");
}

TEST_F(FonctionsCCAM, answer_groups_are_written_in_their_forms) {
  struct Cas {
    const char* type;
    const char* identifiant;
    std::vector<thelvane::test::GroupeEssai> groupes;
    std::string texte;
  } cas[] = {
      {"Coefficient", "TB02-1", {{3114, {"1200"}}}, "1.200"},
      {"Date de cr\xE9""ation", "CCAM-18", {{3113, {"20240315"}}}, "15/03/2024"},
      {"Date de cr\xE9""ation", "CCAM-18", {{3113, {"202403150000"}}}, "15/03/2024"},
      {"Entente pr\xE9""alable", "CCAM-24", {{3116, {"O"}}}, "Oui"},
      {"Entente pr\xE9""alable", "CCAM-24", {{3116, {"N"}}}, "Non"},
      {"Activit\xE9s", "CCAM-2", {{3118, {"1", "Acte"}}, {3118, {"4", "Anesth"}}}, "1 : Acte+4 : Anesth"},
      {"Notes", "CCAM-11", {{3112, {"Acte sous anesth\xE9sie"}}}, "Acte sous anesth\xE9sie"},
      {"Arborescence", "CCAM-16a", {{3119, {"2", "ligne 1", "ligne 2"}}}, "ligne 1+ligne 2"},
  };
  for (const Cas& c : cas) {
    thelvane::test::Octets z;
    for (const auto& [id, champs] : c.groupes) thelvane::test::groupe(z, id, champs);
    const std::string reponses = TypeDonneeCCAM_Trouver(c.type, false)->reponses;
    EXPECT_EQ(CCAM_TexteReponse(reponses, z.data(), z.size(), "+"), c.texte) << c.type;
  }
}

TEST_F(FonctionsCCAM, letter_f_keeps_codes_by_grouping_and_words_and_refuses_a_long_answer) {
  repondre("Filtre:HBLD", 0, {{3000, {"3", "HBLD001", "HBLD002", "HBLD003"}}});
  repondre("CCAM-8", 0, {{3112, {"Pose d'une couronne dentaire"}}});
  repondre("CCAM-8", 0, {{3112, {"Pose d'un bridge"}}});
  repondre("CCAM-8", 0, {{3112, {"Couronne provisoire"}}});
  repondre("CCAM-42", 0, {{3118, {"PDT"}}});
  EXPECT_EQ(KOB_Fonction_CCAMFiltre(0, "HBLD\\PDT\\COURONNE"), 1);
  EXPECT_STREQ(Retour_DernierResultat(), "FHBLD001+HBLD003");

  std::vector<std::string> codes = {"400"};
  for (int i = 0; i < 400; ++i) codes.push_back("HBLD" + std::to_string(100 + i));
  thelvane::test::Octets zone;
  thelvane::test::groupe(zone, 3000, codes);
  repondre_octets("Filtre:HB", 0, std::string(zone.begin(), zone.end()));
  sans_reponse("CCAM-8", 0xD001);
  EXPECT_EQ(Fonction_ReponseCCAMFiltre("HB"), std::string("Erreur: trop nombreuses occurences trouv\xE9""es"));
  EXPECT_EQ(zones_en_cours(), 0);
}

class FonctionsRegles : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override {
    return {"CodeETM", "Table8_0", "Table8_1", "Table9_1", "Tabl11_1", "Tabl11_2", "Tabl13_1", "Tabl13_2",
            "Tabl13_4", "Tabl16_1", "Tabl17_1", "Tabl18_1", "Tabl19_1", "Table50", "TableT4", "Specialx", "Table4b"};
  }
  void SetUp() override {
    EssaiRegles::SetUp();
    Retour_ReinitialiserPourTests();
    Mode_KOB = kModeCommandeHote;
    ModeCommandeActif = 0;
  }
  void TearDown() override {
    Mode_KOB = 0;
    EssaiRegles::TearDown();
  }
};

TEST_F(FonctionsRegles, letter_e_answers_each_complete_triple_and_ignores_a_cut_one) {
  EXPECT_EQ(KOB_Fonction_Exoneration(0, "94\\01\\C\\20100\\1\\0\\00100\\0\\0\\20100\\1"), 1);
  EXPECT_EQ(std::string(Retour_DernierResultat()),
            "C100 %\\+Affection de longue dur\xE9""e\\70 %\\-Sans exon\xE9ration");
  // Five items or fewer: nothing to compute.
  EXPECT_EQ(Fonction_ReponseExoneration(0, "94\\01\\C\\20100\\1"), "");
  struct Cas {
    int32_t taux;
    std::string texte;
  } cas[] = {{100, "100 %"}, {1, "1 %"}, {0, "ni exon\xE9ration, ni modulation"}, {101, "non rembours\xE9"}};
  for (const Cas& c : cas) EXPECT_EQ(Fonction_TexteTaux(c.taux), c.texte) << c.taux;
}

TEST_F(FonctionsRegles, letter_u_answers_each_complete_pair_and_maps_the_rights_words) {
  struct Mot {
    const char* mot;
    uint16_t type;
  } mots[] = {{"CMU", 1}, {"SCMU", 2}, {"AMEB", 3}, {"AMEC", 4}, {"AME", 5}, {"ame", 0}, {"AMEX", 0}, {"", 0}};
  for (const Mot& m : mots) EXPECT_EQ(Fonction_TypeDroit(m.mot), m.type) << m.mot;
  // Without a card zone no right holds; the last type without its date is ignored.
  EXPECT_EQ(KOB_Fonction_CMUAME(0, "AME\\01/01/2026\\CMU\\01/01/26\\AMEB", nullptr, 0), 1);
  EXPECT_STREQ(Retour_DernierResultat(), "CN\\N");
  EXPECT_EQ(Fonction_ReponseCMUAME("AME", nullptr, 0), "");
}

TEST_F(FonctionsRegles, letter_s_answers_not_concerned_outside_the_pr_class) {
  // 88 is a laboratory (class LB) in the test norm's Specialx.
  facture({{1100, {"0", "0"}}, {1120, {"", "", "", "", "1", "88"}}});
  EXPECT_EQ(KOB_Fonction_PdS(0, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  EXPECT_EQ(std::string(Retour_DernierResultat()), "SNon concern\xE9");
  // A general practitioner (PR) before the care pathway's start date: excluded by date.
  WritePrivateProfileString("Param\xE8tres", "Date_du_jour", "01/01/05", Chemin_ProfilPrincipal());
  facture({{1100, {"0", "0"}}, {1120, {"", "", "", "", "1", "01"}}});
  EXPECT_EQ(Fonction_ReponsePdS(ZoneFacture.donnees, ZoneFacture.utilise).rfind("Exclusion PdS date", 0), 0u);
}

}  // namespace
