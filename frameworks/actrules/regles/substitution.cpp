/*
 * Builds the message in one pass from left to right: ordinary characters are copied, and
 * recognised conversions draw on the values. Two cursors walk the same array separately, one
 * stopping at texts and one at numbers, so the rule's order matters only within a kind. The loop
 * and the append helper both test the room left, so a long value is cut, not rejected.
 */
#include "substitution.h"

#include <cstdio>

namespace regles {

namespace {

constexpr std::size_t LONGUEUR_MAX = TAILLE_DETAIL - 1;
// At 20 decimals the longest double takes a sign, 309 digits, a point and 20 decimals: 331
// characters, within the 512-byte buffers below.
constexpr int DECIMALES_MAX = 20;

// The next value of `genre` from `curseur` on, or null; the cursor moves past it.
const ValeurMessage* suivante(const ValeurMessage* valeurs, std::size_t nombre, std::size_t& curseur,
                              ValeurMessage::Genre genre) {
  // Values of the other kind are passed over for good by this cursor: with {"AAFA001", 12.345,
  // "1"}, the second text request skips index 1 and returns index 2.
  while (curseur < nombre) {
    const ValeurMessage* v = &valeurs[curseur++];
    if (v->genre == genre) return v;
  }
  return nullptr;
}

bool chiffre(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string substituer(std::string_view format, std::initializer_list<ValeurMessage> valeurs) {
  return substituer(format, valeurs.begin(), valeurs.size());
}

std::string substituer(std::string_view format, const ValeurMessage* valeurs, std::size_t nombre) {
  std::string sortie;
  sortie.reserve(LONGUEUR_MAX);
  auto ajouter = [&](std::string_view morceau) {
    // With 200 bytes written, 7 remain, so a longer piece loses its end.
    if (sortie.size() < LONGUEUR_MAX) sortie.append(morceau.substr(0, LONGUEUR_MAX - sortie.size()));
  };
  std::size_t textes = 0, nombres = 0;
  std::size_t i = 0;
  while (i < format.size() && sortie.size() < LONGUEUR_MAX) {
    const char c = format[i];
    if (c != '%') {
      sortie.push_back(c);
      ++i;
      continue;
    }
    const std::string_view reste = format.substr(i + 1);
    if (!reste.empty() && reste[0] == '%') {
      sortie.push_back('%');
      i += 2;
    } else if (!reste.empty() && reste[0] == 's') {
      const ValeurMessage* v = suivante(valeurs, nombre, textes, ValeurMessage::Genre::TEXTE);
      if (v != nullptr && v->texte != nullptr) ajouter(v->texte);
      i += 2;
    } else if (!reste.empty() && reste[0] == 'f') {
      const ValeurMessage* v = suivante(valeurs, nombre, nombres, ValeurMessage::Genre::NOMBRE);
      char tampon[512];
      if (v != nullptr && std::snprintf(tampon, sizeof tampon, "%.6f", v->nombre) > 0) ajouter(tampon);
      i += 2;
    } else if (reste.size() >= 3 && reste[0] == '.' && chiffre(reste[1]) &&
               (reste[2] == 'f' || (chiffre(reste[2]) && reste.size() >= 4 && reste[3] == 'f'))) {
      const bool deux = reste[2] != 'f';
      const int decimales = deux ? (reste[1] - '0') * 10 + (reste[2] - '0') : reste[1] - '0';
      const std::size_t longueur = deux ? 5 : 4;  // "%.NNf" or "%.Nf"
      // Refused before a value is drawn, so the number stays available for the next conversion.
      if (decimales > DECIMALES_MAX) {
        ajouter(format.substr(i, longueur));
      } else {
        const ValeurMessage* v = suivante(valeurs, nombre, nombres, ValeurMessage::Genre::NOMBRE);
        char tampon[512];
        if (v != nullptr && std::snprintf(tampon, sizeof tampon, "%.*f", decimales, v->nombre) > 0) ajouter(tampon);
      }
      i += longueur;
    } else {
      // An unknown conversion, %n included, is text like any other.
      sortie.push_back('%');
      ++i;
    }
  }
  return sortie;
}

}  // namespace regles
