/*
 * Both functions compare the whole text and read the strict setting at each call, so a change in
 * Configuration_Reglages() applies from the next box on.
 */
#include "cases_oui_non.h"

#include <cstring>

#include "configuration_demarrage.h"
#include "dialogue.h"

namespace {

bool stricte() { return Configuration_Reglages().syntaxe_stricte != 0; }
bool egal(const char* texte, const char* lettre) {
  return texte != nullptr && std::strcmp(texte, lettre) == 0;
}
bool vide(const char* texte) { return texte == nullptr || texte[0] == '\0'; }

}  // namespace

void Dlg_CocherON(int32_t i, const char* texte) {
  if (egal(texte, "O")) {
    Dlg_Case(i, 1);
  } else if (egal(texte, "N") || !stricte()) {
    Dlg_Case(i, 0);
  } else if (!vide(texte)) {
    Dlg_CaseValide(i, 0);
  }
}

int32_t Dlg_ValeurON(int32_t i, const char* texte) {
  if (egal(texte, "O")) return 1;
  // A null text counts as empty, giving 0 without touching the flag.
  if (!egal(texte, "N") && stricte() && !vide(texte)) Dlg_CaseValide(i, 0);
  return 0;
}
