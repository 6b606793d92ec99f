#pragma once
// Formatting of the script call Trace.TraceEcrire(category, module, level, format, values...).
//
// The format is cut into pieces: a piece runs from the end of the previous one through the
// next conversion, which begins at a '%' not followed by another '%' and ends before the
// first NUL, blank, '(', ')', ',' or '.' found from the second character after the '%' on.
// Each piece is formatted with the next value: a boolean as the integer 0 or 1, a number
// holding an integer as that integer, another number as a double, a string as its text.
// Pieces, their results and the message hold at most 200 characters.
//
// The format comes from the script, so a piece is never handed to printf as it stands: it
// must hold exactly one conversion among d i u o x X (an integer), f F e E g G (a number;
// an integer is converted), s (a text), with the flags "-+ #0", decimal width and precision
// and the length l or ll for integers; '*', %n, %p and anything else stop the formatting as
// a value of the wrong type does.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ms {

inline constexpr std::size_t TAILLE_MESSAGE_TRACE = 200;

struct ValeurTrace {
  enum class Genre { entier, reel, texte, autre };
  Genre genre = Genre::autre;
  long long entier = 0;
  double reel = 0;
  std::string texte;
  int type = 0;  // the engine's type code of a value of another type

  static ValeurTrace de_entier(long long v) { return {Genre::entier, v, 0, {}, 4}; }
  static ValeurTrace de_reel(double v) { return {Genre::reel, 0, v, {}, 4}; }
  static ValeurTrace de_texte(std::string v) { return {Genre::texte, 0, 0, std::move(v), 3}; }
  static ValeurTrace autre_type(int type) { return {Genre::autre, 0, 0, {}, type}; }
};

struct MessageTrace {
  std::string texte;
  bool complet = false;  // every conversion made
};

MessageTrace formater_trace(std::string_view format, std::span<const ValeurTrace> valeurs);

}  // namespace ms
