/*
 * Sorts a terminal answer by its first byte into views of the caller's buffer, which must outlive
 * the result.
 */
#include "reponse_terminal.h"

namespace kob {

namespace {

constexpr std::size_t DEBUT_DERNIER = 6;
constexpr std::size_t DEBUT_SUIVANT = 1;
constexpr std::size_t LG_VALEUR = 4;

}  // namespace

ReponseTerminal lire_reponse_terminal(std::span<const uint8_t> reponse, bool dernier, uint16_t n) {
  ReponseTerminal r;
  if (reponse.empty()) return r;
  if (reponse[0] == 1) {
    if (reponse.size() < 2) return r;
    r.sorte = SorteReponse::erreur_terminal;
    r.code = reponse[1];
    return r;
  }
  const std::size_t debut = dernier ? DEBUT_DERNIER : DEBUT_SUIVANT;
  // With n = 16, a last chunk needs 6 + 16 = 22 bytes; bytes beyond that are ignored.
  if (reponse[0] != 0 || reponse.size() < debut + n) return r;
  r.sorte = SorteReponse::chiffres;
  r.chiffres = reponse.subspan(debut, n);
  // Bytes 1 to 4 are present even when n is 0, since the check above required 6.
  if (dernier) r.valeur = reponse.subspan(1, LG_VALEUR);
  return r;
}

}  // namespace kob
