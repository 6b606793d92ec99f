// The first-generation-compatible file of the second-generation card on the simulated card
// (fixtures/cartes_simulees/orbile2_orbile1.modele): its zones read through the first-generation
// logic, its memory image and the image's boundary, the image check, the general information.
#include "fichier_orbile1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "ob2_commandes.h"
#include "orbile1.h"
#include "orbile2.h"
#include "support_test.h"
#include "utilitaires_carte.h"

#define FUZZ_EXERCER_SEUL
#include "zones_fuzz.cpp"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

class FichierOrbile1 : public ::testing::Test {
 protected:
  void SetUp() override { essai::remplacer_dossier_personnel(maison_.chemin().c_str()); }
  void TearDown() override {
    FinTORVAL();
    essai::remplacer_dossier_personnel(nullptr);
  }
  // The card powered, recognised as the patient card (or the associated card) and registered.
  void inserer(const std::string& modele = "orbile2_orbile1.modele", const uint8_t* aid = AID_CARTE_ORBILE_2,
               std::size_t lg_aid = sizeof AID_CARTE_ORBILE_2) {
    ASSERT_TRUE(banc_.inserer(modele));
    // Each card starts a fresh layer: the simulator restarts its state counter, so the layer
    // would take a new card for the one it powered before.
    FinTORVAL();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    uint8_t atr[40];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    ASSERT_EQ(OnOB2(n_), TOR_OK);
    std::memcpy(lecteur(n_).G_sAIDCarte, aid, lg_aid);
    lecteur(n_).G_sLgAIDCarte = static_cast<uint16_t>(lg_aid);
    lecteur(n_).G_sModeleCarte = 20;
    const uint8_t etat[3] = {0, 0, 0};
    ASSERT_EQ(OnORBILE2(n_, etat) & 0xFF, TOR_OK);
    banc_.oublier_commandes();
  }
  std::string variante(const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele");
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / ("variante" + std::to_string(++variantes_) + ".modele");
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  thelvane::test::DossierTemporaire maison_;
  thelvane::test::DossierTemporaire dossier_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
  int variantes_ = 0;
};

TEST_F(FichierOrbile1, LesZonesSeLisentDansLeFichierDeLaCarteSansImage) {
  inserer();
  DescripteurZone z{0, 60, 1, 1, 0, 0};
  uint16_t indice = 0;
  ASSERT_EQ(Cherche_Zone_Chaine(n_, &indice, &z), TOR_OK);
  EXPECT_EQ(indice, 3);
  EXPECT_EQ(z.adresse, 0x0030);
  EXPECT_EQ(z.longueur, 2);
  EXPECT_EQ(lecteur_v2(n_)->G_sAdrDebZTV2, 0x0000);
  // The table: one piece of 248 bytes ending 44 bytes before the end of the 3956-byte file.
  const std::vector<std::string> envoyees = banc_.commandes();
  ASSERT_FALSE(envoyees.empty());
  EXPECT_EQ(envoyees.back(), "00 B0 0E 50 F8");
  uint8_t donnees[8];
  uint16_t octets = 0;
  ASSERT_EQ(Lit_Zone(n_, z, donnees, &octets, 0), TOR_OK);
  EXPECT_EQ(octets, 8);
  EXPECT_EQ(Octets(donnees, donnees + 8), (Octets{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}));
  EXPECT_EQ(banc_.commandes().back(), "00 B0 00 18 08");

  char texte[8] = {};
  DescripteurZone premiere{0, 0, 0, 0, 0, 0};
  ASSERT_EQ(PremiereV1(n_, 0, &premiere), TOR_OK);
  RequeteLectureV1 r{51, 0xFF, 0, 0x01, "4N", reinterpret_cast<uint8_t*>(texte), 0, sizeof texte, 0, 0};
  ASSERT_EQ(LectureV1(n_, &r), TOR_OK);
  EXPECT_STREQ(texte, "1009");
}

TEST_F(FichierOrbile1, LImageSertLesLecturesQuiFinissent44OctetsAvantLaFin) {
  inserer();
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  LecteurV2* v2 = lecteur_v2(n_);
  EXPECT_EQ(v2->G_sEtatCacheV2, 1);
  EXPECT_EQ(lecteur(n_).G_sAdrDerniereZone, 32);
  EXPECT_EQ(Octets(v2->G_sNumSerieLogiquePrecedentOB2, v2->G_sNumSerieLogiquePrecedentOB2 + 8),
            (Octets{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(v2->G_sDonnesCarteV2[32], 0xFF);  // nothing read past the data zone
  struct Cas {
    uint16_t decalage, longueur;
    Statut statut;
    bool carte;
  };
  // 3956 bytes: a read ending at 3912 (44 before the end) is served from the image, one ending at
  // 3913 goes to the card.
  for (const Cas& c : {Cas{3902, 10, TOR_OK, false}, Cas{3903, 10, TOR_OK, true}, Cas{0, 8, TOR_OK, false},
                       Cas{3950, 6, TOR_OK, true}, Cas{3950, 7, TOR_ERR_PARAM, false}, Cas{3957, 0, TOR_ERR_PARAM, false}}) {
    banc_.oublier_commandes();
    uint8_t tampon[16] = {};
    EXPECT_EQ(LectureFichierEFOrbile1V2(n_, c.decalage, c.longueur, tampon), c.statut) << c.decalage << "+" << c.longueur;
    EXPECT_EQ(!banc_.commandes().empty(), c.carte) << c.decalage << "+" << c.longueur;
  }
  uint8_t fin[6] = {};
  ASSERT_EQ(LectureFichierEFOrbile1V2(n_, 3950, 6, fin), TOR_OK);
  EXPECT_EQ(Octets(fin, fin + 6), (Octets{0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B}));
  // With the image the table and the zones cost the card nothing.
  banc_.oublier_commandes();
  RazTabMat(n_);
  DescripteurZone z{0, 52, 0, 0, 0, 0};
  uint16_t indice = 0;
  ASSERT_EQ(Cherche_Zone_Chaine(n_, &indice, &z), TOR_OK);
  uint8_t donnees[8];
  uint16_t octets = 0;
  ASSERT_EQ(Lit_Zone(n_, z, donnees, &octets, 0), TOR_OK);
  EXPECT_EQ(donnees[0], 0x0A);
  EXPECT_TRUE(banc_.commandes().empty());
}

TEST_F(FichierOrbile1, UnFichierPlusGrandQueLImageNEstJamaisMisEnImage) {
  inserer(variante("4F 52 42 49 4C 45 20 31 4D 00 30 01 FF FF", "4F 52 42 49 4C 45 20 31 4D 00 30 01 1F 17"));
  ASSERT_EQ(lecteur_v2(n_)->G_iLongueurEF_ORBILE1, 7959);
  EXPECT_EQ(MemFichierEFOrbile1V2(n_), TOR_ERR_PARAM);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 0);
  EXPECT_TRUE(banc_.commandes().empty());
}

TEST_F(FichierOrbile1, LeControleDeLImageSelonLaCarteDansLeLecteur) {
  uint16_t etat = 99;
  inserer();
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_ABSENTE);
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  lecteur_v2(n_)->G_sCompteurEtatPrecedentV2 = lecteur(n_).G_sLastCompteurEtat;
  // The same card, untouched: the image stays.
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_VALIDE);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 1);

