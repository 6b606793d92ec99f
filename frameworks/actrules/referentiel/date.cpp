/*
 * Turns zone bytes into dates, computes ages and earlier dates from them, and writes dates and
 * periods back as text or bytes. Input passes through extraireDate(), which checks the form only;
 * estValide() is the separate step that checks month and day, so a caller must ask for it.
 * Subtracting two dates gives a Periode, whose years and days are then compared or added without a
 * calendar. The text form of a date lives in one buffer shared by all dates, so it must be used or
 * copied before the next call.
 */
#include "date.h"

#include <cstring>

#include "scalaires.h"
#include "trace.h"

namespace {

constexpr unsigned short JOURS_ANNEE = 365;

// The text of the last Date::lireValeur() call.
struct EtatDate {
  char chaine[16] = {};
};
EtatDate etat;

// Counts from 1: 1 March is 1 + 31 + 28 = 60 in 2023 and 61 in 2024.
int jourDeLAnnee(unsigned char jour, unsigned char mois, unsigned short annee) {
  int n = jour;
  for (unsigned char m = 1; m < mois && m <= 12; ++m) n += Date::nombreJoursParMois(m, annee);
  return n;
}

int joursDeLAnnee(unsigned short annee) { return Date::estAnneeBissextile(annee) ? 366 : 365; }

bool chiffres(const unsigned char* o, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i)
    if (o[i] < '0' || o[i] > '9') return false;
  return true;
}

// The bytes must already have passed chiffres(). Four digits give at most 9999 and two at most 99,
// so the callers' narrowing casts lose nothing.
unsigned valeurChiffres(const unsigned char* o, unsigned long n) {
  unsigned v = 0;
  for (unsigned long i = 0; i < n; ++i) v = v * 10 + (o[i] - '0');
  return v;
}

}  // namespace

// ---- Periode ----

bool Periode::operator<(const Periode& autre) const {
  // Days count only when the years are equal, and are not converted: 0 years 400 days is below 1
  // year 0 days.
  return annees != autre.annees ? annees < autre.annees : jours < autre.jours;
}

bool Periode::operator<=(const Periode& autre) const { return !(autre < *this); }

Periode Periode::operator+(const Periode& autre) const {
  unsigned a = annees + autre.annees;
  unsigned j = jours + autre.jours;
  // 1 year 200 days plus 2 years 200 days gives 400 days, hence 4 years 35 days. Exactly 365 days
  // is left as days.
  if (j > JOURS_ANNEE) {
    ++a;
    j -= JOURS_ANNEE;
  }
  return Periode(static_cast<unsigned short>(a), static_cast<unsigned short>(j));
}

void Periode::lireValeur(unsigned short& a, unsigned short& j) const {
  a = annees;
  j = jours;
}

void Periode::afficher(std::FILE* flux) const {
  if (annees == 0)
    std::fprintf(flux, "%dJ", jours);
  else if (jours == 0)
    std::fprintf(flux, "%dA", annees);
  else
    std::fprintf(flux, "%dA %dJ", annees, jours);
}

void Periode::dump(uint16_t module) const {
  if (annees == 0)
    Trace::ecrire(module, "  p\xE9riode = %dJ", jours);
  else if (jours == 0)
    Trace::ecrire(module, "  p\xE9riode = %dA", annees);
  else
    Trace::ecrire(module, "  p\xE9riode = %dA %dJ", annees, jours);
}

std::unique_ptr<uint8_t[]> Periode::lireBytes(uint64_t& longueur) const {
  char texte[16];
  // Both parts are written even when zero, giving "0A0J" for an empty period. The longest text,
  // "65535A65535J", fits the buffer.
  const int n = std::snprintf(texte, sizeof texte, "%huA%huJ", annees, jours);
  longueur = static_cast<uint64_t>(n);
  return vod::copieOctets(texte, longueur);
}

// ---- Date ----

Date::Date(const char* texte)
    : Date(reinterpret_cast<const unsigned char*>(texte), texte ? std::strlen(texte) : 0) {}

Date::Date(const unsigned char* octets, unsigned long longueur) {
  extraireDate(octets, longueur, annee, mois, jour);
}

bool Date::extraireDate(const unsigned char* octets, unsigned long longueur,
                        unsigned short& a, unsigned char& m, unsigned char& j) {
  // Null and length are tested before any byte is read, and bytes 8 to 11 only when the length is
  // 12. "20240230" is accepted here as 30 February; estValide() refuses it.
  const bool forme = octets != nullptr && (longueur == 8 || longueur == 12) && chiffres(octets, 8) &&
                     (longueur == 8 || std::memcmp(octets + 8, "0000", 4) == 0);
  if (!forme) {
    a = 0;
    m = 0;
    j = 0;
    return false;
  }
  a = static_cast<unsigned short>(valeurChiffres(octets, 4));
  m = static_cast<unsigned char>(valeurChiffres(octets + 4, 2));
  j = static_cast<unsigned char>(valeurChiffres(octets + 6, 2));
  return true;
}

bool Date::estValide(const unsigned char* octets, unsigned long longueur) {
  unsigned short a;
  unsigned char m, j;
  return extraireDate(octets, longueur, a, m, j) && Date(a, m, j).estValide();
}

bool Date::estValide() const {
  return mois >= 1 && mois <= 12 && jour >= 1 && jour <= nombreJoursParMois(mois, annee);
}

bool Date::operator<(const Date& autre) const {
  if (annee != autre.annee) return annee < autre.annee;
  if (mois != autre.mois) return mois < autre.mois;
  return jour < autre.jour;
}

