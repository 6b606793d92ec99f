// The tariff and AMC settings: the PMSS written on 8 digits, the host's Tarifcv request read and
// rewritten (the table compared whole before and after), values that would break the table
// refused, and the AMC amounts dialog that keeps the act flux's amounts when cancelled.
#include "reglages_tarifs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "profils.h"
#include "rapport_regles_essai_test.h"
#include "support_test.h"

namespace {

using thelvane::test::GroupeEssai;

// Tarifcv as the application reads it: K1 for specialities 01 and 02 (two groups of five), K1
// again for the others ("Autre"), K2 for every speciality ("Tout"), K3 without its second group.
constexpr const char* kTarifcv =
    "Tarifs conventionnels\r\nVersion: 1\r\n#DEBUT\r\n"
    "K1,01-02,01/01/20,31/12/30,1000,100,200,01/01/20,31/12/30,2000,300,400\r\n"
    "K1,Autre,01/01/20,31/12/30,1500,150,250,01/01/20,31/12/30,2500,350,450\r\n"
    "K2,Tout,01/01/20,31/12/30,700,70,80\r\n"
    "K3,05,01/01/20,31/12/30,900,90,95\r\n"
    "#FIN\r\n";

class ReglagesTarifs : public essai_regles::EssaiRegles {
 protected:
  void SetUp() override {
    EssaiRegles::SetUp();
    thelvane::test::creer_dossiers(dossier_ / "Interf");
    profil(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str());
    thelvane::test::ecrire_fichier(tarifcv(), kTarifcv);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    thelvane::coquille::installer(coquille_avant_);
    Dlg_Effacer();
    EssaiRegles::TearDown();
  }
  std::string tarifcv() const { return dossier_ / "Tables/Tarifcv.tab"; }
  int32_t avec_dialogues(const std::string& reponses, const std::function<int32_t()>& travail) {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, {});
  }
  // The request answered in place.
  std::pair<int32_t, std::string> demander(const std::string& requete) {
    char texte[1024] = {};
    std::snprintf(texte, sizeof texte, "%s", requete.c_str());
    const int32_t r = TableTarifcv_Commande(texte, sizeof texte);
    return {r, texte};
  }
  std::string lire(const std::string& chemin) const { return thelvane::test::lire_fichier(chemin); }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
};

TEST_F(ReglagesTarifs, the_pmss_is_written_in_hundredths_on_eight_digits) {
  struct Cas {
    double euros;
    const char* texte;
  } cas[] = {{3428.00, "00342800"}, {0, "00000000"}, {12.345, "00001235"}, {99999999.99, "9999999999"}};
  for (const Cas& c : cas) {
    char t[32];
    PMSS_Texte(c.euros, t, sizeof t);
    EXPECT_STREQ(t, c.texte) << c.euros;
  }
  // Through its dialog: the current value shown, the typed one written.
  profil("Tarifs", "PMSS", "00300000");
  EXPECT_EQ(avec_dialogues("Paramétrer le PMSS|800=3428.00|OK\n", [] { return PMSS_Parametrer(0); }), 1);
  EXPECT_EQ(Ini_LireCle("Tarifs", "PMSS", "", Chemin_ProfilPrincipal()), "00342800");
  EXPECT_EQ(avec_dialogues("Paramétrer le PMSS|800=1|Annuler\n", [] { return PMSS_Parametrer(0); }), 0);
  EXPECT_EQ(Ini_LireCle("Tarifs", "PMSS", "", Chemin_ProfilPrincipal()), "00342800");
}

