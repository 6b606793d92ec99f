#pragma once
// The dialog that asks for the health-professional card's holder code before a card read, when
// the code is not typed at the reader. The dialog is described here and run by the shell's
// native code-entry window, installed at start-up; until one is installed the code counts as
// not given (the caller passes the empty code on and the holder types it at the reader).
#include <cstdint>

// One control of the dialog: its place (x, y, width, height) in dialog units.
struct CadreDialogue {
  int32_t x, y, largeur, hauteur;
};

struct DialogueCodePorteur {
  int64_t proprietaire;                 // owner window; 0 (the null handle) with resource 9
  int32_t largeur = 130, hauteur = 50;
  const char* texte = "Code porteur CPS :";
  CadreDialogue cadre_texte{10, 8, 82, 8};
  int32_t identifiant_champ = 700;      // integer field, tab rank 1, shown as a password
  CadreDialogue cadre_champ{86, 6, 20, 12};
  int32_t rang_tabulation = 1;
  int (*controle)(char* texte, int32_t* valeur);  // ChaineVersEntierQuatre: exactly four digits
  const char* bouton_valider = "Valider";
  const char* bouton_annuler = "Aucun code";
};

// Runs the dialog; 1 when the user validated, with the field's value (checked by `controle`)
// in *valeur; anything else when cancelled. Restores the default button labels before it
// returns.
using SaisieCodePorteur_Fonction = int32_t (*)(const DialogueCodePorteur& dialogue, int32_t* valeur);

// Installs the runner (null: none); answers the previous one.
SaisieCodePorteur_Fonction CodePorteur_DefinirSaisie(SaisieCodePorteur_Fonction fonction);

// Asks for the code; when validated writes it as four digits and a terminator into `code`
// (5 bytes), otherwise leaves `code` as it was. The owner argument is not used.
void SaisirCodePorteurCPS(int64_t proprietaire, char* code);
