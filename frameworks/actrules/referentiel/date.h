#pragma once
// Dates and periods of the act-coding rules. A date is year, month and day stored as given (the
// zero date, any part 0, is "not set"); a period is whole years plus remaining days, the form of
// ages and delays. Zone form of a date: "YYYYMMDD" or "YYYYMMDD0000".
#include <cstdint>
#include <cstdio>
#include <memory>

#include "type_simple.h"

class Periode : public TypeSimple {
 public:
  Periode() = default;
  Periode(unsigned short annees, unsigned short jours) : annees(annees), jours(jours) {}

  bool operator<(const Periode& autre) const;
  bool operator<=(const Periode& autre) const;
  // Years and days added apart; past 365 days one year is carried (at most one).
  Periode operator+(const Periode& autre) const;
  void lireValeur(unsigned short& a, unsigned short& j) const;

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override { return annees != 0 || jours != 0; }
  // "<years>A<days>J".
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;

 private:
  uint16_t annees = 0;
  uint16_t jours = 0;
};

class Date : public TypeSimple {
 public:
  Date() = default;
  Date(unsigned short annee, unsigned char mois, unsigned char jour)
      : annee(annee), mois(mois), jour(jour) {}
  // The zone rule over a whole zero-terminated text.
  explicit Date(const char* texte);
  // 8 digits, or 8 digits and "0000"; anything else gives the zero date.
  Date(const unsigned char* octets, unsigned long longueur);

  // Year, month and day from 8 or 12 zone bytes (digits, the last four "0000"), unchecked
  // ranges: true; otherwise all three 0 and false.
  static bool extraireDate(const unsigned char* octets, unsigned long longueur,
                           unsigned short& annee, unsigned char& mois, unsigned char& jour);
  // extraireDate, then a real month and a day within it (any year).
  static bool estValide(const unsigned char* octets, unsigned long longueur);
  bool estValide() const;
  bool operator<(const Date& autre) const;
  void lireValeur(unsigned short& a, unsigned char& m, unsigned char& j) const;
  // "DD/MM/YYYY" in one buffer shared by every date, valid until the next call.
  const char* lireValeur() const;
  // The age of this date counted from `autre` (not later than this date).
  Periode operator-(const Date& autre) const;
  // The date `n` days earlier; the zero date before 1 January of year 1.
  Date operator-(unsigned short n) const;

  static unsigned char nombreJoursParMois(unsigned char mois, unsigned short annee);
  static bool estAnneeBissextile(unsigned short annee);
  // Days from the start to the end within one year (start not after end).
  static int nombreJours(unsigned char jourFin, unsigned char moisFin, unsigned char jourDebut,
                         unsigned char moisDebut, unsigned short annee);

  void afficher(std::FILE* flux) const override;
  void dump(uint16_t module) const override;
  bool estRenseigne() const override { return annee != 0 && mois != 0 && jour != 0; }
  // "YYYYMMDD0000" when set; no bytes otherwise.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override;

 private:
  uint16_t annee = 0;
  uint8_t mois = 0;
  uint8_t jour = 0;
};
