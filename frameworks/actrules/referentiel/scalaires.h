#pragma once
// The scalar values of the act-coding rules: booleans, integers and decimal values (coefficients
// and amounts) with their zone forms, display and trace forms, and the two tolerances on doubles
// (the operators use 0.00001 with strict bounds; doubleIsZero and doubleIsEgal, ten times wider,
// use 0.0001 with inclusive bounds). Values are plain copyable objects.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "type_simple.h"

extern "C" {
// -0.0001 <= x <= 0.0001.
bool doubleIsZero(double x);
// -0.0001 <= a - b <= 0.0001.
bool doubleIsEgal(double a, double b);
}

class Booleen : public TypeSimple {
 public:
  Booleen() = default;
  explicit Booleen(char c);  // true for 'O'
  // True when the first byte is 'O'; no byte gives false.
  Booleen(const unsigned char* octets, unsigned long longueur);

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override { return true; }
  // One byte, 'O' or 'N'.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;

  bool lireValeur() const { return valeur; }

 private:
  bool valeur = false;
};

class Nombre : public TypeSimple {
 public:
  Nombre() = default;
  explicit Nombre(long v) : valeur(v) {}
  // Decimal digits, most significant first; each byte counts as its code minus '0' (callers
  // check with estValide first); no byte gives 0.
  Nombre(const unsigned char* octets, unsigned long longueur);
  // 1 to 9 bytes, all digits.
  static bool estValide(const unsigned char* octets, unsigned long longueur);

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override { return valeur != 0; }
  // "%ld".
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;

  int64_t lireValeur() const { return valeur; }

 private:
  int64_t valeur = 0;
};

// A decimal value. The zone form is the value scaled to a number of implied decimals, as digits.
class Flottant : public TypeSimple {
 public:
  // Digits with `decimales` implied decimals (unchecked; no byte gives 0).
  Flottant(const unsigned char* octets, unsigned long longueur, unsigned long decimales);
  static bool estValide(const unsigned char* octets, unsigned long longueur);

  bool operator==(const Flottant& autre) const;  // |a - b| < 0.00001
  bool operator<(const Flottant& autre) const;   // a < b - 0.00001
  bool operator<=(const Flottant& autre) const;  // a <= b + 0.00001
  // Rounds in place to `decimales` (units when 0 or less); a half goes away from zero.
  void arrondir(int decimales);
  // Truncates in place toward zero to `decimales`.
  void tronquer(int decimales);
  bool isZero() const { return doubleIsZero(valeur); }
  bool isEgal(double autre) const { return doubleIsEgal(valeur, autre); }
  bool isEgal(const Flottant& autre) const { return doubleIsEgal(valeur, autre.valeur); }

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override;
  using TypeSimple::lireBytes;
  // The zone form with `decimales` implied decimals: floor(value * 10^d + 0.00001) (ceil(... -
  // 0.00001) below 0) printed "%.0f", '0' in front up to d + 1 bytes.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur, unsigned long decimales) const;

  double lireValeur() const { return valeur; }

 protected:
  explicit Flottant(double v) : valeur(v) {}
  double valeur = 0.0;
};

class Coefficient : public Flottant {
 public:
  Coefficient() : Flottant(0.0) {}
  explicit Coefficient(double v) : Flottant(v) {}
  Coefficient(const unsigned char* octets, unsigned long longueur, unsigned long decimales)
      : Flottant(octets, longueur, decimales) {}

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  // Three implied decimals.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;
};

class Montant : public Flottant {
 public:
  Montant() : Flottant(0.0) {}
  explicit Montant(double v) : Flottant(v) {}
  // Digits with two implied decimals.
  Montant(const unsigned char* octets, unsigned long longueur) : Flottant(octets, longueur, 2) {}

  // True when the zone form is longer than 7 bytes (from 100000.00).
  bool isOverFlow() const;

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  // Two implied decimals.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;
};

// Base of compound values (the rules engine's error record).
class TypeComplexe : public TypeDonnee {
 public:
  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override { return true; }
};

namespace vod {
// A new array holding the `n` bytes of `texte`.
std::unique_ptr<uint8_t[]> copieOctets(const char* texte, std::size_t n);
}  // namespace vod
