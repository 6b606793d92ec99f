#include "espace_panneaux.h"

#include <gtest/gtest.h>

#include <string>

#include "../shell/panneaux.h"
#include "espace_facture.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;

class EspacePanneaux : public ::testing::Test {
 protected:
  void SetUp() override {
    ZonesFacture_SelectionnerPrincipales();
    Panneaux_DefinirSuivi(EspaceFacture_SuivrePanneau);
    Panneaux_Reinitialiser();
    ZonesFacture_Vider(ZonesFacture_Secondaires());
  }
  void TearDown() override {
    Panneaux_DefinirSuivi(nullptr);
    Panneaux_Reinitialiser();
    ZonesFacture_Vider(ZonesFacture_Principales());
  }
  static void stocker(std::initializer_list<std::pair<int32_t, const char*>> champs) {
    for (const auto& [code, texte] : champs) Panneaux_Stocker(code, texte);
  }
};

// An invoice built through the panel codes, as the invoice builder and the card reads show it:
// the main workspace holds every record, its image reads back the same, and the workspace being
// read for a listing is left alone.
TEST_F(EspacePanneaux, the_invoice_shown_in_the_panels_is_the_one_its_image_keeps) {
  stocker({{12, "DUPONT"}, {13, "Jean"}, {14, "Docteur"}, {15, "991234567"}, {16, "Generaliste"},
           {22, "MARTIN"}, {23, "Paul"}, {33, "Pierre"}, {27, "1750599123456"}, {28, "12"},
           {29, "12/03/1975"}, {30, "1"}, {31, "N"}, {55, "O"}, {56, "0100"}, {58, "MUT"},
           {59, "12345"}, {67, "ADR"}, {36, "ADH1"}, {65, "G1"}, {66, "F$1"},
           {42, "MARTIN"}, {43, "Luc"}, {46, "1750599123456"}, {51, "01"}, {52, "751"},
           {53, "0001"}, {54, "CPAM PARIS"},
           {72, "DOS42"}, {73, "000000123"}, {74, "15/12/26"}, {75, "O"}, {76, "N"}, {77, "M"},
           {79, "1"}, {79, "2"}, {80, "15/12/2026"}, {80, "15/12/2026"}, {81, "C"}, {82, "1"},
           {85, "11"}, {85, ""}, {93, "25.00"}, {93, "30.00"}, {94, "70"}, {94, "70"},
           {102, "O"}, {103, "01"}, {104, "DURAND"}, {112, "55.00"}, {113, "38.50"},
           {114, "16.50"}});

  ZonesFacture& z = ZonesFacture_Principales();
  EXPECT_EQ(z.ps.etat, kEtatValide);
  EXPECT_EQ(ZonesFacture_Texte(z.ps.nom), "DUPONT");
  EXPECT_EQ(ZonesFacture_Texte(z.ps.specialite), "Generaliste");
  EXPECT_EQ(z.benef.etat, kEtatValide);
  EXPECT_EQ(ZonesFacture_Texte(z.benef.nom), "MARTIN (Pierre)");
  EXPECT_EQ(ZonesFacture_Texte(z.benef.num), "175059912345612");
  EXPECT_EQ(ZonesFacture_Texte(z.benef.date_naissance), "12/03/1975-1");
  EXPECT_EQ(ZonesFacture_Texte(z.benef.ald), "O");
  EXPECT_EQ(ZonesFacture_Texte(z.benef.mutuelle), "MUT-12345_<ADR>");
  EXPECT_EQ(ZonesFacture_Texte(z.benef.formules), "F 1");
  EXPECT_EQ(ZonesFacture_Texte(z.assu.organisme), "CPAM PARIS");
  EXPECT_EQ(ZonesFacture_Texte(z.assu.caisse), "751");
  EXPECT_EQ(z.fse.etat, kEtatValide);
  EXPECT_EQ(EspaceFacture_Valide(), 1);
  EXPECT_EQ(ZonesFacture_Texte(z.fse.fact_num), "000000123");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.code_assurance), "M");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.num), "1+2");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.num_dent), "11+ ");
  EXPECT_EQ(z.fse.type_num[0], 'D');
  EXPECT_EQ(ZonesFacture_Texte(z.fse.hono), "25.00+30.00");
  EXPECT_EQ(ZonesFacture_Texte(z.mt.nom), "DURAND");
  EXPECT_EQ(ZonesFacture_Texte(z.hon.remb_AMO), "38.50");
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Secondaires().benef.nom), "");

  // The image written at closing, read back into the secondary workspace, is the invoice shown.
  DossierTemporaire d;
  const std::string attendu = FichierInf_Flux();
  ASSERT_EQ(FichierInf_Ecrire(d.chemin().c_str()), 1);
  ZonesFacture_SelectionnerSecondaires();
  ASSERT_EQ(FichierInf_Lire(d.chemin().c_str(), "000000123"), 1);
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Secondaires().fse.hono), "25.00+30.00");
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Secondaires().benef.mutuelle), "MUT-12345_<ADR>");
  // Panels changed while the secondary workspace is current still follow into the main one.
  Panneaux_Stocker(22, "AUTRE");
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Secondaires().benef.nom), "MARTIN (Pierre)");
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Principales().benef.nom), "AUTRE");
  ZonesFacture_SelectionnerPrincipales();
}

// Clearing a panel empties its record: a new invoice never carries the previous one's act lines
// nor its number, and a text too long for its field is not stored anywhere.
TEST_F(EspacePanneaux, a_cleared_panel_empties_its_record_of_the_main_workspace) {
  stocker({{73, "000000124"}, {79, "1"}, {93, "25.00"}, {22, "MARTIN"}});
  ZonesFacture_Definir(ZonesFacture_Principales().fse.psexec_num, "123456789");
  ZonesFacture_Principales().fse.etat_impression = 3;
  Panneaux_Stocker(71, "");
  const ZonesFacture& z = ZonesFacture_Principales();
  EXPECT_EQ(z.fse.etat, kEtatVide);
  EXPECT_EQ(EspaceFacture_Valide(), 0);
  EXPECT_EQ(ZonesFacture_Texte(z.fse.fact_num), "");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.num), "");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.hono), "");
  EXPECT_EQ(ZonesFacture_Texte(z.fse.psexec_num), "");
  EXPECT_EQ(z.fse.etat_impression, 0);
  EXPECT_EQ(ZonesFacture_Texte(z.benef.nom), "MARTIN");
  Panneaux_Stocker(21, "");
  EXPECT_EQ(z.benef.etat, kEtatVide);

  const std::string long_texte(40, 'X');
  Panneaux_Stocker(22, long_texte.c_str());
  EXPECT_EQ(ZonesFacture_Texte(z.benef.nom), "");
}

}  // namespace
