#pragma once
// The native panel in which the user types the CPS card's holder code, run for the worker thread
// that needs the code: the main thread builds the panel (the shell port's holder-code panel), the
// worker polls a busy flag and an Escape flag every millisecond until the user presses Return,
// clicks "Valider" or presses Escape, then has the panel taken down and reads the text typed.
//
// The typed text (at most 7 characters) lands in an 8-byte buffer that is cleared before each
// panel: a longer text is refused, never replaced by the code of an earlier panel. Once converted
// by the dialog's check into the caller's value, the buffer is wiped.
#include <cstdint>

#include "code_porteur.h"

// 1 when a code was typed and accepted by the dialog's check (the value in *valeur), 0 when
// cancelled or refused. Installed as the runner of the holder-code dialog (CodePorteur_DefinirSaisie).
int32_t CodePorteur_SaisirPanneau(const DialogueCodePorteur& dialogue, int32_t* valeur);
