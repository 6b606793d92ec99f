#pragma once
// The parameter tables the practitioner keeps by hand (NGAP tariffs per fund, the AMC
// conventions, regroupements and correspondences of his practice, the trusted certificate
// issuers, the complementary CCAM codes), each edited one line at a time through a generated
// form: one labelled text field per column, the key first. Typing a known key fills the other
// fields from the table; confirming rewrites that line, or inserts a new one before "#FIN".
//
// Safe forms of every write:
// - a field holding CR, LF, NUL, ',' or '+', a key of more than 15 characters or a value of
//   more than 79 is refused: none can add a column, a line or a "#FIN";
// - an empty optional field writes "Néant": an empty column would end the line's column list
//   and hide the columns behind it for every later read or rewrite;
// - the table is copied to ".bak" first, and each column rewrite replaces the file through a
//   temporary copy and a rename;
// - the per-practitioner tables are named with the bare identifier ("<id>_Convention"...).
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogue.h"

// Optional callbacks of a form. The pre-display callback runs once the fields are declared
// (it marks the mandatory ones); the validation callback gets the confirmed values and answers
// nonzero to accept (its refusal left with Dlg_MessageRefus); the write callback replaces the
// plain column writes on confirmation: (first column, column count, table), the values being
// read with Editeur_Valeur.
using Editeur_Preaffichage = void (*)();
using Editeur_Validation = int32_t (*)(int64_t fenetre, char** valeurs, int32_t nombre);
using Editeur_Ecriture = int32_t (*)(int32_t premiere, int32_t nombre, const char* table);

// Runs the form of a table; 1 confirmed (and written when the table allows), 0 cancelled.
int32_t EditerTableParametres(int64_t fenetre, const char* table, const char* titre,
                              int32_t colonnes, const char* const* libelles);
int32_t EditerTableParametresRappels(int64_t fenetre, const char* table, const char* titre,
                                     int32_t colonnes, const char* const* libelles,
                                     Dlg_FonctionChangement changement,
                                     Editeur_Validation validation,
                                     Editeur_Preaffichage preaffichage, Editeur_Ecriture ecriture);
// The change callback of the forms: a change of field 0 fills fields 1 .. n-1 from the line of
// the typed key (emptied when no line has it) and lists the controls updated.
int32_t Editeur_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs,
                              int32_t t_nombre, int32_t, int32_t, int32_t*, int32_t, int32_t,
                              int32_t, int32_t*, int32_t, int32_t, int32_t, double*, int32_t,
                              int32_t, int32_t, int64_t*, int32_t, char* sortie,
                              int32_t taille_sortie);
// Field i of the form last confirmed ("" out of range).
const std::string& Editeur_Valeur(int32_t i);

// The forms of each table (commands 111, 114 to 117, 139).
int32_t EditerTarifNGAP(int64_t fenetre);
int32_t EditerConventionAMC(int64_t fenetre);
int32_t EditerRegroupementAMC(int64_t fenetre);
int32_t EditerCorrespondanceAMC(int64_t fenetre);
int32_t EditerEmetteurConfiance(int64_t fenetre);
int32_t EditerCodeCCAMbis(int64_t fenetre);

// The NGAP tariff table: "Tarifcv_%03d" of the executing practitioner's fund when the fund is
// not 0 and that table exists, else "Tarifcv".
std::string NomTableTarifNGAP();
// "<id>_" of the edited per-practitioner tables: the first 8 characters of [PS] `Identifiant`,
// "" under a group practice ([Paramètres] `Cabinet_groupe` O), without an identifier, or when
// the identifier is not a bare name.
std::string PrefixeTablesEditees();

// The command-parameter form of the CCAMbis edit: "CODE[_v1..._v8]" (at most 127 characters).
// The code's line (added, all "Néant", when absent) is read, and rewritten when more than one
// value follows the code ("NEANT" writing "Néant", an empty value "Néant", two to seven values
// repeating the last for the remaining columns). The parameter becomes the answer: the code,
// then '_' and each previous value of columns 1 to 8 ("Néant" shown "NEANT"). 1 when every
// column was read (and written); 0 otherwise, or for a refused value, the parameter unchanged.
int32_t ModifierCCAMbisParametre(char* parametre, std::size_t taille);

// Commands 111, 114 to 117 and the conventions import 118 (practitioner card required), and
// 139.
void EditeursTables_Installer();
