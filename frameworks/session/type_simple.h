#pragma once
// TypeSimple: a simple value of the act-coding data model, as the zone writers take it. The
// value gives its bytes as a zone field would hold them.
#include <cstdint>
#include <memory>

class TypeSimple {
 public:
  virtual ~TypeSimple();

  // A new array (released by the caller as an array) holding the value's bytes, their number
  // in `longueur`; null when the value cannot be turned into bytes.
  virtual std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const = 0;
};
