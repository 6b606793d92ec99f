#pragma once
// Settings that the CPS card does not carry, kept in two files of the application folder:
//
// - a health centre (billing number with "0" as third character): its own description, section
//   [Centre] of "CS.par" (the batch head reads it):
//     Nom (up to 80 characters), Categorie (3; read as "Catégorie" then "Categorie" over it,
//     written plain), Statut_juridique (2), Mode_fixation_tarifs (2);
// - a supplier (billing number with "2" as third character): its convention data in "FR.par",
//   one section per supplier named "<Nom>_<Numéro>" from [PS] of the main profile:
//     Code_convention 1 digit, Code_spécialité 2 digits, Code_zone_tarifaire 2 digits,
//     Code_zone_IK 1 digit (zero-padded).
// Both files name practitioners: created 0600.
#include <cstdint>

// Command 125: the centre's description in its dialog; 1 confirmed and written, 0 cancelled.
int32_t DefinirCentreSante(int64_t fenetre);

// Command 9126: the supplier's convention data in its dialog, preset from [PS] of the main
// profile; 1 confirmed and written, 0 refused (not a supplier's number, reported) or cancelled.
int32_t DefinirPSFournisseur(int64_t fenetre);

// Situation n of a practitioner-card zone completed from FR.par: the section named by [PS]
// `Numéro` when it holds a convention code other than 0, else "<holder's name>_<billing number
// of the situation>"; fields 13 (convention, when at least 1), 14 (speciality on two digits,
// when at least 1), 15 (tariff zone on two digits), 16 (IK zone on two digits, unless it reads
// as the default 9) and 17 to 19 (0) of group 2 rewritten together, or not at all when the
// zone's capacity cannot hold them. The new used length (unchanged without FR.par).
uint64_t CompleterSituationFournisseur(int64_t fenetre, int32_t n, uint8_t* zone,
                                       uint64_t capacite, uint64_t utilise);

// Wires commands 125 and 9126 and installs the supplier completion into the practitioner
// services.
void CentreSanteFournisseur_Installer();
