#include "resultat_fenetre.h"

#include <gtest/gtest.h>

#include <string>

#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "support_test.h"

namespace {

class ResultatFenetre : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
    Fen_Ouvrir(Fen_Principale());
    Fen_Vider(Fen_Principale());
  }
  void TearDown() override {
    Resultat_Effacer();
    thelvane::coquille::installer(avant_);
  }
  // The main text window's lines.
  std::string texte_principal() const {
    std::string t;
    char ligne[512];
    for (int32_t n = 0; n < Fen_NombreLignes(Fen_Principale()); ++n)
      if (Fen_LireLigne(Fen_Principale(), n, ligne, sizeof ligne) == 0) t += std::string(ligne) + "|";
    return t;
  }
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ResultatFenetre, a_result_is_traced_printed_shown_once_and_forgotten) {
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_TRUE(coquille_.dialogues_montres().empty()) << "nothing pending: nothing shown";
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "Document.pdf"));

  int32_t n = 0;
  Resultat_Definir(0, Resultat_Liste("ARL positif+Lot 12 accepte", &n), "Retours", 0);
  ASSERT_EQ(n, 2);
  Resultat_Definir(n, Resultat_Liste("ARL positif+Lot 12 accepte", &n), "Retours", 0);
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_NE(texte_principal().find("<<<|ARL positif|Lot 12 accepte|>>>"), std::string::npos)
      << texte_principal();
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].first, "Document");
  ASSERT_TRUE(thelvane::test::existe(dossier_ / "Document.pdf"));
  EXPECT_EQ(Resultat_Titre(), "D\xE9" "codage des ARL");
  EXPECT_TRUE(Resultat_Lignes().empty());

  // Shown once: a second call shows nothing.
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_EQ(coquille_.dialogues_montres().size(), 1u);
}

}  // namespace
