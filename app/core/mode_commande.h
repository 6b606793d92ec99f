#pragma once
// Command mode: a host program or a user button sends a command text, one interaction letter
// followed by a parameter. The letter becomes interaction flags in Mode_KOB, the flags choose
// the command, the command runs with the rest of the text as szParam_KOB, and the result goes
// back with a result letter (retour.h).
//
// Mode_KOB bits (the conversions use the low 32 bits): 0x1 command mode; letters add
//   '#' 0x20000000  '$' 0x4000000  '%' 0x40000000  '1' 0x200     '2' 0x600    '=' 0x40
//   '?' 0x1000000   '@' 0x50       'A' 0x70        'B' 0x8000    'C' 0x100000 'E' 0x780
//   'F' 0x100       'G' 0x400000   'H' 0x20000     'I' 0x40000   'J' 0x20800000
//   'K' 0x80000     'L' 0x80       'M' 0x4800000   'N' 0x10000000 'O' 0x2000000
//   'P' 0x2         'Q' 0x80000000 'R' 0x400       'S' 0x8000000 'T' 0x10000  'U' 0x4000
//   'V' 0x4         'W' 0xC        'X' 0x800       'Y' 0x1000    'Z' 0x2000   '~' 0x10
//   0xA7 (section sign) 0x200000; the zero character nothing.
// Bit 0x800000 comes only with 0x20000000 ('J') or 0x4000000 ('M'); bits 0x8, 0x20 and
// 0x800000 choose no command, the commands read them while they run.
#include <cstdint>

// The sub-command letter kept by IDM_COMMANDES and IDM_FONCTIONS for the result (0: none);
// the result writer uses it, DefinirParametreCommande clears it.
extern char LettreSousCommande;

// The flags with the letter's bits added; 0 for a letter that is not in the table (every flag
// lost, command mode included). 'A' and 'E' need the built-in edition option 9.
uint64_t CodeInteraction(int64_t fenetre, int32_t lettre, uint64_t drapeaux);
// The command the flags choose (first bit found in a fixed order), 0 for none.
int32_t CommandeDepuisInteraction(uint32_t drapeaux);
// Negative flags quit the application; otherwise the chosen command is posted in mode 2. The
// posted-message queue is drained in both cases.
void ExecuterInteraction(int64_t fenetre, int32_t drapeaux);
// The result letter of the flags (the inverse of the letter table), 0 for none.
int32_t LettreInteraction(uint32_t drapeaux);

// The command the sub-command letters choose (IDM_COMMANDES): the first letter alone, or with
// the second letter for '*', '!', 'X', '~', 'Y', 'Z' and 'F'. 0 when unknown.
int32_t SousCommande_Commande(uint8_t lettre, uint8_t seconde);

// Option letters: in command mode and with its own interaction bit, IDM_LIRE_CONF (0x2000000),
// IDM_EDIT_QUITTANCE (0x4000), IDM_EDIT_TARIF (0x4000000) and IDM_FSE (0x40000000) read the
// first character of the parameter as an option letter and post another command in mode 2
// instead of doing their own work. The command to post, 0 when the command does its own work.
int32_t OptionLettre_Commande(int32_t commande, uint64_t mode, uint8_t lettre);

// The command a host's sub-command letters run at once, while it runs (0 otherwise): a command
// that another one runs on its own behalf is not the host's request, and answers nothing of its
// own to the host.
int32_t SousCommande_EnCours();

// The cases IDM_COMMANDES (11) and IDM_FONCTIONS (12) of the dispatcher.
void Commande_SousCommandes(int64_t fenetre, int32_t code);
void Commande_Fonctions(int64_t fenetre, int32_t code);
