#pragma once
// The software of the portable reader terminal: the load zone of its application.
//
//   group 51   field 1  the three bytes 01 FF FF
//              field 2  the application's version, four digits
//              field 3  the application file's content
//
// The application file is a file of the updates directory (working directory "Mises_a_jour"),
// chosen by its bare name in the dialog "Sélectionnez le logiciel TLA"; its version is the four
// characters before the last "." of its name (the last four characters of a name without "."),
// asked of the user when they are not four digits or fewer than four precede the ".".
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kGroupeLogicielTLA = 51;

// Sets the simulation case, reads the patient-card reader resource into `ressource` (64 bytes),
// has the user choose the application file and builds its load zone (a framework zone of exactly
// the size it ends with, released with Appel_KOB_LibererZoneMem). 0 prepared (a file that cannot
// be read gives an empty field 3), 1 refused and reported as the load's error: the choice
// cancelled or not a bare file name, the version not given, or no memory.
int32_t PreparerChargementAppliTLA(int32_t cas, int64_t fenetre, char* ressource, uint8_t** zone,
                                   uint64_t* longueur);
// The version of an application file name: the four characters as told above; false (and
// "0000") when fewer than four characters precede the ".".
bool VersionLogicielTLA(const char* nom, char version[5]);
// Asks the version and writes it as field 2 of group 51 of the zone (whose field 2 holds four
// characters). 1 written, 0 cancelled.
int32_t DemanderVersionLecteur(int64_t fenetre, uint8_t* zone, uint64_t longueur);
// The dialog "Numéro de version lecteur à spécifier": one not-negative number (control 700)
// written with leading zeros on `taille` - 1 digits (a number that needs more is refused by the
// field's check). The dialog's result: 1 validated, 0 cancelled.
int32_t SaisirVersionLecteur(int64_t fenetre, char* texte, std::size_t taille);

// Installs the two as the terminal commands' software services.
void LogicielTLA_Installer();
