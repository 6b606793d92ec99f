// The patient card's offline authentication through the card management, on the cards the test
// authority makes (genuine and not), with its per-reader cache; and the patient card's
// cryptogram under its handle.
#include "authentification_orbile.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "banc_orbile.h"
#include "codes_mgc.h"
#include "lecture_orbile.h"
#include "poignees_mgc.h"
#include "reglages_carte.h"
#include "utilitaires_carte.h"

namespace carte {
namespace {

const uint8_t ALEA[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

std::string autorite() { return thelvane::test::dossier_fixtures() + "/cartes_authentifiees"; }

class AuthentificationOrbile : public essai::BancMGC {
 protected:
  void SetUp() override {
    essai::BancMGC::SetUp();
    essai::remplacer_dossier_personnel(personnel_.chemin().c_str());
    ancres_ = thelvane::test::lire_fichier(autorite() + "/ancres.txt");
    ASSERT_TRUE(ChargerAncres(ancres_));
    definir_mode_essai_authentification(true);
  }
  void TearDown() override {
    essai::BancMGC::TearDown();
    retablir_reglages_carte();
    essai::remplacer_dossier_personnel(nullptr);
  }
  void carte_autorite(const std::string& nom) { inserer_texte(avec_repertoire(autorite() + "/" + nom)); }
  // The card's signature of a challenge (INTERNAL AUTHENTICATE) among the commands it received.
  bool signature_demandee() const {
    for (const std::string& c : banc_.commandes())
      if (c.rfind("00 88", 0) == 0 || c.rfind("0088", 0) == 0) return true;
    return false;
  }
  Statut authentifier(uint16_t forcage) {
    banc_.oublier_commandes();
    return AuthenOffLineMGC("SESAM1", forcage, ALEA, "12345678", 1);
  }
  thelvane::test::DossierTemporaire personnel_;
  std::string ancres_;
};

TEST_F(AuthentificationOrbile, LeResultatEstGardeParLecteurTantQueLaCarteReste) {
  carte_autorite("sha1_essai.modele");
  ASSERT_EQ(authentifier(0), 0);
  EXPECT_TRUE(signature_demandee());
  // The same card, still in the reader: the cached result, without the card's signature.
  EXPECT_EQ(authentifier(0), 0);
  EXPECT_FALSE(signature_demandee());
  // Forced: authenticated again.
  EXPECT_EQ(authentifier(1), 0);
  EXPECT_TRUE(signature_demandee());
  // Taken out and put back: the reader's counter moved, the cache no longer holds.
  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  EXPECT_EQ(authentifier(0), 0);
  EXPECT_TRUE(signature_demandee());
  EXPECT_GE(lignes("Fin Exclu"), 4u);
}

TEST_F(AuthentificationOrbile, UneCarteNonAuthentiqueEtSonResultatGarde) {
  for (const char* modele : {"sha1_cle_alteree.modele", "sha1_signature_alteree.modele"}) {
    carte_autorite(modele);
    EXPECT_EQ(authentifier(0), MGC_ERR_AUTHENTIFICATION) << modele;
    EXPECT_TRUE(signature_demandee() || std::string(modele).find("signature") != std::string::npos);
    // Kept like a genuine result: served again from the cache.
    EXPECT_EQ(authentifier(0), MGC_ERR_AUTHENTIFICATION) << modele;
    EXPECT_FALSE(signature_demandee());
  }
}

TEST_F(AuthentificationOrbile, LaLectureAuthentifieAvantDeLire) {
  // A card carrying zones, whose authentication cannot succeed (no certificates): the read stops
  // before any zone is read, and with mode 0 it reads.
  std::vector<essai::ZoneModele> zones = essai::zones_carte(essai::OptionsCarte{});
  inserer_texte(essai::modele_orbile(zones));
  uint8_t* donnees = nullptr;
  std::size_t taille = 0;
  uint64_t handle = 0;
  const Statut s = LireOrbileMGC("SESAM1", nullptr, nullptr, 1, 0, 2, ALEA, "1234", &donnees, &taille, &handle);
  EXPECT_NE(s, 0);
  EXPECT_FALSE(warnMGC(s));
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(LireOrbileMGC("SESAM1", nullptr, nullptr, 1, 0, 0, nullptr, nullptr, &donnees, &taille, &handle), 0);
  EXPECT_NE(handle, 0u);
}

TEST_F(AuthentificationOrbile, UneCarteDePremiereGenerationNEstPasAuthentifiee) {
  inserer(std::string(CARTES_SIMULEES) + "/scot300.modele");
  EXPECT_EQ(authentifier(0), 0);
  EXPECT_FALSE(signature_demandee());
}

class CryptogrammeOrbile : public essai::BancMGC {};

TEST_F(CryptogrammeOrbile, LeCryptogrammeDeSecondeGenerationSousSonHandle) {
  inserer_texte(avec_repertoire(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele"));
  const uint8_t donnees[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t* cryptogramme = nullptr;
  uint16_t lg = 0;
  uint64_t handle = 0;
  ASSERT_EQ(signatureOrbileMGC("SESAM1", 256, "CLE-SIGN", donnees, sizeof donnees, &cryptogramme, &lg, &handle), 0);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(lg, 8);  // the card's checksum
  const std::string premier(reinterpret_cast<const char*>(cryptogramme), lg);
  EXPECT_EQ(static_cast<uint8_t>(premier[0]), 136);  // the sum of the data, first
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  EXPECT_EQ(LibererRessourceMGC(handle), MGC_ERR_RESSOURCE);

  // A security object the card does not have: 0xA109, nothing handed out.
  EXPECT_EQ(signatureOrbileMGC("SESAM1", 256, "INCONNU", donnees, sizeof donnees, &cryptogramme, &lg, &handle),
            MGC_ERR_NOM_OBJET_SECURITE);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(cryptogramme, nullptr);
  EXPECT_EQ(lg, 0);
  EXPECT_EQ(handlelist() == nullptr ? 0 : handlelist()->nombre, 0);
}

TEST_F(CryptogrammeOrbile, LesCryptogrammesDePremiereGeneration) {
  // The chip's mask version decides: 13 its signature, 14 its certificate's result, any other
  // 0xA00E.
  struct Cas {
    const char* masque;
    Statut attendu;
    const char* trace;
  };
  // The chip of this card answers as a SCOT chip: asked for an IGEA chip's signature, the card
  // layer refuses (0x60, converted).
  for (const Cas& c : {Cas{"0E", 0, "Type de carte Orbile 1 SCOT"}, Cas{"0D", MGC_ERR_GENERALE, "Type de carte Orbile 1 IGEA"},
                       Cas{"0A", MGC_ERR_GENERALE, nullptr}}) {
    std::string m = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/scot300.modele");
    const std::string avant = "TYPE_PUCE 00 00 19 00 00 00 0A 00";
    m.replace(m.find(avant), avant.size(), std::string("TYPE_PUCE 00 00 19 00 00 00 ") + c.masque + " 00");
    inserer_texte(m);
    uint8_t donnees[32];
    for (int i = 0; i < 32; ++i) donnees[i] = static_cast<uint8_t>(i);
    uint8_t* cryptogramme = nullptr;
    uint16_t lg = 0;
    uint64_t handle = 0;
    const Statut s = signatureOrbileMGC("SESAM1", 256, "CLE", donnees, sizeof donnees, &cryptogramme, &lg, &handle);
    EXPECT_EQ(s, c.attendu) << c.masque << "\n" << traces_mgc();
    if (c.trace != nullptr) {
      EXPECT_EQ(lignes(c.trace), 1u) << c.masque;
    }
    if (c.attendu == 0) {
      EXPECT_NE(handle, 0u) << c.masque;
      EXPECT_GT(lg, 0);
      EXPECT_LE(lg, 8);
      EXPECT_EQ(LibererRessourceMGC(handle), 0);
    } else {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(cryptogramme, nullptr);
    }
    essai::capture().lignes.clear();
  }
}

TEST_F(CryptogrammeOrbile, UneCarteQuiNEstPasUneCarteOrbile) {
  inserer(std::string(CARTES_SIMULEES) + "/cps.modele");
  const uint8_t donnees[8] = {};
  uint8_t* cryptogramme = nullptr;
  uint16_t lg = 0;
  uint64_t handle = 0;
  EXPECT_EQ(signatureOrbileMGC("SESAM1", 256, "CLE-SIGN", donnees, sizeof donnees, &cryptogramme, &lg, &handle),
            MGC_ERR_PAS_ORBILE);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(AuthenOffLineMGC("SESAM1", 0, ALEA, "1", 1), 0);  // no offline authentication for it
}

}  // namespace
}  // namespace carte
