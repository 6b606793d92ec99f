#pragma once
// Rows of the unplanned associations and the tariff grids: association codes (table 1), their
// grids (60) and coefficient histories (2), the tariff contexts (63, 64), the context pairs (65)
// and their grid histories (66), the grids' labels (67) and the CMU flat-rate codes (68).
#include <cstdint>

#include "date.h"
#include "ligne_table.h"

class Table;
class SourceTables;
class AssoGrille;
class HistoriqueAssociationNonPrevue;
class HistoGrilleTar;

// Table 1: an unplanned association code and its block of table 60.
class AssociationNonPrevue : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // The block is not empty and lies within table 60.
  uint16_t controlerLigne(const Table* assoGrilles) const;
  // The association's row of table 60 for grid `grille`: 0, or VOD_ERR_HISTORIQUE.
  uint16_t rechercherGrille(unsigned short grille, AssoGrille** resultat,
                            const SourceTables* referentiel) const;
  // The same with the row's position in table 60; not found: the position just past the block.
  uint16_t rechercherGrille(unsigned short grille, AssoGrille** resultat, unsigned long& position,
                            const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 2;

  char codeAssociation = ' ';
  uint16_t positionPremiereGrille = 0;
  uint16_t nombreGrilles = 0;
};

// Table 60: a grid of an association and its block of table 2.
class AssoGrille : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  uint16_t controlerLigne(const Table* historiques) const;
  // The coefficient history in force at `date`: 0, or VOD_ERR_HISTORIQUE.
  uint16_t rechercherHistoriqueAssociationNP(const Date& date, HistoriqueAssociationNonPrevue** resultat,
                                             const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  uint16_t codeGrille = 0;
  uint16_t positionPremierHistorique = 0;
  uint16_t nombreHistoriques = 0;
};

// Table 2: the coefficient of an association for one grid over a period.
class HistoriqueAssociationNonPrevue : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 8;

  Date dateDebut;
  Date dateFin;
  double coefficient = 1.0;
};

// Tables 63 and 64: a tariff context and its label (the same layout).
class ContexteTarifaire : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 117;

  uint16_t codeContexte = 0;
  Fixe<117> libelle;

 protected:
  ContexteTarifaire(const char* classe, const char* labelCode) : classe_(classe), labelCode_(labelCode) {}

 private:
  const char* classe_;
  const char* labelCode_;
};

class ContextPS : public ContexteTarifaire {
 public:
  ContextPS() : ContexteTarifaire("ContextPS", "code contexte PS") {}
};

class ContextBN : public ContexteTarifaire {
 public:
  ContextBN() : ContexteTarifaire("ContextBN", "code contexte BS") {}
};

// Table 65: a pair of contexts and its block of table 66.
class ConTarifaire : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  uint16_t controlerLigne(const Table* grilles) const;
  // The grid history in force at `date`: 0, or VOD_ERR_ABSENT.
  uint16_t rechercherGrilleTarifaire(const Date& date, HistoGrilleTar** resultat,
                                     const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2 + 2;

  uint16_t codeContextePS = 0;
  uint16_t codeContexteBN = 0;
  uint16_t positionPremiereGrille = 0;
  uint16_t nombreGrilles = 0;
};

// Table 66: the grid in force over a period.
class HistoGrilleTar : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 4 + 4;

  uint16_t codeGrille = 0;
  Date dateDebut;
  Date dateFin;
};

// Table 67: a grid's label and definition.
class InfosGril : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 100 + 250;

  uint16_t codeGrille = 0;
  Fixe<100> libelle;
  Fixe<250> definition;
};

// Table 68: a CMU flat-rate code.
class CMUforfait : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 3;

  Fixe<3> codeForfaitCMU;
};
