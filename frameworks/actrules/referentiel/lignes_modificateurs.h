#pragma once
// Rows of the CCAM modifiers: the modifiers (table 22) with their blocks of age histories (23),
// compatible modifiers (24), coherence histories (25), tariff grids (62) and OC histories (27);
// the grids' value histories (26); the number of pricing (18) and transmissible (44) modifiers
// over a period.
#include <cstdint>
#include <vector>

#include "date.h"
#include "ligne_table.h"
#include "lignes_historiques.h"

class Table;
class SourceTables;
class ModificaGrille;
class ModificateurCompatible;

// Table 22: a modifier and its five blocks. 21 bytes.
class Modificateur : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given tables 23, 24, 25, 62 and 27: the blocks lie within them, with at least one
  // coherence history and one grid.
  uint16_t controlerLigne(const Table* ages, const Table* compatibles, const Table* coherences,
                          const Table* grilles, const Table* oc) const;
  // The history in force at `date`: 0, VOD_ERR_HISTORIQUE, or VOD_ERR_TABLE (block out of reach).
  uint16_t rechercherHistoriqueAgeModificateur(const Date& date, HistoriqueAgeModificateur** resultat,
                                               const SourceTables* referentiel) const;
  uint16_t rechercherHistoriqueCoherenceModificateurs(const Date& date,
                                                      HistoriqueCoherenceModificateur** resultat,
                                                      const SourceTables* referentiel) const;
  uint16_t rechercherHistoriqueModificateursOC(const Date& date, HistoriqueModificateurOC** resultat,
                                               const SourceTables* referentiel) const;
  // The compatible modifiers in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t codesCompatibles(const SourceTables* referentiel, std::vector<ModificateurCompatible*>& resultat) const;
  // The first grid of the block whose code is `grille`: 0, VOD_ERR_HISTORIQUE or VOD_ERR_TABLE.
  uint16_t rechercherGrille(unsigned short grille, ModificaGrille** resultat,
                            const SourceTables* referentiel) const;
  // The same with the row's index in table 62; not found: the index just past the block.
  uint16_t rechercherGrille(unsigned short grille, ModificaGrille** resultat, unsigned long& index,
                            const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 10 * 2;

  char codeModificateur = ' ';
  uint16_t positionPremierHistoriqueAge = 0;
  uint16_t nombreHistoriquesAge = 0;
  uint16_t positionPremierCodeCompatible = 0;
  uint16_t nombreCodesCompatibles = 0;
  uint16_t positionPremierHistoriqueCoherence = 0;
  uint16_t nombreHistoriquesCoherence = 0;
  uint16_t positionPremiereGrille = 0;
  uint16_t nombreGrilles = 0;
  uint16_t positionPremierHistoriqueOC = 0;
  uint16_t nombreHistoriquesOC = 0;
};

// Table 24: a modifier compatible with the one whose block holds the row, over a period. 9 bytes.
class ModificateurCompatible : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 4 + 4;

  char codeModificateur = ' ';
};

// Table 62: a tariff grid of a modifier and its block of value histories (table 26). 6 bytes.
class ModificaGrille : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 26.
  uint16_t controlerLigne(const Table* valeurs) const;
  uint16_t rechercherHistoriqueValeurModificateurs(const Date& date, HistoriqueValeurModificateur** resultat,
                                                   const SourceTables* referentiel) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  uint16_t codeGrille = 0;
  uint16_t positionPremierHistoriqueValeur = 0;
  uint16_t nombreHistoriquesValeur = 0;
};

// Tables 18 and 44: a number of modifiers over a period. 10 bytes.
class NombreModificateurTarifant : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2;

  uint16_t nombreModificateursTarifants = 0;
};

class NombreModificateurTransmissible : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 4 + 2;

  uint16_t nombreModificateursTransmissibles = 0;
};
