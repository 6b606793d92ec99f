/*
 * Turns a decimal text into a floating-point number digit by digit, with one template behind both
 * precisions. The text is trimmed in place, its sign taken off, then cut into integer digits,
 * decimal digits and exponent before any arithmetic is done. The exponent goes through the integer
 * conversion, whose failures come back shifted so that they stay apart from the mantissa's own
 * codes.
 */
#include "conversion_decimale.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "chaines.h"
#include "dates_nombres.h"

namespace {

// The exponent's integer-conversion status s is reported as s + 4.
constexpr int kDecalageExposant = 4;

// An empty part passes, which is what lets ".5", "5." and even "." convert.
bool que_des_chiffres(std::string_view texte) {
  for (char c : texte)
    if (c < '0' || c > '9') return false;
  return true;
}

template <typename Reel>
int convertir(char* texte, Reel* resultat) {
  *resultat = 0;
  Chaine_SupprimerBlancsFin(texte);
  Chaine_SupprimerBlancsDebut(texte);
  // Taken after both trims, because the view fixes its start and length here.
  std::string_view reste(texte);
  if (reste.empty()) return CONVERSION_VIDE;

  bool negatif = false;
  if (reste.front() == '+' || reste.front() == '-') {
    negatif = reste.front() == '-';
    reste.remove_prefix(1);
    if (reste.empty()) return CONVERSION_SIGNE_SEUL;
  }

  auto exposant = reste.find('e');
  if (exposant == std::string_view::npos) exposant = reste.find('E');
  auto marque = reste.find('.');
  if (marque == std::string_view::npos) marque = reste.find(',');
  if (marque != std::string_view::npos && exposant != std::string_view::npos && marque > exposant)
    marque = std::string_view::npos;  // a mark after the exponent's is not the decimal mark

  // For "2,5E-1" the decimal mark is at 1 and the exponent mark at 3, so the parts are "2", "5"
  // and "-1".
  auto fin_mantisse = exposant == std::string_view::npos ? reste.size() : exposant;
  auto fin_entiere = marque == std::string_view::npos ? fin_mantisse : marque;
  std::string_view entiere = reste.substr(0, fin_entiere);
  std::string_view decimales =
      marque == std::string_view::npos ? std::string_view() : reste.substr(marque + 1, fin_mantisse - marque - 1);
  if (!que_des_chiffres(entiere)) return CONVERSION_CARACTERE;
  if (!que_des_chiffres(decimales)) return CONVERSION_DECIMALES;

  Reel valeur = 0;
  Reel poids = 1;
  // Goes from the units upwards: "12" adds 2 * 1, then 1 * 10.
  for (auto i = entiere.size(); i > 0; --i) {
    valeur += static_cast<Reel>(entiere[i - 1] - '0') * poids;
    poids *= 10;
  }
  poids = 1;
  for (char c : decimales) {
    poids /= 10;
    valeur += static_cast<Reel>(c - '0') * poids;
  }

  // An exponent mark with nothing after it is accepted and scales nothing: "12e" gives 12.
  if (exposant != std::string_view::npos && exposant + 1 < reste.size()) {
    std::string texte_exposant(reste.substr(exposant + 1));
    int64_t puissance = 0;
    int statut = ChaineZVersEntier(texte_exposant.data(), &puissance);
    if (statut != CONVERSION_OK) return statut + kDecalageExposant;
    // Once the value is 0 or infinite, further steps change nothing.
    for (; puissance > 0 && valeur != 0 && std::isfinite(valeur); --puissance) valeur *= 10;
    for (; puissance < 0 && valeur != 0; ++puissance) valeur /= 10;
  }

  *resultat = negatif ? -valeur : valeur;
  return CONVERSION_OK;
}

}  // namespace

int ChaineZVersReel(char* texte, double* resultat) { return convertir(texte, resultat); }

int ChaineZVersFlottant(char* texte, float* resultat) { return convertir(texte, resultat); }
