/*
 * Builds one bounded message from a format and its values, one piece at a time. The main loop
 * finds the next conversion, cuts the piece that ends after it and passes that piece with one
 * value to a helper, which returns the formatted text or nothing. The read position moves only
 * past a piece that succeeded, so on a refusal the untouched remainder is appended raw and the
 * message is marked incomplete.
 */
#include "format_trace.h"

#include <cstdio>
#include <optional>

namespace ms {

namespace {

constexpr std::string_view kFinConversion = " (),.";
constexpr std::string_view kDrapeaux = "-+ #0";
constexpr std::string_view kConversionsEntieres = "diuoxX";
constexpr std::string_view kConversionsReelles = "fFeEgG";
constexpr std::size_t kChiffresMax = 3;  // width and precision: results hold 200 characters

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// Literal text of a piece: "%%" is one '%'; a lone '%' is refused.
std::optional<std::string> litteral(std::string_view texte) {
  std::string resultat;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] == '%') {
      if (i + 1 >= texte.size() || texte[i + 1] != '%') return std::nullopt;
      ++i;
    }
    resultat += texte[i];
  }
  return resultat;
}

std::string tronquer(std::string texte) {
  if (texte.size() > TAILLE_MESSAGE_TRACE) texte.resize(TAILLE_MESSAGE_TRACE);
  return texte;
}

// Formats a piece whose conversion starts at `debut` with one value; empty when the
// conversion is not one of those accepted for the value's type.
std::optional<std::string> formater_piece(std::string_view piece, std::size_t debut,
                                          const ValeurTrace& valeur) {
  const auto avant = litteral(piece.substr(0, debut));
  if (!avant) return std::nullopt;
  std::size_t i = debut + 1;
  // The specifier is rebuilt from accepted characters only, so nothing unchecked from the piece
  // reaches snprintf.
  std::string spec = "%";
  while (i < piece.size() && kDrapeaux.find(piece[i]) != std::string_view::npos) spec += piece[i++];
  std::size_t chiffres = 0;
  while (i < piece.size() && est_chiffre(piece[i])) spec += piece[i++], ++chiffres;
  if (chiffres > kChiffresMax) return std::nullopt;
  if (i < piece.size() && piece[i] == '.') {
    spec += piece[i++];
    chiffres = 0;
    while (i < piece.size() && est_chiffre(piece[i])) spec += piece[i++], ++chiffres;
    if (chiffres > kChiffresMax) return std::nullopt;
  }
  bool longueur = false;
  // The length is read but not copied: integers get "ll" below whatever was written, and a length
  // before a real or text conversion is refused.
  if (i < piece.size() && piece[i] == 'l') {
    longueur = true;
    ++i;
    if (i < piece.size() && piece[i] == 'l') ++i;
  }
  if (i >= piece.size()) return std::nullopt;
  const char conversion = piece[i++];
  // A second conversion in the same piece is refused here: "%d%s" leaves "%s", whose '%' stands
  // alone.
  const auto apres = litteral(piece.substr(i));
  if (!apres) return std::nullopt;

  char tampon[TAILLE_MESSAGE_TRACE + 1];
  if (kConversionsEntieres.find(conversion) != std::string_view::npos) {
    if (valeur.genre != ValeurTrace::Genre::entier) return std::nullopt;
    // The value is a long long, so "%d" must become "%lld" for the argument to match.
    spec += "ll";
    spec += conversion;
    std::snprintf(tampon, sizeof tampon, spec.c_str(), valeur.entier);
  } else if (kConversionsReelles.find(conversion) != std::string_view::npos && !longueur) {
    if (valeur.genre == ValeurTrace::Genre::entier) {
      spec += conversion;
      std::snprintf(tampon, sizeof tampon, spec.c_str(), static_cast<double>(valeur.entier));
    } else if (valeur.genre == ValeurTrace::Genre::reel) {
      spec += conversion;
      std::snprintf(tampon, sizeof tampon, spec.c_str(), valeur.reel);
    } else {
      return std::nullopt;
    }
  } else if (conversion == 's' && !longueur) {
    if (valeur.genre != ValeurTrace::Genre::texte) return std::nullopt;
    spec += conversion;
    std::snprintf(tampon, sizeof tampon, spec.c_str(), valeur.texte.c_str());
  } else {
    return std::nullopt;
  }
  return tronquer(*avant + tampon + *apres);
}

