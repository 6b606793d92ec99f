#pragma once
// Test support of the zone controller and the handlers: input zones written from the layout
// (identifier on 2 bytes, a one-byte length below 0x80, fields each a one-byte length and its
// bytes) and small descriptions built in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interface_descriptions.h"

namespace vod::test {

struct GroupeZone {
  uint16_t identifiant;
  std::vector<std::string> champs;
};

inline std::vector<uint8_t> zone(const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z;
  for (const GroupeZone& g : groupes) {
    std::vector<uint8_t> contenu;
    for (const std::string& c : g.champs) {
      contenu.push_back(static_cast<uint8_t>(c.size()));
      contenu.insert(contenu.end(), c.begin(), c.end());
    }
    z.push_back(static_cast<uint8_t>(g.identifiant >> 8));
    z.push_back(static_cast<uint8_t>(g.identifiant & 0xFF));
    z.push_back(static_cast<uint8_t>(contenu.size()));
    z.insert(z.end(), contenu.begin(), contenu.end());
  }
  return z;
}

// One field descriptor: format, type, lengths, allowed values.
struct DescripteurChamp {
  Champ::Format format;
  Champ::Type type;
  uint16_t minimum, maximum;
  std::vector<std::string> valeurs = {};
};

inline std::unique_ptr<Groupe> groupe(uint16_t identifiant, const std::vector<DescripteurChamp>& champs) {
  auto g = std::make_unique<Groupe>(identifiant, static_cast<uint16_t>(champs.size()));
  for (const DescripteurChamp& c : champs) {
    ListeCodes valeurs;
    for (const std::string& v : c.valeurs) valeurs.ajouterElement(Code(v.c_str()));
    g->ajouterChamp(c.format, c.type, c.minimum, c.maximum, valeurs);
  }
  return g;
}

inline const DescripteurChamp CODE_ACTE{Champ::ALPHANUMERIQUE, Champ::CODE, 1, 13};
inline const DescripteurChamp CODE_UN{Champ::ALPHANUMERIQUE, Champ::CODE, 0, 1};
inline const DescripteurChamp NOMBRE_CINQ{Champ::NUMERIQUE, Champ::NOMBRE, 1, 5};

}  // namespace vod::test
