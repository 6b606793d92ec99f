#include "profil_synchronise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profils.h"
#include "support_test.h"

namespace {

using thelvane::fse::CleProfil;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

struct ProfilSynchronise : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  void SetUp() override { Ini_ReinitialiserPourTests(); }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
};

// The synced writer must leave the very bytes the profile engine writes (other stations read
// these files with it): the engine is the oracle over texts of every line-end kind and every
// place a key can stand or be missing.
TEST_F(ProfilSynchronise, sets_keys_to_the_same_bytes_as_the_profile_engine) {
  struct Cas {
    const char* texte;  // null: no file
    CleProfil cle;
  };
  const Cas cas[] = {
      {nullptr, {"KORUM-Orbile", "Numero_FSE", "000000001"}},
      {"", {"KORUM-Orbile", "Numero_FSE", "000000001"}},
      {"[KORUM-Orbile]\r\nNumero_FSE=000000001", {"KORUM-Orbile", "Numero_FSE", "000000002"}},
      {"[KORUM-Orbile]\r\nNumero_Lots_FSE=007\r\n", {"KORUM-Orbile", "Numero_Lots_DRE", "ABC"}},
      {"[KORUM-Orbile]\nNumero_Lots_FSE=007\nNumero_Lots_DRE=ABB\n[Autre]\nx=1\n",
       {"KORUM-Orbile", "Numero_Lots_DRE", "ABC"}},
      {"[A]\rk=1\r[KORUM-Orbile]\r[B]\rk=2", {"KORUM-Orbile", "Numero_B2", "004"}},
      {"x=1\r\n\r\n[A]\r\n=v\r\nk\r\nk=\r\n", {"A", "k", "9"}},
      {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", {"A", "k", "3"}},
      {"[A]\r\nk=1\r\nj=2\r\n[B]\r\n", {"A", "k", nullptr}},
      {"[A]\r\nk=1\r\n[B]\r\nj=2\r\n[A]\r\nm=3", {"A", nullptr, nullptr}},
      {"[B]\r\nj=2", {"A", "k", nullptr}},
      {"[KORUM-Orbile]\r\nNumero_FSE=000000001\r\n", {"KORUM-Orbile", "Numero_FSE", "000000001"}},
  };
  int i = 0;
  for (const Cas& c : cas) {
    const std::string moteur = dossier / ("moteur" + std::to_string(i));
    const std::string nous = dossier / ("nous" + std::to_string(i++));
    if (c.texte) {
      ecrire_fichier(moteur, c.texte);
      ecrire_fichier(nous, c.texte);
    }
    WritePrivateProfileString(c.cle.section, c.cle.cle, c.cle.valeur, moteur.c_str());
    WritePrivateProfileString(nullptr, nullptr, nullptr, moteur.c_str());
    EXPECT_EQ(Profil_EcrireSynchronise(nous.c_str(), {c.cle}), 1);
    EXPECT_EQ(existe(nous), existe(moteur)) << i;
    if (existe(moteur)) {
      EXPECT_EQ(lire_fichier(nous), lire_fichier(moteur)) << i;
    }
  }
}

// Several keys in one synced write; the engine's pending change to the file is written first,
// and its cached copy does not hide the new text afterwards.
TEST_F(ProfilSynchronise, several_keys_in_one_write_seen_by_the_engine_at_once) {
  const std::string f = dossier / "File000000012.hif";
  WritePrivateProfileString("FSE", "Etat", "avant", f.c_str());  // pending in the engine
  ASSERT_EQ(Profil_EcrireSynchronise(f.c_str(), {{"FSE", "Date", "202601010000"},
                                                 {"Lot", "Numero", "007"}}),
            1);
  EXPECT_EQ(lire_fichier(f), "[FSE]\r\nEtat=avant\r\nDate=202601010000\r\n[Lot]\r\nNumero=007");
  EXPECT_EQ(Ini_LireCle("Lot", "Numero", "", f.c_str()), "007");
  ASSERT_EQ(Profil_EcrireSynchronise(f.c_str(), {{"Lot", "Numero", "008"}}), 1);
  EXPECT_EQ(Ini_LireCle("Lot", "Numero", "", f.c_str()), "008");
}

TEST_F(ProfilSynchronise, a_file_that_cannot_be_written_answers_0) {
  EXPECT_EQ(Profil_EcrireSynchronise((dossier / "absent/Numero.rpf").c_str(),
                                     {{"KORUM-Orbile", "Numero_FSE", "2"}}),
            0);
  EXPECT_FALSE(existe(dossier / "absent"));
  EXPECT_EQ(Profil_EcrireSynchronise(nullptr, {{"A", "k", "v"}}), 0);
}

}  // namespace
