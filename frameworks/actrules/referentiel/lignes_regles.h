#pragma once
// How the rules engine treats its own rules and the forcing indicators: the services that can be
// disengaged (table 45) with the rules that disengage them (46); the rules that may be
// overridden (47) with the rules then not verifiable (48); the requirements-book (CdC)
// reference of each rule (55); the priority of each forcing indicator (54); the exceptions to
// that priority (56) and their values (57).
#include <cstdint>
#include <vector>

#include "ligne_table.h"

class Table;
class SourceTables;
class Code;
class ReferenceRegleEntrainantDebrayage;
class ReferenceRegleNonVerifiable;
class ValeurException;

// Table 45: a service and its block of rules (table 46). Its text, then 4 bytes.
class ServiceDebrayable : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyIdentifiant(const char* texte) { identifiant = texte ? TexteVariable(texte) : std::nullopt; }
  void clearIdentifiant() { identifiant.reset(); }
  // Given table 46: at least one rule, all within it.
  uint16_t controlerLigne(const Table* regles) const;
  // The service's rules in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t regles(const SourceTables* referentiel, std::vector<ReferenceRegleEntrainantDebrayage*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  TexteVariable identifiant;
  uint16_t positionPremiereRegle = 0;
  uint16_t nombreRegles = 0;
};

// Tables 46 and 48: a rule reference. 10 bytes.
class ReferenceRegleEntrainantDebrayage : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 10;

  Fixe<10> referenceRegle;
};

class ReferenceRegleNonVerifiable : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 10;

  Fixe<10> referenceRegle;
};

// Table 47: a rule that may be overridden and its block of rules (table 48). 14 bytes.
class ReferenceRegleEnErreur : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 48: at least one rule, all within it.
  uint16_t controlerLigne(const Table* regles) const;
  uint16_t regles(const SourceTables* referentiel, std::vector<ReferenceRegleNonVerifiable*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 10 + 2 + 2;

  Fixe<10> referenceRegle;
  uint16_t positionPremiereRegle = 0;
  uint16_t nombreRegles = 0;
};

// Table 55: the requirements-book (CdC) reference of a rule. 20 bytes.
class ReferenceCdC : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 10 + 10;

  Fixe<10> identifiant;
  Fixe<10> referenceRegleCdC;
};

// Table 54: the priority of a forcing indicator. 3 bytes.
class PrioriteIndicateurForcage : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2;

  char indicateurForcage = ' ';
  uint16_t priorite = 0;
};

// Table 56: a forcing indicator to combine and its block of exceptions (table 57). 5 bytes.
class ExceptionPrioriteIndicateur : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 57; a block of no row passes.
  uint16_t controlerLigne(const Table* exceptions) const;
  // The first exception whose indicator present is the first character of `present`: 0,
  // VOD_ERR_ABSENT, or VOD_ERR_TABLE (block out of reach).
  uint16_t rechercherCombinaisonException(const Code& present, ValeurException** resultat,
                                          const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 2;

  char indicateur = ' ';
  uint16_t positionPremiereException = 0;
  uint16_t nombreExceptions = 0;
};

// Table 57: for an indicator present, the one that remains. 2 bytes.
class ValeurException : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 1;

  char indicateurPresent = ' ';
  char indicateurRetourne = ' ';
};