// Offset of the next conversion from `depuis`, or npos.
std::size_t prochaine_conversion(std::string_view format, std::size_t depuis) {
  for (std::size_t k = depuis; k < format.size(); ++k) {
    if (format[k] != '%') continue;
    if (k + 1 < format.size() && format[k + 1] == '%') {
      // Skipping both characters keeps pairs aligned: in "%%%d" the conversion is found at offset
      // 2.
      ++k;
      continue;
    }
    return k;
  }
  return std::string_view::npos;
}

std::string texte_type_inconnu(int type) {
  char tampon[TAILLE_MESSAGE_TRACE + 1];
  std::snprintf(tampon, sizeof tampon,
                ">>>> type inconnu (%d) (0 undefined, 1 object, 2 function, 3 string, 4 number, "
                "5 boolean) dans les traces",
                type);
  return tampon;
}

}  // namespace

MessageTrace formater_trace(std::string_view format, std::span<const ValeurTrace> valeurs) {
  format = format.substr(0, format.find('\0'));
  MessageTrace m;
  std::size_t pos = 0;
  std::size_t suivante = 0;
  // Stops the formatting: the rest of the format from `pos` is added as it stands.
  auto arreter = [&] {
    // Since `pos` still marks the start of the refused piece, its leading text and any "%%" stay
    // unconverted.
    m.texte = tronquer(m.texte + std::string(format.substr(pos)));
    m.complet = false;
    return m;
  };
  while (true) {
    const std::size_t k = prochaine_conversion(format, pos);
    if (k == std::string_view::npos) break;
    if (suivante >= valeurs.size()) return arreter();
    // The search skips the character right after '%', so "%.2f" stays whole while "%5.2f" is cut
    // to "%5" and refused. The minimum covers a '%' that ends the format.
    std::size_t fin = std::min(k + 2, format.size());
    while (fin < format.size() && kFinConversion.find(format[fin]) == std::string_view::npos) ++fin;
    const std::string_view piece = format.substr(pos, fin - pos);
    const ValeurTrace& valeur = valeurs[suivante++];
    if (valeur.genre == ValeurTrace::Genre::autre) {
      const std::string inconnu = texte_type_inconnu(valeur.type);
      if (m.texte.size() + inconnu.size() <= TAILLE_MESSAGE_TRACE) m.texte += inconnu;
      // Called for its effect on `m`; the cut that follows then drops the last '%' and what comes
      // after, so "n=%d fin" leaves "n=" behind the unknown-type text.
      arreter();
      if (const auto dernier = m.texte.rfind('%'); dernier != std::string::npos)
        m.texte.resize(dernier);
      return m;
    }
    if (piece.size() > TAILLE_MESSAGE_TRACE) return arreter();
    const auto resultat = formater_piece(piece, k - pos, valeur);
    // A result that does not fit is dropped whole: after 150 characters, a piece giving 101 is
    // kept as raw format instead.
    if (!resultat || m.texte.size() + resultat->size() > TAILLE_MESSAGE_TRACE) return arreter();
    m.texte += *resultat;
    pos = fin;
  }
  // This tail skips the literal conversion, so "%%" stays doubled here, whereas in "taux %d%%" it
  // belongs to the piece and becomes one '%'.
  m.texte = tronquer(m.texte + std::string(format.substr(pos)));
  // Complete means that no conversion was refused; the tail may still have been cut at 200
  // characters.
  m.complet = true;
  return m;
}

}  // namespace ms
