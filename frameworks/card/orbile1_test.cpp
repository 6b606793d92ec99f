// The first-generation patient card read as zones, on the simulated card
// (fixtures/cartes_simulees/orbile1.modele) in a reader of our reader-access manager stand-in:
// the table of contents, zone search and first/next walks, zone reading and unpacking, the
// general information, keys and signature.
#include "orbile1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "reglages_carte.h"
#include "scot.h"
#include "support_test.h"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

class Orbile1 : public ::testing::Test {
 protected:
  void TearDown() override {
    FinTORVAL();
    retablir_reglages_carte();
  }
  // The card powered, its chip and its reading registered as recognition and power-on leave them.
  void inserer(const std::string& modele = "orbile1.modele", uint16_t type_carte = 1, uint16_t masque = 13) {
    ASSERT_TRUE(banc_.inserer(modele));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    uint8_t atr[40];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    LecteurSCOT* l = lecteur_scot(n_);
    l->G_sAdrDebZT = 0x0100;
    l->G_sAdrFinZT = 0x0400;
    l->G_sAdrFond = 0x0500;
    l->G_sVersMasque = masque;
    l->G_sNumAppli = 0x3F85;
    ASSERT_EQ(OnSCOT(n_), TOR_OK);
    ASSERT_EQ(OnORBILE1(n_, type_carte, 0x40, 0x00, 0x09), TOR_OK);
    banc_.oublier_commandes();
  }
  std::string variante(const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile1.modele");
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }
  DescripteurZone zone(uint8_t type, uint8_t sous_type, uint8_t rang = 0) { return {0, type, sous_type, rang, 0, 0}; }

  thelvane::test::DossierTemporaire dossier_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

TEST_F(Orbile1, LaTableSeChargeUneFoisEtLesZonesSeTrouventParTypeSousTypeEtRang) {
  inserer();
  struct Cas {
    uint8_t type, sous_type, rang;
    Statut statut;
    uint16_t indice, adresse, longueur;
    uint8_t valide;
  };
  for (const Cas& c : {Cas{51, 0, 0, TOR_OK, 0, 0x0100, 2, 1}, Cas{52, 3, 0, TOR_OK, 1, 0x0110, 2, 1},
                       Cas{52, 3, 1, TOR_OK, 2, 0x0120, 2, 0}, Cas{52, 3, 2, TOR_FIN_TABLE_MATIERES, 0, 0, 0, 0},
                       Cas{60, 1, 0, TOR_OK, 3, 0x0130, 2, 1}, Cas{61, 0, 0, TOR_FIN_TABLE_MATIERES, 0, 0, 0, 0}}) {
    DescripteurZone z = zone(c.type, c.sous_type, c.rang);
    uint16_t indice = 0;
    ASSERT_EQ(Cherche_Zone_Chaine(n_, &indice, &z), c.statut) << int(c.type) << "/" << int(c.sous_type) << " " << int(c.rang);
    if (c.statut != TOR_OK) continue;
    EXPECT_EQ(indice, c.indice);
    EXPECT_EQ(z.adresse, c.adresse);
    EXPECT_EQ(z.longueur, c.longueur);
    EXPECT_EQ(z.valide, c.valide);
  }
  // One read of the table's last block (from the end of the working zone), then none.
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"BC B0 03 B0 28"}));
  EntreeTableMatieres e{};
  EXPECT_EQ(RecupInfoPtr(n_, 4, &e), TOR_OK);
  EXPECT_EQ(e.type, 127);
  EXPECT_EQ(RecupInfoPtr(n_, 5, &e), TOR_FIN_TABLE_MATIERES);
  // Emptied, the matrix is read again.
  InitTabMatV1(n_);
  ASSERT_EQ(RecupInfoPtr(n_, 0, &e), TOR_OK);
  EXPECT_EQ(banc_.commandes().size(), 2u);
}

