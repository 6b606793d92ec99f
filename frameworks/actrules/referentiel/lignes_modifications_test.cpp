// The nine modification rows: their fields as the file holds them, the checks made while they
// are read, the sizes they take, the label of an added grouping code, and the positions that are
// checked only when used.
#include <gtest/gtest.h>

#include "cas_lignes_test.h"
#include "lignes_modifications.h"

namespace {

using vod::test::CasLigne;

TEST(LignesModifications, each_table_reads_its_checked_fields_and_writes_them_back) {
  const CasLigne cas[] = {
      // Table 35: act, activity, phase, grid, effective date, unit price.
      {35, R"(F13:"AAFA001" C:"1" C:"0" S:1 J:20240229 D:31.35)", nullptr},
      {35, R"(F13:"" C:" " C:" " S:0 J:20240101 D:-2.5)", nullptr},  // blank codes, any number
      {35, R"(F13:"aafa001" C:"1" C:"0" S:1 J:20240101 D:1)", "ERREUR : code de l'acte incorrect"},
      {35, R"(F13:"AA FA001" C:"1" C:"0" S:1 J:20240101 D:1)", "ERREUR : code de l'acte incorrect"},
      {35, R"(F13:"AAFA001" C:"-" C:"0" S:1 J:20240101 D:1)", "ERREUR : code activite incorrect"},
      {35, R"(F13:"AAFA001" C:"1" C:"a" S:1 J:20240101 D:1)", "ERREUR : code phase de traitement incorrect"},
      {35, R"(F13:"AAFA001" C:"1" C:"0" X:01)", "ERREUR : Grille"},
      {35, R"(F13:"AAFA001" C:"1" C:"0" S:1 J:20230229 D:1)", "ERREUR : date d'effet invalide"},
      {35, R"(F13:"AAFA001" C:"1" C:"0" S:1 J:00000000 D:1)", "ERREUR : date d'effet invalide"},
      {35, R"(F13:"AAFA001" C:"1" C:"0" S:1 X:0101)", "ERREUR de lecture date d'effet"},
      {35, R"(F13:"AAFA001" C:"1" C:"0" S:1 J:20240101 X:03F5)", "ERREUR de lecture prix unitaire"},
      {35, R"(X:41414141)", "ERREUR de lecture code de l'acte"},
      // Table 36: act, activity, phase, effective date, surcharge.
      {36, R"(F13:"HBGD035" C:"1" C:" " J:20210101 D:4.2)", nullptr},
      {36, R"(F13:"HBGD035" C:"1" C:" " J:20210101 X:00)", "ERREUR de lecture nouveau supplement"},
      // Table 37: act, activity, phase, overseas position (unchecked), date, coefficient.
      {37, R"(F13:"AAFA001" C:"1" C:"0" S:9 J:20210101 D:1.3)", nullptr},
      {37, R"(F13:"AAFA001" C:"1" C:"0" X:00)", "ERREUR de lecture position DOM"},
      {37, R"(F13:"AAFA001" C:"1" C:"0" S:2 J:20210101 X:00)", "ERREUR de lecture nouvelle majoration"},
      // Table 38: association, grid, date, coefficient.
      {38, R"(C:"2" S:1 J:20210101 D:0.75)", nullptr},
      {38, R"(C:"b" S:1 J:20210101 D:0.75)", "ERREUR : code association non valide"},
      {38, R"(C:"2" S:1 J:20210101 X:00)", "ERREUR de lecture nouveau coefficient"},
      // Table 39: threshold position (unchecked), date, threshold.
      {39, R"(S:0 J:20210101 D:120)", nullptr},
      {39, R"(X:00)", "ERREUR de lecture position seuil"},
      {39, R"(S:1 J:20210101 X:00)", "ERREUR de lecture nouveau seuil"},
      // Table 40: modifier, grid, date, flat amount, rate.
      {40, R"(C:"F" S:1 J:20210101 D:19.06 D:1)", nullptr},
      {40, R"(C:"f" S:1 J:20210101 D:19.06 D:1)", "ERREUR : code modificateur incorrect"},
      {40, R"(C:"F" X:00)", "ERREUR de lecture code Grille"},
      {40, R"(C:"F" S:1 J:20210101 D:19.06 X:00)", "ERREUR de lecture nouveau taux"},
      // Table 41: date, flat amount, rate.
      {41, R"(J:20210101 D:0 D:0.8)", nullptr},
      {41, R"(J:20210101 X:00)", "ERREUR de lecture nouveau forfait"},
      // Table 42: act, activity, date, new code (blank accepted).
      {42, R"(F13:"BACA008" C:"1" J:20210101 F3:"ADC")", nullptr},
      {42, R"(F13:"BACA008" C:"1" J:20210101 F3:"")", nullptr},
      {42, R"(F13:"BACA008!" C:"1" J:20210101 F3:"ADC")", "ERREUR : code acte invalide"},
      {42, R"(F13:"BACA008" C:"x" J:20210101 F3:"ADC")", "ERREUR : code activite invalide"},
      {42, R"(F13:"BACA008" C:"1" J:20210101 F3:"A C")", "ERREUR : nouveau code incorrect"},
      {42, R"(F13:"BACA008" C:"1" J:20210101 X:41)", "ERREUR de lecture nouveau code"},
      // Table 43: date, required grouping code, label.
      {43, R"(J:20210101 F3:"ZZ1" V:"Code ajouté")", nullptr},
      {43, R"(J:20210101 F3:"ZZ2" V:)", nullptr},
      {43, R"(J:20210101 F3:"" V:"x")", "ERREUR : nouveau code regroupement incorrect"},
      {43, R"(J:20210101 F3:"Z-1" V:"x")", "ERREUR : nouveau code regroupement incorrect"},
      {43, R"(J:20210101 F3:"ZZ1" X:4142)", "ERREUR de lecture nouveau libelle"},
  };
  vod::test::verifierLignes(cas);
}

TEST(LignesModifications, rows_take_their_sizes_and_keep_what_was_read_before_a_failure) {
  // Sizes of a row in the file: 29, 27, 29, 15, 14, 23, 20, 21; table 43 7 + label + NUL.
  const std::pair<unsigned short, std::size_t> tailles[] = {{35, 29}, {36, 27}, {37, 29}, {38, 15}, {39, 14},
                                                            {40, 23}, {41, 20}, {42, 21}, {43, 8}};
  for (const auto& [id, taille] : tailles) {
    Table fabrique(static_cast<unsigned short>(0));
    std::unique_ptr<LigneTable> ligne;
    fabrique.creerLigneTable(id, ligne);
    ASSERT_TRUE(ligne) << id;
    uint16_t statut = 1;
    EXPECT_EQ(vod::test::ecrit([&](Ecrivain& e) { return ligne->ecrireLigne(&e); }, statut).size(), taille) << id;
    EXPECT_EQ(statut, vod::VOD_OK);
    EXPECT_EQ(Table::tailleMinimaleLigne(id), taille) << id;
  }
  // A row refused on its date keeps the fields read before it.
  const std::string octets = vod::test::octetsDe(R"(F13:"AAFA001" C:"1" C:"0" S:7 J:20230229 D:1)");
  vod::test::Fichier f = vod::test::lecture(octets);
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  ModificationPrixUnitaire ligne;
  EXPECT_EQ(ligne.lireLigne(&l), vod::VOD_ERR_LECTURE);
  EXPECT_EQ(ligne.codeActe.texte(), "AAFA001      ");
  EXPECT_EQ(ligne.codeGrille, 7);
  EXPECT_DOUBLE_EQ(ligne.prixUnitaire, 0.0);
  // Defaults: coefficients and rates 1, every other amount 0.
  EXPECT_DOUBLE_EQ(ModificationMajorationDOM().nouvelleMajoration, 1.0);
  EXPECT_DOUBLE_EQ(ModificationRegleAssociationNonPrevue().nouveauCoefficient, 1.0);
  EXPECT_DOUBLE_EQ(ModificationModificateur().nouveauTaux, 1.0);
  EXPECT_DOUBLE_EQ(ModificationNonConventionne().nouveauTaux, 1.0);
  EXPECT_DOUBLE_EQ(ModificationSeuil().nouveauSeuil, 0.0);
  // A double too large for the packed form fails the write.
  ModificationSeuil seuil;
  seuil.dateEffet = Date(2024, 1, 1);
  seuil.nouveauSeuil = 1e15;
  uint16_t statut = 0;
  vod::test::ecrit([&](Ecrivain& e) { return seuil.ecrireLigne(&e); }, statut);
  EXPECT_EQ(statut, vod::VOD_ERR_ECRITURE);
}

TEST(LignesModifications, an_added_code_owns_its_label_and_positions_are_checked_at_use) {
  const Date effet(2024, 2, 29);
  ModificationNouveauCodeRegroupement source(effet, "ZZ1", "Libell\xE9");
  ModificationNouveauCodeRegroupement copie(source);
  copie.clearNouveauLibelle();
  ASSERT_TRUE(source.nouveauLibelle);
  EXPECT_EQ(*source.nouveauLibelle, "Libell\xE9");
  EXPECT_FALSE(copie.nouveauLibelle);
  EXPECT_FALSE(copie.dateEffet < effet || effet < copie.dateEffet);
  copie = source;
  source.copyNouveauLibelle("Autre");
  EXPECT_EQ(*copie.nouveauLibelle, "Libell\xE9");
  const ModificationNouveauCodeRegroupement& meme = copie;
  copie = meme;
  EXPECT_EQ(*copie.nouveauLibelle, "Libell\xE9");
  source.copyNouveauLibelle("");
  EXPECT_FALSE(source.nouveauLibelle);
  // An empty label is written as a lone NUL.
  uint16_t statut = 1;
  EXPECT_EQ(vod::test::ecrit([&](Ecrivain& e) { return source.ecrireLigne(&e); }, statut),
            vod::test::octetsDe(R"(J:20240229 F3:"ZZ1" V:)"));
  // The value constructors copy exactly the codes' widths.
  const ModificationCodeRegroupement code("BACA008      XYZ", '1', effet, "ADCX");
  EXPECT_EQ(code.codeActe.texte(), "BACA008      ");
  EXPECT_EQ(code.nouveauCode.texte(), "ADC");

  // The overseas and threshold positions come unchecked from the file: they name one of four
  // values only when they are 1 to 4.
  for (uint16_t position : {0, 1, 4, 5, 65535}) {
    ModificationMajorationDOM dom("AAFA001      ", '1', '0', position, effet, 1.2);
    ModificationSeuil seuil;
    seuil.positionSeuil = position;
    std::size_t i = 99, j = 99;
    const bool valide = position >= 1 && position <= 4;
    EXPECT_EQ(dom.indiceMajoration(i), valide ? vod::VOD_OK : vod::VOD_ERR_TABLE) << position;
    EXPECT_EQ(seuil.indiceSeuil(j), valide ? vod::VOD_OK : vod::VOD_ERR_TABLE) << position;
    if (valide) {
      EXPECT_EQ(i, position - 1u);
      EXPECT_EQ(j, position - 1u);
    }
  }
}

}  // namespace
