#pragma once
// The walk of one group's fields against its description lines, shared by the input check, the
// filter (TCHPZIN: group, descriptor, minimum, maximum) and the output tops (TCHPZOUT: group,
// descriptor). Lines of a group are consecutive, in field order; a line whose descriptor lacks
// 0x80 is a member of a repeated block.
//
// Layout of a group with a repeated block, the same in requests and in answers:
//
//   ... | count v | v repetitions of the m members, member after member | fields after the block
//
// An empty count or a count of 0 stands for v = 0: no field at all for the block, and the field
// after the count belongs to the first simple line after the block. Field numbers and the room
// the block takes (v x m) are counted in 64 bits, so a block that would run past the group's
// fields is refused (0xA800 + group position) and never read again from an earlier field.
#include <cstdint>

#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

inline constexpr uint8_t DESC_SIMPLE = 0x80;
inline constexpr uint8_t DESC_NON_TRANSMIS = 0x08;
inline constexpr uint8_t DESC_OBLIGATOIRE = 0x04;
// Members of one repeated block that the walks can hold.
inline constexpr std::size_t MEMBRES_MAX = 50;

struct LigneDescription {
  uint16_t groupe = 0;
  uint8_t descripteur = 0;
  uint16_t minimum = 0;
  uint16_t maximum = 0;
};

// Receives every field the walk reaches (value in the scratch buffer); a non-zero status ends
// the walk (the tops record it and go on with the next repetition of a block).
class VisiteurChamps {
 public:
  virtual ~VisiteurChamps() = default;
  virtual uint16_t champ(uint8_t numero, const LigneDescription& ligne, const uint8_t* valeur,
                         uint64_t longueur, uint64_t position) = 0;
};

struct Marche {
  TableOuverte* table;
  ContexteZone* zone;  // on the group walked
  uint16_t groupe;
  uint8_t nombre_champs;
  uint64_t position_groupe;  // p
  uint64_t* position_champ;  // c, running
  bool bornes;               // read the minimum and maximum columns
  bool tops;                 // errors inside a repetition are recorded, the walk goes on
  uint8_t** tampon;
  uint64_t* capacite;
  const char* operation;     // for the trace texts
  const char* zone_nom;      // "ZIN" or "ZOUT"
};

// First line (1-based) of group g in a description table.
bool rechercher_groupe(TableOuverte* table, uint16_t groupe, uint64_t* ligne);
// Reads line n: group and descriptor, and minimum and maximum when asked.
bool lire_description(TableOuverte* table, uint64_t ligne, bool bornes, LigneDescription* sortie);
// A decimal text read in 64 bits, saturating; empty reads as 0; false for a byte not a digit.
bool lire_nombre(const uint8_t* texte, uint64_t longueur, uint64_t* valeur);

// Walks the fields of the group from its first description line, then checks that no
// description line of the group is left without its field.
uint16_t parcourir_groupe(const Marche& m, uint64_t premiere_ligne, VisiteurChamps& visiteur);

}  // namespace thelvane::tarif
