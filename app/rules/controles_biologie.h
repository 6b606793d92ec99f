#pragma once
// The coding checks of a laboratory's acts: an act of key letter "B" (or "P") lists its analyses
// as refined codes (field 2 of the first k groups 1710 of its block, k = 1610/10), each checked
// against table Bio, read at the act's date. A refined code is compared and looked up without
// its leading '0' characters ("0412" is "412").
//
//   Bio       key refined code; period columns 8 and 9 ("JJ/MM/AA"): 1 coefficient in hundredths
//             of the key letter, 2 most repetitions in one act or "Néant", 4 '1' blood test,
//             5 codes that cannot go with it ('-' between) or "Néant", 6 '1' needs prior
//             agreement data (group 1840 in the act's block)
//   Regles    key executing speciality on 2 digits; columns 32 to 36 beginning with '1' switch
//             on the compatibility, repetition, 322-323-351-354, coefficient sum and blood-test
//             checks (a missing row or column leaves them off)
//   TableR23  row "Complement": the complement codes of a blood test; row "Exclure": the code
//             left out of the blood-test sum
//   Feries    key year on 4 digits; column 1 the public holidays "JJ/MM" ('-' between)
//
// Every failed check is reported as a tariff error of the act (" [n]" after the text) and the
// series goes on; a Sunday and holiday code on another day asks the user first.
#include <cstdint>

// Runs the checks on act line `occurrence` of `groupe` (act number `acte` in the messages) when
// the executing speciality is of class LB; 1 when every check passed, 0 otherwise.
int32_t Acte_ControlerCodageBiologie(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                     int32_t acte, const uint8_t* zone, uint64_t utilise);
// 1 when a refined code of act line `occurrence` of 1610 is the Sunday and holiday code 9004.
int32_t Acte_AUnCode9004(int32_t occurrence, const uint8_t* zone, uint64_t utilise);
// 1 when the day ("JJ/MM/AAAA") is a public holiday of table Feries.
int32_t EstJourFerie(const char* date);
