#pragma once
// Date-effective rows of the modifiers and tariff rules: age limits (table 23), coherence flags
// (25), value per grid (26), OC code (27) of a modifier, and the coefficient of a tariff rule per
// grid (4). Each starts with its period: a valid start and an end unset or valid, both
// inclusive.
#include <cstdint>

#include "date.h"
#include "ligne_table.h"

// The period every row here starts with.
class LigneDatee : public LigneTable {
 public:
  // In force at `date`: started, and its end unset, equal or after.
  bool enVigueur(const Date& date) const;

  Date dateDebut;
  Date dateFin;

 protected:
  // `messageDebut` differs in table 27.
  bool lirePeriode(LectureLigne& r, const char* messageDebut = "ERREUR : date debut invalide");
  bool ecrirePeriode(EcritureLigne& w) const;
  void dumpPeriode(unsigned short module) const;
};

class HistoriqueAgeModificateur : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 8 + 1 + 2 + 1 + 2;

  char uniteAgeMinimum = ' ';
  uint16_t ageMinimum = 0;
  char uniteAgeMaximum = ' ';
  uint16_t ageMaximum = 0;
};

class HistoriqueCoherenceModificateur : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 8 + 1 + 1;

  char topControleCoherence = ' ';
  char topPresenceMultiple = ' ';
};

class HistoriqueValeurModificateur : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 8 + 8 + 8;

  double forfait = 0.0;
  double coefficient = 1.0;
};

class HistoriqueModificateurOC : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 8 + 1;

  char codeModificateurOC = ' ';
};

class HistoriqueRegleTarifaire : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 8 + 8;

  double coefficient = 1.0;
};