  // Taken out and put back: the card is powered again, its serial number and update date match.
  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_VALIDE);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 1);
  const int16_t compteur = lecteur_v2(n_)->G_sCompteurEtatPrecedentV2;
  EXPECT_EQ(lecteur_ob2(n_)->G_sCompteurEtatPrecedentOB2, compteur);

  // The same card with updated data: a new update date.
  inserer(variante("81 04 20 24 01 15", "81 04 20 24 02 15"));
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  lecteur_v2(n_)->G_sCacheDateMiseAJourPrecedentV2[2] = 0x01;
  lecteur_v2(n_)->G_sCompteurEtatPrecedentV2 = -2;
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_PERIMEE);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 0);

  // Another card than the imaged one answers: the image is dropped.
  inserer();
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  lecteur_v2(n_)->G_sNumSerieLogiquePrecedentOB2[0] = 0x07;
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_PERIMEE);
  EXPECT_EQ(lecteur_v2(n_)->G_sNumSerieLogiquePrecedentOB2[0], 0x01);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 0);
  // Another card found once the card had to be powered again: it is not the registered card.
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  banc_.retirer_simulateur();
  ASSERT_TRUE(banc_.inserer(variante("DONNEE 025A 01 23", "DONNEE 025A 07 23")));
  ASSERT_EQ(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_PERDUE);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 0);
  EXPECT_EQ(gestion_appel_V2(n_), TOR_NON_INIT);

  // The card gone for good: the image and the card's registration are dropped.
  inserer();
  ASSERT_EQ(MemFichierEFOrbile1V2(n_), TOR_OK);
  banc_.signaler(SIGUSR1);
  EXPECT_NE(ControleCacheEFOrbile1V2(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, IMAGE_PERDUE);
  EXPECT_EQ(lecteur_v2(n_)->G_sEtatCacheV2, 0);
  EXPECT_EQ(gestion_appel_V2(n_), TOR_NON_INIT);
}

