#pragma once
// Text windows: in-memory text documents addressed by a 64-bit handle, at most 32 at once.
// Subsystems append text as they work (configuration reports, listings, decoded files, history
// listings), read it back line by line, sort or reorder its lines and hand it to printers.
//
// Handles in use: 0 is the main window and the trace window at once; -1 a scratch window that a
// function opens and closes around its own work; -n the window of history cache n; other callers
// use positive handles of their own. Opening a handle that is already open takes a second slot,
// which stays current until another window is; from then on the handle finds the first slot.
//
// A window's text is its lines one after another, each completed line ended by a NUL; the last
// line is unfinished and ends at the zero fill. The line table holds one text offset per line;
// sorting and reordering move only line-table entries, never text bytes.
//
// The slot table and the current slot are process-wide and unguarded: one thread at a time.
#include <cstdint>

// Results (int32): 0 success, or one of these.
enum : int32_t {
  FEN_OK = 0,
  FEN_INCONNUE = -1,             // no window open for the handle (or no free slot at opening)
  FEN_MEMOIRE = -2,              // memory not available
  FEN_CROISSANCE_TEXTE_FIN = -3, // the text could not grow for a line end
  FEN_CROISSANCE_LIGNES = -4,    // the line table could not grow
  FEN_CROISSANCE_TEXTE = -5,     // the text could not grow for a character
  FEN_LIGNE_INVALIDE = -6,       // line index negative or beyond the last line
  FEN_LIGNE_TROP_LONGUE = -7,    // the line does not fit the caller's buffer
};

inline constexpr int kNombreFenetresTexte = 32;

// The main window and the trace window: both 0.
int64_t Fen_Principale();
int64_t Fen_Trace();

// Takes a slot for the handle, makes it current, with an empty text of 16 384 bytes and a line
// table of 1 024 entries; characters are kept (recording on). -1 when no slot is free, -2
// without memory.
int32_t Fen_Ouvrir(int64_t fenetre);
// Makes the handle's window current.
int32_t Fen_Selectionner(int64_t fenetre);
// Empties the window (text, lines and display geometry).
int32_t Fen_Vider(int64_t fenetre);
// Frees the window's memory and its slot.
int32_t Fen_Fermer(int64_t fenetre);
// Recording on: every appended byte is kept; off: only line ends are kept (each appended line
// becomes an empty line).
int32_t Fen_ActiverTexte(int64_t fenetre, int32_t enregistrer);
// 1 when the window keeps the characters appended, 0 when it keeps only line ends; -1.
int32_t Fen_TexteActif(int64_t fenetre);
// Stores a value that nothing reads.
int32_t Fen_DefinirOption(int64_t fenetre, int32_t option);

// Appends bytes: a line feed completes the current line, any other byte is kept when recording
// is on. On a failed growth the window's content is lost and it starts again empty (0 when its
// fresh memory is usable, else -3, -4 or -5).
int32_t Fen_AjouterTexte(int64_t fenetre, const char* octets, int64_t nombre);
int32_t Fen_AjouterChaine(int64_t fenetre, const char* texte);
int32_t Fen_AjouterEntier(int64_t fenetre, int32_t valeur);   // "%d"
int32_t Fen_AjouterLong(int64_t fenetre, long valeur);        // "%ld"
int32_t Fen_AjouterHexa(int64_t fenetre, uint32_t valeur);    // "%4.4X h"

// The text's length + 1, or -1.
int64_t Fen_LongueurTexte(int64_t fenetre);
// The number of lines, the unfinished last line included; -1.
int32_t Fen_NombreLignes(int64_t fenetre);
// Copies line n (from 0) and a terminator; -6 for a bad index, -7 when the line's length is not
// below `taille` (the buffer is emptied in both cases).
int32_t Fen_LireLigne(int64_t fenetre, int32_t n, char* tampon, int64_t taille);

// Makes the window current and its lines addressable until Fen_Deverrouiller; 0, -1 or -2.
int32_t Fen_Verrouiller(int64_t fenetre);
// The address of line n of the current addressable window; null for a bad index or when none
// is addressable. Valid until the next append to that window.
const char* Fen_Ligne(int32_t n);
void Fen_Deverrouiller();

// How many lines are stored before line n in the text (its rank in text order); -6.
int32_t Fen_RangLigne(int64_t fenetre, int32_t n);
// Removes line n from the line table (its bytes stay in the text); -6.
int32_t Fen_SupprimerLigne(int64_t fenetre, int32_t n);
// Moves the last line to position n, the lines from n on moving down by one; -6.
int32_t Fen_InsererDerniereLigne(int64_t fenetre, int32_t n);
// Swaps lines i and j; -6.
int32_t Fen_EchangerLignes(int64_t fenetre, int32_t i, int32_t j);
// Sorts the lines on their text from `colonne` on (signed bytes: 0x80-0xFF, accented letters
// included, sort before ASCII); an empty line is never exchanged with the line before it, so
// empty lines stay where they are. A line shorter than the column sorts as an empty key.
// 0, -1, -2.
int32_t Fen_TrierLignes(int64_t fenetre, int32_t colonne);

// Conversions of a display coordinate to a column / line of the window's display geometry.
int32_t Fen_VersColonne(int64_t fenetre, int32_t coordonnee, int32_t* resultat);
int32_t Fen_VersLigne(int64_t fenetre, int32_t coordonnee, int32_t* resultat);

// FOR TESTS ONLY: closes every window and puts the slot table back as at process start.
void FenetresTexte_ReinitialiserPourTests();
