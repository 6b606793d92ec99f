#pragma once
// The date and time of the patient-card reader, read and set through the billing framework on the
// patient-card reader resource. The date is given as "AAAAMMJJHHMM".
#include <cstddef>
#include <cstdint>

// Sets the reader to now, or to the forced day (`Date_du_jour` of section "Paramètres", "JJ/MM/AA")
// at 00:00, and shows "Date lecteur mise à jour : JJ/MM/AA" in the result window titled
// "MAJ lecteur". 0 done, 1 out of memory, else the framework's status.
int32_t MajDateLecteurDuJour();
// 1 read (the reader's date as the framework gives it in `texte`, when given), 0 failed (the
// text emptied).
int32_t LireDateLecteur(char* texte, std::size_t taille);
// 1 set, 0 failed. A missing or empty text sets the reader to now.
int32_t MajDateLecteur(const char* texte);
