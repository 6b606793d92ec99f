// Recognition of the simulated cards in a reader of our reader-access manager stand-in: each
// card's state bytes from its ATR and directory, and the cards that are not recognised.
#include "reconnaissance_carte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "cps_commandes.h"
#include "essai_carte.h"
#include "ob2_commandes.h"
#include "support_test.h"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

class Reconnaissance : public ::testing::Test {
 protected:
  void TearDown() override { FinTORVAL(); }
  // The card powered on and recognised: the result, the state in etat_.
  Statut reconnaitre(const std::string& modele) {
    EXPECT_TRUE(banc_.inserer(modele));
    FinTORVAL();
    EXPECT_EQ(ConfigTORVAL(nullptr), 0);
    EXPECT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    uint8_t atr[64] = {};
    uint16_t lg = 0;
    EXPECT_EQ(L_On(n_, atr, &lg), TOR_OK);
    uint16_t lg_atr = 0;
    etat_.assign(4, 0);
    return reconnaitre_atr(atr, &lg_atr);
  }
  Statut reconnaitre_atr(const uint8_t* atr, uint16_t* lg) { return reconnaissanceCarte(n_, atr, lg, etat_.data()); }
  // The fixture's model with a line replaced.
  std::string variante(const std::string& modele, const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/" + modele);
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire dossier_;
  uint16_t n_ = 0;
  Octets etat_;
};

const std::string EFDIR_V2 = "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00";

TEST_F(Reconnaissance, each_card_gives_its_model_and_historical_bytes) {
  // CPS: model 12 and historical bytes 9, 11, 10; the issuer kept.
  EXPECT_EQ(reconnaitre("cps.modele"), TOR_OK);
  EXPECT_EQ(etat_, (Octets{12, 0x00, 0x90, 0x00}));
  EXPECT_EQ(lecteur(n_).G_sModeleCarte, 12);
  EXPECT_STREQ(lecteur_ccps(n_)->G_ucAlloc_IIN, "8025000001");
  EXPECT_STREQ(lecteur_ccps(n_)->G_ucAlloc_PIX, "0001");

  // Second generation: model 20 and historical bytes 2, 4, 1; the application's AID kept.
  EXPECT_EQ(reconnaitre("orbile2.modele"), TOR_OK);
  EXPECT_EQ(etat_, (Octets{20, 0x0C, 0x00, 0x4F}));
  EXPECT_EQ(lecteur(n_).G_sLgAIDCarte, sizeof AID_CARTE_ORBILE_2);
  EXPECT_EQ(Octets(lecteur(n_).G_sAIDCarte, lecteur(n_).G_sAIDCarte + 11),
            Octets(AID_CARTE_ORBILE_2, AID_CARTE_ORBILE_2 + 11));
}

TEST_F(Reconnaissance, a_directory_naming_both_applications_keeps_the_associated_card) {
  EXPECT_EQ(reconnaitre(variante("orbile2.modele", EFDIR_V2,
                                 "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 "
                                 "61 0A 4F 08 D2 50 00 00 02 43 43 53 50 00")),
            TOR_OK);
  EXPECT_EQ(etat_[0], 20);
  EXPECT_EQ(lecteur(n_).G_sLgAIDCarte, 8);
  EXPECT_EQ(Octets(lecteur(n_).G_sAIDCarte, lecteur(n_).G_sAIDCarte + 8),
            Octets(AID_CARTE_ASSOCIE, AID_CARTE_ASSOCIE + 8));
}

TEST_F(Reconnaissance, cards_that_are_not_recognised_leave_model_255) {
  const struct {
    const char* nom;
    std::string modele;
  } cas[] = {
      // A zero byte ends the directory's search before the application.
      {"zero_before_the_aid",
       variante("orbile2.modele", EFDIR_V2, "FICHIER 2F00 DONNEES 61 10 00 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50")},
      {"test_card", std::string(CARTES_SIMULEES) + "/essai.modele"},
      // A CPS card of another issuer.
      {"other_issuer", variante("cps.modele", "4F 08 80 25 00 00 01", "4F 08 80 25 00 00 02")},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    reconnaitre(c.modele);
    EXPECT_EQ(etat_[0], 255);
    EXPECT_EQ(lecteur(n_).G_sModeleCarte, 255);
  }
}

}  // namespace
}  // namespace carte

#include "api_cartes.h"

namespace carte {
namespace {

class PowerOn : public Reconnaissance {
 protected:
  void demarrer(const std::string& modele) {
    ASSERT_TRUE(banc_.inserer(modele));
    FinTORVAL();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
  }
};

TEST_F(PowerOn, c_mst_gives_each_cards_state_and_refuses_the_unknown_card) {
  const struct {
    const char* modele;
    Statut resultat;
    Octets etat;
  } cas[] = {
      {"cps.modele", TOR_OK, {12, 0x00, 0x90, 0x00}},
      {"orbile2.modele", TOR_OK, {20, 0x0C, 0x00, 0x4F}},
      {"essai.modele", TOR_CARTE_NON_RECONNUE, {255, 0, 0, 0}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.modele);
    demarrer(c.modele);
    Octets etat(4, 0xAA);
    EXPECT_EQ(C_Mst(n_, etat.data(), nullptr), c.resultat);
    EXPECT_EQ(etat, c.etat);
    EXPECT_EQ(lecteur(n_).G_sLgAtrCarte != 0, c.resultat == TOR_OK);
    EXPECT_EQ(lecteur(n_).G_sFlagOn, c.resultat == TOR_OK ? 1 : 0);
    // Powered on again by the layer with the same card: the recorded state comes back.
    etat.assign(4, 0xAA);
    EXPECT_EQ(C_Mst(n_, etat.data(), nullptr), c.resultat);
    EXPECT_EQ(etat, c.etat);
  }
  EXPECT_EQ(C_Mst(n_, nullptr, nullptr), TOR_ERR_PARAM);
  FinTORVAL();
  uint8_t etat[4];
  EXPECT_EQ(C_Mst(1, etat, nullptr), TOR_NON_INIT);
}

TEST_F(PowerOn, c_memecarte_tells_a_swap_from_a_reinsertion) {
  demarrer("cps.modele");
  uint8_t etat[4] = {};
  ASSERT_EQ(C_Mst(n_, etat, nullptr), TOR_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(lecteur(n_).G_sTabNumSerie), "00000000000012567890");
  uint8_t change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 0);

  // The same card taken out and put back.
  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 0);

  // Another card of another serial number.
  ASSERT_TRUE(banc_.inserer(variante("cps.modele", "81 05 12 34 56 78 90", "81 05 12 99 88 77 66")));
  change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(C_MemeCarte(n_, nullptr), TOR_ERR_PARAM);
}

}  // namespace
}  // namespace carte
