#pragma once
// One-of check boxes: the change callback of a settings dialog whose declared check boxes form
// one group (two, three or six boxes). Checking box i unchecks every other box of the group;
// unchecking box i checks box i + 1 (box 0 after the last), so that one box stays checked.
// A change to a control outside the group is ignored.
//
// The identifiers of the other boxes are written to the output buffer, '+'-separated, for the
// page to redraw them; the answer is 1 (the page submits itself and is shown again with the new
// states) when the group was touched, else 0.
#include <cstdint>

#include "dialogue.h"

int32_t Dlg_CasesExclusives(int32_t controle, int32_t t_declare, int32_t t_base,
                            char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                            int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                            int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                            int32_t i_nombre, int32_t n_declare, int32_t n_base,
                            double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                            int32_t d_base, int64_t* d_valeurs, int32_t d_nombre, char* sortie,
                            int32_t taille_sortie);
