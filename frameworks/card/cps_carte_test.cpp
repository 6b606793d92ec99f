// The CPS card of the rig (fixtures/cartes_simulees/cps.modele, holder code "1234", three tries)
// in a reader of our reader-access manager stand-in: the holder code and its tries going down,
// the cache loaded in one pass with or without the code, and the cache check's states.
#include "cps_carte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "essai_carte.h"
#include "support_test.h"

namespace carte {
namespace {

class CarteCPS : public ::testing::Test {
 protected:
  void TearDown() override { FinTORVAL(); }
  // The card powered and registered as a CPS card.
  void inserer(const std::string& modele = "cps.modele") {
    ASSERT_TRUE(banc_.inserer(modele));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    allumer();
  }
  void allumer() {
    uint8_t atr[64];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    ASSERT_EQ(OnCCPS(n_), TOR_OK);
    ASSERT_EQ(CPSMst(n_, 12, 0x25), TOR_OK);
  }
  std::size_t commandes() const {
    const std::string j = thelvane::test::lire_fichier(banc_.journal());
    return static_cast<std::size_t>(std::count(j.begin(), j.end(), '\n'));
  }
  // The rig's model with another serial number in E3/81.
  std::string autre_carte() {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
    const std::string avant = "81 05 12 34 56 78 90";
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos);
    texte.replace(p, avant.size(), "81 05 12 99 88 77 66");
    const std::string chemin = dossier_ / "autre.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }
  const uint8_t* code(const char* c) { return reinterpret_cast<const uint8_t*>(c); }

  essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire dossier_;
  uint16_t n_ = 0;
};

TEST_F(CarteCPS, a_wrong_code_reports_the_tries_left_as_they_go_down) {
  inserer();
  const std::size_t avant = commandes();
  EXPECT_EQ(CodeCPS(n_, 1, 6, code("123456")), TOR_ERR_PARAM);
  EXPECT_EQ(CodeCPS(n_, 2, 4, code("1234")), TOR_ERR_PARAM);
  EXPECT_EQ(commandes(), avant);  // nothing sent
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("0000")), 0x220);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("0000")), 0x120);
  // The right code gives the tries back.
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("1234")), TOR_OK);
  EXPECT_EQ(lecteur_cps(n_)->G_sRep_EF_chv1, 0);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x220);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x120);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x20);  // none left
}

TEST_F(CarteCPS, the_cache_loads_with_the_situations_only_behind_the_right_code) {
  inserer();
  const struct {
    const char* nom;
    uint16_t protege;
    const char* code;
    Statut resultat;
    uint16_t situations;
    int repertoire;  // -1: not asked
  } cas[] = {
      {"open", 0, "", TOR_OK, 0, 1},
      {"protected_right_code", 1, "1234", TOR_OK, 2, -1},
      {"protected_wrong_code", 1, "4321", 0x220, 0, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    CPSInit(n_);
    LecteurCPS& l = *lecteur_cps(n_);
    EXPECT_EQ(ChargementCache_CPS(n_, c.protege, 4, code(c.code)), c.resultat);
    EXPECT_EQ(l.G_sEtatCacheCPS, 1);  // loaded even behind a refused code
    EXPECT_EQ(l.G_sLectOptimisee, 0);
    EXPECT_EQ(l.G_sNb_sit_exe, c.situations);
    if (c.repertoire >= 0) {
      EXPECT_EQ(std::string(l.G_sDirAmoCPS.identifiant) == "A000000022", c.repertoire == 1);
    }
    EXPECT_STREQ(l.G_sInfoCarteCPS.e381, "1234567890");
    EXPECT_EQ(efactua_enregistre(), 20250630u);
    if (c.resultat != TOR_OK) {
      EXPECT_EQ(CodeCPS(n_, 1, 4, code("1234")), TOR_OK);  // tries back
    }
  }
}

TEST_F(CarteCPS, the_cache_check_tells_valid_reload_and_another_card) {
  inserer();
  uint8_t etat = 0xAA;
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_A_RECHARGER);  // nothing loaded yet

  ASSERT_EQ(ChargementCache_CPS(n_, 0, 0, nullptr), TOR_OK);
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_VALIDE);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 1);

  // Another card in the same reader: the cache is cleared.
  ASSERT_TRUE(banc_.inserer(autre_carte()));
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_AUTRE_CARTE);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 0);
  EXPECT_STREQ(lecteur_cps(n_)->G_sInfoCarteCPS.e381, "");
}

TEST_F(CarteCPS, a_card_that_stops_answering_leaves_no_cps_card_on_the_reader) {
  inserer();
  ASSERT_EQ(ChargementCache_CPS(n_, 0, 0, nullptr), TOR_OK);
  banc_.retirer_simulateur();
  uint8_t etat = 0;
  EXPECT_NE(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_ACCES_ECHOUE);
  EXPECT_EQ(gestion_appel_CPS(n_), TOR_NON_INIT);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 0);
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// The exported functions: their checks in order, then the module's answer.
TEST_F(CarteCPS, the_exported_functions_check_the_layer_the_pointers_and_the_card_before_acting) {
  uint8_t etat = 0;
  EXPECT_EQ(CPS_Code(1, 1, 4, reinterpret_cast<const uint8_t*>("1234")), TOR_NON_INIT);  // layer not started
  inserer();
  EXPECT_EQ(CPS_Code(n_, 1, 4, nullptr), TOR_ERR_PARAM);
  EXPECT_EQ(CPS_ControleCache(n_, nullptr), TOR_ERR_PARAM);
  EXPECT_EQ(CPS_Code(n_ + 1, 1, 4, code("1234")), TOR_NON_INIT);  // no such reader
  EXPECT_EQ(CPS_Code(n_, 1, 4, code("0000")), 0x220);
  EXPECT_EQ(CPS_ChargementCache(n_, 1, 4, code("1234")), TOR_OK);
  EXPECT_EQ(CPS_ControleCache(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_VALIDE);
  uint8_t access = 0xAA;
  EXPECT_EQ(CPS_ControleAccess(n_, &access), TOR_OK);
  EXPECT_EQ(access, 0);  // the rig's card lets its situations be read without the code
  EXPECT_EQ(CPS_ControleAccess(n_, nullptr), TOR_ERR_PARAM);
  CPSHt(n_);  // the card no longer registered with the module
  EXPECT_EQ(CPS_ControleCache(n_, &etat), TOR_NON_INIT);
}

}  // namespace
}  // namespace carte
