// The first-generation chips on the simulated card (fixtures/cartes_simulees/scot.modele) in a
// reader of our reader-access manager stand-in: reads in chunks, the serial number, the keys, the
// image of the working zone and its check.
#include "scot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "support_test.h"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

class Scot : public ::testing::Test {
 protected:
  void TearDown() override { FinTORVAL(); }
  // The card powered and registered, with what recognition reads from its fabrication zone.
  void inserer(const std::string& modele = "scot.modele") {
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
    l->G_sVersMasque = 13;
    ASSERT_EQ(OnSCOT(n_), TOR_OK);
    banc_.oublier_commandes();
  }
  // The fixture's model with a line of memory replaced.
  std::string variante(const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/scot.modele");
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos);
    texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  thelvane::test::DossierTemporaire dossier_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

TEST(ScotCalculs, LeNumeroDeSerieDuBlocSelonSesDeuxPremiersOctets) {
  struct Cas {
    uint8_t b0, b1;
    Octets attendu;
  };
  for (const Cas& c : {Cas{0x3F, 0xB9, {0x00, 0x09, 0x1A, 0x2B}}, Cas{0x3F, 0xB8, {0x04, 0x09, 0x1A, 0x2B}},
                       Cas{0x3E, 0xB9, {0x04, 0x89, 0x1A, 0x2B}}, Cas{0x3E, 0x00, {0x00, 0x09, 0x1A, 0x2B}}}) {
    uint8_t bloc[16] = {c.b0, c.b1};
    bloc[12] = 0x01;
    bloc[13] = 0x23;
    bloc[14] = 0x45;
    bloc[15] = 0x67;
    uint8_t numero[4];
    ASSERT_EQ(DeriverNumSerieSCOT(bloc, numero), TOR_OK);
    EXPECT_EQ(Octets(numero, numero + 4), c.attendu) << std::hex << int(c.b0) << " " << int(c.b1);
  }
  uint8_t hors_forme[16] = {0x40};
  uint8_t numero[4];
  EXPECT_EQ(DeriverNumSerieSCOT(hors_forme, numero), TOR_ERR_BITS_CONTROLE);
}

TEST(ScotCalculs, LesMotsDEtatEtLeursEtatsEtendus) {
  struct Cas {
    uint8_t sw1, sw2;
    bool etendu;
    Statut attendu;
  };
  for (const Cas& c : {Cas{0x90, 0x00, false, 0}, Cas{0x90, 0x40, false, 0}, Cas{0x90, 0x01, false, TOR_ERR_CARTE}, Cas{0x6A, 0x81, false, 0x800},
                       Cas{0x90, 0x40, true, 0x300}, Cas{0x90, 0x10, true, 0x100}, Cas{0x90, 0x20, true, 0x200},
                       Cas{0x90, 0x00, true, 0}, Cas{0x90, 0x80, true, 0x400}, Cas{0x65, 0x81, true, 0x20 + 0x400}}) {
    const uint8_t sw[2] = {c.sw1, c.sw2};
    EXPECT_EQ(EtatEtenduSCOT(sw, c.etendu), c.attendu) << std::hex << int(c.sw1) << int(c.sw2);
  }
  // Entries of the table of contents.
  const uint8_t fin[4] = {0x3F, 0xFF, 0xC1, 0x60};
  const EntreeTable e = DecoderEntreeTable(fin);
  EXPECT_EQ(e.type, 127);
  EXPECT_EQ(e.sous_type, 255);
  EXPECT_EQ(e.adresse, 0x0160);
  const uint8_t non_valide[4] = {0xAD, 0x00, 0x01, 0x20};
  const EntreeTable s = DecoderEntreeTable(non_valide);
  EXPECT_EQ(s.type, 52);
  EXPECT_FALSE(s.valide);
  EXPECT_FALSE(s.compte_sop);
}

TEST_F(Scot, UneLectureDe256OctetsVaALaCarteEn248Puis8) {
  inserer();
  uint8_t tampon[256];
  ASSERT_EQ(LectureSCOT(n_, 0x0100, 0, tampon), TOR_OK);
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"BC B0 01 00 F8", "BC B0 02 F0 08"}));
  EXPECT_EQ(tampon[0], 0x11);
  EXPECT_EQ(tampon[0x10], 0x0A);
  // The serial number, read from the block at base - 20.
  char texte[21];
  ASSERT_EQ(NumSerieSCOT(n_, texte, 0, 1), TOR_OK);
  uint8_t numero[4];
  ASSERT_EQ(NumSerieSCOT(n_, numero, 1, 0), TOR_OK);
  EXPECT_EQ(Octets(numero, numero + 4), (Octets{0x00, 0x09, 0x1A, 0x2B}));
  EXPECT_STREQ(texte, "00000000000000596523");
  EXPECT_EQ(banc_.commandes().back(), "BC B0 04 E0 10");
  EXPECT_EQ(NumSerieSCOT(n_, numero, 2, 0), TOR_ERR_PARAM);
}