TEST_F(ReglagesTarifs, a_host_request_reads_the_five_values_of_the_speciality_group) {
  struct Cas {
    const char* requete;
    int32_t resultat;
    const char* reponse;
  } cas[] = {
      {"K1_01_2", 1, "K1_01-02_2_01/01/20_31/12/30_2000_300_400"},
      {"K1_02_1", 1, "K1_01-02_1_01/01/20_31/12/30_1000_100_200"},
      // A speciality of no line takes the "Autre" line; "Tout" takes any.
      {"K1_07_1", 1, "K1_AUTRE_1_01/01/20_31/12/30_1500_150_250"},
      {"K2_99_1", 1, "K2_TOUT_1_01/01/20_31/12/30_700_70_80"},
      // Without an "Autre" line a speciality no line lists fails.
      {"K3_07_1", 0, "K3_05_1"},
      // A group the line lacks, a bad group digit, an unknown act.
      {"K3_05_2", 0, "K3_05_2_____"},
      {"K1_01_0", 0, "K1_01-02_0"},
      {"K1_01_12", 0, "K1_01-02_12"},
      {"ZZ_01_1", 0, "ZZ__1"},
  };
  for (const Cas& c : cas) {
    const auto [r, texte] = demander(c.requete);
    EXPECT_EQ(r, c.resultat) << c.requete;
    EXPECT_EQ(texte, c.reponse) << c.requete;
  }
  EXPECT_EQ(lire(tarifcv()), kTarifcv);
}

TEST_F(ReglagesTarifs, new_values_rewrite_the_group_the_last_one_repeated) {
  // One value alone writes nothing.
  EXPECT_EQ(demander("K1_01_2_05/05/25").first, 1);
  EXPECT_EQ(lire(tarifcv()), kTarifcv);
  // Two values: columns 7 and 8 take them, 9 to 11 the second again; the answer shows the values
  // from before the rewrite.
  const auto [r, texte] = demander("K1_02_2_01/02/26_2500");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(texte, "K1_01-02_2_01/01/20_31/12/30_2000_300_400");
  std::string attendu = kTarifcv;
  const std::string avant = "01/01/20,31/12/30,2000,300,400", apres = "01/02/26,2500,2500,2500,2500";
  attendu.replace(attendu.find(avant), avant.size(), apres);
  EXPECT_EQ(lire(tarifcv()), attendu);
}

TEST_F(ReglagesTarifs, a_value_that_would_break_the_table_refuses_the_request_untouched) {
  for (const char* requete : {"K1_01_1_1,5_2", "K1_01_1_15_2+3", "K1_01_1_1\r\n#FIN_2", "K1_01_1_1\n_2"}) {
    const auto [r, texte] = demander(requete);
    EXPECT_EQ(r, 0) << requete;
    EXPECT_EQ(texte, "K1");
    EXPECT_EQ(lire(tarifcv()), kTarifcv) << requete;
  }
}

TEST_F(ReglagesTarifs, amc_amounts_replace_the_flux_amounts_only_when_confirmed) {
  facture({{1600, {"1", "1610", "1"}},
           {1610, {"1", "20261201", "0", "C", "", "2500", "", "100", "1", "0", "", "2500", "70", "1750", "500"}},
           {1600, {"2", "1610", "2"}},
           {1610, {"2", "20261201", "0", "K", "", "3000", "", "100", "1", "0", "", "3000", "70", "2100", "700"}},
           {1910, {"2", "5500", "3850", "", "", "1200"}}});
  flux("AMC", "Montant_remboursable", "1.00+2.00");
  flux("AMC", "Total_montant_remboursable", "3.00");
  const std::string titre = "Modification de la tarification AMC";
  EXPECT_EQ(avec_dialogues(titre + "|800=6|Annuler\n", [] { return MontantsAMC_Modifier(int64_t{0}); }), 0);
  EXPECT_EQ(Ini_LireCle("AMC", "Montant_remboursable", "-", actes_par().c_str()), "1.00+2.00");
  EXPECT_EQ(Ini_LireCle("AMC", "Total_montant_remboursable", "-", actes_par().c_str()), "3.00");

  EXPECT_EQ(avec_dialogues(titre + "|800=6|802=13.5|OK\n", [] { return MontantsAMC_Modifier(int64_t{0}); }), 1);
  EXPECT_EQ(Ini_LireCle("AMC", "Montant_remboursable", "-", actes_par().c_str()), "6.00+7.00");
  EXPECT_EQ(Ini_LireCle("AMC", "Total_montant_remboursable", "-", actes_par().c_str()), "13.50");
}

}  // namespace
