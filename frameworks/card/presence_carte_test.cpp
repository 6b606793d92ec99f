// Presence checks on simulated cards in the reader terminal (inserted, taken out, another card),
// the serial numbers compared as texts, and the virtual-card mode read from a temporary system
// root with its fall-back to the normal check.
#include "presence_carte.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "allocation_carte.h"
#include "banc_orbile.h"
#include "codes_mgc.h"
#include "gestion_cartes.h"
#include "informations_carte.h"

#define FUZZ_EXERCER_SEUL
#include "carte_virtuelle_fuzz.cpp"

namespace carte {
namespace {

struct Controle {
  Statut statut;
  uint8_t etat;
  std::string numserie;
};

class Presence : public essai::BancMGC {
 protected:
  Controle cps(const std::string& numserie = "") {
    char n[21] = {};
    std::memcpy(n, numserie.c_str(), std::min<std::size_t>(numserie.size(), 20));
    uint8_t etat = 0x55;
    const Statut s = ControlePresenceCarteCPSMGC("SESAM1", n, &etat);
    return {s, etat, n};
  }
  Controle orbile(const std::string& numserie = "") {
    char n[21] = {};
    std::memcpy(n, numserie.c_str(), std::min<std::size_t>(numserie.size(), 20));
    uint8_t etat = 0x55;
    const Statut s = ControlePresenceCarteOrbileInterfaceMGC("SESAM1", n, &etat);
    return {s, etat, n};
  }
  std::string orbile2(const std::string& numserie = "01 23 45 67 89 AB CD EF") {
    std::string m = avec_repertoire(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele");
    const std::string avant = "DONNEE 025A 01 23 45 67 89 AB CD EF";
    m.replace(m.find(avant), avant.size(), "DONNEE 025A " + numserie);
    return m;
  }
};

TEST_F(Presence, LaCarteCPSPresenteIdentiqueDifferenteOuAbsente) {
  coupleur_cps();
  inserer(std::string(CARTES_SIMULEES) + "/cps.modele");
  Controle c = cps();
  ASSERT_EQ(c.statut, 0) << traces_mgc();
  EXPECT_EQ(c.etat, PRESENCE_NUMSERIE_RENSEIGNE);
  EXPECT_EQ(c.numserie, "00000000000012567890");  // E3/81 12 34 56 78 90: bytes 0, 2, 3, 4
  EXPECT_EQ(lignes("On renseigne le numero de serie"), 1u);
  EXPECT_EQ(cps("00000000000012567890").etat, PRESENCE_CARTE_IDENTIQUE);
  EXPECT_EQ(cps("00000000000012567891").etat, PRESENCE_CARTE_DIFFERENTE);
  banc_.signaler(SIGUSR1);
  c = cps("00000000000012567890");
  EXPECT_EQ(c.statut, MGC_ERR_CPS_ABSENTE);
  EXPECT_EQ(c.etat, PRESENCE_CARTE_ABSENTE);
  // A patient card is not checked as a CPS card: absent.
  inserer_texte(orbile2());
  c = cps();
  EXPECT_EQ(c.statut, MGC_ERR_CPS_ABSENTE);
  EXPECT_EQ(c.etat, PRESENCE_CARTE_ABSENTE);
}

TEST_F(Presence, LaCarteOrbileEtSonNumeroDeSerieCompareEnTexte) {
  inserer_texte(orbile2());
  Controle c = orbile();
  ASSERT_EQ(c.statut, 0);
  EXPECT_EQ(c.etat, PRESENCE_NUMSERIE_RENSEIGNE);
  EXPECT_EQ(c.numserie, "00000123456789ABCDEF");
  EXPECT_EQ(orbile("00000123456789ABCDEF").etat, PRESENCE_CARTE_IDENTIQUE);
  // Another card whose serial number differs only after its first letter is another card.
  inserer_texte(orbile2("01 23 45 67 89 AB CD EE"));
  c = orbile("00000123456789ABCDEF");
  EXPECT_EQ(c.statut, 0);
  EXPECT_EQ(c.etat, PRESENCE_CARTE_DIFFERENTE);
  banc_.signaler(SIGUSR1);
  c = orbile("00000123456789ABCDEE");
  EXPECT_EQ(c.statut, MGC_ERR_ORBILE_ABSENTE);
  EXPECT_EQ(c.etat, PRESENCE_CARTE_ABSENTE);
  // A CPS card in the reader is no patient card.
  inserer(std::string(CARTES_SIMULEES) + "/cps.modele");
  c = orbile();
  EXPECT_EQ(c.statut, MGC_ERR_PAS_ORBILE);
  EXPECT_EQ(c.etat, PRESENCE_ETAT_INCONNU);
}

TEST_F(Presence, UneCarteOrbileDePremiereGeneration) {
  inserer(std::string(CARTES_SIMULEES) + "/scot300.modele");
  const Controle c = orbile();
  ASSERT_EQ(c.statut, 0) << traces_mgc();
  // Its serial-number block gives 02 89 1A 2B.
  EXPECT_EQ(c.numserie, "00000000000042539563");
  EXPECT_EQ(orbile("00000000000042539563").etat, PRESENCE_CARTE_IDENTIQUE);
}

TEST(NumerosDeSerie, ComparesEnTexteSurVingtCaracteres) {
  // The old numeric comparison took "00000123456789ABCDEF" and "00000123456789ABCDEE" for one card.
  EXPECT_FALSE(memes_numseries("00000123456789ABCDEF", "00000123456789ABCDEE"));
  EXPECT_TRUE(memes_numseries("00000000000012567890", "12567890"));
  // Past 32 bits the numbers differ, the old conversion kept their low 32 bits.
  EXPECT_FALSE(memes_numseries("00000000004294967297", "00000000000000000001"));
  EXPECT_EQ(normaliser_numserie("12345678"), "00000000000012345678");
  EXPECT_EQ(normaliser_numserie("ABCDE12345678901234567890"), "12345678901234567890");
  // A first-generation card's serial-number block.
  const uint8_t bloc[16] = {0x3F, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0x67};
  uint32_t n = 0;
  ASSERT_EQ(numserie_orbile1(bloc, &n), 0);
  EXPECT_EQ(n, 0x00091A2Bu);
  uint8_t hors[16] = {0x40};
  EXPECT_EQ(numserie_orbile1(hors, &n), 0x81);
  char texte[21];
  const uint8_t sans[] = {0xE3, 0x03, 0x80, 0x01, 0x00};
  EXPECT_EQ(numserie_cps(sans, sizeof sans, texte), MGC_ERR_NUMSERIE_CPS);
}

// ---- The virtual-card mode ------------------------------------------------------------------

class CarteVirtuelle : public Presence {
 protected:
  void SetUp() override {
    Presence::SetUp();
    ::setenv("THELVANE_ESSAI_VIRTUELLE", travail_.chemin().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("THELVANE_ESSAI_VIRTUELLE");
    Presence::TearDown();
  }
  // CarteVirtuelle.ini under the system root, the configuration file and the virtual-card file
  // in the working folder, named through an environment variable.
  void configurer(const std::string& fichier_carte) {
    const std::string dossier = banc_.racine() / "Library/Preferences/calvenor/commun";
    thelvane::test::creer_dossiers(dossier);
    thelvane::test::ecrire_fichier(dossier + "/CarteVirtuelle.ini",
                                   "[CONFIGURATION]\nFichierDeConfiguration=%THELVANE_ESSAI_VIRTUELLE%/conf.ini\n");
    thelvane::test::ecrire_fichier(travail_ / "conf.ini",
                                   "[testkob]\nnumerofichierorbile=2\nnomfichierorbile2=carte.vir\n"
                                   "[COMMUN]\nRepertoireTravail=%THELVANE_ESSAI_VIRTUELLE%\n");
    thelvane::test::ecrire_fichier(travail_ / "carte.vir", fichier_carte);
  }
  static std::string groupe(char nature, const std::string& numserie) {
    std::string g = {'\x01', nature, static_cast<char>(numserie.size())};
    g += numserie;
    return std::string("\x00\x65", 2) + static_cast<char>(g.size()) + g + "\n";
  }
  std::string config(const char* nom) {
    const char* noms[] = {nom, nullptr};
    ReponseMGC* r = nullptr;
    uint64_t h = 0;
    if (LireConfigMGC(noms, &r, &h) != 0 || r[0].pcValeur == nullptr) return "";
    const std::string v = r[0].pcValeur;
    LibererRessourceMGC(h);
    return v;
  }
  // The fixture's card is a test card (card type D2); a real one has another type.
  std::string carte_de_test() { return orbile2(); }
  std::string carte_reelle() {
    std::string m = orbile2();
    const std::string avant = "DONNEE DF48 D2";
    m.replace(m.find(avant), avant.size(), "DONNEE DF48 F0");
    return m;
  }
  thelvane::test::DossierTemporaire travail_;
};

TEST_F(CarteVirtuelle, SansFichierLeModeResteInactif) {
  inserer_texte(orbile2());
  EXPECT_EQ(chemin_carte_virtuelle(), nullptr);
  EXPECT_EQ(config("ACT_VIRT"), "Desactive");
  EXPECT_EQ(config("CONF_VIRT"), "");
}

TEST_F(CarteVirtuelle, UneCarteDeTestPrendLeNumeroDuFichier) {
  configurer(groupe('T', "12345678"));
  inserer_texte(carte_de_test());
  ASSERT_NE(chemin_carte_virtuelle(), nullptr);
  EXPECT_EQ(config("ACT_VIRT"), "Active");
  EXPECT_EQ(config("CONF_VIRT"), travail_ / "conf.ini");
  char nature = 0;
  {
    DemandeInfoCarte d[2] = {{"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
    ReponseMGC* r = nullptr;
    uint64_t h = 0;
    ASSERT_EQ(InfosCarteMGC("SESAM1", 1, d, &r, &h), 0);
    ASSERT_EQ(r[0].usStatut, 0);
    nature = r[0].pcValeur[0];
    LibererRessourceMGC(h);
  }
  ASSERT_EQ(nature, 'T') << "the model's card type should make a test card";
  essai::capture().lignes.clear();
  Controle c = orbile();
  EXPECT_EQ(c.statut, 0) << traces_mgc();
  EXPECT_EQ(c.etat, PRESENCE_NUMSERIE_RENSEIGNE);
  EXPECT_EQ(c.numserie, "00000000000012345678");
  EXPECT_EQ(orbile("00000000000012345678").etat, PRESENCE_CARTE_IDENTIQUE);
  EXPECT_EQ(orbile("00000123456789ABCDEF").etat, PRESENCE_CARTE_DIFFERENTE);
  // A serial number of 10 characters: its length byte is a line feed.
  configurer(groupe('T', "0123456789"));
  EXPECT_EQ(orbile().numserie, "00000000000123456789");
  // A serial number of 25 characters keeps its last 20.
  configurer(groupe('T', "ABCDE12345678901234567890"));
  EXPECT_EQ(orbile().numserie, "12345678901234567890");
}

TEST_F(CarteVirtuelle, HorsDeSonCasLeControleNormalPrendLeRelais) {
  struct Cas {
    const char* nom;
    std::string fichier;
    bool carte_de_test;
  };
  for (const Cas& c : {Cas{"carte reelle", groupe('T', "12345678"), false},
                       Cas{"carte virtuelle non test", groupe('R', "12345678"), true},
                       Cas{"groupe inconnu", std::string("\x00\x66\x05\x01T\x01" "1\n", 9), true},
                       Cas{"fichier vide", "", true}}) {
    configurer(c.fichier);
    inserer_texte(c.carte_de_test ? carte_de_test() : carte_reelle());
    const Controle r = orbile();
    EXPECT_EQ(r.statut, MGC_CARTE_VIRTUELLE_INACTIVE) << c.nom;
    EXPECT_EQ(r.etat, PRESENCE_NUMSERIE_RENSEIGNE) << c.nom;
    EXPECT_EQ(r.numserie, "00000123456789ABCDEF") << c.nom;  // the card's own
    EXPECT_EQ(lignes("On bascule avec le Controle presence carte orbile en mode normal"), 1u) << c.nom;
    essai::capture().lignes.clear();
  }
  // The card taken out: absent, whatever the mode.
  banc_.signaler(SIGUSR1);
  EXPECT_EQ(orbile().statut, MGC_ERR_ORBILE_ABSENTE);
}

// A virtual check that fails on its own (no memory for the card's answers) ends the check: the
// state then says nothing is settled, never what the caller's buffer held before.
TEST_F(CarteVirtuelle, UnEchecDuControleVirtuelLaisseLEtatInconnu) {
  configurer(groupe('T', "12345678"));
  inserer_texte(carte_de_test());
  ASSERT_NE(chemin_carte_virtuelle(), nullptr);
  const essai::Allocateur sans_memoire{[](std::size_t) -> void* { return nullptr; },
                                       [](void*, std::size_t) -> void* { return nullptr; }};
  essai::remplacer_allocateur(&sans_memoire);
  const Controle c = orbile("00000000000012345678");
  essai::remplacer_allocateur(nullptr);
  EXPECT_EQ(c.statut, MGC_ERR_MEMOIRE_SORTIE);
  EXPECT_EQ(c.etat, PRESENCE_ETAT_INCONNU);
}

TEST_F(CarteVirtuelle, UnFichierDeConfigurationIllisibleDonneLAvertissement) {
  configurer(groupe('T', "1"));
  thelvane::test::ecrire_fichier(banc_.racine() / "Library/Preferences/calvenor/commun/CarteVirtuelle.ini",
                                 "[CONFIGURATION]\nFichierDeConfiguration=" + std::string(1100, 'x') + "\n");
  MGC_Terminer();
  ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/cps.modele"));
  EXPECT_EQ(MGC_Init(nullptr) & 0xFF0F, 0xA20F & 0xFF0F);
  EXPECT_EQ(chemin_carte_virtuelle(), nullptr);
}

TEST(FichierCarteVirtuelle, LesLignesDuGroupe) {
  char nature = ' ';
  std::string numserie;
  // Length on one byte, then on two (0x82).
  const uint8_t court[] = {0x00, 0x65, 0x06, 0x01, 'T', 0x03, '1', '2', '3'};
  ASSERT_EQ(decoder_ligne_carte_virtuelle(court, sizeof court, &nature, numserie), 0);
  EXPECT_EQ(nature, 'T');
  EXPECT_EQ(numserie, "123");
  const uint8_t long_[] = {0x00, 0x65, 0x82, 0x00, 0x06, 0x01, 'D', 0x03, 'A', 'B', 'C'};
  ASSERT_EQ(decoder_ligne_carte_virtuelle(long_, sizeof long_, &nature, numserie), 0);
  EXPECT_EQ(numserie, "ABC");
  // A serial length beyond the group is cut to it; 0x80 or more counts as 0.
  const uint8_t trop[] = {0x00, 0x65, 0x05, 0x01, 'T', 0x40, '9', '8'};
  ASSERT_EQ(decoder_ligne_carte_virtuelle(trop, sizeof trop, &nature, numserie), 0);
  EXPECT_EQ(numserie, "98");
  const uint8_t haut[] = {0x00, 0x65, 0x05, 0x01, 'T', 0x81, '9', '8'};
  ASSERT_EQ(decoder_ligne_carte_virtuelle(haut, sizeof haut, &nature, numserie), 0);
  EXPECT_EQ(numserie, "");
  // Not the group, too short, a first field of another length.
  const uint8_t autre[] = {0x00, 0x66, 0x03, 0x01, 'T', 0x00};
  EXPECT_EQ(decoder_ligne_carte_virtuelle(autre, sizeof autre, &nature, numserie), MGC_CARTE_VIRTUELLE_INACTIVE);
  EXPECT_EQ(decoder_ligne_carte_virtuelle(autre, 3, &nature, numserie), MGC_CARTE_VIRTUELLE_INACTIVE);
  const uint8_t champ[] = {0x00, 0x65, 0x03, 0x02, 'T', 'T'};
  EXPECT_NE(decoder_ligne_carte_virtuelle(champ, sizeof champ, &nature, numserie), 0);
}

TEST(FichierCarteVirtuelle, LesGrainesDuHarnaisPassent) {
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/carte_virtuelle_fuzz");
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 33, 300, std::string("\x00\x65\x01\x80\x82\n\"T", 9),
                                               [](const std::string& g) {
                                                 carte_virtuelle_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(g.data()), g.size());
                                               });
}

}  // namespace
}  // namespace carte