TEST_F(Orbile1, UnChargementEchoueLaisseLaTableAChargerDeNouveau) {
  inserer();
  // A zone end the card cannot read: the card refuses, and nothing counts as loaded.
  lecteur_scot(n_)->G_sAdrFinZT = 0x4010;
  EntreeTableMatieres e{};
  EXPECT_EQ(RecupInfoPtr(n_, 0, &e), TOR_ERR_CARTE);
  EXPECT_EQ(lecteur(n_).G_DebTabMat, INCONNU_16);
  lecteur_scot(n_)->G_sAdrFinZT = 0x0400;
  ASSERT_EQ(RecupInfoPtr(n_, 0, &e), TOR_OK);
  EXPECT_EQ(e.type, 51);
  EXPECT_EQ(e.adresse, 0x0100);
  // A table without an end inside the working zone: 0x22.
  InitTabMatV1(n_);
  lecteur_scot(n_)->G_sAdrDebZT = 0x03C0;
  EXPECT_EQ(RecupInfoPtr(n_, 0, &e), TOR_ERR_NUMSERIE);
}

TEST_F(Orbile1, LaPremiereCompteToutesLesEntreesLaSuivanteSeulementLesValidees) {
  inserer();
  DescripteurZone z = zone(0, 0);
  EXPECT_EQ(SuivanteV1(n_, 0, &z), TOR_NON_INIT);  // no search open
  ASSERT_EQ(PremiereV1(n_, 0, &z), TOR_OK);
  EXPECT_EQ(z.type, 51);
  std::vector<std::pair<int, int>> vues;
  Statut s = TOR_OK;
  while ((s = SuivanteV1(n_, 0, &z)) == TOR_OK) vues.emplace_back(z.type, z.sous_type);
  EXPECT_EQ(s, TOR_FIN_TABLE_MATIERES);
  EXPECT_EQ(vues, (std::vector<std::pair<int, int>>{{52, 3}, {60, 1}}));  // 52/3 at 0120 is not validated
  EXPECT_EQ(SuivanteV1(n_, 0, &z), TOR_NON_INIT);                      // the end closed the search

  // Mode 2: type and subtype; Premiere takes the validated zone, Suivante skips the other one.
  z = zone(52, 3);
  ASSERT_EQ(PremiereV1(n_, 2, &z), TOR_OK);
  EXPECT_EQ(z.adresse, 0x0110);
  EXPECT_EQ(z.rang, 0);
  EXPECT_EQ(SuivanteV1(n_, 2, &z), TOR_FIN_TABLE_MATIERES);
  // Mode 1: by type, the rank being the count of that subtype met so far.
  z = zone(52, 0);
  ASSERT_EQ(PremiereV1(n_, 1, &z), TOR_OK);
  EXPECT_EQ(z.sous_type, 3);
  z = zone(60, 0);
  ASSERT_EQ(PremiereV1(n_, 1, &z), TOR_OK);
  EXPECT_EQ(z.sous_type, 1);
  EXPECT_EQ(SuivanteV1(n_, 1, &z), TOR_FIN_TABLE_MATIERES);
  EXPECT_EQ(PremiereV1(n_, 3, &z), TOR_ERR_PARAM);
  EXPECT_EQ(lecteur(n_).G_sFlagRechercheV1, 0);

  // Mode 1 of Suivante reports the subtype's count before it grows.
  z = zone(52, 0);
  ASSERT_EQ(PremiereV1(n_, 0, &z), TOR_OK);
  z.type = 52;
  ASSERT_EQ(SuivanteV1(n_, 1, &z), TOR_OK);
  EXPECT_EQ(z.rang, 0);
}

TEST_F(Orbile1, UnTableauDontLaPremiereEntreeEstLaFinNeDonneAucuneZone) {
  inserer(variante("MEMOIRE 03D8 3F FF C1 40 2F 00 41 30 AD 00 C1 20 2D 00 C1 10 2C C0 01 00",
                   "MEMOIRE 03F8 3F FF C1 00"));
  for (uint16_t mode : {0, 1, 2}) {
    DescripteurZone z = zone(51, 0);
    EXPECT_EQ(PremiereV1(n_, mode, &z), TOR_FIN_TABLE_MATIERES) << mode;
    EXPECT_EQ(lecteur(n_).G_sFlagRechercheV1, 0);
  }
  T_TORVAL_Gen g{};
  const Statut s = GenORBILE1(n_, &g);
  EXPECT_EQ(g.modele, MODELE_TABLE_VIDE);
  EXPECT_EQ(g.anomalies[0], ANOMALIE_ZONE_51 | ANOMALIE_ZONE_SOP);
  EXPECT_EQ(s, TOR_AVERT_ANOMALIE);
}

