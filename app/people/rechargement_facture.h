#pragma once
// A stored invoice reloaded into the current invoice workspace, the OCT and network scanner
// settings, and small utilities of the invoice history tables and the act-coding control.
//
//   FichierInf_Recharger   the workspace image "File<id>.inf" read into the main workspace, after
//                          the practitioner and patient shown are cleared when they are not the
//                          stored invoice's (command 20 clears both, 21 the patient)
//   9122 "Relire une facture"  asks the number, reloads from the invoice folder
//   122 'L<id>' (host)     reloads from the invoice folder, then from its backup "<folder>bak"
//   39 "OCT..."            ParametrerOCT: [Fichiers] OCT, Type_OCT, Type_destinataire,
//                          Numero_destinataire, Application, Message_OCT1 (Message_OCT2 deleted
//                          with the OCT), [COM] Adresse
//   749                    DefinirScannerHote: [Paramètres] Scanner_Host
//
// OCT mode (TypeOCT, people/amc_determination.h): 0 no OCT; 1 splitting at the source; 2 single
// file ("Unique"); 4 enriched invoice ("Enrichi"); 6 both ("Composite").
//
// Safety: an identifier from a host is a number of 1 to 9 digits (written on 9), so that it
// names a file of the invoice folder and nothing else.
#include <cstdint>

#include "conteneurs.h"

// Reloads the stored invoice `id` of `dossier` into the main workspace; the result of the first
// read (into the secondary workspace, for the comparison): nonzero when "File<id>.inf" was read.
int32_t FichierInf_Recharger(const char* dossier, const char* id);

// The invoice number asked by the dialog "Définir un numéro de facture à relire" written on 9
// digits into `numero` (10 bytes); 1, or 0 when cancelled, empty or not digits.
int32_t DemanderNumeroFactureARelire(int64_t fenetre, char* numero);

// 1 when [Fichiers] OCT begins with "O" or "o".
int32_t TransmissionOCT();

// The OCT settings dialog "Paramétrage d'un OCT": 1 confirmed and written, 0 cancelled.
int32_t ParametrerOCT(int64_t fenetre);
// Its parts, each usable alone: the model filled from the settings; the live change of the
// mode boxes (the addressee fields follow "Fichier unique"); the check of the typed values.
void ParametrerOCT_Construire();
int32_t ParametrerOCT_Changement(int32_t controle, int32_t t_declare, int32_t t_base,
                                 char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                 int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                 int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                 double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                 int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                 char* sortie, int32_t taille_sortie);
int32_t ParametrerOCT_Controler(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                int32_t d_nombre);

// The network scanner's address dialog: 1 confirmed and written, 0 cancelled.
int32_t DefinirScannerHote(int64_t fenetre);

// Appends to a row of the history table the state number of an index status byte (its low 8
// bits): 148 → 14, 149 → 5 ... 167 → 8, any other byte 0.
void AjouterEtatFacture(int32_t octet, ListeChaines* ligne);

// Decimal commas in the history tables: [Paramètres] Dec_virgule read before each filling;
// while it is "O" every "." of a text becomes "," (RemplacerPointDecimal: the first only).
void DecimalesVirgule_Charger();
void RemplacerPointsDecimaux(char* texte);
void RemplacerPointDecimal(char* texte);

// The 16-bit code of an act-coding rule reference: the base of its first letter ("B" 0x3C00,
// "C" 0x1C00, "R" 0x2C00, "T" 0x4C00, other 0xFF00) plus the number read from its third
// character on; 0 for a reference of fewer than 3 characters, the base alone when no number
// reads there.
uint16_t CodeRegleVOD(const char* reference);

// Wires commands 39, 749 and 9122 and command 122's 'L' (Facture_ChargerStatut).
void RechargementFacture_Installer();

// FOR TESTS ONLY: the decimal-comma flag off.
void RechargementFacture_ReinitialiserPourTests();
