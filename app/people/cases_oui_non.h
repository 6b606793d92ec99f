#pragma once
// Yes/no settings of the fluxes and profiles ("O" and "N") turned into a check box of the
// dialog model or a number. Under strict syntax ([Paramètres] `Syntaxe_stricte`, read at
// start-up, default "O") a text that is neither marks the box not valid, so that the dialog's
// checks refuse it instead of taking a default. "Exactly" means the one letter alone: "Oui" or
// "NO" are other texts.
#include <cstdint>

// "O" ticks box i, "N" unticks it; any other text unticks it without strict syntax, and with it
// marks the box not valid (an empty text changes nothing).
void Dlg_CocherON(int32_t i, const char* texte);
// 1 for "O", 0 otherwise; under strict syntax a text other than "O", "N" and "" marks box i not
// valid.
int32_t Dlg_ValeurON(int32_t i, const char* texte);
