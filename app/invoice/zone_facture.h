#pragma once
// Writing the invoice zone and the rights zone. The zone library's editors refuse an edit that
// would not fit the zone's capacity (they return 0 and leave the zone unchanged); the writers
// here turn that refusal into a failure status, so that no step of the invoice builder takes a
// field it could not write for a written one, and no group is ever appended past the capacity
// (65,536 bytes for the invoice zone). Each writer updates the zone's used length itself.
//
//   append a group  written at the end of the used zone (KOB_End_of_zone), with the room left
//                   (KOB_Zone_rest of capacity and used length) as its limit: the whole group
//                   fits or nothing is written
//   set a field     KOB_Replace_field; a group or field that is absent is left absent (writing
//                   into an absent optional group, such as 1140, does nothing)
//   pad a field     the missing "0" inserted at its start in one edit
#include <cstdint>

#include "zone_groupes.h"

namespace zone_facture {

// Statuses of the writers.
inline constexpr int32_t kEcrit = 0;
// The group or the field is absent: nothing written.
inline constexpr int32_t kAbsent = 1;
// The edit does not fit the zone's capacity (or the zone is malformed there): nothing written.
inline constexpr int32_t kPlaceInsuffisante = 2;

// Appends group `id` with `champs` empty fields.
int32_t AjouterGroupe(ZoneGroupes& zone, int32_t id, int32_t champs);
// Sets field n of occurrence o of group g to (valeur, longueur).
int32_t EcrireChamp(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const void* valeur,
                    uint64_t longueur);
// The same with a NUL-terminated text, and with a number in decimal.
int32_t EcrireTexte(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const char* texte);
int32_t EcrireNombre(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, int64_t nombre);
// Pads the field on the left with "0" up to `largeur` characters (a longer field is kept).
int32_t CompleterZeros(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, int32_t largeur);
// Sets the field to the text padded to `largeur`: "7" in a field of width 2 is stored "07".
int32_t EcrireLargeur(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const char* texte,
                      int32_t largeur);

}  // namespace zone_facture
