#pragma once
// Specialities and CCAM concepts: the specialities (table 5) and the class each belongs to over
// time (6); the speciality classes (7), their histories (8) and the specialities of each (9); the
// CCAM concepts (19, row n from 1 is concept n), their histories (20) whose values lie in table
// 21; the coding obligations of each nature of benefit (16) and their dates per speciality (17).
#include <cstdint>
#include <vector>

#include "date.h"
#include "ligne_table.h"
#include "lignes_historiques.h"

class Table;
class SourceTables;
class Code;
class HistoriqueClasseSpecialite;
class HistoriqueConceptCCAM;
class HistoriqueSpecialite;
class DateObligationCodage;
class SpecialiteDansClasse;
class ValeurConceptCCAM;

// Table 7: a speciality class and its block of histories (table 8). 6 bytes.
class ClasseSpecialite : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 8: at least one history, all within it.
  uint16_t controlerLigne(const Table* historiques) const;
  // The history in force at `date`: 0, VOD_ERR_HISTORIQUE, or VOD_ERR_TABLE (block out of reach).
  uint16_t chercherHistoriqueClasseSpecialite(const Date& date, HistoriqueClasseSpecialite** resultat,
                                              const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  Fixe<2> classeSpecialite;
  uint16_t positionPremierHistorique = 0;
  uint16_t nombreHistoriques = 0;
};

// Table 8: the specialities of a class over a period, a block of table 9. 12 bytes.
class HistoriqueClasseSpecialite : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 9: at least one speciality, all within it.
  uint16_t controlerLigne(const Table* specialites) const;
  // The specialities in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t specialites(const SourceTables* referentiel, std::vector<SpecialiteDansClasse*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2 + 2;

  uint16_t positionPremiereSpecialite = 0;
  uint16_t nombreSpecialites = 0;
};

// Table 6: the class of a speciality over a period. 10 bytes.
class HistoriqueSpecialite : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2;

  Fixe<2> classeSpecialite;
};

// Table 19: a CCAM concept and its block of histories (table 20); none is allowed. 4 bytes.
class ConceptCCAM : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 20.
  uint16_t controlerLigne(const Table* historiques) const;
  uint16_t rechercherHistoriqueConceptCCAM(const Date& date, HistoriqueConceptCCAM** resultat,
                                           const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2;

  uint16_t positionPremierHistorique = 0;
  uint16_t nombreHistoriques = 0;
};

// Table 20: the values of a concept over a period, a block of table 21. 12 bytes.
class HistoriqueConceptCCAM : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 21: at least one value, all within it.
  uint16_t controlerLigne(const Table* valeurs) const;
  // The values in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t valeurs(const SourceTables* referentiel, std::vector<ValeurConceptCCAM*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2 + 2;

  uint16_t positionPremiereValeur = 0;
  uint16_t nombreValeurs = 0;
};

// Table 5: a speciality and its block of histories (table 6). 6 bytes.
class Specialite : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 6: at least one history, all within it.
  uint16_t controlerLigne(const Table* historiques) const;
  uint16_t chercherHistoriqueSpecialite(const Date& date, HistoriqueSpecialite** resultat,
                                        const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  Fixe<2> specialite;
  uint16_t positionPremierHistorique = 0;
  uint16_t nombreHistoriques = 0;
};

// Table 9: a speciality of a class (a blank code is read). 2 bytes.
class SpecialiteDansClasse : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 2;

  Fixe<2> specialite;
};

// Table 16: a nature of benefit and its block of obligation dates (table 17). 7 bytes.
class ObligationCodage : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 17; a block of no row passes.
  uint16_t controlerLigne(const Table* dates) const;
  // The first row of the block for `specialite` (blank-padded to 2): 0, VOD_ERR_ABSENT, or
  // VOD_ERR_TABLE (a code longer than 2, a block out of reach).
  uint16_t rechercherDateObligationCodage(const Code& specialite, DateObligationCodage** resultat,
                                          const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 3 + 2 + 2;

  Fixe<3> codeNaturePrestation;
  uint16_t positionPremiereSpecialite = 0;
  uint16_t nombreSpecialites = 0;
};

// Table 17: the date from which a speciality must code the acts of a nature of benefit. 6 bytes.
class DateObligationCodage : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 4;

  Fixe<2> specialite;
  Date dateObligation;
};
