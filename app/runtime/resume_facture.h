#pragma once
// The invoice summary file ("Facture.par" of the interface directory), rebuilt key by key when
// an invoice closes, in one of two layouts:
//   - list layout: an invoice-level key is a plain key; a per-act key holds the values of every
//     act in act order, joined by '+';
//   - transposed layout: the value of act n goes to the same key in section
//     "<per-act section>_<n>" ("Prestation_1", "Prestation_2" ...), the key prefixed by
//     "<section>_" when its own section is not the per-act one.
// Writing no value deletes the key: in the list layout only for act 0 or 1 (a later act leaves
// it), in the transposed layout in the act's own section.
#include <cstdint>

// Writes (or deletes, `valeur` null) one key of the summary file `fichier`: into the numbered
// section when `transpose` is set and `acte` > 0, else into [section] key. Always 1.
int Resume_EcrireCle(int transpose, int32_t acte, const char* section_acte, const char* section,
                     const char* cle, const char* valeur, const char* fichier);
