#pragma once
// The per-act rules: act entry runs them on every act it adds to the invoice being defined, and
// takes the act back when they answer failure. The rules are the per-act predicates
// (predicats_regles.h) and a few checks of the CCAM, dental, biology and LPP units, run in a
// fixed order; this unit decides which run, under which switch, and how each failure reports
// (rapport_regles.h: every text followed by " [n]", n the act number).
//
// A CCAM act (a 1610 whose code reads "CCAM" or whose block holds a 2100) takes the CCAM series:
// the act-coding framework, the CCAM switch and the act's acceptance first (each failure ends
// the rules), then the holiday modifier, the fee, qualifier and coefficient checks, three
// warnings (fee overrun qualifier, conventional fee ceiling with letter '6', baskets on one
// tooth with letter 'C') unless built-in option 26 is defined, and the date checks; the birth
// date ends it. [FSE] Règles is not read for it.
//
// Any other act takes the general series: the "C-Ccam" control, then the rules of the invoice
// speciality's line of table Regles, then some seventy rules in order, the biology and LPP
// coding checks last; [FSE] Règles "N" makes it answer success once everything was reported.
//
// Table Regles (.tab): key the speciality on two digits ("00" for CCAM acts); column n reads '1'
// when rule n applies. Columns read here: 1 (the speciality's act list), 2, 3, 5, 6, 8, 9, 12,
// 13, 14, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 37. A speciality without a line is
// reported and fails the act, every switched rule then counting as off.
//
// Letters left on the act (group 2000 of its block, through the invoice's forcing records): 'C'
// a forced rule or an act that Table4 marks, 'A' a user-defined act, '6' a fee warning. A letter
// that the invoice zone has no room for (or an act of a zone other than the invoice being built)
// fails the act, with a line in the analysis trace: a letter is never taken as written when it
// was not.
#include <cstdint>

#include "predicats_regles.h"

// 1 when the act passes, 0 when act entry must take it back. `groupe` and `occurrence` name the
// act's group (1610, 1620, 1630), `numero` its act number; `zone` is the invoice being built
// (ZoneFacture) and `profil` the main profile ([FSE] Règles; null: the main profile).
int32_t Regles_ParActe(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t numero,
                       const uint8_t* zone, uint64_t utilise, const char* profil);

// Installs the per-act rules into act entry.
void ReglesParActe_Installer();

// FOR TESTS: every check of the rules runs by name (a predicate's own name, or "VOD_Chargee",
// "CCAM1_Consulter", "ControlerCCcam", "CCAM_ControlerModificateurFerie",
// "CCAM_ControlerQualificatifDepassement", "Acte_ControlerHonorairesConvention",
// "CCAM_ControlerPaniersDent", "Regle_DateATPrescription",
// "Regle_DateAccidentDroitCommunPrescription", "Regle_DateMaternitePrescription"); a test may
// put its own answer in place of one, or of every one not named with "*", until the reset.
void ReglesParActe_RemplacerControle(const char* nom, PredicatRegle controle);
void ReglesParActe_ReinitialiserPourTests();
