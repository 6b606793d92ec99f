#pragma once
// Tariff parameters that belong to no act: the tariff rules (table 3) with one grid row each
// (61) pointing to the rule's coefficient histories (4); the exoneration thresholds (10), the
// reduction of the non-contracted practitioners (13) and the largest number of acts in an
// association (59), each over a period, the most recent period first.
#include <cstdint>

#include "date.h"
#include "ligne_table.h"
#include "lignes_historiques.h"

class Table;
class SourceTables;
class RegleGrille;

// Table 3: a tariff rule and its block of grids. 5 bytes.
class RegleTarifaire : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 61: at least one grid, all within it.
  uint16_t controlerLigne(const Table* grilles) const;
  // The first grid of the block whose code is `grille`: 0, VOD_ERR_HISTORIQUE or VOD_ERR_TABLE.
  uint16_t rechercherGrille(unsigned short grille, RegleGrille** resultat, const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 2;

  char codeRegle = ' ';
  uint16_t positionPremiereGrille = 0;
  uint16_t nombreGrilles = 0;
};

// Table 61: a grid of a tariff rule and its block of coefficient histories (table 4). 6 bytes.
class RegleGrille : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 4.
  uint16_t controlerLigne(const Table* historiques) const;
  uint16_t rechercherHistoRegleTarifaire(const Date& date, HistoriqueRegleTarifaire** resultat,
                                         const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  uint16_t codeGrille = 0;
  uint16_t positionPremierHistorique = 0;
  uint16_t nombreHistoriques = 0;
};

// Table 10: the four exoneration thresholds over a period. 40 bytes.
class Seuil : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 4 * 8;

  double seuilMetropole = 1.0;
  double seuilAntilles = 1.0;
  double seuilReunion = 1.0;
  double seuilGuyane = 1.0;
};

// Table 13: the reduction of the non-contracted practitioners over a period. 24 bytes.
class ReductionNonConventionne : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 8 + 8;

  double forfait = 0.0;
  double coefficient = 1.0;
};

// Table 59: the largest number of acts in one association over a period. 10 bytes.
class NombreActeAssociation : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2;

  uint16_t nombreActesAssociation = 0;
};
