#pragma once
// Groups data zones: the byte format of every exchange with the card-system frameworks and of
// most of the application's records in memory (cards read, the invoice being built, tariff
// requests and answers), read and edited in place.
//
//   zone   = group*                          from offset 0 to the used length, nothing between
//   group  = id (2 bytes, big-endian, unsigned) + coded content length + field*
//   field  = coded length + that many data bytes   (an empty field is the single byte 00)
//
// The content length counts the group's fields, their coded lengths included. Any stretch of a
// zone that begins at a group is itself a zone: callers search from an offset d by passing
// (zone + d, used - d). Occurrence and field numbers count from 1; 0 is never found.
//
// Coded lengths (longueur_codee.h, thresholds SEUILS_PLEINS): this library writes 1 byte below 128, else 0x80 + n
// followed by the value on n big-endian bytes, moving to n = 2, 3, 4 at 256, 65536 and
// 0x1000000. It reads a lone 0x80 as 0 and refuses a first byte above 0x84 (more than four
// length bytes).
//
// The library allocates nothing and never changes the caller's used length: every editing
// operation returns the change of the used length, which the caller adds to its own.
//
// Bounds. Every walk reads only inside (zone, used): a group whose id, coded length or content
// would run past the used length, a first byte above 0x84, or a field running past its group's
// content makes the zone malformed from that group on; searches then report the group absent
// and editors change nothing and return 0. Editors that take a capacity refuse (return 0, zone
// unchanged) an edit whose result would not fit it. The pointer-only helpers (KOB_Next_struct,
// KOB_First_field, KOB_Get_length...) cannot see the zone's end: give them only groups and
// fields that a walk of this library reached (KOB_Find_struct, KOB_Find_field,
// KOB_For_each_struct); on a first byte above 0x84 they read a length 0 of one byte.
#include <cstdint>
#include <cstring>

// A groups data zone held by its owner: the bytes, their capacity and the used length, and the
// real-card flag (1 after a read from a reader, 0 after a definition from files). A zone is
// present when its used length is not 0; it holds nothing when its capacity is 0.
struct ZoneGroupes {
  uint8_t* donnees = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  int32_t carte_reelle = 0;
};

// The invoice being built (64 KB, filled by the invoice builder): groups 1100 to 1140 describe
// the invoice, then one block of groups 1600 to 1699 per act line.
extern ZoneGroupes ZoneFacture;

// ---------------------------------------------------------------------------------------------
// Reading and stepping (no zone change).

// The group's id.
uint16_t KOB_Get_struct_id(const uint8_t* groupe);
// The unsigned big-endian number held in n bytes (at most the last 8 count); 0 when n <= 0.
uint64_t KOB_Get_binary(const uint8_t* octets, int32_t n);
// The length held by a coded length.
uint64_t KOB_Get_length(const uint8_t* longueur);
// The group's content length.
uint64_t KOB_Get_struct_length(const uint8_t* groupe);
// Writes the coded form of `valeur` at `place` (when not null) and gives its size: 1 below 128,
// else 1 + n. A value above 0xFFFFFFFF has no coded form: 0, nothing written.
uint64_t KOB_Put_length(uint64_t valeur, uint8_t* place);

// The group's first field (past the id and the coded content length).
const uint8_t* KOB_First_field(const uint8_t* groupe);
// The field's data (past its coded length).
const uint8_t* KOB_Field_data(const uint8_t* champ);
// The byte after the group.
const uint8_t* KOB_Next_struct(const uint8_t* groupe);
// The byte after the field.
const uint8_t* KOB_Next_field(const uint8_t* champ);

inline uint8_t* KOB_First_field(uint8_t* g) { return const_cast<uint8_t*>(KOB_First_field(static_cast<const uint8_t*>(g))); }
inline uint8_t* KOB_Field_data(uint8_t* c) { return const_cast<uint8_t*>(KOB_Field_data(static_cast<const uint8_t*>(c))); }
inline uint8_t* KOB_Next_struct(uint8_t* g) { return const_cast<uint8_t*>(KOB_Next_struct(static_cast<const uint8_t*>(g))); }
inline uint8_t* KOB_Next_field(uint8_t* c) { return const_cast<uint8_t*>(KOB_Next_field(static_cast<const uint8_t*>(c))); }

// 1 when occurrence o of group g exists, else 0.
int32_t KOB_Struct_exists(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise);
// Offset of occurrence o of group g; the used length when it is absent.
uint64_t KOB_Find_struct(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise);
// Offset of the o-th group whose id / diviseur equals g / diviseur (integer division); the used
// length when absent (and for a divisor of 0 or less).
uint64_t KOB_Find_struct_in_range(int32_t g, int32_t diviseur, int32_t o, const uint8_t* zone,
                                  uint64_t utilise);
