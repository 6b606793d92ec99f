#include "calendrier.h"

int EstBissextile(int annee) {
  return (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0 ? 1 : 0;
}

int JoursDansMois(int annee, int mois) {
  static constexpr int kJours[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mois < 1 || mois > 12) return 0;
  return mois == 2 && EstBissextile(annee) ? 29 : kJours[mois - 1];
}

char CleLuhn_Calculer(const char* chiffres, uint64_t longueur) {
  // From the right: the last digit is doubled, then every second one (a doubled digit above 9
  // counts its digit sum, i.e. minus 9). The key brings the sum to a multiple of 10.
  int somme = 0;
  bool doubler = true;
  for (uint64_t i = longueur; i > 0; --i) {
    int chiffre = chiffres[i - 1] - '0';
    if (doubler) {
      chiffre *= 2;
      if (chiffre > 9) chiffre -= 9;
    }
    somme += chiffre;
    doubler = !doubler;
  }
  int reste = ((somme % 10) + 10) % 10;
  return static_cast<char>('0' + (10 - reste) % 10);
}
