// The second-generation patient card on the simulated card (fixtures/cartes_simulees/
// orbile2.modele) in a reader of our reader-access manager stand-in: its commands, their
// chaining and memory, the card information file and its cache file in a temporary home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "fichier_infotech.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "support_test.h"
#include "utilitaires_carte.h"

#define FUZZ_EXERCER_SEUL
#include "infotech_fuzz.cpp"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

// The fixture's model with some of its text replaced.
std::string variante(const std::string& dossier, std::initializer_list<std::pair<std::string, std::string>> changements) {
  std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2.modele");
  for (const auto& [avant, apres] : changements) {
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
  }
  const std::string chemin = dossier + "/variante.modele";
  thelvane::test::ecrire_fichier(chemin, texte);
  return chemin;
}

std::size_t compter(const std::vector<std::string>& commandes, const std::string& debut) {
  return static_cast<std::size_t>(
      std::count_if(commandes.begin(), commandes.end(), [&](const std::string& c) { return c.rfind(debut, 0) == 0; }));
}

class Orbile2 : public ::testing::Test {
 protected:
  void SetUp() override { essai::remplacer_dossier_personnel(maison_.chemin().c_str()); }
  void TearDown() override {
    FinTORVAL();
    essai::remplacer_dossier_personnel(nullptr);
  }
  // The card in the reader, powered and registered with the command level, recognised as the
  // patient card (what recognition records).
  void inserer(const std::string& modele = "orbile2.modele", const uint8_t* aid = AID_CARTE_ORBILE_2,
               std::size_t lg_aid = sizeof AID_CARTE_ORBILE_2) {
    ASSERT_TRUE(banc_.inserer(modele));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    allumer();
    std::memcpy(lecteur(n_).G_sAIDCarte, aid, lg_aid);
    lecteur(n_).G_sLgAIDCarte = static_cast<uint16_t>(lg_aid);
    lecteur(n_).G_sModeleCarte = 20;
  }
  void allumer() {
    uint8_t atr[40];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    ASSERT_EQ(OnOB2(n_), TOR_OK);
    banc_.oublier_commandes();
  }
  Statut mettre_sous_tension_v2() {
    const uint8_t etat[3] = {0, 0, 0};
    return OnORBILE2(n_, etat);
  }
  std::string cache() const { return maison_ / "Library/Application Support/calvenor/torval/ef_infotech2.bin"; }
  std::string contenu_cache() const { return thelvane::test::existe(cache()) ? thelvane::test::lire_fichier(cache()) : ""; }

  thelvane::test::DossierTemporaire maison_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

TEST_F(Orbile2, UneSelectionDejaFaiteNEstPasRenvoyeeTantQueLaCarteEstLa) {
  inserer();
  ASSERT_EQ(SelectApplicationOrbileV2(n_), TOR_OK);
  ASSERT_EQ(SelectFichierEFInfotechV2(n_), TOR_OK);
  ASSERT_EQ(SelectApplicationOrbileV2(n_), TOR_OK);
  ASSERT_EQ(SelectFichierEFInfotechV2(n_), TOR_OK);
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"00 A4 04 0C 0B D2 50 00 00 02 4F 52 42 49 4C 45",
                                                         "00 A4 02 0C 02 20 01"}));
  // Another application: the remembered file stays, so the file is not selected again.
  ASSERT_EQ(SelectOB2(n_, 4, 0x0C, sizeof AID_CARTE_ASSOCIE, AID_CARTE_ASSOCIE, nullptr), TOR_OK);
  ASSERT_EQ(SelectFichierEFInfotechV2(n_), TOR_OK);
  EXPECT_EQ(banc_.commandes().size(), 3u);
  // More than 251 identifier bytes: refused before anything is sent.
  const Octets long_id(252, 0x01);
  EXPECT_EQ(SelectOB2(n_, 4, 0x0C, 252, long_id.data(), nullptr), TOR_ERR_PARAM);
  EXPECT_EQ(banc_.commandes().size(), 3u);
  // The file control information comes with GET RESPONSE.
  ASSERT_EQ(SelectApplicationOrbileV2(n_), TOR_OK);
  const uint8_t id_3001[] = {0x30, 0x01};
  uint8_t fci[TAILLE_REPONSE_OB2] = {};
  ASSERT_EQ(SelectOB2(n_, 2, 0x04, 2, id_3001, fci), TOR_OK);
  EXPECT_EQ(Octets(fci, fci + 6), (Octets{0x62, 0x04, 0x83, 0x02, 0x30, 0x01}));
  EXPECT_EQ(banc_.commandes().back(), "00 C0 00 00 06");
  // The card taken out: the remembered selection is forgotten with 0x42.
  banc_.signaler(SIGUSR1);
  EXPECT_EQ(SelectOB2(n_, 2, 0x0C, 2, id_3001, nullptr), TOR_CARTE_ABSENTE);
  EXPECT_EQ(lecteur_ob2(n_)->fichier_selectionne[0], 0);
}