TEST_F(Scot, LesClesEtLeursEtatsDeValidation) {
  inserer();
  const uint8_t code[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(PresenteCleSCOT(n_, 1, code), TOR_OK);
  EXPECT_EQ(banc_.commandes().back(), "00 20 00 00 04 12 34 56 78");  // mask 13: class 00
  lecteur_scot(n_)->G_sVersMasque = 14;
  ASSERT_EQ(PresenteCleSCOT(n_, 1, code), TOR_OK);
  EXPECT_EQ(banc_.commandes().back(), "BC 20 00 00 04 12 34 56 78");
  for (uint16_t cle : {0, 6, 7, 12, 13, 14, 16}) EXPECT_EQ(PresenteCleSCOT(n_, cle, code), TOR_ERR_PARAM) << cle;
  EXPECT_EQ(banc_.commandes().size(), 2u);
  // The card answers its validation 90 40: blocked.
  EXPECT_EQ(ValidationCleSCOT(n_), 0x300);
  EXPECT_EQ(lecteur(n_).G_sMe1Me2, 0x9040);
  uint8_t alea[8];
  ASSERT_EQ(AleaSCOT(n_, alea), TOR_OK);
  EXPECT_EQ(alea[7], 0x08);
  // Signature of an IGEA chip: 9 to 64 bytes, then its result.
  EXPECT_EQ(SignatureIGEA(n_, 8, Octets(8).data()), TOR_ERR_PARAM);
  const Octets donnees{1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(SignatureIGEA(n_, 9, donnees.data()), TOR_OK);
  uint8_t resultat[8];
  ASSERT_EQ(ResultatSCOT(n_, resultat), TOR_OK);
  EXPECT_EQ(resultat[0], 1 ^ 9);
}

TEST_F(Scot, LImageSeChargeEtSertLesLecturesTantQueLaCarteEstLaMeme) {
  inserer();
  uint16_t etat_image = 0;
  ASSERT_EQ(CacheSCOT(n_, &etat_image), TOR_OK);
  EXPECT_EQ(etat_image, CHARGEMENT_FINI);
  const LecteurSCOT* l = lecteur_scot(n_);
  EXPECT_EQ(l->G_sFlagCache, 1);
  EXPECT_EQ(l->G_sAdrDebZSOP, 0x0120);
  EXPECT_EQ(lecteur(n_).G_sAdrDerniereZone, 0x0160);
  EXPECT_STREQ(l->G_sNumSeriePrecedent, "00000000000000596523");
  EXPECT_EQ(l->G_sCacheZsopPrecedent[0], 0x0A);
  // The table block, the data (48 bytes), the serial number.
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"BC B0 03 B0 28", "BC B0 01 00 30", "BC B0 04 E0 10"}));

  // Reads inside the zone come from the image; one byte beyond its end goes to the card.
  banc_.oublier_commandes();
  uint8_t tampon[40];
  ASSERT_EQ(LectureSCOT(n_, 0x0120, 12, tampon), TOR_OK);
  EXPECT_EQ(tampon[11], 0x15);
  ASSERT_EQ(LectureSCOT(n_, 0x03E0, 16, tampon), TOR_OK);
  EXPECT_TRUE(banc_.commandes().empty());
  ASSERT_EQ(LectureSCOT(n_, 0x03E2, 16, tampon), TOR_OK);
  EXPECT_EQ(banc_.commandes().size(), 1u);

  // A word written and validated: the image follows the card.
  const uint8_t mot[4] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_EQ(EcritureSCOT(n_, 0x0140, mot), TOR_OK);
  EXPECT_EQ(l->G_sCacheData[0x20], 0x81);
  ASSERT_EQ(ValidationMotSCOT(n_, 0x0140), TOR_OK);
  EXPECT_EQ(l->G_sCacheData[0x20], 0x01);
  ASSERT_EQ(EffacementSCOT(n_, 0x0140, 0x0148), TOR_OK);
  EXPECT_EQ(l->G_sCacheData[0x23], 0xFF);

  // The check: the same card with the same counter keeps the image.
  uint16_t controle = 9;
  ASSERT_EQ(ControleCacheSCOT(n_, &controle), TOR_OK);
  EXPECT_EQ(controle, 0);
  EXPECT_EQ(l->G_sFlagCache, 1);
  // Taken out and put back: the counter moved, the SOP zone is read and found unchanged.
  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  uint8_t atr[40];
  uint16_t lg = 0;
  ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
  banc_.oublier_commandes();
  ASSERT_EQ(ControleCacheSCOT(n_, &controle), TOR_OK);
  EXPECT_EQ(controle, 0);
  EXPECT_EQ(banc_.commandes().back(), "BC B0 01 20 0C");
  // The SOP zone changed behind the image: the image is dropped.
  const uint8_t autre[4] = {0x55, 0x55, 0x55, 0x55};
  lecteur_scot(n_)->G_sFlagCache = 0;  // written behind the image's back
  ASSERT_EQ(EcritureSCOT(n_, 0x0120, autre), TOR_OK);
  lecteur_scot(n_)->G_sFlagCache = 1;
  lecteur_scot(n_)->G_sCompteurEtatPrecedentSCOT = -1;
  ASSERT_EQ(ControleCacheSCOT(n_, &controle), TOR_OK);
  EXPECT_EQ(controle, 2);
  EXPECT_EQ(l->G_sFlagCache, 0);
  EXPECT_EQ(l->G_sEtatChargementCache, CHARGEMENT_DEBUT);
  EXPECT_EQ(l->G_sCacheData[0], 0xFF);
  // Without an image the check answers 1.
  ASSERT_EQ(ControleCacheSCOT(n_, &controle), TOR_OK);
  EXPECT_EQ(controle, 1);
}

