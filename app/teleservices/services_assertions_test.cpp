// The card side's assertion calls through the builders installed by the teleservices: the
// practitioner's assertion signed on the CPS card of the PKCS#11 module stand-in, stored, valid,
// verified by xmlsec1, and never written anywhere but its own file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "assertions_cps.h"
#include "chargement.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "cp1252.h"
#include "essai_assertions_test.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "services_assertions.h"
#include "services_pont.h"

using namespace thelvane::cp1252;

namespace {

// 2024-01-15 10:30:00 UTC.
constexpr int64_t kInstant = 1705314600;

class ServicesAssertionsCarte : public essai_assertions::CarteCps {
 protected:
  void SetUp() override {
    CarteCps::SetUp();
    avant_ = Assertions_DefinirServices(ServicesAssertions{});
    Assertions_DefinirServices(avant_);
    Teleservices_InstallerAssertions();
    SurveillanceCPS_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
  }
  void TearDown() override {
    Assertions_DefinirServices(avant_);
    ZonePS = ZoneGroupes{};
    Fen_Fermer(Fen_Trace());
    CarteCps::TearDown();
  }
  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string trace() {
    std::string t;
    char ligne[4096];
    for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i) t += ligne + std::string("\n");
    return t;
  }

  ServicesAssertions avant_{};
  uint8_t zone_[64] = {};
  thelvane::test::HeureFixeUtc heure_{kInstant};
};

TEST_F(ServicesAssertionsCarte, LAssertionSigneeStockeeSeVerifieEtNApparaitDansAucuneTrace) {
  carte();
  ZonePS = ZoneGroupes{zone_, sizeof zone_, 10, 1};
  ASSERT_EQ(Cps_LireNumeroSerie(), 1);
  ecrire("PS", "Numéro"_w1252.c_str(), "12345678");
  ecrire("PS", "Clé"_w1252.c_str(), "9");
  Cps_DefinirNumeroAssertion(0);
  ASSERT_EQ(GenererAssertionSignee(1), 1) << trace();
  EXPECT_EQ(Cps_AssertionValide(1), 1) << trace();

  char chemin[1024];
  Chemin_FichierInterface("AssertionCPS2.xml", chemin, sizeof chemin);
  const std::string assertion = thelvane::test::lire_fichier(chemin);
  EXPECT_NE(assertion.find("<Attribute Name=\"identifiantFacturation\"><AttributeValue>123456789"),
            std::string::npos) << assertion;
  EXPECT_NE(assertion.find("<Attribute Name=\"codeSpecialiteAMO\"><AttributeValue>80<"),
            std::string::npos);
  EXPECT_TRUE(verifie(assertion));

  // The trace names the assertion by its identifier and size only.
  const std::string id = assertion.substr(assertion.find(" ID=\"") + 5, 37);
  const std::string t = trace();
  EXPECT_NE(t.find(id + " : " + std::to_string(assertion.size())), std::string::npos) << t;
  EXPECT_NE(t.find("AssertionSigneeCPS = 0\n"), std::string::npos) << t;
  // No file of the application's folder or system root but the assertion's own holds any of it.
  const std::size_t debut = assertion.find("<SignatureValue>") + 16;
  const std::string morceaux[] = {assertion.substr(debut, 40), "<Assertion", "DOCTEUR H\xc3\xa9l\xc3\xa8ne",
                                  "Hélène"_w1252.c_str()};
  EXPECT_EQ(t.find(morceaux[0]), std::string::npos);
  EXPECT_EQ(t.find(morceaux[2]), std::string::npos);
  for (const std::string& dossier : {std::string(application_.chemin()), std::string(racine_.chemin())}) {
    for (const auto& f : std::filesystem::recursive_directory_iterator(dossier)) {
      if (!f.is_regular_file() || f.path() == chemin) continue;
      const std::string contenu = thelvane::test::lire_fichier(f.path());
      for (const std::string& m : morceaux)
        EXPECT_EQ(contenu.find(m), std::string::npos) << f.path() << " holds " << m;
    }
  }
}

