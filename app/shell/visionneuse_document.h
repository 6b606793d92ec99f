#pragma once
// The document viewer: a text laid out in the scratch text window -1, printed into
// "Document.pdf" of the interface directory and shown over the main window until the user
// closes it (the close button or Escape), the worker waiting as for a web dialog.
//
// The teletransmission journal is the file named by key Log of "Paramètres" (default
// "Thelvane.log", relative to the application folder unless it holds a "/"); shown for the
// first time on a new installation, it is created holding "Journal de télétransmission:".
#include <cstdint>

// Shows "Document.pdf" of the interface directory and waits until the user closes it.
void Document_Montrer();
// Fills text window `fenetre` (opened) with the journal file, created when missing.
void Journal_PreparerFenetre(int64_t fenetre);
// The journal printed and shown; 1.
int32_t Journal_Afficher();