TEST_F(Orbile2, LesReponsesEnDeuxTempsEtLeCalculSur256OctetsEnLc0) {
  inserer();
  // INTERNAL AUTHENTICATE: 61 10, then 16 bytes fetched.
  Octets alea(16);
  for (std::size_t i = 0; i < alea.size(); ++i) alea[i] = static_cast<uint8_t>(i);
  uint8_t sortie[TAILLE_REPONSE_OB2];
  uint16_t lg = 0;
  ASSERT_EQ(InternalAuthentificateOB2(n_, alea.data(), 16, nullptr, 0, sortie, &lg), TOR_OK);
  ASSERT_EQ(lg, 16);
  EXPECT_EQ(sortie[0], 0x5A);
  EXPECT_EQ(sortie[15], 0x0F ^ 0x5A);
  EXPECT_EQ(banc_.commandes().back(), "00 C0 00 00 10");
  // With a second value: 8 + 8 bytes, Lc 16, algorithm as P1.
  const uint8_t seconde[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  ASSERT_EQ(InternalAuthentificateOB2(n_, alea.data(), 8, seconde, 11, sortie, &lg), TOR_OK);
  EXPECT_EQ(banc_.commandes()[2], "00 88 0B 00 10 00 01 02 03 04 05 06 07 A0 A1 A2 A3 A4 A5 A6 A7");
  EXPECT_EQ(InternalAuthentificateOB2(n_, Octets(254).data(), 254, nullptr, 0, sortie, &lg), TOR_ERR_PARAM);

  // The checksum of 256 bytes: Lc 0 and 261 bytes in all; 257 bytes are refused.
  banc_.oublier_commandes();
  const Octets donnees(256, 0x01);
  ASSERT_EQ(PsoComputeCryptographicChecksumOB2(n_, donnees.data(), 256, sortie, &lg), TOR_OK);
  ASSERT_EQ(lg, 8);
  EXPECT_EQ(sortie[0], 0x00);  // 256 x 01, modulo 256
  const auto commandes = banc_.commandes();
  ASSERT_EQ(commandes.size(), 2u);
  EXPECT_EQ(commandes[0].size(), 261u * 3 - 1);
  EXPECT_EQ(commandes[0].rfind("00 2A 8E 80 00 01 01", 0), 0u);
  EXPECT_EQ(PsoComputeCryptographicChecksumOB2(n_, Octets(257).data(), 257, sortie, &lg), TOR_ERR_PARAM);
  // No data: the header alone with Lc 0.
  banc_.oublier_commandes();
  ASSERT_EQ(PsoComputeCryptographicChecksumOB2(n_, nullptr, 0, sortie, &lg), TOR_OK);
  EXPECT_EQ(banc_.commandes()[0], "00 2A 8E 80 00");

  // A security data object, fetched the same way.
  const uint8_t selecteur[10] = {0x4D, 0x08, 0xFF, 0x00, 0x05, 0x04, 0xE2, 0x02, 0x85, 0x00};
  ASSERT_EQ(GetDataSDO_OB2(n_, selecteur, sortie, &lg), TOR_OK);
  EXPECT_EQ(lg, 14);
  const uint8_t modele[9] = {0x80, 0x01, 0x01, 0x84, 0x01, 0x02, 0x95, 0x01, 0x40};
  ASSERT_EQ(MseSetOB2(n_, 0x41, 0xB6, modele), TOR_OK);
  EXPECT_EQ(banc_.commandes().back(), "00 22 41 B6 09 80 01 01 84 01 02 95 01 40");
}

TEST_F(Orbile2, LesIdentifiantsDeLaCarteSontLusUneFoisEtLeCplcDecode) {
  inserer();
  uint8_t serie[8];
  ASSERT_EQ(NumSerieLogiqueOB2(n_, serie), TOR_OK);
  EXPECT_EQ(Octets(serie, serie + 8), (Octets{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  char texte[21];
  ASSERT_EQ(NumSerieZTOB2(n_, texte, 0, 0), TOR_OK);
  EXPECT_STREQ(texte, "00000123456789ABCDEF");
  EXPECT_EQ(NumSerieZTOB2(n_, texte, 2, 0), TOR_ERR_PARAM);
  uint8_t type = 0;
  ASSERT_EQ(TypeCarteOB2(n_, &type), TOR_OK);
  EXPECT_EQ(type, 0xD2);
  uint16_t encarteur = 0;
  ASSERT_EQ(NumEncarOB2(n_, &encarteur), TOR_OK);
  EXPECT_EQ(encarteur, 5678);
  EXPECT_EQ(banc_.commandes().size(), 3u);
  // Powered on again with the same state counter: all from memory.
  ASSERT_EQ(OnOB2(n_), TOR_OK);
  ASSERT_EQ(NumSerieLogiqueOB2(n_, serie), TOR_OK);
  ASSERT_EQ(TypeCarteOB2(n_, &type), TOR_OK);
  EXPECT_EQ(banc_.commandes().size(), 3u);
  // Forced, the serial number goes to the card.
  uint8_t nombre[4];
  ASSERT_EQ(NumSerieZTOB2(n_, nombre, 1, 1), TOR_OK);
  EXPECT_EQ(banc_.commandes().size(), 4u);

  T_TORVAL_Cplc cplc{};
  ASSERT_EQ(LectCplcOB2(n_, &cplc), TOR_OK);
  EXPECT_EQ(cplc.fabricant_ic, 4090);
  EXPECT_EQ(cplc.type_ic[0], 0x12);
  EXPECT_EQ(cplc.systeme, 0x0051);
  EXPECT_EQ(cplc.niveau_systeme, 0x0102);
  EXPECT_EQ(cplc.numero_serie_ic, 0x12345678u);
  EXPECT_EQ(cplc.lot_ic, 7);
  EXPECT_EQ(cplc.fabricant_module, 1234);
  EXPECT_EQ(cplc.fabricant_carte, 5678);
  EXPECT_EQ(cplc.prepersonnalisateur, 42);
  EXPECT_EQ(cplc.equipement_prepersonnalisation, 256u);
  EXPECT_EQ(cplc.personnalisateur, 9999);
  EXPECT_EQ(cplc.date_personnalisation[1], 0x04);
  EXPECT_EQ(cplc.equipement_personnalisation, 0x0A0B0C0Du);

  // A read past the file's end brings fewer bytes: refused, the destination untouched.
  ASSERT_EQ(SelectApplicationOrbileV2(n_), TOR_OK);
  ASSERT_EQ(SelectFichierEFInfotechV2(n_), TOR_OK);
  uint8_t lu[20];
  std::memset(lu, 0xEE, sizeof lu);
  EXPECT_NE(ReadBinaryOB2(n_, 90, 20, lu), TOR_OK);
  EXPECT_EQ(lu[0], 0xEE);
}

TEST_F(Orbile2, UneCarteSansTypeLeDitUneFoisPuisRepondZero) {
  inserer(variante(maison_.chemin(), {{"DONNEE DF48 D2\n", ""}}));
  uint8_t type = 9;
  EXPECT_EQ(TypeCarteOB2(n_, &type), TOR_ERR_CARTE);
  EXPECT_EQ(lecteur(n_).G_sMe1Me2, 0x6A88);
  ASSERT_EQ(TypeCarteOB2(n_, &type), TOR_OK);
  EXPECT_EQ(type, 0);
}

TEST_F(Orbile2, LeFichierInfotechEstMisEnCachePuisReprisAvecUneSeuleLecture) {
  inserer();
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  const LecteurV2* v2 = lecteur_v2(n_);
  EXPECT_EQ(v2->G_sTabTypeCarteV2, CARTE_ORBILE2);
  EXPECT_EQ(v2->G_sLongueurBufferEFInfoTech, 96 - 50);
  EXPECT_EQ(v2->G_iLongueurEF_ORBILE1, 3956);  // FFFF in the descriptor
  EXPECT_EQ(v2->LG_AID_MF, 11);
  EXPECT_EQ(v2->DESC_CHEM_V[1][13], 0x39);
  EXPECT_EQ(Octets(v2->G_sBufferEFInfoTech, v2->G_sBufferEFInfoTech + 10),
            (Octets{0x80, 0x0E, 'O', 'R', 'B', 'I', 'L', 'E', ' ', '1'}));
  EXPECT_EQ(compter(banc_.commandes(), "00 B0"), 2u);
  EXPECT_EQ(banc_.commandes()[3], "00 B0 00 14 4E");
  const std::string enregistre = contenu_cache();
  ASSERT_EQ(enregistre.size(), 6u + 98u);
  EXPECT_EQ(enregistre.substr(0, 6), std::string("\x01\x01\x00\x00\x00\x62", 6));
  EXPECT_EQ(static_cast<uint8_t>(enregistre[6]), 0xE0);

  // The next power-on of a card of that version: one read of 20 bytes, the rest from the cache.
  ASSERT_EQ(L_Off(n_), TOR_OK);
  allumer();
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  const auto commandes = banc_.commandes();
  EXPECT_EQ(compter(commandes, "00 B0"), 1u);
  EXPECT_EQ(compter(commandes, "00 B0 00 00 14"), 1u);
  EXPECT_EQ(contenu_cache(), enregistre);
  EXPECT_EQ(lecteur_v2(n_)->G_sLongueurBufferEFInfoTech, 46);

  // The same card, powered by the layer all along: nothing is read at all.
  banc_.oublier_commandes();
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  EXPECT_TRUE(banc_.commandes().empty());
}

TEST_F(Orbile2, LaVersionFFEstToujoursLueEnCarteEtJamaisGardee) {
  inserer(variante(maison_.chemin(), {{"80 02 01 01", "80 02 FF 01"}}));
  for (int fois = 0; fois < 2; ++fois) {
    lecteur(n_).G_sMiseSousTensionParTORVAL = 0;
    banc_.oublier_commandes();
    ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
    EXPECT_EQ(compter(banc_.commandes(), "00 B0"), 2u);
  }
  EXPECT_EQ(contenu_cache(), "");
}

TEST_F(Orbile2, UnCacheDouteuxFaitRelireLaCarteSansQueLeFichierSoitTouche) {
  inserer();
  const std::string dossier = maison_ / "Library/Application Support/calvenor/torval";
  thelvane::test::creer_dossiers(dossier);
  struct Cas {
    const char* nom;
    std::string contenu;
    std::size_t lectures;  // READ BINARY commands
    bool ajoute;           // a record appended
  };
  // A record of this version that no longer parses (its A0 names path slot 50); a record claiming
  // 5000 bytes; a record running past the end of a short file; an empty file (absent: appended).
  std::string mauvais("\x01\x01\x00\x00\x00\x20", 6);
  mauvais += std::string("\xE0\x1E\xA0\x0E\x80\x02\x01\x01\x81\x04\x20\x24\x01\x15\x82\x02\x56\x32", 18);
  mauvais += std::string(14, '\0');
  const Cas cas[] = {
      {"record that no longer parses", mauvais, 3, false},
      {"length beyond 1024", std::string("\x01\x01\x00\x00\x13\x88", 6) + std::string(10, 'x'), 2, false},
      {"record cut short", std::string("\x07\x07\x00\x00\x00\x40", 6) + std::string(10, 'x'), 2, false},
      {"empty file", "", 2, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    thelvane::test::ecrire_fichier(cache(), c.contenu);
    lecteur(n_).G_sMiseSousTensionParTORVAL = 0;
    banc_.oublier_commandes();
    EXPECT_EQ(mettre_sous_tension_v2(), TOR_OK);
    EXPECT_EQ(compter(banc_.commandes(), "00 B0"), c.lectures);
    EXPECT_EQ(lecteur_v2(n_)->G_iLongueurEF_ORBILE1, 3956);
    if (c.ajoute)
      EXPECT_EQ(contenu_cache().size(), c.contenu.size() + 104u);
    else
      EXPECT_EQ(contenu_cache(), c.contenu);
  }
}

TEST_F(Orbile2, LeCacheNeGranditPasAuDelaDeCeQuiEstLu) {
  inserer();
  const std::string dossier = maison_ / "Library/Application Support/calvenor/torval";
  thelvane::test::creer_dossiers(dossier);
  // Records of other versions up to 24950 bytes: one more record of 104 bytes would end beyond
  // the 25000 bytes ever read; it is not written, and the card is read each time.
  std::string plein;
  for (uint8_t v = 0; plein.size() + 1030 <= 24950; ++v) {
    plein += std::string{static_cast<char>(0x02), static_cast<char>(v), 0, 0, 0x04, 0x00};
    plein += std::string(1024, 'z');
  }
  plein += std::string{0x03, 0x03, 0, 0, 0, static_cast<char>(24950 - plein.size() - 6)};
  plein.resize(24950, 'y');
  thelvane::test::ecrire_fichier(cache(), plein);
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  EXPECT_EQ(contenu_cache(), plein);
  EXPECT_EQ(compter(banc_.commandes(), "00 B0"), 2u);
}

TEST_F(Orbile2, LesFichiersInfotechHorsDeFormeSontRefuses) {
  struct Cas {
    const char* nom;
    std::pair<std::string, std::string> changement;
    Statut attendu;
  };
  const Cas cas[] = {
      {"more than 1024 bytes", {"E0 60 A0", "E0 82 04 10 A0"}, TOR_ERR_FICHIER_INFOS},
      {"path index 50", {"82 13 56 01", "82 13 56 32"}, TOR_ERR_FICHIER_INFOS},
      {"mapping version 2", {"80 02 01 01", "80 02 01 02"}, TOR_ERR_FICHIER_INFOS},
      {"no ORBILE 1", {"4F 52 42 49 4C 45 20 31", "4F 52 42 49 4C 45 20 32"}, TOR_ERR_FICHIER_INFOS},
      {"no date, any mapping", {"80 02 01 01 81 04 20 24 01 15", "80 02 01 07 81 04 00 00 00 00"},
       TOR_AVERT_DATE_NULLE},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    FinTORVAL();
    inserer(variante(maison_.chemin(), {c.changement}));
    EXPECT_EQ(mettre_sous_tension_v2(), c.attendu);
    EXPECT_EQ(lecteur_v2(n_)->G_sTabTypeCarteV2, c.attendu == TOR_AVERT_DATE_NULLE ? CARTE_ORBILE2 : 0);
  }
}

TEST_F(Orbile2, SansDateDeMiseAJourLaCarteRestanteNAvertitQueDeCela) {
  inserer(variante(maison_.chemin(), {{"81 04 20 24 01 15", "81 04 00 00 00 00"}}));
  const uint8_t etat[3] = {0, 0x10, 0x40};  // the ATR's warnings are there too
  EXPECT_EQ(OnORBILE2(n_, etat), TOR_AVERT_DATE_NULLE | TOR_AVERT_BLOQUEE | TOR_AVERT_INVALIDEE);
  // Powered by the layer all along, the same counter: nothing sent, the missing date alone.
  banc_.oublier_commandes();
  EXPECT_EQ(OnORBILE2(n_, etat), TOR_AVERT_DATE_NULLE);
  EXPECT_TRUE(banc_.commandes().empty());
}

TEST_F(Orbile2, CleMereEtCryptogrammeParLeNomDeLaCle) {
  inserer();
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  uint8_t cle[TAILLE_REPONSE_OB2];
  uint16_t lg = 0;
  ASSERT_EQ(LectureCleMereV2(n_, "AUT-ASYM", cle, &lg), TOR_OK);
  EXPECT_EQ(Octets(cle, cle + lg), (Octets{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_EQ(LectureCleMereV2(n_, "INCONNUE", cle, &lg), TOR_ENTREE_ABSENTE);

  // The cryptogram: path 'V' 1 (the application, then 1000), the security object, environment
  // 04 restored, then the checksum of 256 bytes with Lc 0.
  banc_.oublier_commandes();
  const Octets donnees(256, 0x02);
  uint8_t sortie[TAILLE_REPONSE_OB2];
  ASSERT_EQ(SignatureV2(n_, 256, "CLE-SIGN", donnees.data(), 256, sortie, &lg), TOR_OK);
  EXPECT_EQ(lg, 8);
  const auto commandes = banc_.commandes();
  EXPECT_EQ(compter(commandes, "00 A4 09 0C 02 10 00"), 1u);
  EXPECT_EQ(compter(commandes, "00 22 F3 04 00"), 1u);
  EXPECT_EQ(compter(commandes, "00 2A 8E 80 00 02"), 1u);
  EXPECT_EQ(SignatureV2(n_, 256, "ABSENTE ", donnees.data(), 256, sortie, &lg), TOR_ENTREE_ABSENTE);

  // The file of the first-generation data, by its descriptor: path 'M' 0 then 3001.
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  uint16_t taille = 0;
  const LecteurV2* v2 = lecteur_v2(n_);
  ASSERT_EQ(RechercheFichierInEFINFOTECH(v2->G_sBufferEFInfoTech, v2->G_sLongueurBufferEFInfoTech, NOM_ORBILE1,
                                         descripteur, &taille),
            TOR_OK);
  EXPECT_EQ(taille, 0xFFFF);
  ASSERT_EQ(SelectFichierEFOrbile1V2(n_, descripteur), TOR_OK);
  EXPECT_EQ(banc_.commandes().back(), "00 A4 02 0C 02 30 01");
  uint8_t se = 0;
  ASSERT_EQ(RechercheSEInEFINFOTECH(v2->G_sBufferEFInfoTech, v2->G_sLongueurBufferEFInfoTech, "AUT-ASYM", &se), TOR_OK);
  EXPECT_EQ(se, 3);
  descripteur[DESC_TYPE_CHEMIN] = 'X';
  EXPECT_EQ(SelectFichierEFOrbile1V2(n_, descripteur), TOR_ERR_PARAM);
}

TEST_F(Orbile2, UneRestaurationDEnvironnementRefuseeFaitEchouerLeCryptogramme) {
  inserer(variante(maison_.chemin(), {{"ENVIRONNEMENT 04\n", ""}}));
  ASSERT_EQ(mettre_sous_tension_v2(), TOR_OK);
  banc_.oublier_commandes();
  const Octets donnees(16, 0x02);
  uint8_t sortie[TAILLE_REPONSE_OB2];
  uint16_t lg = 0;
  EXPECT_EQ(SignatureV2(n_, 0, "CLE-SIGN", donnees.data(), 16, sortie, &lg), TOR_ERR_CARTE);
  EXPECT_EQ(lg, 0);
  EXPECT_EQ(compter(banc_.commandes(), "00 88"), 0u);
}

TEST_F(Orbile2, UneCarteAssocieeSEnregistreSansLireDeFichier) {
  inserer("orbile2.modele", AID_CARTE_ASSOCIE, sizeof AID_CARTE_ASSOCIE);
  const uint8_t etat[3] = {0, 0x10, 0x40};  // MCH bit 4, ME2 bit 6
  EXPECT_EQ(OnORBILE2(n_, etat), TOR_AVERT_BLOQUEE | TOR_AVERT_INVALIDEE);
  EXPECT_EQ(lecteur_v2(n_)->G_sTabTypeCarteV2, CARTE_ASSOCIEE);
  EXPECT_EQ(isORBILE2(n_), 0);
  EXPECT_TRUE(banc_.commandes().empty());
  ASSERT_EQ(OffORBILE2(n_), TOR_OK);
  EXPECT_EQ(gestion_appel_V2(n_), TOR_NON_INIT);
}

TEST(Infotech, LesGrainesDuHarnaisPassent) {
  for (const std::string& g : thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/infotech_fuzz"))
    infotech_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

TEST(Infotech, LesLongueursEtLesRecherchesRestentDansLeurPartie) {
  struct Cas {
    Octets octets;
    uint16_t lg;
    uint16_t pos;
    Statut s;
  };
  for (const Cas& c : {Cas{{0x7F}, 0x7F, 1, TOR_OK}, Cas{{0x81, 0x90}, 0x90, 2, TOR_OK},
                       Cas{{0x82, 0x01, 0x02}, 0x0102, 3, TOR_OK}, Cas{{0x82, 0x01}, 0, 0, TOR_ERR_FICHIER_INFOS}}) {
    uint16_t pos = 0, lg = 0;
    EXPECT_EQ(LectureTailleTag(c.octets.data(), static_cast<uint16_t>(c.octets.size()), &pos, &lg), c.s);
    if (c.s == TOR_OK) {
      EXPECT_EQ(lg, c.lg);
      EXPECT_EQ(pos, c.pos);
    }
  }
  // An entry announcing more than the part holds ends the search.
  const uint8_t partie[] = {0x80, 0x20, 'O', 'R', 'B', 'I', 'L', 'E', ' ', '1', 'M', 0};
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  uint16_t taille = 0;
  EXPECT_EQ(RechercheFichierInEFINFOTECH(partie, sizeof partie, "ORBILE 1", descripteur, &taille), TOR_ERR_FICHIER_INFOS);
  uint8_t crt[9];
  EXPECT_EQ(RechercheCRTInEFINFOTECH(partie, sizeof partie, "ORBILE 1", crt), 1);
  char sdo[9];
  format_SDO("CLE", sdo);
  EXPECT_STREQ(sdo, "CLE     ");
}

}  // namespace
}  // namespace carte