void Date::lireValeur(unsigned short& a, unsigned char& m, unsigned char& j) const {
  a = annee;
  m = mois;
  j = jour;
}

const char* Date::lireValeur() const {
  std::snprintf(etat.chaine, sizeof etat.chaine, "%02u/%02u/%04u", jour, mois, annee);
  return etat.chaine;
}

Periode Date::operator-(const Date& autre) const {
  // A month above 12 or a day above 31 counts as 1 January of its year.
  auto normale = [](const Date& d) {
    return (d.mois > 12 || d.jour > 31) ? Date(d.annee, 1, 1) : d;
  };
  const Date fin = normale(*this);
  const Date debut = normale(autre);
  if (fin < debut) return Periode();  // an age is counted from an earlier date only
  int annees = 0;
  int jours = 0;
  // True when the anniversary of the start date has been reached in the end year.
  const bool pasAvant = fin.mois > debut.mois || (fin.mois == debut.mois && fin.jour >= debut.jour);
  if (fin.annee == debut.annee) {
    jours = jourDeLAnnee(fin.jour, fin.mois, fin.annee) -
            jourDeLAnnee(debut.jour, debut.mois, debut.annee);
  } else if (pasAvant) {
    // From 15 January 2020 to 10 March 2023: 3 years, then 16 + 28 + 10 = 54 days.
    annees = fin.annee - debut.annee;
    if (fin.mois == debut.mois) {
      jours = fin.jour - debut.jour;
    } else {
      // The rest of the start month, the months between and the days of the end month, all in
      // the calendar of the end year.
      jours = nombreJoursParMois(debut.mois, fin.annee) - debut.jour;
      for (int m = debut.mois + 1; m < fin.mois; ++m)
        jours += nombreJoursParMois(static_cast<unsigned char>(m), fin.annee);
      jours += fin.jour;
    }
  } else {
    // The last anniversary fell in the year before. From 20 November 2021 to 5 February 2023: 1
    // year, then 365 - 324 + 1 + 36 - 1 = 77 days.
    annees = fin.annee - debut.annee - 1;
    jours = joursDeLAnnee(debut.annee) - jourDeLAnnee(debut.jour, debut.mois, debut.annee) + 1 +
            jourDeLAnnee(fin.jour, fin.mois, fin.annee) - 1;
  }
  // A day beyond its month can give a negative count: 31 February to 1 March 2023 is 60 - 62 = -2.
  // Unclamped, the unsigned cast would make it 65534.
  if (jours < 0) jours = 0;
  return Periode(static_cast<unsigned short>(annees), static_cast<unsigned short>(jours));
}

Date Date::operator-(unsigned short n) const {
  if (annee == 0) return Date();
  if (n == 0) return *this;
  unsigned a = annee;
  unsigned m = mois;
  unsigned j = jour;
  unsigned reste = n;
  // Each turn uses up the days of the current month. 5 March 2024 minus 40: 35 left at 29
  // February, 6 left at 31 January, hence 25 January.
  while (reste >= j) {
    const unsigned ancien = j;
    // Back to the last day of the previous month.
    if (m <= 1) {
      if (a <= 1) return Date();
      --a;
      m = 12;
    } else {
      --m;
    }
    j = nombreJoursParMois(static_cast<unsigned char>(m), static_cast<unsigned short>(a));
    if (reste == ancien)
      return Date(static_cast<unsigned short>(a), static_cast<unsigned char>(m),
                  static_cast<unsigned char>(j));
    reste -= ancien;
  }
  // The loop ended with reste below j, so the day is at least 1.
  return Date(static_cast<unsigned short>(a), static_cast<unsigned char>(m),
              static_cast<unsigned char>(j - reste));
}

unsigned char Date::nombreJoursParMois(unsigned char mois, unsigned short annee) {
  switch (mois) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return estAnneeBissextile(annee) ? 29 : 28;
    // An unknown month has 0 days and so adds nothing to the sums above.
    default: return 0;
  }
}

bool Date::estAnneeBissextile(unsigned short annee) {
  return (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
}

int Date::nombreJours(unsigned char jourFin, unsigned char moisFin, unsigned char jourDebut,
                      unsigned char moisDebut, unsigned short annee) {
  // From 10 January to 15 March 2024: 21 + 29 + 15 = 65 days.
  if (moisFin == moisDebut) return jourFin - jourDebut;
  int n = nombreJoursParMois(moisDebut, annee) - jourDebut;
  for (int m = moisDebut + 1; m < moisFin; ++m)
    n += nombreJoursParMois(static_cast<unsigned char>(m), annee);
  return n + jourFin;
}

void Date::afficher(std::FILE* flux) const {
  std::fprintf(flux, "%02u/%02u/%04u", jour, mois, annee);
}

void Date::dump(uint16_t module) const {
  Trace::ecrire(module, "  date = %02u/%02u/%04u", jour, mois, annee);
}

std::unique_ptr<uint8_t[]> Date::lireBytes(uint64_t& longueur) const {
  // An unset date must not be written as zeros, so the caller gets a null pointer and length 0.
  if (!estRenseigne()) {
    longueur = 0;
    return nullptr;
  }
  char texte[24];
  const int n = std::snprintf(texte, sizeof texte, "%04u%02u%02u0000", annee, mois, jour);
  longueur = static_cast<uint64_t>(n);
  return vod::copieOctets(texte, longueur);
}
