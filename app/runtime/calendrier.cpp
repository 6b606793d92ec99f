#include "calendrier.h"

int EstBissextile(int annee) {
  return (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0 ? 1 : 0;
}

int JoursDansMois(int annee, int mois) {
  static constexpr int kJours[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mois < 1 || mois > 12) return 0;
  return mois == 2 && EstBissextile(annee) ? 29 : kJours[mois - 1];
}

int JourDeLaSemaine(int annee, int mois, int jour) {
  // January and February count as the 13th and 14th months of the year before: the month term
  // ((156 for them) + 13 x month - 27) / 5 then gives each month's offset in a year starting in
  // March, where the leap day falls last. y/4 and Y/400 add the leap days, -2 x century and the
  // constant 77 bring the sum to Sunday = 0; integer divisions truncate.
  const bool debut_annee = mois == 1 || mois == 2;
  const int an = debut_annee ? annee - 1 : annee;
  const int y = an % 100;
  const int c = an / 100;
  const int somme =
      jour + y + y / 4 + an / 400 + ((debut_annee ? 156 : 0) + 13 * mois - 27) / 5 - 2 * c + 77;
  return ((somme % 7) + 7) % 7;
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