TEST_F(Orbile1, UneZoneSeLitDeballeeSansSesBitsDeControleOuBrute) {
  inserer();
  char texte[8] = {};
  RequeteLectureV1 r{51, 0, 0, 0x01, "4N", reinterpret_cast<uint8_t*>(texte), 0, sizeof texte, 0, 0};
  EXPECT_EQ(LectureV1(n_, &r), TOR_NON_INIT);  // a search must be open
  DescripteurZone z = zone(0, 0);
  ASSERT_EQ(PremiereV1(n_, 0, &z), TOR_OK);
  ASSERT_EQ(LectureV1(n_, &r), TOR_OK);
  EXPECT_STREQ(texte, "1009");
  EXPECT_EQ(r.donnees_valides, 1);
  EXPECT_EQ(r.zone_validee, 1);

  uint8_t sortie[16] = {};
  RequeteLectureV1 brute{52, 3, 1, 0x02, nullptr, sortie, 0, sizeof sortie, 0, 0};
  ASSERT_EQ(LectureV1(n_, &brute), TOR_OK);
  EXPECT_EQ(brute.lg_sortie, 8);
  EXPECT_EQ(Octets(sortie, sortie + 8), (Octets{0x8A, 0x0B, 0x0C, 0x0D, 0x1E, 0x1F, 0x20, 0x21}));
  EXPECT_EQ(brute.zone_validee, 0);
  EXPECT_EQ(brute.donnees_valides, 0);  // a word's first control bit is set

  RequeteLectureV1 sans_bits{60, 1, 0, 0x00, nullptr, sortie, 0, sizeof sortie, 0, 0};
  ASSERT_EQ(LectureV1(n_, &sans_bits), TOR_OK);
  EXPECT_GT(sans_bits.lg_sortie, 0);
  EXPECT_EQ(sans_bits.donnees_valides, 1);
  // Room too small for the raw zone.
  RequeteLectureV1 petite{52, 3, 0, 0x02, nullptr, sortie, 0, 4, 0, 0};
  EXPECT_EQ(LectureV1(n_, &petite), TOR_NON_TROUVE);
}

TEST_F(Orbile1, LInformationGeneraleSelonLATRLApplicationEtLesZones51Et52) {
  struct Cas {
    const char* nom;
    uint16_t mch, me2, mcf;
    uint64_t appli;
    uint8_t protection2;
    Statut statut;
    uint8_t anomalies;
    uint16_t modele;
  };
  for (const Cas& c : {Cas{"conforme", 0x40, 0x00, 0x09, 0x3F85, 0, 0, 0, MODELE_ORBILE1},
                       Cas{"application 3FB9", 0x40, 0x00, 0x09, 0x3FB9, 0, TOR_AVERT_APPLICATION, 0, MODELE_ORBILE1},
                       Cas{"application 3F93 protegee", 0x40, 0x00, 0x09, 0x3F93, 3, TOR_AVERT_TYPE_CARTE, 0, MODELE_ORBILE1},
                       Cas{"application inconnue", 0x40, 0x00, 0x09, 0x1234, 0, TOR_AVERT_ANOMALIE, ANOMALIE_APPLICATION,
                           MODELE_ORBILE1},
                       Cas{"saturee bloquee", 0x40, 0xC0, 0x09, 0x3F85, 0, TOR_AVERT_SATUREE_BLOQUEE, 0, MODELE_ORBILE1},
                       Cas{"deux codes faux invalidee", 0x50, 0x30, 0x09, 0x3F85, 0,
                           TOR_AVERT_CODE_FAUX_1 | TOR_AVERT_CODE_FAUX_2 | TOR_AVERT_INVALIDEE, 0, MODELE_ORBILE1},
                       Cas{"MCF", 0x40, 0x00, 0x08, 0x3F85, 0, TOR_ERR_ATR, 0, 0},
                       Cas{"vierge", 0x00, 0x00, 0x09, 0x3F85, 0, TOR_CARTE_NON_RECONNUE, 0, 0},
                       Cas{"defaut", 0x40, 0x01, 0x09, 0x3F85, 0, TOR_ERR_ATR, 0, 0}}) {
    SCOPED_TRACE(c.nom);
    inserer();
    EtatLecteur& l = lecteur(n_);
    l.G_sTabMCHCarte = c.mch;
    l.G_sTabME2Carte = c.me2;
    l.G_sTabMCFCarte = c.mcf;
    lecteur_scot(n_)->G_sNumAppli = c.appli;
    lecteur_scot(n_)->G_tProtection[2] = c.protection2;
    char numero[21];
    ASSERT_EQ(NumSerieSCOT(n_, numero, 0, 1), TOR_OK);
    T_TORVAL_Gen g{};
    EXPECT_EQ(GenORBILE1(n_, &g), c.statut);
    EXPECT_EQ(g.anomalies[0], c.anomalies);
    EXPECT_EQ(g.modele, c.modele);
    if (c.modele != 0) {
      EXPECT_STREQ(g.num_serie_texte, "00000000000000596523");
      EXPECT_EQ(Octets(g.num_serie, g.num_serie + 4), (Octets{0x00, 0x09, 0x1A, 0x2B}));
    } else {
      EXPECT_STREQ(g.num_serie_texte, "");
    }
    FinTORVAL();
  }
}