TEST_F(ServicesAssertionsCarte, LaCarteDuPatientPasseParLeConstructeurInstalle) {
  ecrire("PS", "ADELI", "751234567");
  // No card-signature library: the installed builder answers the presence check's status
  // (FFFF), not the unavailable service's, and nothing is stored.
  EXPECT_EQ(GenererAssertionOrbile(), 0);
  char chemin[1024];
  Chemin_FichierInterface("AssertionOB.xml", chemin, sizeof chemin);
  EXPECT_FALSE(std::filesystem::exists(chemin));
  EXPECT_NE(trace().find("AssertionOrbile = FFFF\n"), std::string::npos) << trace();
}

// With the patient's card present (the card-signature library's test double at the
// application folder's libpelv.dylib), the installed builder's text reaches the card side:
// the assertion is stored, names the card, and its issuer is the practitioner's ADELI number.
TEST_F(ServicesAssertionsCarte, LAssertionDuPatientConstruiteEstCelleQueLaCarteStocke) {
  const std::string binaire =
      thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/Versions/A/pelv_essai";
  void* pelv = thelvane::plateforme::ouvrir_bibliotheque(binaire);
  ASSERT_NE(pelv, nullptr) << "target pelv_essai";
  auto presence = reinterpret_cast<void (*)(uint16_t, const char*, uint8_t)>(
      thelvane::plateforme::symbole(pelv, "PelvEssai_DefinirPresence"));
  ASSERT_NE(presence, nullptr);
  presence(0, "1234567890", 0);
  ChargementFrameworks_ReinitialiserPourTests();
  std::filesystem::create_symlink(binaire, application_ / "libpelv.dylib");
  ServicesPont s;
  s.charger_cryptolib = []() -> uint32_t { return 0; };
  const ServicesPont pont = Pont_DefinirServices(s);
  ASSERT_EQ(Charger_PELV(), 1);
  ecrire("PS", "ADELI", "751234567");

  EXPECT_EQ(GenererAssertionOrbile(), 1) << trace();
  char chemin[1024];
  Chemin_FichierInterface("AssertionOB.xml", chemin, sizeof chemin);
  const std::string assertion = thelvane::test::lire_fichier(chemin);
  EXPECT_NE(assertion.find("<Assertion"), std::string::npos) << assertion;
  EXPECT_NE(assertion.find("1234567890"), std::string::npos) << assertion;
  EXPECT_NE(assertion.find(">751234567</Issuer>"), std::string::npos) << assertion;

  Pont_DefinirServices(pont);
  ChargementFrameworks_ReinitialiserPourTests();
  thelvane::plateforme::fermer_bibliotheque(pelv);
}

// The patient's card application instead of the card: the assertion is built from the
// practitioner's number, the card's serial number and the application's token, stored with the
// card it names and when, and its text (a bearer credential) never reaches the trace.
TEST_F(ServicesAssertionsCarte, LAssertionDeLApplicationCarteEstStockeeSansEtreTracee) {
  ecrire("PS", "ADELI", "751234567");
  ecrire("M\xe9" "dico_administratif", "Num\xe9" "ro_s\xe9" "rie", "000123456789");
  ecrire("EOB", "Token", "jeton-secret-42");
  EXPECT_EQ(EcrireAssertionOrbile(), 1) << trace();
  char chemin[1024];
  Chemin_FichierInterface("AssertionOB.xml", chemin, sizeof chemin);
  const std::string assertion = thelvane::test::lire_fichier(chemin);
  EXPECT_NE(assertion.find(">751234567</Issuer>"), std::string::npos) << assertion;
  EXPECT_NE(assertion.find("SPNameQualifier=\"ApOB\""), std::string::npos) << assertion;
  EXPECT_NE(assertion.find("000123456789"), std::string::npos) << assertion;
  EXPECT_NE(assertion.find("jeton-secret-42"), std::string::npos) << assertion;
  EXPECT_EQ(std::filesystem::status(chemin).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  char valeur[32] = {};
  GetPrivateProfileString("KORUM-Orbile", "Assertion_Orbile_num", "", valeur, sizeof valeur,
                          Chemin_ProfilPrincipal());
  EXPECT_STREQ(valeur, "000123456789");
  GetPrivateProfileString("KORUM-Orbile", "Assertion_Orbile_date", "", valeur, sizeof valeur,
                          Chemin_ProfilPrincipal());
  EXPECT_EQ(std::string(valeur).size(), 14u) << valeur;
  EXPECT_EQ(trace().find("jeton-secret-42"), std::string::npos) << trace();
  EXPECT_NE(trace().find("AssertionOrbile = 0\n"), std::string::npos) << trace();
}

}  // namespace
