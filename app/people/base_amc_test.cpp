/*
 * Checks the save, the comparison and the replacement question of the AMC record against real
 * files in a temporary folder. The fixture points the OB directory at that folder and installs a
 * shell without a screen, whose queued answers stand for the user's. Each test writes a flux,
 * calls the function with the zone of one patient, then looks at the record through the profile
 * calls or directly on disk. The directory, the profile engine and the shell are shared by the
 * whole process, so each is put back after a test.
 */
#include "base_amc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "bases_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;
using Octets = std::vector<uint8_t>;

// The patient PAUL, NIR 1750569123456, born 01/06/1975: INS-C computed with Python's hashlib.
constexpr const char* kPaul = "15196688191628185766";

// The default NIR and birth date are those behind kPaul, so chemin() names the very file a save
// writes. A test passes a shorter NIR to get a patient without an identifier.
Octets carte(const char* nir = "1750569123456") {
  return thelvane::test::carte_un_assure("Paul", nir, "19750601");
}

class BaseAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(base_);
    RepertoireCharge_Definir("OB", base_.c_str());
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  // The shell installed before the test comes back first, since coquille_ dies with the fixture; a
  // later test must not find the OB entry of a folder that is gone.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    RepertoireCharge_Definir("OB", "");
    Ini_ReinitialiserPourTests();
  }
  // Each call rewrites the same Patient.par and returns the same path, so a path obtained earlier
  // reads the keys of the latest call. The file changes outside the profile engine, hence the
  // Ini_Revalider before the path is handed on.
  std::string flux(const std::string& cles) {
    const std::string f = dossier_ / "Patient.par";
    ecrire_fichier(f, "[Beneficiaire]\r\n" + cles);
    Ini_Revalider(f.c_str());
    return f;
  }
  int32_t enregistrer(const std::string& cles) {
    const Octets z = carte();
    const int32_t r = EnregistrerAMCBase(z.data(), z.size(), flux(cles).c_str());
    Ini_ViderSiModifie(nullptr);
    return r;
  }
  // Absent and empty keys are both left out of the map, so comparing it for equality also proves
  // that the listed keys a case does not expect are gone.
  std::map<std::string, std::string> fiche() {
    std::map<std::string, std::string> m;
    for (const char* cle : {"Attestation", "Gestion", "Organisme", "Mutuelle", "Adherent",
                            "Traitement", "Aiguillage_ZUV", "Routage", "Identifiant_hote",
                            "Domaine", "Date1", "Date2", "ADR_AMC", "ADR_DateTime"}) {
      char v[128];
      GetPrivateProfileString("AMC", cle, "", v, sizeof v, chemin().c_str());
      if (v[0] != '\0') m[cle] = v;
    }
    return m;
  }
  std::string chemin() const { return base_ + "/AMC_" + kPaul + ".par"; }

  // dossier_ has to be declared before base_, whose initial value is built from it.
  thelvane::test::DossierTemporaire dossier_;
  std::string base_ = dossier_ / "OB";
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// The cases run in order on one record and depend on each other: Date1 01/01/2026 comes from the
// first and must survive the other two, while the third replaces Date2 alone by 30/06/2027. The
// first also gives Adherent=A1, which is expected nowhere because the management is unique.
TEST_F(BaseAMC, each_management_keeps_its_keys_and_an_empty_period_keeps_the_old_one) {
  using Fiche = std::map<std::string, std::string>;
  const struct {
    const char* nom;
    std::string cles;
    Fiche attendu;
  } cas[] = {
      {"unique, with the insurer's organism",
       "Gestion=U\r\nCode_mutuelle=12345678\r\nOrganisme_AMC=99999999\r\nAdherent=A1\r\n"
       "Periode_AMC_1=01/01/2026\r\nPeriode_AMC_2=31/12/2026\r\n",
       {{"Attestation", "N"}, {"Gestion", "U"}, {"Mutuelle", "12345678"}, {"Organisme", "99999999"},
        {"Date1", "01/01/2026"}, {"Date2", "31/12/2026"}}},
      {"separate: the organism is the code, the separate keys follow",
       "Gestion=S\r\nCode_mutuelle=87654321\r\nAdherent=A1\r\nRoutage=R\r\nIdentifiant_hote=H\r\n"
       "Domaine=D\r\nTraitement_AMC=T\r\n",
       {{"Attestation", "N"}, {"Gestion", "S"}, {"Organisme", "87654321"}, {"Adherent", "A1"},
        {"Routage", "R"}, {"Identifiant_hote", "H"}, {"Domaine", "D"}, {"Traitement", "T"},
        {"Date1", "01/01/2026"}, {"Date2", "31/12/2026"}}},
      {"unique again: the separate keys go, the periods stay",
       "Gestion=U\r\nCode_mutuelle=12345678\r\nPeriode_AMC_2=30/06/2027\r\n",
       {{"Attestation", "N"}, {"Gestion", "U"}, {"Mutuelle", "12345678"},
        {"Date1", "01/01/2026"}, {"Date2", "30/06/2027"}}},
  };
  for (const auto& c : cas) {
    ASSERT_EQ(enregistrer(c.cles), 1) << c.nom;
    EXPECT_EQ(fiche(), c.attendu) << c.nom;
  }
  struct stat s{};
  ASSERT_EQ(::stat(chemin().c_str(), &s), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(BaseAMC, a_patient_without_identifier_or_base_records_nothing) {
  const Octets court = carte("175056912345");
  EXPECT_EQ(EnregistrerAMCBase(court.data(), court.size(), flux("Gestion=U\r\n").c_str()), 0);
  // The name that an empty identifier would give.
  EXPECT_FALSE(existe(base_ + "/AMC_.par"));
  RepertoireCharge_Definir("OB", (dossier_ / "absent").c_str());
  // The patient is complete this time, so the missing directory alone explains the 0.
  EXPECT_EQ(enregistrer("Gestion=U\r\n"), 0);
  const Octets z = carte();
  EXPECT_EQ(ConfirmerRemplacementAMC(0, z.data(), z.size(), flux("Gestion=U\r\n").c_str()), 0);
}

// The record holds unique management and code 12345678. Gestion=S with that same code gives 0, so
// the management alone is enough to make a difference.
TEST_F(BaseAMC, the_comparison_skips_what_it_cannot_compare) {
  ASSERT_EQ(enregistrer("Gestion=U\r\nCode_mutuelle=12345678\r\n"), 1);
  const struct {
    std::string cles;
    int32_t egal;
  } cas[] = {
      {"Code_mutuelle=99999999\r\n", 1},                      // no management: nothing compared
      {"Gestion=U\r\nCode_mutuelle=12345678\r\n", 1},
      {"Gestion=U\r\nCode_mutuelle=99999999\r\n", 0},
      {"Gestion=U\r\nCode_mutuelle=9999ABCD\r\n", 1},         // letters: the code is not compared
      {"Gestion=S\r\nCode_mutuelle=12345678\r\n", 0},
      {"Gestion=U\r\nCode_mutuelle=12345678\r\nTraitement_AMC=X\r\n", 1},  // none recorded
      {"Gestion=U\r\n", 1},  // an empty code is not compared
  };
  for (const auto& c : cas)
    EXPECT_EQ(ComparerAMCBase(flux(c.cles).c_str(), chemin().c_str()), c.egal) << c.cles;
}

TEST_F(BaseAMC, a_different_record_is_replaced_only_on_yes) {
  const Octets z = carte();
  const std::string separee = flux("Gestion=S\r\nCode_mutuelle=87654321\r\n");
  // No record yet: written without a question.
  EXPECT_EQ(ConfirmerRemplacementAMC(0, z.data(), z.size(), separee.c_str()), 1);
  ASSERT_EQ(enregistrer("Gestion=U\r\nCode_mutuelle=12345678\r\n"), 1);
  // The save above has rewritten Patient.par with the unique keys, so the separate ones are
  // written again before the question is asked.
  const std::string question = flux("Gestion=S\r\nCode_mutuelle=87654321\r\n");
  EXPECT_EQ(QuestionRemplacementAMC(question.c_str(), chemin().c_str()),
            "Voulez-vous remplacer :\n- la mutuelle  12345678 en gestion unique (en base), par :\n"
            "- l'AMC 87654321 en gestion séparée (en carte) ?"_w1252.c_str());
  const std::string avant = lire_fichier(chemin());
  coquille_.ajouter_reponse(3);
  EXPECT_EQ(ConfirmerRemplacementAMC(0, z.data(), z.size(), question.c_str()), 0);
  // A refusal leaves the record byte for byte as it was.
  EXPECT_EQ(lire_fichier(chemin()), avant);
  coquille_.ajouter_reponse(2);
  EXPECT_EQ(ConfirmerRemplacementAMC(0, z.data(), z.size(), question.c_str()), 1);
  const auto boites = coquille_.dialogues();
  // Two questions for three calls: the first one, made without a record, opened no dialog.
  ASSERT_EQ(boites.size(), 2u);
  EXPECT_EQ(boites[0].titre, "AMC déjà définie en base"_w1252.c_str());
  EXPECT_EQ(boites[0].drapeaux, 0x30);
  // An equal record asks nothing.
  EXPECT_EQ(ConfirmerRemplacementAMC(0, z.data(), z.size(),
                                     flux("Gestion=U\r\nCode_mutuelle=12345678\r\n").c_str()),
            0);
  EXPECT_EQ(coquille_.dialogues().size(), 2u);
}

}  // namespace
