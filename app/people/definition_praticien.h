#pragma once
// The practitioner defined without a card, and the executing practitioner of the acts: from the
// [PS] section of the PS flux that a host program drops in the interface folder ("PS.xml" or
// "PS.par", read while the practitioner flag of the command mode is set), else of the main
// profile, through the dialogs "Définition d'un praticien" and "Définition d'un PS exécutant",
// or hidden, every field checked without showing anything.
//
// A key that exists accented and plain is read accented first, then plain with that result as
// default: the plain spelling wins when both are there.
#include <cstdint>
#include <span>
#include <string>

// The source of the values: "PS.par" of the interface folder while the practitioner flag is set
// and the file is there (after converting "PS.xml" when [Paramètres] `FluxXML` is "O"), else
// the main profile (the flag cleared when the flux is missing). With `parametre_h`, an empty
// command parameter becomes "H" when the flux is the source.
std::string SourceFluxPS(bool parametre_h);

// A practitioner-card zone (16384 bytes, groups 1 and 2) from the source, through the dialog or
// hidden ("M" or "H" as first character of the command parameter). 0 with the zone
// (Appel_KOB_LibererZoneMem) and its used length, PS.par deleted; 1 with the message reported
// and nothing changed.
int32_t DefinirPraticien(int64_t fenetre, uint8_t** zone, uint64_t* utilise);

// [PS_Aux] and [PS_sous_traitant] of the main profile from the dialog, or hidden while the
// practitioner flag is set. 1 written or hidden failure (reported), 0 cancelled.
int32_t DefinirPSExecutant(int64_t fenetre);

// The validation callbacks of the two dialogs (dialog-model form): 1 accepts, 0 refuses with
// the message left by Dlg_MessageRefus.
int32_t ControlerSaisiePraticien(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                 int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                 int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                 int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                 int32_t d_nombre);
int32_t ControlerSaisiePSExecutant(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                   int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                   int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                   int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                   int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                   int32_t d_nombre);

// A field of a hidden check ('T' text, 'I' integer, its index) and the message that names it.
struct ChampControle {
  char sorte;
  int32_t indice;
  const char* message;
};
// The message of the first field of `ordre` that the dialog model marks not valid (after
// Dlg_ToutValide), else "Erreur de saisie".
const char* PremierChampInvalide(std::span<const ChampControle> ordre);

// The speciality label of a code (column 1 of table "Special"), empty without a line.
std::string LibelleSpecialite(int32_t code);
