#include "configuration_p11.h"

#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "configuration_p11_fuzz.cpp"

namespace p11proxy {
namespace {

TEST(ConfigurationP11, LitLesLecteursEtLesReglages) {
  std::string erreur;
  const auto c = lire_configuration(
      "# comment\n\n softhsm_conf = /j/softhsm2.conf \njeton = CPS\n"
      "lecteur = Lecteur A | /tmp/a.present\nlecteur = Lecteur B|/tmp/b|CPS2\n"
      "prefixe_vrm = 1\ncode_lecteur = 1234\nessais = 5\n",
      &erreur);
  ASSERT_TRUE(c) << erreur;
  EXPECT_EQ(c->softhsm, "/usr/lib/softhsm/libsofthsm2.so");
  EXPECT_EQ(c->softhsm_conf, "/j/softhsm2.conf");
  ASSERT_EQ(c->lecteurs.size(), 2u);
  EXPECT_EQ(c->lecteurs[0].nom, "Lecteur A");
  EXPECT_EQ(c->lecteurs[0].fichier_presence, "/tmp/a.present");
  EXPECT_EQ(c->lecteurs[0].jeton, "");
  EXPECT_EQ(c->lecteurs[1].jeton, "CPS2");
  EXPECT_TRUE(c->prefixe_vrm);
  EXPECT_EQ(c->code_lecteur, "1234");
  EXPECT_EQ(c->essais, 5);
  EXPECT_FALSE(c->pcsc);

  const auto p = lire_configuration("lecteurs = pcsc\natr = 3B3D 11\n", &erreur);
  ASSERT_TRUE(p) << erreur;
  EXPECT_TRUE(p->pcsc);
  EXPECT_EQ(p->atr, (std::vector<uint8_t>{0x3B, 0x3D, 0x11}));
  EXPECT_EQ(p->essais, 3);
  EXPECT_FALSE(p->code_lecteur);
}

TEST(ConfigurationP11, RefuseCeQuiNeTientPas) {
  const std::string long_nom(256, 'x');
  const struct {
    const char* texte;
    std::string attendu;
  } cas[] = {
      {"jeton\n", "line 1: no '='"},
      {"inconnu = 1\n", "line 1: unknown key"},
      {"softhsm = libsofthsm2.so\n", "line 1: softhsm needs an absolute path"},
      {"\nlecteur = A\n", "line 2: lecteur = <name> | <file> [| <label>]"},
      {"lecteur = A | relatif\n", "line 1: a presence file needs an absolute path"},
      {"lecteur = A | /a\nlecteur = A | /b\n", "line 2: a reader named twice"},
      {"essais = 0\n", "line 1: essais is 1 to 15"},
      {"essais = 3x\n", "line 1: essais is 1 to 15"},
      {"atr = 3B3\n", "line 1: atr takes 1 to 33 hexadecimal bytes"},
      {"jeton = 123456789012345678901234567890123\n", "line 1: a token label has 1 to 32 characters"},
      {"lecteurs = pcsc\nlecteur = A | /a\n", "line 2: lecteurs = pcsc and lecteur lines exclude each other"},
  };
  for (const auto& k : cas) {
    std::string erreur;
    EXPECT_FALSE(lire_configuration(k.texte, &erreur)) << k.texte;
    EXPECT_EQ(erreur, k.attendu) << k.texte;
  }
  std::string erreur;
  EXPECT_FALSE(lire_configuration("lecteur = " + long_nom + " | /a\n", &erreur));
}

TEST(ConfigurationP11, GrainesDuHarnaisEtLeursVariantes) {
  const auto graines = thelvane::test::graines_du_dossier(GRAINES_P11PROXY);
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 32, 400, "=|#\n /0123456789abcdef", [](const std::string& s) {
    configuration_p11_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  });
}

}  // namespace
}  // namespace p11proxy
