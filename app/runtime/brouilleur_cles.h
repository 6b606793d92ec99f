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
// analysis trace, its value never. Without a well-formed string key, the key every earlier
// build carried is in force (ReglagesBrouilles_CleAnterieure). Answers the number of malformed
// keys.
int Brouilleur_LireCles(const char* fichier);
// The same from the application's main profile; an installation whose profile has no string
// key yet gets the setting now (Brouilleur_CreerCleChaine), so that the key lives in the
// profile and not in the program.
int Brouilleur_LireClesProfilPrincipal();
// Makes the installation's string key setting: "Brouilleur_CleChaine" written into the profile
// `fichier` (on disk at once) with the value earlier builds carried, and put in force. The value
// is the same on every installation: the invoices, patients and practitioners scrambled in
// working folders that several workstations share, or in a data folder restored onto a new
// machine, must read on each of them; a practice that wants its own key sets the same value on
// all its workstations. Nothing is scrambled again, since what was stored without the setting
// was stored under that value. 1 done; 0 when it could not be written (the same key stays in
// force all the same).
int Brouilleur_CreerCleChaine(const char* fichier);
