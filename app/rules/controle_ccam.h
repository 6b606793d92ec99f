#pragma once
// The CCAM controls of the invoice rules.
//
// The complete control, before an invoice holding acts is closed: the act-coding framework's
// VOD_ControleComplet runs the regulation and tariff pipeline over all acts at once. It is given
// a copy of the invoice zone in which each act's block (from its act line to the next 1600, or
// to the first 1910 when no 1600 follows, or the zone's end) ends with
//   3470 (3)  act number (field 1 of the act line), sector class, coverage class
//   3530 (2)  act number, one rule code to pass over   -- one per code of the forcing list
// and the zone ends with 3500 (1) the practitioner's fund as sent to the framework. The answer
// holds the forcings applied, 2000 (1 the act as an occurrence of 1600 in the invoice zone,
// 2 the forcing text whose first character is the letter), and the diagnostics, 3520 (1 rule
// reference, 2 'O' when the user may force it, 3 and 4 texts); a diagnostic's own forcings are
// the 2000 groups between the previous 3520 (or the answer's start) and it.
//
// The forcing list is [VOD] Outrepasse of the main profile (codes separated by '+', ',' or '-'),
// completed from the rules' state word: "TC3" while an act's exoneration answered code "C"
// (0x100), else "BC1" after a CCAM unit price (0x200); the word then keeps that bit alone.
//
// The request is sized from the invoice's length, its acts and the forcing codes, so every group
// fits; a group that could not be inserted all the same fails the control: the framework never
// sees a partial request. An applied forcing naming no act of the invoice is ignored.
//
// The per-act checks: the Sunday and holiday modifier F on a working day, and a fee over the
// reimbursement base without an expense qualifier that allows it.
#include <cstdint>

// Bits of the rules' state word (parcours_soins_regles.h, EtatRegles) read and written here.
inline constexpr int32_t kEtatReglesQualificatifCMU = 0x01;  // wrong qualifier of a CMU act
inline constexpr int32_t kEtatReglesExonerationC = 0x100;    // exoneration answered "C"
inline constexpr int32_t kEtatReglesPrixUnitaireCCAM = 0x200;  // a CCAM unit price was set

// 1 when the invoice passes (also when the framework is not open or the CCAM controls are off);
// 0 when it is refused, or the control could not run (each case reported).
int32_t ControleCompletCCAM(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
// The framework's answer to the control of invoice zone (zone, utilise): status 0 notes the
// applied forcings on the acts and answers 1; statuses 0xD121 and 0xD122 show, force or report
// each diagnostic and answer 1 when all were forced; any other status answers 0 (the caller
// reports it). Only the answer's bytes are read.
int32_t ControleCompletCCAM_Reponse(int64_t fenetre, uint16_t statut, const uint8_t* reponse,
                                    uint64_t longueur, const uint8_t* zone, uint64_t utilise);

// The rule number of a rule reference: the number written from its third character when there
// is one; else 0x3C00 for a first letter 'B', 0x1C00 'C', 0x2C00 'R', 0x4C00 'T', 0xFF00 for any
// other; 0 for a reference shorter than 3 characters.
int32_t RegleVOD_Numero(const char* reference);

// Act line (groupe, occurrence): 1 when its CCAM detail carries no modifier F (fields 6 to 9 of
// its first 2100), or its date is a public holiday for the practitioner's fund ("TB08-1"), a
// Sunday or a Saturday; else 0.
int32_t Acte_ControlerModificateurF(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                    uint64_t utilise);
// Act line (groupe, occurrence): 0 when its fee exceeds its base including modifiers without a
// qualifier N, F, E, D, A, M, B or C and none of the exceptions holds; else 1. A dental act under
// universal complementary coverage passes and sets kEtatReglesQualificatifCMU, which the final
// rules report.
int32_t Acte_ControlerDepassementQualifie(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                          uint64_t utilise);

// What these controls ask of other subsystems; each fallback names itself in the analysis trace
// and answers "no" (no base, no dental act, the rule not forced).
struct ServicesControleCCAM {
  // The act's base including modifiers (rule "C-Base") in cents; 1 when obtained.
  int32_t (*BaseRemboursementCCAM)(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                   uint64_t utilise, int64_t* base) = nullptr;
  // 1 when the practitioner is a dentist and an act line of the invoice is a dental act.
  int32_t (*Facture_AActeDentaire)() = nullptr;
  // 1 when table TablDent's column 2 for the act code starts with '1'.
  int32_t (*TablDent_ActeDentaire)(const char* code) = nullptr;
  // Asks whether to force the rule (or takes the act flux's answer under the automatic mode);
  // 1 to force.
  int32_t (*DemanderForcageRegleVOD)(int64_t fenetre, const char* diagnostic, int32_t numero,
                                     int32_t regle, uint64_t mode) = nullptr;
};
// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesControleCCAM ControleCCAM_DefinirServices(const ServicesControleCCAM& s);
