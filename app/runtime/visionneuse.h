#pragma once
// The document viewer: the program that the display command names ([Paramètres] Display_command,
// a program and its own arguments separated by blanks) started on one path or address. No shell
// is involved: the command's words and the address go to the program as its argument vector, so
// that nothing in an address (quotes, ';', '$') is ever read as a command.
#include <string>
#include <vector>

// The display command's words, split on blanks and tabs: the program, then its own arguments.
std::vector<std::string> Visionneuse_Mots(const char* commande);

// Starts the program of `commande` (its words as Visionneuse_Mots splits them) with `adresse`
// as one last argument, without waiting for it. true once the viewer's process was started;
// false for an empty command or when no process could be made (a program that cannot be run
// ends its own process and is not reported).
bool Visionneuse_Lancer(const std::vector<std::string>& commande, const std::string& adresse);

// The same, waiting until the viewer ends: a caller that asks the user about the document goes on
// only once it was shown. true when the program ran and ended with status 0.
bool Visionneuse_Afficher(const std::vector<std::string>& commande, const std::string& adresse);