TEST_F(Orbile1, LesZones51Et52NonConformesSontDesAnomalies) {
  // Zone 51 of version 2009, and the SOP zone with a word not validated.
  inserer(variante("MEMOIRE 0110 0A 0B", "MEMOIRE 0110 8A 0B"));
  T_TORVAL_Gen g{};
  EXPECT_EQ(GenORBILE1(n_, &g), TOR_AVERT_ANOMALIE);
  EXPECT_EQ(g.anomalies[0], ANOMALIE_ZONE_SOP);
  FinTORVAL();
  inserer(variante("MEMOIRE 0100 04 02", "MEMOIRE 0100 08 02"));
  g = {};
  EXPECT_EQ(GenORBILE1(n_, &g), TOR_AVERT_ANOMALIE);
  EXPECT_EQ(g.anomalies[0], ANOMALIE_ZONE_51);
}

TEST_F(Orbile1, LesClesSelonLeurType) {
  inserer();
  const char code[] = "1234";
  const uint8_t brut[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  struct Cas {
    uint16_t type;
    const uint8_t* cle;
    uint16_t options;
    uint16_t masque;
    Statut statut;
    std::string commande;  // the key presentation sent, "" for none
  };
  const uint8_t* texte = reinterpret_cast<const uint8_t*>(code);
  for (const Cas& c : {Cas{1, texte, 0x01, 13, TOR_OK, "00 20 00 00 04 04 8D 3F FF"},
                       Cas{1, brut, 0x00, 14, TOR_OK, "BC 20 00 00 04 11 22 33 44"},
                       Cas{2, brut, 0x00, 13, TOR_OK, "BC 10 00 00 08 11 22 33 44 55 66 77 88"},
                       Cas{4, brut, 0x00, 13, TOR_OK, "BC 20 00 00 0C 11 22 33 44 55 66 77 88 99 AA BB CC"},
                       Cas{5, nullptr, 0x00, 14, TOR_OK, "BC 20 00 00 04 5A 3C 96 0F"},
                       Cas{5, nullptr, 0x00, 13, TOR_OK, "BC 30 00 00 08 5A 3C 96 0F A5 C3 69 F0"},
                       Cas{6, brut, 0x00, 13, TOR_ERR_PARAM, ""}, Cas{13, brut, 0x00, 13, TOR_ERR_PARAM, ""},
                       Cas{12, brut, 0x00, 13, TOR_ERR_PARAM, ""}, Cas{16, brut, 0x00, 13, TOR_ERR_PARAM, ""},
                       Cas{7, brut, 0x00, 13, TOR_ERR_PARAM, ""}}) {
    SCOPED_TRACE(c.type);
    lecteur_scot(n_)->G_sVersMasque = c.masque;
    banc_.oublier_commandes();
    EXPECT_EQ(CleV1(n_, c.type, c.cle, c.options, 0), c.statut);
    const std::vector<std::string> envoyees = banc_.commandes();
    if (c.commande.empty()) {
      EXPECT_TRUE(envoyees.empty());
    } else {
      ASSERT_FALSE(envoyees.empty());
      EXPECT_EQ(envoyees.front(), c.commande);
      EXPECT_EQ(envoyees.back(), "BC 40 00 00 00");  // validated
    }
  }
  EXPECT_EQ(CleV1(n_, 1, brut, 0, 1), TOR_ERR_PARAM);  // reserved byte
  // The fixed key is a setting.
  const uint8_t autre[4] = {1, 2, 3, 4};
  ASSERT_TRUE(definir_cle_fixe_v1(true, autre));
  EXPECT_FALSE(definir_cle_fixe_v1(false, autre));
  lecteur_scot(n_)->G_sVersMasque = 14;
  banc_.oublier_commandes();
  ASSERT_EQ(CleV1(n_, 5, nullptr, 0, 0), TOR_OK);
  EXPECT_EQ(banc_.commandes().front(), "BC 20 00 00 04 01 02 03 04");
}

TEST_F(Orbile1, UneCarteBloqueeAuxClesFixesEtSaisies) {
  inserer(variante("MEMOIRE 04E0", "VALIDATION_CLE 90 40\nMEMOIRE 04E0"), 1, 14);
  const uint8_t brut[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(CleV1(n_, 2, brut, 0, 0), 0x300);
  EXPECT_EQ(lecteur(n_).G_sTabME2Carte & 0x40, 0);
  banc_.oublier_commandes();
  // Type 5: the blocked state stops the validations at once and marks the card blocked.
  EXPECT_EQ(CleV1(n_, 5, nullptr, 0, 0), 0x300);
  EXPECT_EQ(banc_.commandes().size(), 2u);
  EXPECT_NE(lecteur(n_).G_sTabME2Carte & 0x40, 0);
}

TEST_F(Orbile1, LaSignatureNAppartientQuAuxMasquesIGEA) {
  inserer();
  const Octets donnees{1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t resultat[256];
  uint16_t lg = 99;
  EXPECT_EQ(Signature(n_, donnees.data(), 9, resultat, &lg), TOR_NON_INIT);  // SCOT_300
  EXPECT_EQ(lg, 0);
  FinTORVAL();
  inserer("orbile1.modele", 4);
  banc_.oublier_commandes();
  ASSERT_EQ(Signature(n_, donnees.data(), 9, resultat, &lg), TOR_OK);
  EXPECT_EQ(lg, 8);
  EXPECT_EQ(Octets(resultat, resultat + 8), (Octets{1 ^ 9, 2, 3, 4, 5, 6, 7, 8}));
  // A length the chip refuses fetches no result: the last one is not a signature of these data.
  banc_.oublier_commandes();
  EXPECT_EQ(Signature(n_, donnees.data(), 8, resultat, &lg), TOR_ERR_PARAM);
  EXPECT_TRUE(banc_.commandes().empty());
  EXPECT_EQ(lg, 0);
}

TEST_F(Orbile1, LaMiseSousEtHorsTensionEnregistreEtOublieLaCarte) {
  inserer();
  EXPECT_EQ(gestion_appel_V1(n_), TOR_OK);
  EXPECT_EQ(isORBILE1(n_), 1);
  EXPECT_EQ(isIGEA(n_), 0);
  uint16_t type = 0;
  typeCarteORBILE1(&type);
  EXPECT_EQ(type, MODELE_ORBILE1);
  // An MCF byte other than 09 registers nothing; the warnings of the ATR come with the status.
  ASSERT_EQ(OffORBILE1(n_), TOR_OK);
  EXPECT_EQ(gestion_appel_V1(n_), TOR_NON_INIT);
  EXPECT_EQ(OnORBILE1(n_, 1, 0x50, 0x40, 0x08), TOR_ERR_ATR | TOR_AVERT_INVALIDEE | TOR_AVERT_BLOQUEE);
  EXPECT_EQ(gestion_appel_V1(n_), TOR_NON_INIT);
  EXPECT_EQ(OnORBILE1(n_, 5, 0x40, 0x00, 0x09), TOR_OK);
  EXPECT_EQ(isIGEA(n_), 1);
  // The chip level finds the card gone while checking its image: the card is forgotten here too.
  uint16_t etat = 0;
  ASSERT_EQ(CacheSCOT(n_, &etat), TOR_OK);
  ASSERT_EQ(etat, CHARGEMENT_FINI);
  banc_.signaler(SIGUSR1);
  ControleCacheSCOT(n_, &etat);
  EXPECT_EQ(etat, CHARGEMENT_ECHEC);
  EXPECT_EQ(gestion_appel_V1(n_), TOR_NON_INIT);
}

}  // namespace
}  // namespace carte
