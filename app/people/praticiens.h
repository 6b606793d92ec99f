#pragma once
// The practitioner the workstation bills for: one situation of practice chosen among those of
// the practitioner-card zone (a CPS card read, or a zone defined from the PS flux), published in
// [PS] of the main profile and in the interface file "Praticien.par", then admitted and given
// his workspace (admission_ps.h); the auxiliary card, the installation dialog, the CPS
// information objects, the texts that name a practitioner, and the loading of a stored
// practitioner or patient record into its interface file.
//
// Practitioner-card zone: group 1 the card holder (1 card type, '2' a CPE card; 2 type of the
// national identifier; 3 national identifier; 5 civility; 6 name; 7 first name; 8 card
// category), one group 2 per situation (1 situation number as one byte; 2 mode of practice; 4
// sector; 5-8 structure type, identifier, key, name; 9 billing number, its third character '0'
// a health centre, '2' a supplier; 10 its key; 11, 12 the replaced practitioner's number and
// key; 13 convention; 14 speciality; 15 tariff zone; 16 IK zone; 17-19 approvals; 20, 21
// invoice and batch habilitations). Every field is read through the zone library's walks.
//
// Names built from card or flux texts (the practitioner text, the record names, the '#' folder
// identifier) keep only letters, digits, blanks, '.' and '-': a text holding anything else, or
// "..", names no file.
#include <cstddef>
#include <cstdint>
#include <string>

// Preparation of a CPS card read: the simulation case set, the two reader names read (64 bytes
// each), the holder code settled (13 bytes, in/out: four digits or empty, the reader then
// asking the holder). Clears the replacement-session identity of [PS]. 0.
int32_t PreparerLectureCPS(int32_t cas, int64_t fenetre, char* ressource_ps,
                           char* ressource_lecteur, char* code);

// The situation chosen and published (zone, capacity, in/out used length: completions grow
// fields in place). 0 accepted, 1 refused by the admission or situation not found (the used
// length not given back then).
int32_t ChoisirSituationPS(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise);
// Section [PS_<n>] of the file `fichier` with the raw values of situation n; `simple` writes the
// keys without accents. 0.
int32_t EcrireSituationPS(int32_t n, int32_t simple, const char* fichier, const uint8_t* zone,
                          uint64_t utilise);
// Situation n of a health centre completed from "CS.par" beside the application (convention,
// speciality, tariff and IK zones of the practitioner's section there); the new used length.
int32_t CompleterSituationCS(int64_t fenetre, int32_t n, uint8_t* zone, uint64_t capacite,
                             uint64_t utilise);
// Number of consecutive situations (group 2 holding field 1) from the first.
int32_t NombreSituationsPS(const uint8_t* zone, uint64_t utilise);

// Texts of the chosen situation ([PS] `Situation`). Each writes at most taille - 1 bytes and
// answers the length written (0 and an empty text when it does not fit or is absent).
// "<NAME>/<number><key>".
int32_t TextePS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille);
// "<NAME>_<number><key>": the record-name part.
int32_t NomDossierPS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille);
// "<number><key>".
int32_t NumeroFacturationPS(const uint8_t* zone, uint64_t utilise, char* sortie,
                            std::size_t taille);
// Number, key and national identifier run together, right-padded with '0' to 20 characters;
// always 20 (nothing written for an empty zone).
int32_t IdentifiantPS(const uint8_t* zone, uint64_t utilise, char* sortie, std::size_t taille);
// The record-name part of a practitioner text: its first two '/'-separated parts joined by '_'
// (empty without '/', or when the result could not name a file).
std::string NomDossierPSDepuisTexte(const std::string& texte);
// "<Nom>_<Numero><Cle>_<ADELI>" of a record file; the scrambled copy of a key preferred.
std::string TexteIndexPS(const char* fichier);
// Number, key and ADELI without its first character of a record file, padded as IdentifiantPS.
std::string IdentifiantPSDossier(const char* fichier);

// The auxiliary practitioner's card written into [PS_Aux]. 0.
int32_t LireCartePSAuxiliaire(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
// The installation dialog ([PS] `Caisse`, `Date_installation`, `Zone`): 1 confirmed, 0
// cancelled.
int32_t ParametrerInstallationPS(int64_t fenetre);
// [PS] `Spec_Ord`, `Struct_Id_Nat`, `Struct_Sect_Act` from the CPS information objects, into the
// main profile and [PS] of `fichier`: 0 written, 1 no usable session or a read failed.
int32_t LireInfosCPS(const char* fichier);

// A stored record copied into its interface file (PS.par, OB.par): 1 loaded, 0 no such record
// (or a text that cannot name one).
int32_t ChargerDossierPS(const char* texte);
int32_t ChargerDossierPatient(const char* identifiant);

// The practitioner services of the card commands and commands 35 and 113.
void Praticiens_Installer();
