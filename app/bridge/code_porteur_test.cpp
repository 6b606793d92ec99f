/*
 * Exercises the holder-code entry with a scripted runner in place of the shell's dialog. The
 * runner keeps a copy of the dialog it receives and answers from globals, so a test sets those
 * before it calls SaisirCodePorteurCPS, then checks the buffer and the copy.
 */
#include "code_porteur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DialogueCodePorteur g_vu;
int32_t g_reponse = 0;
int32_t g_valeur = 0;

int32_t saisie_scriptee(const DialogueCodePorteur& d, int32_t* valeur) {
  // A copy is kept because the dialog is a local variable of SaisirCodePorteurCPS, gone once that
  // call returns.
  g_vu = d;
  *valeur = g_valeur;
  return g_reponse;
}

struct CodePorteur : ::testing::Test {
  SaisieCodePorteur_Fonction avant = nullptr;
  void SetUp() override { avant = CodePorteur_DefinirSaisie(saisie_scriptee); }
  void TearDown() override { CodePorteur_DefinirSaisie(avant); }
};

TEST_F(CodePorteur, a_validated_code_is_written_as_four_digits_with_its_terminator) {
  g_reponse = 1;
  g_valeur = 42;
  char code[5] = "";
  SaisirCodePorteurCPS(0, code);
  EXPECT_STREQ(code, "0042");
  // The dialog as the card system shows it.
  EXPECT_STREQ(g_vu.texte, "Code porteur CPS :");
  EXPECT_EQ(g_vu.identifiant_champ, 700);
  EXPECT_EQ(g_vu.largeur, 130);
  EXPECT_EQ(g_vu.hauteur, 50);
  EXPECT_EQ(g_vu.cadre_champ.x, 86);
  EXPECT_STREQ(g_vu.bouton_valider, "Valider");
  EXPECT_STREQ(g_vu.bouton_annuler, "Aucun code");
  ASSERT_NE(g_vu.controle, nullptr);
  char quatre[] = "1234", trois[] = "123";
  int32_t v = 0;
  EXPECT_EQ(g_vu.controle(quatre, &v), 0);
  EXPECT_EQ(v, 1234);
  EXPECT_NE(g_vu.controle(trois, &v), 0);
}

TEST_F(CodePorteur, a_cancelled_or_absent_dialog_leaves_the_code_as_it_was) {
  g_reponse = 0;
  // A value is scripted although the answer is 0: only an answer of 1 lets it reach the buffer.
  g_valeur = 1234;
  char code[5] = "";
  SaisirCodePorteurCPS(0, code);
  EXPECT_STREQ(code, "");
  CodePorteur_DefinirSaisie(nullptr);
  SaisirCodePorteurCPS(0, code);
  EXPECT_STREQ(code, "");
}

}  // namespace
