#include "calendrier_regles.h"

#include "calendrier.h"

namespace {

constexpr int kDimanche = 0;
constexpr int kSamedi = 6;

// The day of the week of the first 8 characters read as AAAAMMJJ; -1 when one of them is not a
// digit (a shorter text stops at its terminator, which is not one).
int jour_de_la_semaine(const char* date) {
  if (date == nullptr) return -1;
  int valeur[8];
  for (int i = 0; i < 8; ++i) {
    if (date[i] < '0' || date[i] > '9') return -1;
    valeur[i] = date[i] - '0';
  }
  const int annee = valeur[0] * 1000 + valeur[1] * 100 + valeur[2] * 10 + valeur[3];
  const int mois = valeur[4] * 10 + valeur[5];
  const int jour = valeur[6] * 10 + valeur[7];
  return JourDeLaSemaine(annee, mois, jour);
}

}  // namespace

int32_t EstDimanche(const char* date) { return jour_de_la_semaine(date) == kDimanche ? 1 : 0; }

int32_t EstSamedi(const char* date) { return jour_de_la_semaine(date) == kSamedi ? 1 : 0; }
