#pragma once
// The detail message of a rule error: the rule's message format, read from the referential
// (data that only a checksum protects), filled with the values the rule passes. The format is
// never handed to printf: each conversion is looked at here and takes a value of its own kind.
//
//   %s        the next text value (texts are consumed in order, apart from the numbers)
//   %f, %.Nf  the next number (numbers consumed in order), six decimals or N (N of 1 or 2 digits,
//             at most 20)
//   %%        one '%'
//   anything else after '%' (%n, %d, %x, widths, flags, a '%' at the end) is copied as written
//
// A conversion with no value left of its kind, or a null text, writes nothing. The result holds
// at most TAILLE_DETAIL - 1 bytes: what goes beyond is cut.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "texte.h"

namespace regles {

// The room of a detail message, terminator included.
inline constexpr std::size_t TAILLE_DETAIL = 208;

// One value of a message: a text (a code, a date's text) or a number (an amount, a rate).
struct ValeurMessage {
  enum class Genre { TEXTE, NOMBRE };
  ValeurMessage(const char* t) : genre(Genre::TEXTE), texte(t) {}  // NOLINT: values read as written
  ValeurMessage(const Texte& t) : genre(Genre::TEXTE), texte(t.lireValeur()) {}  // NOLINT
  ValeurMessage(double n) : genre(Genre::NOMBRE), nombre(n) {}  // NOLINT
  Genre genre;
  const char* texte = nullptr;
  double nombre = 0.0;
};

std::string substituer(std::string_view format, std::initializer_list<ValeurMessage> valeurs);
std::string substituer(std::string_view format, const ValeurMessage* valeurs, std::size_t nombre);

}  // namespace regles