// 1 with the data pointer and length of field n of occurrence o of group g; 0 (outputs
// untouched) when absent.
int32_t KOB_Find_field(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise,
                       const uint8_t** donnees, uint64_t* longueur);
// 1 with the field's value when it reads as a decimal number of at most 11 characters, 0 or
// more; a negative or unreadable field gives 0 in `nombre` and 0; an absent field gives 0 and
// leaves `nombre` untouched.
int32_t KOB_Get_field_int(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise,
                          int64_t* nombre);
// The used length: the offset at which a group is appended.
uint64_t KOB_End_of_zone(const uint8_t* zone, uint64_t utilise);
// zone + offset; null when the offset is beyond the length (an offset equal to it is allowed).
uint8_t* KOB_Zone_at(uint8_t* zone, uint64_t longueur, uint64_t offset);
// longueur - offset, or 0 when the offset is beyond the length.
uint64_t KOB_Zone_rest(uint64_t longueur, uint64_t offset);
// fin - debut, or 0 when debut is beyond fin.
uint64_t KOB_Zone_span(uint64_t longueur, uint64_t debut, uint64_t fin);

// Called with the group's id, the group and the bytes from it to the end of the used zone; a
// non-zero answer stops the walk.
using KOB_Fonction_struct = int64_t (*)(int32_t id, const uint8_t* groupe, uint64_t reste);
// Calls `fonction` for each group in order; returns its first non-zero answer, or the offset
// the walk reached (the used length for a whole zone, the malformed group's offset otherwise).
int64_t KOB_For_each_struct(const uint8_t* zone, uint64_t utilise, KOB_Fonction_struct fonction);

// ---------------------------------------------------------------------------------------------
// Editing: each returns the change of the used length.

// Writes at `place` a group `id` with k empty fields, as many as fit `room` with the group's
// head; gives the bytes written (k + 3 for k below 128, k + 4 from 128; 0 when even the head
// does not fit).
uint64_t KOB_Init_struct(int32_t id, int32_t k, uint8_t* place, uint64_t room);
// Inserts a group `id` of k empty fields (k at most 127) in front of occurrence o of group g,
// behind it, or at `offset` (the start of a group or the used length); at the end of the zone
// when the occurrence is absent. k + 3; 0 (zone unchanged) when it does not fit the capacity,
// k is out of range or the zone is malformed. A group that cannot be inserted whole for want of
// room (or k above 127) also shows the message box "Erreur interne" titled with the operation.
int64_t KOB_Insert_struct_before(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite,
                                 uint64_t utilise, int32_t id, int32_t k);
int64_t KOB_Insert_struct_after(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite,
                                uint64_t utilise, int32_t id, int32_t k);
int64_t KOB_Insert_struct_at(uint64_t offset, uint8_t* zone, uint64_t capacite, uint64_t utilise,
                             int32_t id, int32_t k);
// Removes occurrence o of group g: minus its size, or 0 when absent.
int64_t KOB_Delete_struct(int32_t g, int32_t o, uint8_t* zone, uint64_t utilise);
// Rewrites the group's coded content length, moving the `reste` bytes from the group to the
// end of the used zone when its size changes; gives that change (-4 to +4). This operation has
// no capacity: a growth writes that many bytes behind the used zone, which the caller must have
// room for. 0, nothing written, when the group's head does not lie inside `reste` or the length
// has no coded form.
int64_t KOB_Set_struct_length(uint64_t longueur, uint8_t* groupe, uint64_t reste);
// Replaces the data of field n of occurrence o of group g by (valeur, longueur) (valeur may be
// null with longueur 0). The change of the used length; 0 when absent, too large for the
// capacity or the zone is malformed (and when the value has the field's size).
inline int64_t KOB_Replace_field(int32_t g, int32_t o, int32_t n, uint8_t* zone,
                                 uint64_t capacite, uint64_t utilise, const void* valeur,
                                 uint64_t longueur);
// Inserts the value in front of the field's data (mode 1) or behind it (mode 0).
int64_t KOB_Extend_field(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                         uint64_t utilise, int32_t mode, const void* valeur, uint64_t longueur);
// Replaces the field by the number in decimal without leading zeros ("0", "-5", "1234").
int64_t KOB_Replace_field_int(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                              uint64_t utilise, int64_t nombre);

