#include "choix_formule.h"

#include <cstdio>

#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_web.h"

using thelvane::cp1252::operator""_w1252;

int32_t ChoisirFormule(int64_t fenetre) {
  char titre[kTitreChoixFormuleMax + 1] = {};
  if (Dlg_LireTitre(titre, sizeof titre) == 0 || titre[0] == '\0') {
    std::snprintf(titre, sizeof titre, "%s", "Sélection d'une formule"_w1252.c_str());
    // The loop shows the model's own title first.
    Dlg_Titre(titre);
  }
  // The loop answers on 16 bits; any non-zero answer is a choice.
  return static_cast<uint16_t>(boxfexp_proc(titre, fenetre)) != 0 ? 1 : 0;
}
