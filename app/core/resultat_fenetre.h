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
// Shows the pending result and frees it; nothing without one. What is shown is also appended to
// Output.par, so that a host program finds every result there.
void Resultat_Afficher();

// Output.par of the interface directory, where a host program reads the results of its
// commands. Each result written appends one block:
//   "* " title " :" LF
//   then each line, its text-window control sequences (0xFF and a code) removed and cut at 255
//   bytes, followed by LF.
// The file grows by one block per result until the configuration command removes it.
//
// Removes Output.par.
void Resultat_SupprimerOutput();
// Appends the pending result to Output.par (created when missing); 1 when written, 0 when
// nothing is pending or the file cannot be opened. The result stays pending.
int32_t Resultat_EcrireOutput();
// The way a producer gives its pending result: key `sorte` of section "Fenêtre" of the main
// profile ("ARL", "RSP"...; default "S", upper-cased): "S" shows it, any other value writes it
// to Output.par and drops it.
void Resultat_Sortir(const char* sorte);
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
