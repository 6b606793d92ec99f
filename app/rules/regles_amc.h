#pragma once
// The act rule of a complementary insurer (AMC), evaluated by the application itself when the
// complementary tariff front is switched off: a short arithmetic rule over one act's amounts,
// in hundredths of a euro.
//
// Operands: DR the fee charged (real expense), TR the reimbursement base, AO the AMO
// reimbursement, TM = TR - AO (0 when the AMO exceeds the base: the share never wraps), or a
// non-negative decimal number of at most 19 characters ('.' or ',' mark, optional exponent),
// optionally ended by '%' (blanks allowed before it), which divides it by 100.
// Operators: '*' product, '+' sum, '-' difference floored at 0.
//
// Reading: the rule splits at its last '-', else its last '+', else its last '*'; so '*' binds
// tighter than '+' and '-', a run of '-' reads from the left (DR-AO-10 is (DR-AO)-10) and a
// '+' after a '-' belongs to the right operand (DR-AO+TM is DR-(AO+TM)). Blanks around operands
// are ignored. Every operand that holds an operator is taken to the nearest integer (halves up)
// before it is combined, and so is the result.
#include <cstdint>

// Status of a rule that does not read: a name other than the four, a bad, negative, empty or
// over-long number. The message "Erreur de syntaxe dans la règle / acte R1 de mutuelle" has been
// shown once, with the rule from the failing operand to its end.
inline constexpr int32_t kRegleAMCErreurSyntaxe = 1;

// Evaluates `longueur` bytes of `regle`: 0 and *resultat (hundredths), or the syntax status.
int32_t RegleAMC_Evaluer(int64_t fenetre, const char* regle, uint64_t longueur, uint64_t dr,
                         uint64_t tr, uint64_t ao, uint64_t* resultat);
// The same on a terminated rule.
uint16_t RegleAMC_EvaluerTexte(int64_t fenetre, const char* regle, uint64_t dr, uint64_t tr,
                               uint64_t ao, uint64_t* resultat);
