#pragma once
// Settings of the invoicing chain, kept in the main profile:
//   securing mode of the next invoices   [FSE] Type            (default "S": secured)
//       recognised by its first letter, upper-cased: D desynchronised, G degraded, I not
//       secured, M without the patient card, T in visit (portable reader), else secured;
//       written as "DESYN", "G", "OSKA", "MSORB", "TLA", "KORUM"
//   message of the transmission files    [Fichiers] Message    (63 characters, upper case)
//   days kept before purge               [KORUM-Orbile] Garder_pendant  (4 digits, "0091")
// Built-in option 13 offers the in-visit mode; option 26 marks an installation outside the
// card-billing network, where only the not-secured mode is allowed.
#include <cstdint>

// "Définir les modes de fonctionnement": six one-of boxes; the dialog's result.
int32_t DlgModesFSE(int64_t fenetre);
// The mode from a host program's code (first letter, either case): G, S, M, D, T (refused under
// option 26), I, or "?" (the recorded mode's letter, nothing written). Writes the letter and a
// terminator into `lettre` (2 bytes); 1 accepted, 0 refused (`lettre` empty).
int32_t DefinirModeFSE(const char* code, char* lettre);
// "Définir un message": the dialog's result.
int32_t DlgMessageFichiers(int64_t fenetre);
// "Paramétrer la durée d' épuration": 0 to 9 999 days; the dialog's result.
int32_t DlgDureeEpuration(int64_t fenetre);

// The built-in option switches the modes depend on: 1 when option `numero` is present.
using OptionPresente_Fonction = int (*)(int32_t numero);
// FOR TESTS ONLY: replaces how options 13 and 26 are read (null: the built-in resources).
OptionPresente_Fonction ReglagesFacturation_DefinirOptions(OptionPresente_Fonction f);
