// The scrambler's key material read from the profile.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "brouilleur.h"
#include "brouilleur_cles.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;

constexpr const char* kCle0a1f =
    "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f";

struct BrouilleurClesProfil : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string profil = dossier / "Reglages.ini";
  const std::string parametres{std::string_view("Paramètres"_w1252)};

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    Brouilleur_DefinirCles(Brouilleur_ClesParDefaut());
    ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  }
  void regler(const char* cle, const char* valeur, const std::string& fichier) const {
    ASSERT_EQ(WritePrivateProfileString(parametres.c_str(), cle, valeur, fichier.c_str()), 1);
  }
  std::string analyse() const {
    const std::string chemin = dossier / "Analyse.txt";
    return thelvane::test::existe(chemin) ? thelvane::test::lire_fichier(chemin) : "";
  }
};

// Block 0 of "0123456789" under the current keys, in hexadecimal.
std::string bloc_zero() {
  uint8_t bloc[16] = "0123456789";
  EXPECT_EQ(Brouiller_Blocs(bloc, 10, 0), 16);
  std::string s;
  char h[3];
  for (uint8_t o : bloc) {
    std::snprintf(h, sizeof h, "%02x", o);
    s += h;
  }
  return s;
}

// The fixed block of the built-in keys (the scrambled file format).
constexpr const char* kBlocParDefaut = "fa1246ea2312f9f1d7fa6c0138e6a0fe";

TEST_F(BrouilleurClesProfil, keys_from_the_profile_scramble_as_aes_under_those_keys) {
  regler("Brouilleur_Cle", kCle0a1f, profil);
  regler("Brouilleur_Multiplicateur", "2", profil);
  regler("Brouilleur_Ajout", "5", profil);
  EXPECT_EQ(Brouilleur_LireCles(profil.c_str()), 0);

  // Block 3's key is every base key byte plus 2 x 3 + 5: the bytes 0x0B to 0x2A. The expected
  // block is AES-256-ECB of the text under that key, worked out apart from this program
  // (openssl enc -aes-256-ecb -nopad -K 0b0c...2a).
  const uint8_t clair[16] = "ABCDEFGHIJKLMNO";
  const uint8_t attendu[16] = {0xad, 0x70, 0x0d, 0xec, 0x45, 0x6a, 0x19, 0x83,
                               0xc2, 0x81, 0x69, 0x53, 0x8f, 0x6a, 0x49, 0x31};

  uint8_t bloc[16];
  std::memcpy(bloc, clair, 16);
  ASSERT_EQ(Brouiller_Blocs(bloc, 16, 3), 16);
  EXPECT_EQ(std::memcmp(bloc, attendu, 16), 0);
  EXPECT_EQ(Debrouiller_Blocs(bloc, 16, 3), 16);
  EXPECT_EQ(std::memcmp(bloc, clair, 16), 0);
}

