#pragma once
// Test helpers of the tariff modules: request zones written from groups of texts, and answers
// decoded into one readable line per group ("1610:0001||...|3000"), written from the zone
// format itself and not from the frameworks' zone helpers.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace thelvane::tarif::essai {

// A coded length: one byte up to 126, then 0x81 .. 0x84 and the length big-endian.
inline std::string longueur(uint64_t n) {
  if (n < 127) return std::string(1, char(n));
  int octets = n < 256 ? 1 : n < 65536 ? 2 : n < 0x1000000 ? 3 : 4;
  std::string s(1, char(0x80 + octets));
  for (int i = octets - 1; i >= 0; --i) s += char((n >> (8 * i)) & 0xFF);
  return s;
}

class ZoneEssai {
 public:
  ZoneEssai& groupe(uint16_t numero, const std::vector<std::string>& champs) {
    std::string contenu;
    for (const auto& c : champs) contenu += longueur(c.size()) + c;
    octets_ += char(numero >> 8);
    octets_ += char(numero & 0xFF);
    octets_ += longueur(contenu.size()) + contenu;
    return *this;
  }
  const std::string& octets() const { return octets_; }

 private:
  std::string octets_;
};

inline uint64_t lire_longueur(const std::string& z, std::size_t& p) {
  if (p >= z.size()) throw std::runtime_error("zone coupée");
  const uint8_t b = uint8_t(z[p++]);
  if (b < 0x80) return b;
  const int n = b - 0x80;
  if (n < 1 || n > 4 || p + n > z.size()) throw std::runtime_error("longueur mal codée");
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | uint8_t(z[p++]);
  return v;
}

// One line per group: "<number>:<field 1>|<field 2>|...".
inline std::string decoder(const std::string& z) {
  std::string texte;
  std::size_t p = 0;
  while (p < z.size()) {
    if (p + 2 > z.size()) throw std::runtime_error("groupe coupé");
    const unsigned numero = (uint8_t(z[p]) << 8) | uint8_t(z[p + 1]);
    p += 2;
    const uint64_t n = lire_longueur(z, p);
    if (p + n > z.size()) throw std::runtime_error("groupe trop long");
    const std::size_t fin = p + n;
    texte += std::to_string(numero) + ":";
    bool premier = true;
    while (p < fin) {
      const uint64_t l = lire_longueur(z, p);
      if (p + l > fin) throw std::runtime_error("champ trop long");
      if (!premier) texte += '|';
      texte.append(z, p, l);
      premier = false;
      p += l;
    }
    texte += "\n";
  }
  return texte;
}

}  // namespace thelvane::tarif::essai
