#pragma once
// Forcing a failed tariff rule, and the small code classes of the rules.
//
// A forced rule costs the invoice its payment guarantee; the forcing is then noted in the invoice
// (rapport_regles.h). The answer comes from the user, or in automatic definition (interaction
// flag 0x20) from the files, each read taking the previous value as default so that a later
// present key wins:
//   without a rule code: main profile [Prestation] Forçage, then Forcage; act flux (Actes.par,
//     else OBActes.par, else the main profile) [Prestation] Forçage, then Forcage
//   with a rule code (the application's "P%4.4X", the act-coding framework's "R%4.4X"), from an
//     empty default: main profile [Forçage] <code>, then [Forcage] <code>; act flux the same
// An answer keeps at most three characters, upper-cased; 'O' forces.
//
// Code classes: a fixed default, overridden per code by column 1 of the class table, '1' yes,
// '0' no, anything else keeping the default.
//   Tablsncf  régime code: default the list "0401"
//   actg1620  act code: default "ID", or a code starting "IF"
//   CodAlMos  régime -> column 1 the beneficiaries' codes of the local régime of Alsace-Moselle;
//             régime "01" also takes the codes 0105, 0106, 0107 without any table
#include <cstdint>
#include <string>

// Asks whether to force the application's rule (code shown "P%4.4X", or 0 for none) with the
// message-box flags `drapeaux` (0x30 added when shown); `interaction` are the current
// interaction flags. 1 forced, 0 not.
int32_t DemanderForcageRegle(int64_t fenetre, const char* texte, uint16_t code, int32_t drapeaux,
                             uint64_t interaction);
// Asks whether to force a forcible diagnostic of the act-coding framework's complete control:
// its text, its number (shown when above 0), the framework's rule (shown "R%4.4X", 0 for none).
// 1 forced, 0 not.
int32_t DemanderForcageRegleVOD(int64_t fenetre, const char* diagnostic, int32_t numero,
                                int32_t regle, uint64_t interaction);

// The answer of the files for the forcing of `code` ("P2125", "R0042"; null or empty for the
// uncoded keys), upper-cased, at most three characters.
std::string Forcage_ReponseFichiers(const char* code);

// Class predicates (1 yes, 0 no).
int32_t EstRegimeTablsncf(const char* code, uint64_t longueur);
int32_t EstCodeActg1620(const char* code, uint64_t longueur);
int32_t EstRegimeAlsaceMoselle(const uint8_t* zone, uint64_t utilise);
