// The card simulator's models and the card's answers.
#include "modele_carte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#define FUZZ_EXERCER_SEUL
#include "modele_carte_fuzz.cpp"

namespace cardsim {
namespace {

using Octets = std::vector<uint8_t>;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ModeleCarte, LitLeModeleDuBanc) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/essai.modele"), &m, &erreur)) << erreur;
  EXPECT_EQ(m.atr, (Octets{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_EQ(m.classes, (Octets{0x00}));
  ASSERT_EQ(m.fichiers.size(), 3u);
  EXPECT_EQ(m.fichiers[0x2F02].donnees.size(), 8u);
  EXPECT_EQ(m.fichiers[0x2F03].enregistrements, (std::vector<Octets>{{1, 2, 3}, {0x0A, 0x0B}}));
  EXPECT_EQ(m.pin, (Octets{'1', '2', '3', '4'}));
  EXPECT_EQ(m.essais, 3);
}

TEST(ModeleCarte, RefuseLesSourcesFautives) {
  struct Cas {
    const char* texte;
    const char* erreur;
  };
  for (const Cas c : {Cas{"", "ATR manquant"},
                      Cas{"ATR 3B 0\n", "ligne 1 : ATR de 1 a 33 octets attendu"},
                      Cas{"ATR 3B\nFICHIER 2F0\n", "ligne 2 : identifiant de fichier de 4 chiffres attendu"},
                      Cas{"ATR 3B\nFICHIER 2F00 CONTENU 01\n", "ligne 2 : DONNEES et des octets attendus"},
                      Cas{"ATR 3B\nENREGISTREMENT 2F00\n", "ligne 2 : enregistrement de 1 a 254 octets attendu"},
                      Cas{"ATR 3B\nPIN 31 32\n", "ligne 2 : PIN de 1 a 16 octets puis ESSAIS attendus"},
                      Cas{"ATR 3B\nPIN 31 ESSAIS 16\n", "ligne 2 : nombre d'essais de 1 a 15 attendu"},
                      Cas{"# carte\nATR 3B\nCLE 01\n", "ligne 3 : instruction inconnue CLE"}}) {
    ModeleCarte m;
    std::string erreur;
    EXPECT_FALSE(lire_modele(c.texte, &m, &erreur)) << c.texte;
    EXPECT_EQ(erreur, c.erreur) << c.texte;
  }
}

TEST(CarteSimulee, RepondAuxCommandes) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/essai.modele"), &m, &erreur));
  CarteSimulee carte(m);
  struct Cas {
    Octets commande;
    Octets reponse;
  };
  const Cas cas[] = {
      {{0x00, 0xB0, 0x00, 0x00, 0x02}, {0x69, 0x86}},                      // nothing selected
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x09}, {0x6A, 0x82}},          // unknown file
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x02}, {0x90, 0x00}},
      {{0x00, 0xB0, 0x00, 0x06, 0x02}, {'N', 'E', 0x90, 0x00}},
      {{0x00, 0xB0, 0x00, 0x07, 0x02}, {'E', 0x62, 0x82}},                  // past the end
      {{0x00, 0xB0, 0x00, 0x09, 0x01}, {0x6B, 0x00}},
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x03}, {0x90, 0x00}},
      {{0x00, 0xB2, 0x02, 0x04, 0x02}, {0x0A, 0x0B, 0x90, 0x00}},
      {{0x00, 0xB2, 0x03, 0x04, 0x00}, {0x6A, 0x83}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC2}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '1', '2', '3', '4'}, {0x90, 0x00}},  // tries back to three
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC2}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC1}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x69, 0x83}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '1', '2', '3', '4'}, {0x69, 0x83}},  // blocked
      {{0x00, 0xC0, 0x00, 0x00, 0x00}, {0x6A, 0x86}},
      {{0x00, 0x12, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
      {{0xBC, 0xB0, 0x00, 0x00, 0x00}, {0x6E, 0x00}},
  };
  for (const Cas& c : cas) EXPECT_EQ(carte.traiter(c.commande), c.reponse);
  EXPECT_EQ(carte.essais_restants(), 0);
}

TEST(ModeleCarte, GrainesDuHarnais) {
  for (const auto& e : std::filesystem::directory_iterator(std::string(GRAINES_CARDSIM) + "/modele_carte_fuzz")) {
    const std::string s = lire(e.path());
    modele_carte_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
}

}  // namespace
}  // namespace cardsim