// ---------------------------------------------------------------------------------------------
// On the invoice zone: after act line b (act group 1610 occurrence a) was entered, carries the
// prior agreement (group 1840) of the act of line b - 1 over to line b when both acts have the
// same code (field 4, 7 characters) and the same field 8: appends a group 1840 (line number,
// agreement date, agreement code). 1 when carried over, else 0.
int32_t Acte_ReporterEntentePrealable(int32_t a, int32_t b);

// ---------------------------------------------------------------------------------------------
// The field edit a zone is filled with, inline: a group is filled field by field right after it
// was laid out, and each edit is a few bytes; calls with constant group and field numbers
// lose most of their tests.

namespace thelvane::zone_groupes {

// The general path of KOB_Replace_field (every case).
int64_t remplacer_champ(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                        uint64_t utilise, const void* valeur, uint64_t longueur);

// memmove of n bytes; the short moves of field edits (a group's last fields, a short value)
// done in registers: every byte is read before any is written.
inline void deplacer(uint8_t* vers, const uint8_t* depuis, uint64_t n) {
  struct Seize {
    uint8_t octets[16];
  };
  if (n > 32) {
    std::memmove(vers, depuis, n);
  } else if (n >= 16) {
    Seize a, b;
    std::memcpy(&a, depuis, 16);
    std::memcpy(&b, depuis + n - 16, 16);
    std::memcpy(vers, &a, 16);
    std::memcpy(vers + n - 16, &b, 16);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, depuis, 8);
    std::memcpy(&b, depuis + n - 8, 8);
    std::memcpy(vers, &a, 8);
    std::memcpy(vers + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, depuis, 4);
    std::memcpy(&b, depuis + n - 4, 4);
    std::memcpy(vers, &a, 4);
    std::memcpy(vers + n - 4, &b, 4);
  } else if (n > 0) {
    const uint8_t a = depuis[0], b = depuis[n / 2], c = depuis[n - 1];
    vers[0] = a;
    vers[n / 2] = b;
    vers[n - 1] = c;
  }
}

// Answer of the short path when the case is not its own.
inline constexpr int64_t kAutreCas = INT64_MIN;

// A field edit in the zone's first group when every length involved, the group's among them,
// stays under 128 (one byte each, before and after): the fields walked in a row, the tail
// moved and three bytes written. kAutreCas hands any other case to the general path, which
// gives the same answer for these.
inline int64_t remplacer_court(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                               uint64_t utilise, const void* valeur, uint64_t longueur) {
  if (o != 1 || n <= 0 || zone == nullptr || utilise < 3 || longueur >= 0x80 ||
      (zone[0] << 8 | zone[1]) != g)
    return kAutreCas;
  const uint64_t contenu = zone[2];
  if (contenu >= 0x80) return kAutreCas;
  const uint64_t fin = 3 + contenu;
  if (fin > utilise) return 0;  // the group runs past the used zone
  uint64_t p = 3;
  for (int32_t i = 1; i < n; ++i) {
    if (p >= fin) return 0;  // no such field
    const uint8_t l = zone[p];
    if (l >= 0x80) return kAutreCas;
    p += 1u + l;
  }
  if (p >= fin) return 0;  // no such field, or one running past its group
  const uint64_t ancienne = zone[p];
  if (ancienne >= 0x80) return kAutreCas;
  const uint64_t fin_champ = p + 1 + ancienne;
  if (fin_champ > fin) return 0;
  const int64_t m = static_cast<int64_t>(longueur) - static_cast<int64_t>(ancienne);
  if (static_cast<int64_t>(contenu) + m >= 0x80) return kAutreCas;
  // The result must fit the capacity.
  if (utilise > capacite || (m > 0 && static_cast<uint64_t>(m) > capacite - utilise)) return 0;
  if (m != 0) deplacer(zone + fin_champ + m, zone + fin_champ, utilise - fin_champ);
  zone[p] = static_cast<uint8_t>(longueur);
  deplacer(zone + p + 1, static_cast<const uint8_t*>(valeur), longueur);
  zone[2] = static_cast<uint8_t>(static_cast<int64_t>(contenu) + m);
  return m;
}

}  // namespace thelvane::zone_groupes

inline int64_t KOB_Replace_field(int32_t g, int32_t o, int32_t n, uint8_t* zone,
                                 uint64_t capacite, uint64_t utilise, const void* valeur,
                                 uint64_t longueur) {
  namespace zg = thelvane::zone_groupes;
  if (valeur == nullptr && longueur != 0) return 0;
  const int64_t court = zg::remplacer_court(g, o, n, zone, capacite, utilise, valeur, longueur);
  if (court != zg::kAutreCas) return court;
  return zg::remplacer_champ(g, o, n, zone, capacite, utilise, valeur, longueur);
}