TEST_F(BrouilleurClesProfil, absent_or_malformed_keys_keep_the_built_in_values_unnamed_in_traces) {
  struct Cas {
    const char* nom;
    const char* cle;
    const char* valeur;
  };
  const Cas cas[] = {
      {"absent", "Brouilleur_Cle", nullptr},
      {"63 digits", "Brouilleur_Cle", "00010203040506070809abcdef0123456789abcdef0123456789abcdef01234"},
      {"65 digits", "Brouilleur_Cle", "00010203040506070809abcdef0123456789abcdef0123456789abcdef0123456"},
      {"not hexadecimal", "Brouilleur_Cle", "G00102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e"},
      {"multiplier above 255", "Brouilleur_Multiplicateur", "256"},
      {"negative multiplier", "Brouilleur_Multiplicateur", "-1"},
      {"addend with a blank", "Brouilleur_Ajout", " 5"},
      {"addend in letters", "Brouilleur_Ajout", "five"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    WritePrivateProfileString(parametres.c_str(), nullptr, nullptr, profil.c_str());
    if (c.valeur != nullptr) regler(c.cle, c.valeur, profil);
    EXPECT_EQ(Brouilleur_LireCles(profil.c_str()), c.valeur == nullptr ? 0 : 1);
    EXPECT_EQ(bloc_zero(), kBlocParDefaut);
    if (c.valeur != nullptr) {
      const std::string trace = analyse();
      EXPECT_NE(trace.find(c.cle), std::string::npos);
      EXPECT_EQ(trace.find(c.valeur), std::string::npos);
    }
  }
}

TEST_F(BrouilleurClesProfil, one_malformed_key_leaves_the_well_formed_ones_in_force) {
  regler("Brouilleur_Cle", "not a key", profil);
  regler("Brouilleur_Multiplicateur", "0", profil);
  regler("Brouilleur_Ajout", "0", profil);
  EXPECT_EQ(Brouilleur_LireCles(profil.c_str()), 1);
  const ClesBrouilleur defaut = Brouilleur_ClesParDefaut();
  ClesBrouilleur attendu = defaut;
  attendu.multiplicateur = 0;
  attendu.ajout = 0;
  const std::string lu = bloc_zero();
  Brouilleur_DefinirCles(attendu);
  EXPECT_EQ(lu, bloc_zero());
  EXPECT_NE(lu, kBlocParDefaut);
}

TEST_F(BrouilleurClesProfil, the_string_key_of_scrambled_settings_is_read_with_them) {
  const std::string reglages = dossier / "R.par";
  // Stored under the key every build carried.
  ASSERT_EQ(Ini_EcrireBrouille("S", "K", "value", reglages.c_str()), 1);
  regler("Brouilleur_CleChaine", kCle0a1f, profil);
  EXPECT_EQ(Brouilleur_LireCles(profil.c_str()), 0);
  char lu[64];
  ASSERT_EQ(Ini_EcrireBrouille("S", "K2", "other", reglages.c_str()), 1);
  Ini_LireBrouille("S", "K2", "", lu, sizeof lu, reglages.c_str());
  EXPECT_STREQ(lu, "other");
  // What was stored before the practice's key still reads.
  Ini_LireBrouille("S", "K", "", lu, sizeof lu, reglages.c_str());
  EXPECT_STREQ(lu, "value");

  // Back to a profile without the key: what the practice's key scrambled is not read under the
  // key every build carried.
  regler("Brouilleur_CleChaine", nullptr, profil);
  EXPECT_EQ(Brouilleur_LireCles(profil.c_str()), 0);
  Ini_LireBrouille("S", "K2", "", lu, sizeof lu, reglages.c_str());
  EXPECT_STRNE(lu, "other");
  Ini_LireBrouille("S", "K", "", lu, sizeof lu, reglages.c_str());
  EXPECT_STREQ(lu, "value");
}

// The string key every build carried, in hexadecimal: sha256 of its seed text, as sha256sum
// gives it.
constexpr const char* kCleDeToujours =
    "4e8e4386e7aedf3f0f175d8c4333346c8fa72935ecebb37a4f4d5dc4d9042bf5";

// An installation without a string key gets the setting at start-up, written in its profile
// with the value every build carried: the same on every installation, so that a setting
// scrambled by one reads on another, and the passwords already stored stay byte for byte. A
// practice's own key, once set, is kept and used.
TEST_F(BrouilleurClesProfil, an_installation_without_a_string_key_gets_the_one_every_build_carried) {
  const std::string principal = Chemin_ProfilPrincipal();
  const std::string internet = dossier / "Internet.par";
  const std::string partage = dossier / "Partage.par";
  // Stored before the setting existed: a password in Internet.par and one in the profile, a
  // scrambled setting in a shared file.
  ASSERT_EQ(EcrireMotDePasseParametre("800012345678", "POP_Password", "s3cr3t-Pw",
                                      internet.c_str()),
            1);
  ASSERT_EQ(EcrireMotDePasseParametre("M", "ESMTP_Password", "autre", principal.c_str()), 1);
  ASSERT_EQ(Ini_EcrireBrouille("Beneficiaire", "Nom", "DUPONT", partage.c_str()), 1);
  regler("Type_log", "E", principal);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  const std::string avant = thelvane::test::lire_fichier(internet);

  const auto cle_du_profil = [&] {
    char cle[80] = {};
    GetPrivateProfileString(parametres.c_str(), "Brouilleur_CleChaine", "", cle, sizeof cle,
                            principal.c_str());
    return std::string(cle);
  };
  const auto lire = [&](const char* section, const char* cle, const std::string& fichier) {
    char lu[64] = {};
    if (std::strcmp(section, "Beneficiaire") == 0)
      Ini_LireBrouille(section, cle, "", lu, sizeof lu, fichier.c_str());
    else
      LireMotDePasseParametre(section, cle, "", lu, sizeof lu, fichier.c_str());
    return std::string(lu);
  };
  for (int demarrage = 0; demarrage < 2; ++demarrage) {
    SCOPED_TRACE(demarrage);
    EXPECT_EQ(Brouilleur_LireClesProfilPrincipal(), 0);
    // On disk at once, not only in the profile engine's memory.
    EXPECT_NE(thelvane::test::lire_fichier(principal).find(std::string("Brouilleur_CleChaine=") +
                                                          kCleDeToujours),
              std::string::npos);
    EXPECT_EQ(cle_du_profil(), kCleDeToujours);
    EXPECT_EQ(thelvane::test::lire_fichier(internet), avant);
    EXPECT_EQ(lire("800012345678", "POP_Password", internet), "s3cr3t-Pw");
    EXPECT_EQ(lire("M", "ESMTP_Password", principal), "autre");
    EXPECT_EQ(lire("Beneficiaire", "Nom", partage), "DUPONT");
    // Another installation (its profile without the key) gets the same.
    regler("Brouilleur_CleChaine", nullptr, principal);
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  }

  // A practice's own key: kept at the next start, and what is scrambled from then on is under
  // it only; the shared setting stored before still reads.
  regler("Brouilleur_CleChaine", kCle0a1f, principal);
  EXPECT_EQ(Brouilleur_LireClesProfilPrincipal(), 0);
  EXPECT_EQ(cle_du_profil(), kCle0a1f);
  ASSERT_EQ(EcrireMotDePasseParametre("800012345678", "POP_Password", "n0uveau", internet.c_str()),
            1);
  EXPECT_EQ(lire("800012345678", "POP_Password", internet), "n0uveau");
  EXPECT_EQ(lire("Beneficiaire", "Nom", partage), "DUPONT");
  ReglagesBrouilles_DefinirCle(ReglagesBrouilles_CleAnterieure());
  EXPECT_NE(lire("800012345678", "POP_Password", internet), "n0uveau");
}

TEST_F(BrouilleurClesProfil, reads_the_keys_from_the_main_profile) {
  const std::string principal = Chemin_ProfilPrincipal();
  EXPECT_EQ(principal, dossier / "ThelvaneOSX.ini");
  regler("Brouilleur_Multiplicateur", "0", principal);
  regler("Brouilleur_Ajout", "0", principal);
  EXPECT_EQ(Brouilleur_LireClesProfilPrincipal(), 0);
  EXPECT_NE(bloc_zero(), kBlocParDefaut);
  regler("Brouilleur_Multiplicateur", nullptr, principal);
  regler("Brouilleur_Ajout", nullptr, principal);
  EXPECT_EQ(Brouilleur_LireClesProfilPrincipal(), 0);
  EXPECT_EQ(bloc_zero(), kBlocParDefaut);
}

}  // namespace
