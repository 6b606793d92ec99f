#pragma once
// The speciality of the practitioner who performed an act, which prices it and may differ from
// the invoicing practitioner's: from the act's own data in the invoice zone, from the settings
// of the subcontracting practitioner, or from a per-act list of a file.
//
//   invoice zone   group 1120 occurrence 1 field 6: the invoice's speciality (the default);
//                  in an act's part of the zone (from the act's group occurrence to the next
//                  group 1600), group 1870 field 4: the act's executing speciality
//   main profile   `Code_spécialité` of `PS_sous_traitant`
//   a given file   `Code_spécialité` (or `Code_specialite`) of `PS_sous_traitant`: one speciality
//                  per act, separated by "+" or ","
#include <cstdint>

int32_t SpecialiteCourante();
void DefinirSpecialiteCourante(int32_t code);

// The executing speciality of one act, or the subcontracting setting when no act is given
// (act group or occurrence 0).
int32_t SpecialiteExecutant(int32_t groupe_acte, int32_t occurrence, const uint8_t* zone,
                            uint64_t utilise);
// The same; without an act but with a file, item n (from 1; the last item when the list is
// shorter) of that file's list, 0 when it is not a number.
int32_t SpecialiteExecutantActe(int32_t groupe_acte, int32_t occurrence, int32_t n,
                                const uint8_t* zone, uint64_t utilise, const char* fichier);
