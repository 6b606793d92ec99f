/*
 * Checks the table searches and the executing practitioner's fund with real table files and a
 * profile in a temporary folder. The fixture writes three small tables and registers their
 * directory; the tests then compare the numbers found, the text left in the trace window and the
 * fund chosen for each act of a sample zone.
 */
#include "convention_caisse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::ecrire_fichier;

class ConventionCaisse : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    std::filesystem::create_directories(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    // Grids by convention, contract letter and speciality group ('?' and '*' masks); the first
    // matching line wins.
    ecrire_fichier(tables_ + "/Table41.tab",
                   "Table 41\r\nVersion: 1\r\n#DEBUT\r\n"
                   "1,O,GENE,11\r\n1,N,GENE,12\r\n1,?,NEANT,13\r\n2,*,SPEC*,14\r\n"
                   "3,N,GENE\r\n1,C,?,15\r\n#FIN\r\n");
    ecrire_fichier(tables_ + "/Table42.tab",
                   "Table 42\r\nVersion: 1\r\n#DEBUT\r\nCMU,1\r\nAME,2\r\nACS,3\r\nAUCUNE,0\r\n"
                   "#FIN\r\n");
    // Speciality 24 deliberately stops after its label, and 99 is left out, to reach "NEANT" in
    // two ways.
    ecrire_fichier(tables_ + "/Special.tab",
                   "Specialites\r\nVersion: 1\r\n#DEBUT\r\n01,Generaliste,GENE\r\n"
                   "07,Gyneco,SPECIALISTE\r\n24,Infirmier\r\n#FIN\r\n");
  }
  void TearDown() override {
    // The registered directory is kept outside the fixture, whose temporary folder does not
    // outlive it.
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }

  // Declared before `tables_`, whose initialiser uses it; members are built in declaration order.
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_ = dossier_ / "Tables";
};

// For speciality 1 and convention "1" the criteria are 1, N, GENE: the first line asks for "O" and
// fails, the second matches and gives 12. Speciality 7 becomes a group starting with SPEC, which
// the line for convention 2 accepts through its two "*" masks.
TEST_F(ConventionCaisse, table41_and_table42_lookups) {
  struct Cas41 {
    int32_t specialite;
    const char* convention;
    int16_t attendu;
  };
  // Without a recorded access-to-care choice the contract letter is "N".
  const Cas41 cas41[] = {
      {1, "1", 12},   // 1,N,GENE
      {99, "1", 13},  // a speciality absent from "Special": NEANT
      {24, "1", 13},  // its line has no column 2: NEANT
      {7, "2", 14},   // "*" masks
      {1, "3", 0},    // a line without its result column
      {1, "4", 0},    // no line
      {1, "", 0},     // no convention: nothing searched
  };
  for (const Cas41& c : cas41)
    EXPECT_EQ(ChercherTable41(c.specialite, c.convention), c.attendu)
        << c.specialite << " " << c.convention;
  EXPECT_EQ(ChercherTable41(1, nullptr), 0);

  struct Cas42 {
    int64_t drapeaux;
    const char* mot;
    int16_t attendu;
  };
  // The first row sets two bits to show that CMU wins over AME, and the last sets a bit that no
  // scheme uses.
  const Cas42 cas42[] = {{0x1 | 0x80, "CMU", 1}, {0x80, "AME", 2},   {0x2000, "ACS", 3},
                         {0x8000, "ACS", 3},     {0x4000, "ACS", 3}, {0, "AUCUNE", 0},
                         {0x10, "AUCUNE", 0}};
  for (const Cas42& c : cas42) {
    // The word is checked as well as the number, because "AUCUNE" maps to 0, which is also the
    // answer when nothing is found.
    EXPECT_STREQ(MotRegime(c.drapeaux), c.mot) << c.drapeaux;
    EXPECT_EQ(ChercherTable42(c.drapeaux), c.attendu) << c.drapeaux;
  }
}

TEST_F(ConventionCaisse, criteria_come_from_the_invoice_zone_and_are_traced) {
  // Field n of a group sits at index n - 1, so index 1 is 1100/2 and indexes 4 and 5 are 1120/5
  // and 1120/6.
  std::vector<std::string> g1100(2), g1120(6);
  g1100[1] = "128";  // 0x80: AME
  g1120[4] = "1X";   // the convention is its first character
  g1120[5] = "1";
  const auto zone = thelvane::test::zone_essai({{1100, g1100}, {1120, g1120}});
  FenetresTexte_ReinitialiserPourTests();
  // Opened before the searches run, so that what they trace can be read back.
  ASSERT_EQ(Fen_Ouvrir(Fen_Trace()), FEN_OK);
  EXPECT_EQ(ChercherTable41Facture(zone.data(), zone.size()), 12);
  EXPECT_EQ(ChercherTable42Facture(zone.data(), zone.size()), 2);
  std::string trace;
  // The window gives its text line by line; the line breaks are put back so that one search can
  // cover the title, the criteria in order and the result.
  for (int32_t n = 0; n < Fen_NombreLignes(Fen_Trace()); ++n) {
    char ligne[1024];
    Fen_LireLigne(Fen_Trace(), n, ligne, sizeof ligne);
    trace += std::string(n > 0 ? "\n" : "") + ligne;
  }
  FenetresTexte_ReinitialiserPourTests();
  EXPECT_NE(trace.find("Recherche en table 41 (conv, contrat tarif., spec) : \n->1\n->N\n->GENE"
                       "\n=>12"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Recherche en table 42 (CMU-C, ACS, ...) : \n->AME\n=>2"), std::string::npos)
      << trace;
  // Without group 1100 the scheme is "AUCUNE".
  EXPECT_EQ(ChercherTable42Facture(nullptr, 0), 0);
}

TEST_F(ConventionCaisse, fund_of_the_executing_practitioner) {
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("PS", "Caisse", "12", profil);
  // [PS_sous_traitant] has no value yet, so the [PS] fund comes through; once 31 is written the
  // same call gives 31.
  EXPECT_EQ(CaisseExecutant(0, 0, nullptr, 0), 12);
  WritePrivateProfileString("PS_sous_traitant", "Caisse", "31", profil);
  EXPECT_EQ(CaisseExecutant(0, 0, nullptr, 0), 31);
  // Two acts: the first names its executing practitioner's fund, the second has none and takes
  // [PS] Caisse, not the subcontractor's; the 1871 of the second block is not the first's.
  const auto zone = thelvane::test::zone_essai({{1600, {"1"}},
                                                {1610, {"C"}},
                                                {1871, {"A", "45"}},
                                                {1600, {"2"}},
                                                {1610, {"V"}},
                                                {1600, {"3"}},
                                                {1610, {"K"}},
                                                {1871, {"B", "77"}}});
  EXPECT_EQ(CaisseExecutant(1610, 1, zone.data(), zone.size()), 45);
  // The second act's block ends at the third 1600, so the 77 that follows is out of reach and the
  // profile's 12 is used.
  EXPECT_EQ(CaisseExecutant(1610, 2, zone.data(), zone.size()), 12);
  EXPECT_EQ(CaisseExecutant(1610, 3, zone.data(), zone.size()), 77);
  // There is no fourth 1610, which also falls back to [PS].
  EXPECT_EQ(CaisseExecutant(1610, 4, zone.data(), zone.size()), 12);
  DefinirCaisseCourante(45);
  EXPECT_EQ(CaisseCourante(), 45);
}

}  // namespace
