#pragma once
// A ZData for the codec's tests, fuzz harness and bench: the zone's bytes cut into blocks of
// chosen sizes, each block its own heap allocation (so a read past a block is caught by the
// address sanitizer), with the flat view of the bytes and positions by absolute offset.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "zdata.h"

namespace kob::essai {

using Octets = std::vector<uint8_t>;

class ZoneEssai {
 public:
  // Zero-filled blocks of the sizes given.
  explicit ZoneEssai(const std::vector<uint64_t>& tailles) : tailles_(tailles) {
    for (uint64_t t : tailles_) {
      blocs_.push_back(std::make_unique<uint8_t[]>(t));  // value-initialised: zeros
      pointeurs_.push_back(blocs_.back().get());
    }
  }

  // Blocks of the sizes given holding `octets` from the zone's start (cut where the blocks end),
  // zeros behind.
  static ZoneEssai decoupee(const Octets& octets, const std::vector<uint64_t>& coupes) {
    ZoneEssai z(coupes);
    z.ecrire(0, octets);
    return z;
  }

  ZData zdata() {
    return ZData{static_cast<int16_t>(blocs_.size()), pointeurs_.data(), tailles_.data()};
  }

  uint64_t taille() const { return std::accumulate(tailles_.begin(), tailles_.end(), uint64_t{0}); }

  Octets octets() const {
    Octets o;
    for (std::size_t b = 0; b < blocs_.size(); ++b)
      o.insert(o.end(), blocs_[b].get(), blocs_[b].get() + tailles_[b]);
    return o;
  }

  void ecrire(uint64_t absolu, const Octets& octets) {
    for (uint8_t o : octets) {
      const PositionZData p = position(absolu++);
      if (p.usIndiceMatrice >= tailles_.size()) return;
      pointeurs_[p.usIndiceMatrice][p.szPosDansMatrice] = o;
    }
  }

  // The position of a byte by its offset from the zone's start; an offset at the end of a block
  // is offset 0 of the next block, the end of the zone is (0, block count).
  PositionZData position(uint64_t absolu) const {
    uint16_t b = 0;
    while (b < tailles_.size() && absolu >= tailles_[b]) absolu -= tailles_[b++];
    return PositionZData{absolu, b};
  }

  uint64_t absolu(const PositionZData& p) const {
    uint64_t a = p.szPosDansMatrice;
    for (uint16_t b = 0; b < p.usIndiceMatrice && b < tailles_.size(); ++b) a += tailles_[b];
    return a;
  }

 private:
  std::vector<uint64_t> tailles_;
  std::vector<std::unique_ptr<uint8_t[]>> blocs_;
  std::vector<uint8_t*> pointeurs_;
};

// Block sizes that cut `total` bytes at the offsets given (each strictly inside, increasing).
inline std::vector<uint64_t> coupes(uint64_t total, const std::vector<uint64_t>& offsets) {
  std::vector<uint64_t> t;
  uint64_t avant = 0;
  for (uint64_t o : offsets) {
    t.push_back(o - avant);
    avant = o;
  }
  t.push_back(total - avant);
  return t;
}

// The block cuts a harness reads from the front of its input: `n` bytes (fewer when the input
// ends), each a block of 1 to 256 bytes cut to what is left; the input moves past them and the
// last block takes the rest of it.
inline std::vector<uint64_t> coupes_du_harnais(std::size_t n, const uint8_t*& data,
                                               std::size_t& size) {
  std::vector<uint64_t> blocs;
  for (; n > 0 && size > 0; --n, ++data, --size) blocs.push_back(uint64_t{*data} + 1);
  uint64_t place = 0;
  for (uint64_t& b : blocs) {
    b = std::min<uint64_t>(b, size - std::min<uint64_t>(place, size));
    place += b;
  }
  if (place < size) blocs.push_back(size - place);
  return blocs;
}

// Blocks of `taille` bytes (the last one shorter) holding `total` bytes.
inline std::vector<uint64_t> blocs_de(uint64_t total, uint64_t taille) {
  std::vector<uint64_t> t(total / taille, taille);
  if (total % taille != 0 || t.empty()) t.push_back(total % taille);
  return t;
}

// The expected bytes, written here from the layout on their own (not through the codec's helper):
// a coded length as the codec writes it, then groups of fields.
inline Octets longueur_codee(uint64_t v) {
  if (v < 0x80) return {static_cast<uint8_t>(v)};
  Octets o;
  const int n = v < 0xFF ? 1 : v < 0xFFFF ? 2 : v < 0xFFFFFF ? 3 : 4;
  o.push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return o;
}

inline Octets champ(const Octets& donnees) {
  Octets o = longueur_codee(donnees.size());
  o.insert(o.end(), donnees.begin(), donnees.end());
  return o;
}

inline Octets groupe(uint16_t id, const std::vector<Octets>& champs) {
  Octets contenu;
  for (const Octets& c : champs) {
    const Octets f = champ(c);
    contenu.insert(contenu.end(), f.begin(), f.end());
  }
  Octets o{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  const Octets l = longueur_codee(contenu.size());
  o.insert(o.end(), l.begin(), l.end());
  o.insert(o.end(), contenu.begin(), contenu.end());
  return o;
}

inline Octets texte(const char* t) { return Octets(t, t + std::strlen(t)); }

inline Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kob::essai
