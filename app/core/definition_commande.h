#pragma once
// Setting the mode and the parameter of the next command, for the servers that take a command
// from an outside caller (TCP, web, SOAP) before they post it.
#include <cstdint>

#include "retour.h"  // ModeCommandeActif

// Refuses (0, nothing changed) a plain mode (none of the bits 0x3800 and not negative as a
// 32-bit number) while an interactive command runs. Otherwise adds the flags to Mode_KOB,
// copies it into the active command mode (ModeCommandeActif, shown to the user, whose letter
// KOB_Retour gives back), clears the kept error, marks an interactive command running
// when the flags have bit 0 but are not exactly 1, writes the start markers beside Param.par
// (files "Start" = '1', "Exec" = 'X'), clears its return code and the error file; 1.
int32_t DefinirModeCommande(int64_t fenetre, uint64_t drapeaux);

// The command parameter szParam_KOB := the text (at most 1 023 characters); the sub-command
// letter is cleared.
void DefinirParametreCommande(int64_t fenetre, const char* texte);
