#pragma once
// The result window: one pending result (a title and its lines) that a command sets and then
// shows, prints or discards. The lines come as a NUL-separated list ended by an empty item,
// which belongs to the window from then on. Showing writes the lines into the main text window
// between "<<<" and ">>>", prints them into Document.pdf of the interface directory and shows
// that document until the user closes it, then frees the result.
#include <cstdint>
#include <string>
#include <vector>

// Sets the pending result (the previous one freed); the title (at most 80 bytes) replaces the
// default "Décodage des ARL" only when given.
void Resultat_Definir(int32_t nombre_lignes, char* liste, const char* titre, int32_t inutilise);
// Frees the pending result and gives the title back its default.
void Resultat_Effacer();
// Shows the pending result and frees it; nothing without one.
void Resultat_Afficher();
// Writes the pending result into the text window: "\n\n<<<\n", each line and "\n", ">>>\n\n".
void Resultat_Tracer(int64_t fenetre);
// Prints the pending result into a PDF of the prints directory (prefix "Doc") and frees it; 1.
int32_t Resultat_Imprimer();

// The pending result, read by tests and by the display.
const std::string& Resultat_Titre();
std::vector<std::string> Resultat_Lignes();

// Cuts a '+'-separated text into the NUL-separated list of its lines, ended by an empty item
// (malloc'd; null when it cannot be had), and gives the number of lines.
char* Resultat_Liste(const std::string& texte, int32_t* nombre);
