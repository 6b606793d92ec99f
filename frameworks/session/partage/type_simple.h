#pragma once
// The root of the act-coding values: every datum read from the reference file, received in a
// zone, compared by a rule or returned in a zone is one of these objects.
//
// TypeDonnee: prints itself (afficher), traces itself (dump, one detail line at the caller's
// module), tells whether it is set and whether the object is usable.
// TypeSimple: a value with a zone form; the zone writers take it and ask for its bytes.
#include <cstdint>
#include <cstdio>
#include <memory>

class TypeDonnee {
 public:
  virtual ~TypeDonnee();

  // The display form, without a line end.
  virtual void afficher(std::FILE* flux) const = 0;
  // One line of the internal trace at module `module`.
  virtual void dump(uint16_t module) const = 0;
  // True when the value is set.
  virtual bool estRenseigne() const = 0;
  // True when the object is usable; only texts and lists may answer otherwise.
  virtual bool ok() const { return true; }
};

class TypeSimple : public TypeDonnee {
 public:
  // A new array holding the value's zone form, unterminated, its number of bytes in
  // `longueur`; null when the value has no bytes or cannot be turned into bytes.
  virtual std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const = 0;
};
