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
// Each block key absent or malformed keeps its built-in value (the scrambled files' format,
// which every workstation sharing the data folders reads); a malformed one is named in the
// analysis trace, its value never. Without a well-formed string key, the former key that
// earlier builds used is in force (ReglagesBrouilles_CleAnterieure). Answers the number of
// malformed keys.
int Brouilleur_LireCles(const char* fichier);
// The same from the application's main profile; an installation whose profile has no string
// key yet gets its own now (Brouilleur_CreerCleChaine, with the application folder's
// Internet.par), so that nothing is scrambled under a key the program carries.
int Brouilleur_LireClesProfilPrincipal();
// Makes the installation's string key: 32 random bytes written as "Brouilleur_CleChaine" into
// the profile `fichier` (on disk before anything is scrambled under it) and put in force; the
// passwords stored in `fichier` and `internet` (may be null) under the former key are carried
// over to it. 1 done; 0 when no key could be drawn or written (the former key stays in force).
int Brouilleur_CreerCleChaine(const char* fichier, const char* internet);
