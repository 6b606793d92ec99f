#pragma once
// Act-code classes that the pricing and the dental rules ask about, the dental act test of table
// TablDent, and the tooth groups of the invoice zone.
//
// Classes: a fixed list built into the program ('-' separated, exact item match), overridden code
// by code by a table of the tables directory (key the act code; column 1 first character '1' in
// the class, '0' out of it, anything else or no row leaves the fixed answer):
//
//   hospital stay codes  Tablsej   EXH-FJA-FJC-FJL-FJR-FRL-GHS-GHT-PJ-PJC  (trailing blanks of
//                                                                          the code ignored)
//   GHS codes            Tablgh    GHS-GHT
//   dental treatments    Tabcodtr  FDA-FDC-FDR-FDO-FPC-FPO
//
// TablDent: key act code, column 2 first character '1' = a dental act. The dental tests count only
// for a practitioner of dental speciality (1120 field 6 of the invoice zone: 18, 19, 36, 44, 45,
// 53, 54); for any other the table is not read.
//
// Tooth groups of the invoice zone:
//   1860 (2)  1 number of the act's group 1600, 2 tooth number (0: none) -- appended at act entry
//   2200 (17) 2-17 tooth numbers of a CCAM act (detail_ccam.h)
#include <cstdint>
#include <string>
#include <vector>

// ClasseActes_Contient (classes_actes.h) on the code less its trailing blanks.
struct ClasseActes;
int32_t ClasseActes_ContientSansBlancs(const ClasseActes& classe, const char* code,
                                       uint64_t longueur);

// 1 when the code (its first `longueur` bytes) is of the class, else 0.
int32_t EstCodeTablsej(const char* code, uint64_t longueur);
int32_t EstCodeTablgh(const char* code, uint64_t longueur);
int32_t EstCodeTabcodtr(const char* code, uint64_t longueur);

// 1 when TablDent's column 2 for the act code starts with '1'.
int32_t TablDent_ActeDentaire(const char* code);
// 1 when the practitioner of the invoice being built (ZoneFacture) has a dental speciality and
// at least one act line 1610 has a TablDent code; else 0.
int32_t Facture_AActeDentaire();
// The same for act line n (occurrence of 1610) alone.
int32_t Acte_EstDentaire(int32_t n);

// Act entry's tooth text of act number `acte` (its group 1600): one number, or an empty text for
// none. Appends group 1860 (act number, tooth; 0 for an empty text) and answers 1. A list of more
// than one item ('+', ',' or '-' separated) or an item that is not a number is reported ("Erreur
// de saisie Numéro de dent") and answers 0; so is a group the zone cannot hold (the zone
// unchanged).
int32_t Acte_AjouterNumerosDent(int64_t fenetre, int32_t acte, const char* dents);

// At the invoice's closing: when every tooth group (1860, then 2200: field 2) carries tooth 0,
// and there is at least one, all of them are removed; otherwise nothing changes.
void Facture_SupprimerDentsVides();

// Appends group `id` at the end of ZoneFacture with these fields (an empty text leaves its field
// empty), whole or not at all: zone_facture::kEcrit, or the writers' refusal (the zone unchanged).
int32_t Facture_AjouterGroupeChamps(int32_t id, const std::vector<std::string>& champs);

// Installs these into act entry (the tooth text), closing (the empty tooth groups) and the CCAM
// controls (the dental act tests), and the "C-Base" base into the dental ceiling check.
void TablesDentaires_Installer();
