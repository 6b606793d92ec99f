#pragma once
// The practice's prescriber list: the lines of "Prescripteur.par" of a folder (a table file:
// only the lines between "#DEBUT" and "#FIN"), loaded into the shared list array that the
// native list dialogs display, sorted by their first item. Each element is a string list of the
// line's first three items; a line with fewer repeats its last item.
#include <cstdint>

struct ListeChaines;
struct Tableau;

// Replaces the shared list array by the lines of "<dossier>/Prescripteur.par", sorted stably by
// their first item (byte order); a missing file or block leaves it empty. 1.
int32_t ChargerPrescripteurs(const char* dossier);

// The line callback of the load: one element of three strings from the NUL-separated items.
int Prescripteurs_AjouterLigne(const char* colonnes);

// The shared list array (null before the first load); its elements are ListeChaines*.
Tableau* Prescripteurs_Liste();