TEST_F(Scot, LeChargementPasAPasParcourtSesEtats) {
  inserer();
  std::vector<uint16_t> etats;
  uint16_t etat_image = 0;
  for (int pas = 0; pas < 10 && etat_image != CHARGEMENT_FINI && etat_image != CHARGEMENT_ECHEC; ++pas) {
    ASSERT_EQ(CacheLecteurSCOT(n_, &etat_image), TOR_OK);
    etats.push_back(etat_image);
  }
  EXPECT_EQ(etats, (std::vector<uint16_t>{2, 3, 4, 5}));
  EXPECT_EQ(lecteur_scot(n_)->G_sFlagCache, 1);
  // Once loaded, a call only records the counter.
  banc_.oublier_commandes();
  ASSERT_EQ(CacheLecteurSCOT(n_, &etat_image), TOR_OK);
  EXPECT_EQ(etat_image, 5);
  EXPECT_TRUE(banc_.commandes().empty());
  // A state outside 1..5 is refused.
  lecteur_scot(n_)->G_sFlagCache = 0;
  lecteur_scot(n_)->G_sEtatChargementCache = 7;
  EXPECT_EQ(CacheLecteurSCOT(n_, &etat_image), TOR_NON_TROUVE);
  EXPECT_EQ(etat_image, CHARGEMENT_ECHEC);
}

TEST_F(Scot, UneTableHorsDeFormeNeChargePasDImage) {
  struct Cas {
    const char* nom;
    std::string avant, apres;
  };
  const Cas cas[] = {
      {"two validated SOP zones", "2F 00 01 40", "2D 00 01 40"},
      {"no SOP zone counted", "2D 00 01 20", "AD 00 01 20"},
      {"broken entry", "2F 00 01 40", "FF FF FF FF"},
      {"no end in the zone", "3F FF C1 60", "2F 00 01 60"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    FinTORVAL();
    inserer(variante(c.avant, c.apres));
    uint16_t etat_image = 0;
    EXPECT_EQ(CacheSCOT(n_, &etat_image), TOR_ERR_NUMSERIE);
    EXPECT_EQ(etat_image, CHARGEMENT_ECHEC);
    EXPECT_EQ(lecteur_scot(n_)->G_sFlagCache, 0);
    EXPECT_EQ(lecteur_scot(n_)->G_sCacheData[0], 0xFF);
  }
}

TEST_F(Scot, UneZoneDeTravailQuiSortDeLImageEstRefusee) {
  inserer();
  // The card's zone end, as recognition would read it, far beyond what the image holds: the scan
  // stops inside the zone and the image, and refuses.
  lecteur_scot(n_)->G_sAdrDebZT = 0x0000;
  lecteur_scot(n_)->G_sAdrFinZT = 0xFFF0;
  uint16_t etat_image = 0;
  EXPECT_EQ(CacheSCOT(n_, &etat_image), TOR_ERR_NUMSERIE);
  EXPECT_TRUE(banc_.commandes().empty());
}

}  // namespace
}  // namespace carte