TEST_F(FichierOrbile1, LInformationGeneraleDeLaCarteDeSecondeGeneration) {
  struct Cas {
    const char* nom;
    std::string modele;
    bool associee;
    uint16_t modele_attendu;
    uint8_t anomalies;
    Statut statut;
  };
  const std::vector<Cas> cas = {
      {"carte", "orbile2_orbile1.modele", false, MODELE_ORBILE2, 0, TOR_AVERT_APPLICATION},
      {"anonyme", variante("OCTETS 3001 0000 04 02 7F FF", "OCTETS 3001 0000 FF FF FF FF"), false, MODELE_TABLE_VIDE,
       ANOMALIE_ZONE_51, TOR_AVERT_APPLICATION | TOR_AVERT_ANOMALIE},
      {"SOP non valide", variante("3F FF FF FF 0A 0B", "3F FF FF FF 8A 0B"), false, MODELE_ORBILE2, ANOMALIE_ZONE_SOP,
       TOR_AVERT_APPLICATION | TOR_AVERT_ANOMALIE},
      {"type E1", variante("DONNEE DF48 D2", "DONNEE DF48 E1"), false, MODELE_ORBILE2, 0, TOR_AVERT_TYPE_CARTE},
      {"associee", "orbile2_orbile1.modele", true, MODELE_ASSOCIEE, 0, TOR_AVERT_APPLICATION},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    if (c.associee)
      inserer(c.modele, AID_CARTE_ASSOCIE, sizeof AID_CARTE_ASSOCIE);
    else
      inserer(c.modele);
    T_TORVAL_Gen g{};
    EXPECT_EQ(GenORBILE2(n_, &g), c.statut);
    EXPECT_EQ(g.modele, c.modele_attendu);
    EXPECT_EQ(g.anomalies[0], c.anomalies);
    EXPECT_STREQ(g.num_serie_texte, "00000123456789ABCDEF");
  }
  uint16_t appli = 0;
  inserer();
  ASSERT_EQ(NumAppliEFOrbile1V2(n_, &appli), TOR_OK);
  EXPECT_EQ(appli & 0xFFF0, 0x3F90);
}

TEST(FichierOrbile1Graines, LesGrainesDuHarnaisPassent) {
  for (const std::string& g : thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/zones_fuzz"))
    zones_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

}  // namespace
}  // namespace carte
