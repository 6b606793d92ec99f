#pragma once
// Test support of the bridge: a groups data zone written byte by byte from its groups and
// fields (each field and each group's content below 128 bytes: one-byte coded lengths).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace thelvane::test {

using GroupeEssai = std::pair<uint16_t, std::vector<std::string>>;

inline std::vector<uint8_t> zone_essai(std::initializer_list<GroupeEssai> groupes) {
  std::vector<uint8_t> z;
  for (const auto& [id, champs] : groupes) {
    std::vector<uint8_t> contenu;
    for (const std::string& c : champs) {
      contenu.push_back(static_cast<uint8_t>(c.size()));
      contenu.insert(contenu.end(), c.begin(), c.end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    z.push_back(static_cast<uint8_t>(contenu.size()));
    z.insert(z.end(), contenu.begin(), contenu.end());
  }
  return z;
}

}  // namespace thelvane::test
