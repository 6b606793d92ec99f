/*
 * Checks the about texts and the window title against a plist, a profile and a mailbox file
 * written into a temporary application folder. The plist reader is also tested on text in memory.
 * APropos_Construire is used rather than APropos_Textes, whose result is kept after the first call
 * and would hide later profile changes.
 */
#include "a_propos.h"

#include <gtest/gtest.h>

#include "fenetre_essai_test.h"
#include "ressources.h"
#include "support_test.h"

namespace {

class APropos : public FenetreEssai {
 protected:
  void plist(const std::string& corps) {
    thelvane::test::creer_dossiers(chemin("ThelvaneOSX.app/Contents"));
    thelvane::test::ecrire_fichier(chemin("ThelvaneOSX.app/Contents/Info.plist"),
                                   "<plist><dict>" + corps + "</dict></plist>");
  }
  void TearDown() override {
    // The base fixture does not reset the resource identifier, so an approval identifier left here
    // would reach later tests.
    Ressource_DefinirIdentifiantPourTests(nullptr);
    FenetreEssai::TearDown();
  }
};

TEST(InfoBundle, a_key_reads_the_string_that_follows_it) {
  // B is followed by an integer, so the string of C must not be taken for its value; D's string is
  // not closed.
  const std::string p =
      "<dict><key>A</key><string>x &amp; y</string><key>B</key><integer>3</integer>"
      "<key>C</key><string>z</string><key>D</key><string>coupé";
  struct Cas {
    const char* cle;
    std::optional<std::string> valeur;
  };
  for (const Cas& c : {Cas{"A", "x & y"}, Cas{"B", std::nullopt}, Cas{"C", "z"},
                       Cas{"D", std::nullopt}, Cas{"E", std::nullopt}}) {
    EXPECT_EQ(InfoBundle_Lire(p, c.cle), c.valeur) << c.cle;
  }
}

TEST_F(APropos, texts_come_from_the_bundle_the_profile_and_the_mailbox) {
  plist("<key>CFBundleName</key><string>ThelvaneOSX</string>"
        "<key>CFBundleShortVersionString</key><string>2.1</string>"
        "<key>CFBundleVersion</key><string>7</string>");
  profil("PS", "ADELI", "75/123456");
  // The slash of the ADELI value becomes a dot in the section name: 75/123456 is looked up as
  // [75.123456].
  thelvane::test::ecrire_fichier(chemin("Internet.par"),
                                 "[75.123456]\r\nMail_Addr=ps@exemple.fr\r\n");
  TextesAPropos t = APropos_Construire();
  EXPECT_EQ(t.nom, "ThelvaneOSX");
  EXPECT_EQ(t.version, "Version 2.1 (7)");
  EXPECT_EQ(t.reference, "Référence : (null)");
  EXPECT_EQ(t.adresse_bal, "Adresse BAL FSE du PS :\nps@exemple.fr");
  EXPECT_EQ(t.titre,
            "Facturation KORUM-Orbile\nAgréé ZELT C.d.C. 1.40 add. 8\n(Cahier des Charges 1.40.14)");
  EXPECT_EQ(t.dossier_maj.rfind("Dossier de mise à jour :\n", 0), 0u);
  EXPECT_NE(t.dossier_maj.find("MAJ"), std::string::npos);
  // No section matches 99, so the placeholder replaces the address.
  profil("PS", "ADELI", "99");
  t = APropos_Construire();
  EXPECT_EQ(t.adresse_bal, "Adresse BAL FSE du PS :\n(Non paramétré)");

  EXPECT_EQ(Fenetre_Titre(), "ThelvaneOSX 2.1 (7)");
  Ressource_DefinirIdentifiantPourTests("TEST00000001");
  EXPECT_EQ(Fenetre_Titre(), "ThelvaneOSX 2.1 (7)    << POUR TESTS D'AGREMENT UNIQUEMENT >>");
}

}  // namespace
