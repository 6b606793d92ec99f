#pragma once
// The medico-tariff data of an act (discipline, treatment mode, device) for practices that bill
// by discipline: group 1830 appended behind the act's other groups when the act's item of
// [DMT_MT] "Discipline" is a number above 0.
//
//   1830 (8)  1 act number, 2 discipline, 3 treatment mode (0 when not a number), 4 device
//             ("Appareil"), 5 installation date AAAAMMJJ0000 (only when given), 6 power
//             ("Puissance"), 7 implantation (upper-cased), 8 examination order ("Ordre_examen")
//
// Each key is read from the main profile (its default), then from the act source with that value
// as default, and the act takes its item of the '+'/',' list as every act key does.
// "Ordre_examen" is read from the parameters profile (Params.par of the parameters folder when it
// exists, else the main profile) instead of the main profile; [Paramètres] "DMT_MT_Incr_examen"
// "O" raises it there by one after each act that has DMT data.
#include <cstdint>

// Appends group 1830 for act `acte`; `decalage` is the act-source offset, `source` the act
// source. 1: it never refuses the act (a group that does not fit the zone is left out whole).
int32_t Acte_DefinirDMT(int64_t fenetre, int32_t acte, int32_t decalage, const char* source);
