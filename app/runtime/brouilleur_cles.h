#pragma once
// The scrambler's key settings, read from a profile: the block keys of the data scrambler and
// the string key of scrambled settings. Kept apart from the scrambler itself, which the memory
// files use and which therefore must not depend on the profile engine.
//
// Reads the key material from section "Paramètres" of the profile `fichier` and puts it in
// force (the block keys of the scrambler, the string key of scrambled settings with it):
//   Brouilleur_Cle             block base key, 64 hexadecimal digits
//   Brouilleur_Multiplicateur  block number adjustment, multiplier, 0 to 255 in decimal
//   Brouilleur_Ajout           block number adjustment, addend, 0 to 255 in decimal
//   Brouilleur_CleChaine       string key of scrambled settings, 64 hexadecimal digits
// Each key absent or malformed keeps its built-in value; a malformed one is named in the
// analysis trace, its value never. Answers the number of malformed keys.
int Brouilleur_LireCles(const char* fichier);
// The same from the application's main profile.
int Brouilleur_LireClesProfilPrincipal();
