#pragma once
// The zone controller: the only way a handler reads its caller's input zone. It walks the zone
// against the function's description (interface_descriptions.h), one group and one field at a
// time and only forward: it places each zone group on the description's child slots, counts the
// occurrences of each slot against its bounds, checks that a group carries exactly the fields its
// description lists, checks each field against its descriptor (Champ::controler) and turns it
// into a typed value (Champ::transformer), and checks at the end that nothing mandatory is
// missing and nothing is left over.
//
// Every failure is a status that points into the caller's zone:
//   0x9000 + f  field number f (counted over the whole zone from 1) fails its descriptor, or its
//               coded length runs past its group
//   0xA000 + g  group number g (counted from 1) is not expected at that place, or its header or
//               length runs past the zone's used length
//   0xA001 + g  data left after the walk was complete, g the last group read
//   0xA800 + g  group number g holds fewer or more fields than its description
//   0xB000 + i  group identifier i occurs beyond its maximum, or a mandatory one is missing
// The zone class only ever rests on groups and fields that lie whole inside the used length, so a
// malformed zone is reported where it goes wrong and nothing is read past it.
//
// Strict mode (every handler but the full control) refuses any group or field the description
// does not place; tolerant mode passes over unexpected groups and surplus fields.
#include <cstdint>
#include <memory>

#include "interface_descriptions.h"
#include "zone_vod.h"

class TypeSimple;

namespace vod {
inline constexpr uint16_t VOD_ERR_CHAMP = 0x9000;              // + field number
inline constexpr uint16_t VOD_ERR_GROUPE_INATTENDU = 0xA000;   // + group number
inline constexpr uint16_t VOD_ERR_GROUPES_EN_TROP = 0xA001;    // + last group read
inline constexpr uint16_t VOD_ERR_NOMBRE_CHAMPS = 0xA800;      // + group number
inline constexpr uint16_t VOD_ERR_OCCURRENCES = 0xB000;        // + group identifier
inline constexpr uint16_t VOD_ERR_VALEUR_INUTILISABLE = 0xDFFC;
}  // namespace vod

// The walk of one super-group: the rank of the child slot reached, the occurrences of that slot
// seen so far, and the walk of the nested super-group occurrence in progress.
class ControleurSuperGroupe {
 public:
  explicit ControleurSuperGroupe(const SuperGroupe& superGroupe);
  ControleurSuperGroupe(const ControleurSuperGroupe& autre);
  ControleurSuperGroupe& operator=(const ControleurSuperGroupe&) = delete;
  virtual ~ControleurSuperGroupe();

  // The slot of the zone group `identifiant`: 0 with the group, 0 with none (the walk of this
  // super-group is over), or 0xB000 + an identifier. Identifier 0 checks that every slot left
  // has its minimum.
  uint16_t rechercherGroupe(uint16_t identifiant, const Groupe*& groupe, bool strict);

 private:
  uint16_t entrer(const SuperGroupe& sg, uint16_t identifiant, const Groupe*& groupe);

  const SuperGroupe* superGroupe_;
  std::unique_ptr<ControleurSuperGroupe> fils_;
  uint16_t index_ = 0;
  uint16_t occurrences_ = 0;
};

class ControleurZone {
 public:
  ControleurZone(ZoneVOD& zone, const SuperGroupe& racine, bool strict);
  // Copies the walk; the zone is shared.
  ControleurZone(const ControleurZone& autre);
  ControleurZone& operator=(const ControleurZone&) = delete;
  virtual ~ControleurZone();

  void fixerStrict(bool strict) { strict_ = strict; }
  bool estStrict() const { return strict_; }
  ZoneVOD& zone() const { return *zone_; }

  // The identifier of the current group, entering the next zone group when none is current.
  uint16_t positionnerGroupeSuivant(uint16_t& identifiant);
  // The next field's bytes (a view into the zone), once they passed their descriptor.
  uint16_t extraireChamp(uint16_t& identifiantGroupe, uint16_t& rang, const uint8_t*& octets, uint64_t& longueur);
  // The next field as a new value of its descriptor's type (none for a field without
  // descriptor); the caller owns it, also when the status is 0xDFFC.
  uint16_t extraireChamp(uint16_t& identifiantGroupe, uint16_t& rang, std::unique_ptr<TypeSimple>& valeur);
  // 0 when the zone holds no data past the last field read; else 0xA001 + the group number.
  uint16_t verifierFinDonnees();

  // The two walk steps: enter the next zone group and place it; select the descriptor of the
  // field just read.
  uint16_t rechercherGroupe(const Groupe*& groupe);
  uint16_t rechercherChamp(const Champ*& champ);

 private:
  uint16_t lireChamp(uint16_t& identifiantGroupe, uint16_t& rang, const uint8_t*& octets, uint64_t& longueur,
                     const Champ*& champ);
  uint16_t verifierFinDescription();

  ZoneVOD* zone_;
  std::unique_ptr<ControleurSuperGroupe> racine_;
  bool strict_;
  const Groupe* groupeCourant_ = nullptr;
  uint16_t indexChamp_ = 0;
};
