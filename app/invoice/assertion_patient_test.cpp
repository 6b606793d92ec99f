// The patient-card application's assertion file as the invoice builder's teleservices ask for it
// (EcrireAssertionOrbile, app/carte/assertions_cps): what reaches the builder, the file, the
// keys, and what the trace may show of a bearer credential.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assertions_cps.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "praticiens_essai_test.h"
#include "reglages_brouilles.h"

namespace {

namespace fs = std::filesystem;

// What the assertion builder received and answers.
struct Constructeur {
  // Copies of the last call's arguments; a nonzero statut makes the builder refuse, and appels
  // also counts refused calls.
  std::string emetteur, serie, jeton;
  uint16_t statut = 0;
  int appels = 0;
};
// The builder is a plain function without a context argument, so its state is static and outlives
// each test; SetUp resets it.
Constructeur& constructeur() {
  static Constructeur c;
  return c;
}
// Arguments are recorded before the refusal, and a refused call leaves *assertion untouched. The
// call number in the text tells successive files apart.
uint16_t construire(const char* emetteur, const char* serie, const char* jeton,
                    std::string* assertion) {
  Constructeur& c = constructeur();
  c.emetteur = emetteur;
  c.serie = serie;
  c.jeton = jeton;
  ++c.appels;
  if (c.statut != 0) return c.statut;
  *assertion = "<Assertion n=\"" + std::to_string(c.appels) + "\">" + c.jeton + "</Assertion>";
  return 0;
}

class AssertionPatient : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    constructeur() = Constructeur{};
    ServicesAssertions s;
    s.construire_assertion_appli_carte = construire;
    // The former services are kept so that TearDown can put them back for later tests.
    avant_ = Assertions_DefinirServices(s);
    Fen_Ouvrir(Fen_Trace());
    ecrire("PS", "ADELI", "751234567");
    // The literals are split after \xe9 because a hex escape takes in every hex digit that
    // follows, and the "d" of "dico" is one.
    ecrire(
        "M\xe9"
        "dico_administratif",
        "Num\xe9"
        "ro_s\xe9"
        "rie",
        "000123456789");
  }
  void TearDown() override {
    Assertions_DefinirServices(avant_);
    Fen_Fermer(Fen_Trace());
    PosteEssai::TearDown();
  }
  std::string trace() {
    std::string t;
    char ligne[4096];
    for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i)
      t += ligne + std::string("\n");
    return t;
  }
  std::string fichier_assertion() { return interface("AssertionOB.xml"); }

  ServicesAssertions avant_{};
};

TEST_F(AssertionPatient,
       the_scrambled_token_reaches_the_builder_and_only_length_and_digest_the_trace) {
  Ini_EcrireBrouille("EOB", "Token", "jeton-brouille-7", Chemin_ProfilPrincipal());
  ASSERT_EQ(EcrireAssertionOrbile(), 1) << trace();
  EXPECT_EQ(constructeur().emetteur, "751234567");
  EXPECT_EQ(constructeur().serie, "000123456789");
  EXPECT_EQ(constructeur().jeton, "jeton-brouille-7");
  const std::string assertion = fichier(fichier_assertion());
  EXPECT_EQ(assertion, "<Assertion n=\"1\">jeton-brouille-7</Assertion>");
  // The mask leaves only the nine permission bits, which must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(fs::status(fichier_assertion()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string t = trace();
  // The closing "\n" pins the whole number: here the length is 17 + 16 + 12 = 45, and 450 would
  // not match.
  EXPECT_NE(t.find("Longueur assertion : " + std::to_string(assertion.size()) + "\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(std::string("Empreinte assertion : ") +
                   SHA256_Hexa(assertion.data(), assertion.size())),
            std::string::npos)
      << t;
  // Neither the token nor the opening of the assertion may appear anywhere in the trace.
  EXPECT_EQ(t.find("jeton-brouille-7"), std::string::npos) << t;
  EXPECT_EQ(t.find("<Assertion"), std::string::npos) << t;
  EXPECT_EQ(lire("KORUM-Orbile", "Assertion_Orbile_num"), "000123456789");
  EXPECT_EQ(lire("KORUM-Orbile", "Assertion_Orbile_date").size(), 14u);
}

TEST_F(AssertionPatient, a_second_call_replaces_the_file_and_a_refused_one_keeps_it) {
  // No token at all: still asked for, with an empty one.
  ASSERT_EQ(EcrireAssertionOrbile(), 1);
  EXPECT_EQ(constructeur().jeton, "");
  const std::string date1 = lire("KORUM-Orbile", "Assertion_Orbile_date");
  ASSERT_EQ(EcrireAssertionOrbile(), 1);
  EXPECT_EQ(fichier(fichier_assertion()), "<Assertion n=\"2\"></Assertion>");
  // Dates are compared as text, and equality is allowed since both calls may fall at the same
  // instant.
  EXPECT_GE(lire("KORUM-Orbile", "Assertion_Orbile_date"), date1);

  // From here the builder refuses; the serial is changed too, so a number stored despite the
  // refusal would show as 999.
  constructeur().statut = 0xA00A;
  ecrire(
      "M\xe9"
      "dico_administratif",
      "Num\xe9"
      "ro_s\xe9"
      "rie",
      "999");
  EXPECT_EQ(EcrireAssertionOrbile(), 0);
  // The builder has now been called three times, so n="2" shows that the file of the last
  // successful call is still there.
  EXPECT_EQ(fichier(fichier_assertion()), "<Assertion n=\"2\"></Assertion>");
  EXPECT_EQ(lire("KORUM-Orbile", "Assertion_Orbile_num"), "000123456789");
}

}  // namespace
