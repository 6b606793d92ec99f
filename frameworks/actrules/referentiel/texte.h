#pragma once
// Texts and codes of the act-coding data. A text owns a zero-terminated string of single-byte
// characters (ISO 8859-1 letters as the reference file and the zones carry them); every empty
// text points to one shared empty string that is never written to nor released. A code is a text
// that names something (act, activity, phase, modifier ...): digits and capitals, no spaces.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "type_simple.h"

template <typename T>
class TypeListe;

class Texte : public TypeSimple {
 public:
  Texte();
  Texte(const Texte& autre);
  explicit Texte(const char* texte);  // null gives the empty text
  // Exactly `longueur` bytes and a terminator; no byte gives the empty text.
  Texte(const unsigned char* octets, unsigned long longueur);
  ~Texte() override;
  Texte& operator=(const Texte& autre);

  // Replaces the contents (a string at least as long is reused); null empties the text.
  Texte& copier(const char* texte);
  // Releases the string and becomes empty.
  void liberer();
  Texte operator+(const Texte& autre) const;
  Texte& operator+=(const Texte& autre);
  // The character at `position` from 0, unchecked.
  char& operator[](unsigned short position) { return valeur[position]; }
  const char& operator[](unsigned short position) const { return valeur[position]; }

  // Empties `liste` (its storage stays) and appends every maximal run of '0'-'9' and 'A'-'Z';
  // every other byte separates runs. 0, or the first non-zero status of an append.
  uint16_t decouperListeTextes(TypeListe<Texte>& liste) const;
  // Keyword form (true): letters folded to capitals without accents, other bytes dropped (a text
  // that would lose every byte stays as it is). Display form (false): the same folding in place,
  // other bytes become spaces.
  void transformerFormeCanonique(bool motCle);

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  // At least one character other than a space and a tab.
  bool estRenseigne() const override;
  bool ok() const override { return valeur != nullptr; }
  // The characters up to the terminator.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;

  const char* lireValeur() const { return valeur; }

  // Byte maps of the two forms, indexed by the byte taken as unsigned.
  static const std::array<unsigned char, 256> tableauConvertionMotCleCanonique;
  static const std::array<unsigned char, 256> tableauConvertionCanonique;

 protected:
  // Takes a string allocated with array new.
  void adopter(char* chaine);
  char* valeur;
};

class Code : public Texte {
 public:
  Code() = default;
  Code(const Code& autre) = default;
  explicit Code(const Texte& texte) : Texte(texte) {}
  explicit Code(const char* texte) : Texte(texte) {}
  explicit Code(char c);
  // Trailing spaces dropped; none left (or no byte) gives the empty code.
  Code(const char* caracteres, unsigned long longueur);
  // Zone bytes, copied as they are.
  Code(const unsigned char* octets, unsigned long longueur) : Texte(octets, longueur) {}
  Code& operator=(const Code& autre);
  Code& operator=(unsigned char c);  // a one-character code

  // Every byte a digit or a capital A to Z (no byte passes; a space does not).
  static bool estValide(const unsigned char* octets, unsigned long longueur);
  // `nombre` characters from `position` counted from 1 (fewer at the end); the empty code for
  // a start beyond the last character.
  Code extrairePartie(unsigned long position, unsigned long nombre) const;

  void dump(uint16_t module) const override;
};
